/*
 * Encrypts and decrypts texts with AES-256-GCM and packs them in layers: four base64 fields joined
 * by commas, compressed with zlib, then base64 again. Registration files and key stores share this
 * form; the second field holds a key's name in the first and the store's own key as hexadecimal
 * text in the second. Both directions of the registration files look up their key in one table,
 * filled by init or setKeyTable. While it is empty, decrypting gives a null string and encrypting
 * throws. The table and its fill state are globals without a lock, so keep the calls that use them
 * on one thread.
 */
#include "models/aes_encryption.h"

#include "extensions.h"
#include "models/json_text.h"
#include "models/settings.h"

#include <QCoro/QCoroTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <climits>
#include <memory>

// Logging rules select these records by this name, for example "aes_encryption.debug=false".
Q_LOGGING_CATEGORY(lcAesEncryption, "aes_encryption")

AESEncryptionException::AESEncryptionException(const QString &message)
    : std::runtime_error(QStringLiteral("AESEncryptionException: %1").arg(message).toStdString())
{
}

// The text includes the prefix added by the constructor: an exception made with "not base64 text"
// reads "AESEncryptionException: not base64 text".
QString AESEncryptionException::message() const
{
    return QString::fromStdString(what());
}

namespace {

// ---- The program's key table ----

AESEncryption::KeyTable keyTable;
// Moves forward only: init goes through filling to done, and setKeyTable jumps to done from any
// state. Nothing sets it back, so the store is read at most once per run.
enum class Fill { notStarted, filling, done };
Fill fill = Fill::notStarted;

// ---- Layers of the encrypted form ----

// A registration file is small; an inflated text beyond this is refused rather than let a tiny
// crafted file claim all memory.
constexpr qsizetype maxInflatedSize = 64 * 1024 * 1024;
// GCM's full tag length. Registration files must have exactly this; key stores may come with a
// shorter tag.
constexpr int tagLength = 16;
// Used for what this code writes; reading accepts any IV from 1 to 128 bytes.
constexpr int writerIvLength = 16;
constexpr int maxIvLength = 128; // what OpenSSL's GCM accepts

bool isBase64Character(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+'
        || c == u'/';
}

// Standard alphabet, "=" padding required, nothing else: no white space, no line breaks.
QByteArray strictBase64(QStringView text)
{
    // An empty text passes, since 0 is a multiple of 4, and decodes to no bytes.
    const qsizetype size = text.size();
    bool valid = size % 4 == 0;
    for (qsizetype i = 0; valid && i < size; ++i) {
        const char16_t c = text[i].unicode();
        // "=" may stand only in the last two places, and in the last but one only when another
        // follows: "TQ==" and "TWE=" pass, "TQ=a" and "T===" do not.
        if (c == u'=')
            valid = i >= size - 2 && (i == size - 1 || text[size - 1] == u'=');
        else
            valid = isBase64Character(c);
    }
    if (!valid)
        throw AESEncryptionException(QStringLiteral("not base64 text"));
    // By default fromBase64 skips characters it doesn't know, which is why the text is checked
    // beforehand. What is left is plain ASCII, so the Latin-1 step loses nothing.
    return QByteArray::fromBase64(text.toLatin1());
}

QByteArray deflateZlib(const QByteArray &data)
{
    z_stream stream{};
    // Window bits of 15, as a positive number, select the zlib header and trailer that inflateZlib
    // expects; a negative number would give raw deflate data.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw AESEncryptionException(QStringLiteral("zlib could not start"));
    // deflateBound gives the largest possible result, so one deflate call with Z_FINISH is enough
    // and no loop is needed.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Shrinks the buffer from the bound to what was written. total_out has to be read while the
    // stream is still open.
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw AESEncryptionException(QStringLiteral("zlib could not compress"));
    return out;
}

// A zlib stream (RFC 1950), whole: header, data, Adler-32 trailer, nothing after it.
QByteArray inflateZlib(const QByteArray &data)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15) != Z_OK)
        throw AESEncryptionException(QStringLiteral("zlib could not start"));
    // Releases zlib's state on each way out, including the throws in the loop below.
    std::unique_ptr<z_stream, int (*)(z_streamp)> guard(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char chunk[16384];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        const int result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is what remained free, so the difference is what this round produced: 16384 -
        // 16000 gives 384 bytes.
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
        // Checked after each chunk, so the output passes the limit by less than one chunk before
        // it is refused.
        if (out.size() > maxInflatedSize)
            throw AESEncryptionException(QStringLiteral("the zlib stream inflates beyond %1 bytes").arg(maxInflatedSize));
        if (result == Z_STREAM_END)
            break;
        // Input that ends too early lands here as well: with nothing left to read, inflate reports
        // a buffer error rather than Z_OK. Empty input is refused the same way.
        if (result != Z_OK)
            throw AESEncryptionException(QStringLiteral("not a zlib stream"));
    }
    if (stream.avail_in != 0)
        throw AESEncryptionException(QStringLiteral("data after the end of the zlib stream"));
    return out;
}

