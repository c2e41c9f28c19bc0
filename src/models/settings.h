#pragma once

#include <QString>

// Deployment settings: one ini file, found in this order (the first that applies is the one in
// use, even when it turns out to be missing or broken):
//   1. the file given on the command line (`--settings FILE`, see `setCommandLinePath`);
//   2. the file named by the environment variable ORVANE_SETTINGS;
//   3. "orvane-assistant.ini" beside the executable, when it exists;
//   4. the system's configuration folder: /etc/orvane-assistant/orvane-assistant.ini, or on
//      Windows %ProgramData%\Orvane Assistant\orvane-assistant.ini.
// Nothing secret is written in the code; callers must never log the secret values read here.
//
// A value reads back as written: the text after the first '=' of its line, surrounding
// whitespace trimmed (commas, semicolons, quotes and backslashes are plain characters). Lines
// starting with ';' or '#' are comments. Keys are "section/key"; keys before any section are
// found by their bare name. When a key is written twice, the later line counts.
class Settings
{
public:
    static constexpr const char *pathVariable = "ORVANE_SETTINGS";

    // The file in use, by the order above. When neither of the implicit places holds a file, the
    // file beside the program (which `problem` then reports as missing).
    static QString path();
    // The file named by `--settings`; an empty text drops it. Set once, before anything reads.
    static void setCommandLinePath(const QString &file);
    // The settings file of the system's configuration folder (place 4).
    static QString systemPath();
    // Empty when the file in use can be read as settings; otherwise one line that says what is
    // wrong with it and which files were looked for. Reads the file; logs nothing.
    static QString problem();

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
