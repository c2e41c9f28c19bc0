#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

// Raised by the cipher when it cannot do what was asked: the key table lacks the chosen key, a key
// is not 32 bytes of hexadecimal text, a key store cannot be read or made. Its text is
// "AESEncryptionException: " and a message; it never carries a key or a plain text.
class AESEncryptionException : public std::runtime_error
{
public:
    explicit AESEncryptionException(const QString &message);
    QString message() const;
};

// AES-256-GCM as the registration files use it: any IV length (OpenSSL turns an IV that is not
// 96 bits long into the first counter block by GHASH, as the standard says), no padding.
namespace aes_gcm {

struct Sealed
{
    QByteArray cipherText; // as long as the plain text
    QByteArray tag;        // 16 bytes
};

// Throws AESEncryptionException when the key is not 32 bytes or the IV is empty or longer than
// 128 bytes.
Sealed seal(const QByteArray &key, const QByteArray &iv, const QByteArray &plain,
            const QByteArray &additionalData = {});

// The plain text, or nullopt when the tag does not match (no plain text is released then) or the
// key, IV or tag cannot be used. A tag shorter than 16 bytes is accepted only when
// `minimumTagLength` allows it. Never throws.
std::optional<QByteArray> open(const QByteArray &key, const QByteArray &iv, const QByteArray &cipherText,
                               const QByteArray &tag, const QByteArray &additionalData = {},
                               int minimumTagLength = 16);

} // namespace aes_gcm

// The key table and the encrypted form of registration files (also the form of the login record
// sent to a camera's cloud client). The table is shared by the whole program and filled once by
// `init` from the key store setting; objects hold no state, so every operation is static.
class AESEncryption
{
public:
    // Key name (decimal text "1" to "4" for the writer; any name for a reader) -> key value
    // (64 hexadecimal digits).
    using KeyTable = QMap<QString, QString>;

    // Fills the key table from the key store setting (Settings::keyStore()), in the next turn of
    // the event loop: the program's start does not wait for it. Until it has completed, decrypting
    // yields "" and encrypting throws, as for a missing key. Runs once; later calls complete when
    // the table is filled. A store that cannot be read leaves the table empty (logged as WARNING).
    static QCoro::Task<> init();
    // True once `init` (or `setKeyTable`) has filled the table.
    static bool ready();

    // The plain text of an encrypted registration file, or "" on any failure (logged at INFO).
    // Never throws.
    static QString decryptCloudRecIni(const QString &text);
    // The encrypted registration file text of `text`, with a random key name 1-4 and a random
    // 16-byte IV. Throws AESEncryptionException when the table lacks the chosen key or its value is
    // not 32 bytes of hexadecimal text.
    static QString encryptCloudRecIni(const QString &text);

    // Hexadecimal text to bytes, two characters at a time. Throws std::out_of_range when fewer
    // than two characters are left (so on "" and on any odd length); a pair that is not two
    // hexadecimal digits is skipped.
    static QByteArray valuesFromHexString(const QString &text);

    // --- Key stores: the enciphered key table carried as a setting (for tools and tests) ---

    // The table held by a key store text. Throws AESEncryptionException when the store cannot be
    // read (the message names no key).
    static KeyTable readKeyStore(const QString &store);
    // A key store text holding `keys`, under a fresh random store key and 16-byte IV. Throws
    // AESEncryptionException when a name is empty or a value is not 64 hexadecimal digits.
    static QString makeKeyStore(const KeyTable &keys);
    // The table of a JSON text {"keys": {"<name>": "<64 hex>", ...}}; members with a null value
    // are left out, other top-level members are ignored. Throws AESEncryptionException.
    static KeyTable keyTableFromJson(const QByteArray &json);
    // {"keys":{...}} in compact form, names in table order.
    static QByteArray keyTableToJson(const KeyTable &keys);
    // Four fresh random keys named "1" to "4", from the system's secure random source.
    static KeyTable generateKeyTable();

    // Replaces the program's key table at once, as a completed `init` would. For tools and tests.
    static void setKeyTable(KeyTable keys);
    // The names in the program's key table (never the values).
    static QStringList keyNames();

private:
    static KeyTable readKeyStoreLayers(const QString &store);
};