// Lists as the log shows them: "[a, b, c]".
QString listText(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString bytesListText(const QByteArray &bytes)
{
    QStringList parts;
    parts.reserve(bytes.size());
    // The cast keeps bytes from 128 up positive where char is signed: 0xFF is listed as 255, not
    // -1.
    for (const char byte : bytes)
        parts << QString::number(static_cast<unsigned char>(byte));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Layers 1 to 3: base64, zlib, UTF-8, split at ",". `logSteps` writes the FINE records of a
// registration file's reader.
QStringList unwrap(const QString &text, bool logSteps)
{
    const QByteArray binary = strictBase64(text);
    if (logSteps)
        qCDebug(lcAesEncryption).noquote() << "binarized: " + bytesListText(binary);
    // Base64 has no comma in its alphabet, so the separators cannot be confused with field
    // contents.
    const QStringList fields = decodedBody(inflateZlib(binary)).split(QLatin1Char(','));
    if (logSteps)
        qCDebug(lcAesEncryption).noquote() << "split: " + listText(fields);
    // Callers index fields 0 to 3 without a check of their own. Further fields are let through and
    // ignored.
    if (fields.size() < 4)
        throw AESEncryptionException(QStringLiteral("fewer than four fields"));
    return fields;
}

// Layers 3 to 1.
QString wrap(const QString &joined)
{
    return QString::fromLatin1(deflateZlib(joined.toUtf8()).toBase64());
}

// The order is fixed by the readers: cipher text, key name or store key, IV, tag. The second field
// is passed as raw bytes and gets its base64 here like the others.
QString joinFields(const QByteArray &cipherText, const QByteArray &second, const QByteArray &iv,
                   const QByteArray &tag)
{
    return QString::fromLatin1(cipherText.toBase64() + ',' + second.toBase64() + ',' + iv.toBase64() + ','
                               + tag.toBase64());
}

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The bound is exclusive, so each byte is drawn from 0 to 255. system() draws from the
    // operating system's generator, which is fit for keys and IVs.
    for (char &byte : bytes)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// Gives 0 to 15, or -1 for anything but an ASCII hexadecimal digit; both letter cases count.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isKeyText(const QString &value)
{
    // 64 digits are the 32 bytes that AES-256 needs.
    if (value.size() != 64)
        return false;
    for (const QChar c : value)
        if (hexValue(c) < 0)
            return false;
    return true;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)>;

CipherContext newContext()
{
    // The deleter frees the context however the caller leaves, also when it throws.
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        throw AESEncryptionException(QStringLiteral("the cipher could not start"));
    return context;
}

const unsigned char *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

// ---- AES-256-GCM ----

namespace aes_gcm {

// Unlike open, this reports each problem by throwing. An IV must not be used twice with the same
// key in GCM, and choosing a fresh one is up to the caller.
Sealed seal(const QByteArray &key, const QByteArray &iv, const QByteArray &plain, const QByteArray &additionalData)
{
    if (key.size() != 32)
        throw AESEncryptionException(QStringLiteral("the key is not 32 bytes"));
    if (iv.isEmpty() || iv.size() > maxIvLength)
        throw AESEncryptionException(QStringLiteral("an IV of %1 bytes cannot be used").arg(iv.size()));
    // OpenSSL takes lengths as int; the margin of 32 keeps the casts below and the enlarged buffer
    // within range.
    if (plain.size() > INT_MAX - 32 || additionalData.size() > INT_MAX)
        throw AESEncryptionException(QStringLiteral("the text is too long"));
    CipherContext context = newContext();
    Sealed sealed;
    // Leaves room for one extra block. GCM doesn't pad, so 5 bytes of plain text get a buffer of
    // 21 and shrink to 5 at the end.
    sealed.cipherText.resize(plain.size() + 16);
    sealed.tag.resize(tagLength);
    int length = 0;
    int finalLength = 0;
    // The order matters: cipher, IV length, then key and IV, additional data, text, and the tag
    // only after the final step. The first failure stops the chain. Additional data also writes
    // its size to length, so length goes back to 0 before the text; otherwise an empty text would
    // leave the final step writing at a wrong offset.
    const bool done = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv)) == 1
        && (additionalData.isEmpty()
            || EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(additionalData),
                                 static_cast<int>(additionalData.size())) == 1)
        && ((length = 0), plain.isEmpty()
            || EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(sealed.cipherText.data()), &length,
                                 bytesOf(plain), static_cast<int>(plain.size())) == 1)
        && EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(sealed.cipherText.data()) + length,
                               &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength, sealed.tag.data()) == 1;
    if (!done)
        throw AESEncryptionException(QStringLiteral("the cipher failed"));
    sealed.cipherText.resize(length + finalLength);
    return sealed;
}

