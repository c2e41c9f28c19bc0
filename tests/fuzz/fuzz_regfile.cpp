// Bad input never crashes the readers of registration files: any bytes go through the decryption,
// both load operations of Configuration and the key store reader. Whatever a load accepts must also
// survive the way back: encrypted again it reads back the same, and an update keeps it a
// registration content.
#include "models/aes_encryption.h"
#include "models/configuration.h"

#include <QFile>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_regfile: %s\n", what);
        std::abort();
    }
}

void exercise(const QByteArray &bytes)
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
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
