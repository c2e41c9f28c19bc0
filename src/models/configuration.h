#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// Raised when a caller needs a credential that the registration file left unset.
// Its text is "ConfigurationException: " and a message.
class ConfigurationException : public std::runtime_error
{
public:
    explicit ConfigurationException(const QString &message);
    QString message() const;
};

// One registration file while a dialog works with it: loads either form, checks that the plain
// content is a registration record, reads the camera's credentials out of it and, after the
// caller has changed the admin password, rebuilds both texts. Create one per file.
//
// The operations do not wait on anything (the cipher is in-process), so they are plain calls.
class Configuration
{
public:
    // The credentials of "device"; unset until a load reads a string value for them (a null value
    // in the file leaves them unset). `adminPassword` is the one that callers write.
    std::optional<QString> adminPassword;
    std::optional<QString> user;
    std::optional<QString> userPassword;
    // The plain content (JSON text) and the encrypted form. Empty means "not a registration file".
    QString decrypted;
    QString encrypted;

    // Bytes of an encrypted registration file. Afterwards `decrypted` is empty exactly when the
    // decryption failed or the content is not a registration record; otherwise the credentials the
    // content carries are set (and those it does not carry are unset). Never throws.
    void loadEncrypted(const QByteArray &bytes);
    // Bytes of a plain registration content. Afterwards `encrypted` is empty exactly when the
    // content is not a registration record. Does not read the credentials. Throws
    // AESEncryptionException when the content cannot be encrypted (key table not filled).
    void loadDecrypted(const QByteArray &bytes);
    // Writes `adminPassword`, `user` and `userPassword` into "device" (an unset one as null; a
    // member that was there keeps its place) and rebuilds `decrypted` (compact JSON, member order
    // kept) and `encrypted`. Call it after a successful `loadEncrypted`. Throws
    // AESEncryptionException when the content cannot be encrypted; both texts are then unchanged.
    void update();

    // One conversion of a whole file, as the conversion dialog and the command-line tool make
    // it: the encrypted form of a plain content (`encrypting`), or the plain content of an
    // encrypted file. Empty when the input is not a registration file. Throws
    // AESEncryptionException when encrypting without the key.
    static QString converted(const QByteArray &bytes, bool encrypting);

    // True when `text` is a registration content: a JSON object whose "device" is an object with
    // the members "admin_pass", "serial_num", "user" and "pass" (any value, null included), where
    // "admin_pass", "user" and "pass" are each a string or null.
    static bool parseCheck(const QString &text);
    // Reads the credentials from `decrypted` (string values only).
    void parse();

    // The credential's value; throws ConfigurationException naming the field when it is unset.
    QString requiredAdminPassword() const;
    QString requiredUser() const;
    QString requiredUserPassword() const;
};