// Any failure gives nullopt, whether a bad length, a cipher error or a tag that doesn't match; a
// caller that wants to name the reason has to check the lengths itself. An empty but authentic
// text gives an empty array, which is not nullopt.
std::optional<QByteArray> open(const QByteArray &key, const QByteArray &iv, const QByteArray &cipherText,
                               const QByteArray &tag, const QByteArray &additionalData, int minimumTagLength)
{
    // A minimum below 1 still counts as 1, so an empty tag is never accepted.
    if (key.size() != 32 || iv.isEmpty() || iv.size() > maxIvLength || tag.size() < qMax(minimumTagLength, 1)
        || tag.size() > tagLength || cipherText.size() > INT_MAX - 32 || additionalData.size() > INT_MAX)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    QByteArray plain(cipherText.size() + 16, Qt::Uninitialized);
    // The control call takes a non-const pointer, so it gets a copy and the caller's tag stays
    // untouched.
    QByteArray expectedTag = tag;
    int length = 0;
    int finalLength = 0;
    // Runs in the same order as seal, except that the expected tag is handed over before the final
    // step, because that step does the comparison. Until it succeeds, the bytes in plain are
    // unverified.
    const bool authentic = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv)) == 1
        && (additionalData.isEmpty()
            || EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(additionalData),
                                 static_cast<int>(additionalData.size())) == 1)
        && ((length = 0), cipherText.isEmpty()
            || EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plain.data()), &length,
                                 bytesOf(cipherText), static_cast<int>(cipherText.size())) == 1)
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(expectedTag.size()),
                               expectedTag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(plain.data()) + length,
                               &finalLength) == 1;
    if (!authentic) {
        // Decrypted bytes that failed the check are wiped before the buffer is released, and no
        // caller gets to see them.
        OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
        return std::nullopt;
    }
    plain.resize(length + finalLength);
    return plain;
}

} // namespace aes_gcm

// ---- The key table ----

