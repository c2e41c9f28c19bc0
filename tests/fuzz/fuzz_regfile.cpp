// Bad input never crashes the readers of registration files: any bytes go through the decryption,
// both load operations of Configuration and the key store reader. Whatever a load accepts must also
// survive the way back: encrypted again it reads back the same, and an update keeps it a
// registration content. Only the declared error types leave the readers.
#include "fuzz_support.h"
#include "models/aes_encryption.h"
#include "models/configuration.h"
#include "models/json_text.h"

#include <QFile>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool holds, const char *what) { fuzz::require(holds, "fuzz_regfile", what); }

void readers(const QByteArray &bytes)
{
    AESEncryption::decryptCloudRecIni(QString::fromLatin1(bytes));

    Configuration encrypted;
    encrypted.loadEncrypted(bytes);
    if (!encrypted.decrypted.isEmpty()) {
        encrypted.update();
        require(Configuration::parseCheck(encrypted.decrypted), "update broke a registration content");
    }

    Configuration plain;
    plain.loadDecrypted(bytes);
    if (!plain.encrypted.isEmpty()) {
        Configuration again;
        again.loadEncrypted(plain.encrypted.toUtf8());
        require(again.decrypted == plain.decrypted, "encrypted content did not read back the same");
        again.adminPassword = QStringLiteral("fuzz");
        again.update();
        require(Configuration::parseCheck(again.decrypted), "update broke a registration content");
        require(AESEncryption::decryptCloudRecIni(again.encrypted) == again.decrypted, "update's texts disagree");
    }

    try {
        AESEncryption::readKeyStore(QString::fromUtf8(bytes));
    } catch (const AESEncryptionException &) {
    }
}

void exercise(const QByteArray &bytes)
{
    try {
        readers(bytes);
    } catch (const AESEncryptionException &) {
    } catch (const json_text::JsonTextException &) {
    } catch (...) {
        fuzz::undeclared("fuzz_regfile", "a registration file reader");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceLogs();
    QFile keys(QStringLiteral(ORVANE_SOURCE_DIR "/tests/data/dev-keys.json"));
    if (!keys.open(QIODevice::ReadOnly))
        std::abort();
    AESEncryption::setKeyTable(AESEncryption::keyTableFromJson(keys.readAll()));
    exercise(QByteArray()); // first-use allocations of Qt and OpenSSL, before leak checking starts
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    exercise(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
