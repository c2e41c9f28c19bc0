#pragma once

#include <QString>

// Deployment settings: an ini file beside the executable ("orvane-assistant.ini"), or the file
// named by the environment variable ORVANE_SETTINGS. Nothing secret is written in the code;
// callers must never log the secret values read here.
//
// A value reads back as written: the text after the first '=' of its line, surrounding
// whitespace trimmed (commas, semicolons, quotes and backslashes are plain characters). Lines
// starting with ';' or '#' are comments. Keys are "section/key"; keys before any section are
// found by their bare name. When a key is written twice, the later line counts.
class Settings
{
public:
    static constexpr const char *pathVariable = "ORVANE_SETTINGS";

    // The file in use: $ORVANE_SETTINGS when set, else orvane-assistant.ini beside the program.
    static QString path();

    // [cloud] host: the cloud service's host name, e.g. "cloud.example.com" or "127.0.0.1:8443".
    static QString cloudHost();
    // [cloud] clientId / clientSecret: the OAuth client. Secret: never log it.
    static QString oauthClientId();
    static QString oauthClientSecret();
    // [cloud] extraCaFile: a PEM file trusted in addition to the system's CAs (a test cloud).
    static QString extraCaFile();
    // [registration] keyStore: the enciphered key table of the registration files.
    static QString keyStore();
    // [about] legalese: the legal notice line of the about box.
    static QString legalese();

    // Any value, for units that add their own settings. Relative file paths in the settings are
    // resolved against the settings file's folder by `filePath`.
    static QString value(const QString &key, const QString &fallback = QString());
    static QString filePath(const QString &key);
};