QCoro::Task<> AESEncryption::init()
{
    using namespace std::chrono_literals;
    // A second caller waits here instead of reading the store again, so for it too the table is
    // settled when init returns.
    if (fill == Fill::filling) {
        // Another start is filling it; it completes within a turn or two of the event loop.
        while (fill != Fill::done)
            co_await QCoro::sleepFor(1ms);
    }
    if (fill == Fill::done)
        co_return;
    // Set before the first suspension, so that a call arriving in between sees a fill under way
    // and waits.
    fill = Fill::filling;
    // Let the start go on; the table is filled in the next turn of the event loop.
    co_await QCoro::sleepFor(0ms);
    if (fill == Fill::done)
        co_return; // set meanwhile by setKeyTable
    try {
        keyTable = readKeyStore(Settings::keyStore());
    } catch (const std::exception &error) {
        // A store that can't be read is only logged. The program goes on with an empty table, and
        // the state below still becomes done, so waiting callers are released and later calls
        // don't try again.
        keyTable.clear();
        qCWarning(lcAesEncryption).noquote() << QStringLiteral("key table not filled: ") + QString::fromUtf8(error.what());
    }
    fill = Fill::done;
}

// True means the attempt is over, not that there are keys: after a failed read the table is empty.
bool AESEncryption::ready()
{
    return fill == Fill::done;
}

// Replaces the whole table. If init is still waiting for its turn, it finds the state done and
// leaves these keys alone.
void AESEncryption::setKeyTable(KeyTable keys)
{
    keyTable = std::move(keys);
    fill = Fill::done;
}

QStringList AESEncryption::keyNames()
{
    return keyTable.keys();
}

// Reads two characters at a time and silently drops a pair that isn't hexadecimal: "0aZZff" gives
// the two bytes 10 and 255. Callers therefore check the length of the result.
QByteArray AESEncryption::valuesFromHexString(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    qsizetype at = 0;
    do {
        // Since the loop body runs at least once, an empty text throws here, just as an odd length
        // does at its last character: "abc" fails after "ab".
        if (text.size() - at < 2)
            throw std::out_of_range("RangeError: fewer than two hexadecimal characters left");
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        at += 2;
        if (high >= 0 && low >= 0)
            bytes.append(static_cast<char>(high * 16 + low));
    } while (at < text.size());
    return bytes;
}

// ---- Registration files ----

QString AESEncryption::decryptCloudRecIni(const QString &text)
{
    // Everything that can go wrong inside, from the base64 to the tag, ends in the catch below:
    // the reason goes to the log and the caller gets a null string.
    try {
        const QStringList fields = unwrap(text, true);
        const QByteArray cipherText = strictBase64(fields[0]);
        qCDebug(lcAesEncryption).noquote() << QStringLiteral("encrypted.length: %1").arg(cipherText.size());
        const QString keyName = decodedBody(strictBase64(fields[1]));
        const QByteArray iv = strictBase64(fields[2]);
        const QByteArray tag = strictBase64(fields[3]);
        qCInfo(lcAesEncryption).noquote() << QStringLiteral("key.length: %1").arg(keyName.size());
        qCInfo(lcAesEncryption).noquote() << QStringLiteral("iv.length: %1").arg(iv.size());
        qCInfo(lcAesEncryption).noquote() << QStringLiteral("tag.length: %1").arg(tag.size());
        // The file names its key, and only a table holding that name can open it. Before the table
        // is filled this fails for any file.
        const auto found = keyTable.constFind(keyName);
        if (found == keyTable.constEnd())
            throw AESEncryptionException(QStringLiteral("the key table has no key of that name"));
        qCInfo(lcAesEncryption).noquote() << "keyString: ";
        const QByteArray key = valuesFromHexString(found.value());
        // open would refuse these lengths too, but without a reason; checking here puts the actual
        // cause in the log.
        if (key.size() != 32)
            throw AESEncryptionException(QStringLiteral("the key is not 32 bytes"));
        if (tag.size() != tagLength)
            throw AESEncryptionException(QStringLiteral("the tag is not %1 bytes").arg(tagLength));
        if (iv.isEmpty() || iv.size() > maxIvLength)
            throw AESEncryptionException(QStringLiteral("an IV of %1 bytes cannot be used").arg(iv.size()));
        const std::optional<QByteArray> plain = aes_gcm::open(key, iv, cipherText, tag);
        if (!plain)
            throw AESEncryptionException(QStringLiteral("the authentication tag does not match"));
        // The tag has already matched, so odd bytes here were in the text when it was encrypted.
        const QString result = json_text::lenientUtf8(*plain);
        qCInfo(lcAesEncryption).noquote() << QStringLiteral("result: %1").arg(result.size());
        return result;
    } catch (const std::exception &error) {
        qCInfo(lcAesEncryption).noquote() << QString::fromUtf8(error.what());
        return QString();
    }
}

QString AESEncryption::encryptCloudRecIni(const QString &text)
{
    const QByteArray plain = text.toUtf8();
    // The upper bound is exclusive, so the name is "1", "2", "3" or "4", the names
    // generateKeyTable gives out. A table that lacks one of them makes this method throw on some
    // calls and work on others.
    const QString keyName = QString::number(QRandomGenerator::system()->bounded(1, 5));
    const QByteArray iv = secureRandomBytes(writerIvLength);
    const auto found = keyTable.constFind(keyName);
    if (found == keyTable.constEnd())
        throw AESEncryptionException(QStringLiteral("the key table has no key of the chosen name"));
    qCDebug(lcAesEncryption).noquote() << "keyString: ";
    QByteArray key;
    try {
        key = valuesFromHexString(found.value());
    } catch (const std::out_of_range &) {
        // Text that is empty or of odd length is treated like a key of the wrong size, so one
        // message below covers both.
        key.clear();
    }
    if (key.size() != 32)
        throw AESEncryptionException(QStringLiteral("the chosen key is not 32 bytes of hexadecimal text"));
    const aes_gcm::Sealed sealed = aes_gcm::seal(key, iv, plain);
    // Wipes the local binary copy once it has been used; the table keeps its hexadecimal text.
    OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
    qCInfo(lcAesEncryption).noquote() << QStringLiteral("secretBox.cipherText.length: %1").arg(sealed.cipherText.size());
    const QString joined = joinFields(sealed.cipherText, keyName.toUtf8(), iv, sealed.tag);
    qCInfo(lcAesEncryption).noquote() << "joined: " + joined;
    return wrap(joined);
}

// ---- Key stores ----

AESEncryption::KeyTable AESEncryption::keyTableFromJson(const QByteArray &json)
{
    nlohmann::ordered_json value;
    try {
        value = json_text::parse(QByteArrayView(json));
    } catch (const json_text::JsonTextException &error) {
        throw AESEncryptionException(QStringLiteral("the key table is not JSON: ") + error.message());
    }
    if (!value.is_object())
        throw AESEncryptionException(QStringLiteral("the key table is not a JSON object"));
    KeyTable keys;
    const auto member = value.find("keys");
    // A missing or null "keys" is an empty table, not an error.
    if (member == value.end() || member->is_null())
        return keys;
    if (!member->is_object())
        throw AESEncryptionException(QStringLiteral("\"keys\" is not a JSON object"));
    for (const auto &[name, key] : member->items()) {
        // A null entry is skipped, while any other value that isn't a text refuses the whole
        // table.
        if (key.is_null())
            continue;
        if (!key.is_string())
            throw AESEncryptionException(QStringLiteral("the value of key %1 is not a text").arg(QString::fromStdString(name)));
        keys.insert(QString::fromStdString(name), QString::fromStdString(key.get<std::string>()));
        qCDebug(lcAesEncryption).noquote() << "key added. name: " + QString::fromStdString(name);
    }
    return keys;
}

// Writes the form keyTableFromJson reads. An empty table still gets its "keys" object.
QByteArray AESEncryption::keyTableToJson(const KeyTable &keys)
{
    nlohmann::ordered_json table = nlohmann::ordered_json::object();
    for (auto key = keys.constBegin(); key != keys.constEnd(); ++key)
        table[key.key().toStdString()] = key.value().toStdString();
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["keys"] = std::move(table);
    return json_text::compact(document).toUtf8();
}

AESEncryption::KeyTable AESEncryption::generateKeyTable()
{
    KeyTable keys;
    // 32 random bytes become 64 hexadecimal digits, which makeKeyStore accepts as they are.
    for (int name = 1; name <= 4; ++name)
        keys.insert(QString::number(name), QString::fromLatin1(secureRandomBytes(32).toHex()));
    return keys;
}

// Callers see a single exception type: errors from the layers below, such as invalid UTF-8, are
// rethrown as AESEncryptionException, and those that already have the type pass unchanged.
AESEncryption::KeyTable AESEncryption::readKeyStore(const QString &store)
{
    if (store.isEmpty())
        throw AESEncryptionException(QStringLiteral("no key store is set"));
    try {
        return readKeyStoreLayers(store);
    } catch (const AESEncryptionException &) {
        throw;
    } catch (const std::exception &error) {
        throw AESEncryptionException(QStringLiteral("the key store cannot be read: ") + QString::fromUtf8(error.what()));
    }
}

AESEncryption::KeyTable AESEncryption::readKeyStoreLayers(const QString &store)
{
    // Step logging is off here because it would write the store's contents, including its key
    // field, to the log.
    const QStringList fields = unwrap(store, false);
    const QByteArray cipherText = strictBase64(fields[0]);
    qCDebug(lcAesEncryption).noquote() << QStringLiteral("encrypted.length: %1").arg(cipherText.size());
    const QString storeKeyText = decodedBody(strictBase64(fields[1]));
    qCDebug(lcAesEncryption).noquote() << "string: ";
    QByteArray storeKey;
    try {
        // The length isn't checked at this point; open refuses a key that isn't 32 bytes, which is
        // then reported as a store that does not decrypt.
        storeKey = valuesFromHexString(storeKeyText);
    } catch (const std::out_of_range &) {
        throw AESEncryptionException(QStringLiteral("the key store's own key is not hexadecimal text"));
    }
    const QByteArray iv = strictBase64(fields[2]);
    const QByteArray tag = strictBase64(fields[3]);
    qCDebug(lcAesEncryption).noquote() << QStringLiteral("key.length: %1").arg(storeKey.size());
    qCDebug(lcAesEncryption).noquote() << QStringLiteral("iv.length: %1").arg(iv.size());
    qCDebug(lcAesEncryption).noquote() << QStringLiteral("tag.length: %1").arg(tag.size());
    // The store's maker chose the IV and tag lengths; they are taken as they come.
    const std::optional<QByteArray> plain = aes_gcm::open(storeKey, iv, cipherText, tag, {}, 1);
    if (!plain)
        throw AESEncryptionException(QStringLiteral("the key store does not decrypt"));
    // Decoding and encoding again is a strict UTF-8 check: malformed bytes throw before the JSON
    // is parsed.
    return keyTableFromJson(decodedBody(*plain).toUtf8());
}

QString AESEncryption::makeKeyStore(const KeyTable &keys)
{
    // The whole table is checked before anything is encrypted, since the reader takes key texts as
    // they come. An empty table passes and gives a store without keys.
    for (auto key = keys.constBegin(); key != keys.constEnd(); ++key) {
        if (key.key().isEmpty())
            throw AESEncryptionException(QStringLiteral("a key name is empty"));
        if (!isKeyText(key.value()))
            throw AESEncryptionException(QStringLiteral("the value of key %1 is not 64 hexadecimal digits").arg(key.key()));
    }
    // Each store gets a new key and IV, so two stores made from the same table differ.
    const QByteArray storeKey = secureRandomBytes(32);
    const QByteArray iv = secureRandomBytes(writerIvLength);
    const aes_gcm::Sealed sealed = aes_gcm::seal(storeKey, iv, keyTableToJson(keys));
    return wrap(joinFields(sealed.cipherText, storeKey.toHex(), iv, sealed.tag));
}
