/*
 * Exchanges registration files, key stores and raw AES-GCM results with a Python helper and checks
 * that both sides agree. Data passes through files in one temporary folder or through the helper's
 * output, while key names, IV lengths and paths go as arguments. initTestCase() has to run first:
 * it loads the development keys into AESEncryption and finds the JSON file from which the helper
 * takes the same keys. After that the tests do not depend on one another, since each writes the
 * files it reads.
 */
#include "models/aes_encryption.h"
#include "models/configuration.h"

#include "regfile_fixtures.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace regfile_fixtures;

// Registration files and key stores against an independent writer and reader in Python
// (`cryptography`, `zlib`, `base64`), in both directions.
class TestRegfileInterop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pythonWritesWeRead_data();
    void pythonWritesWeRead();
    void weWritePythonReads();
    void pythonRefusesAChangedFile();
    void keyStoreBothWays();
    void gcmAgreesForAnyIvLength_data();
    void gcmAgreesForAnyIvLength();

private:
    // Shared by the whole run: a later data row overwrites the files of the row before it.
    QTemporaryDir dir_;
    // The path of the key file, not its text; it is handed to the helper as an argument.
    QString keysJson_;
    QString path(const QString &name) const { return dir_.filePath(name); }
};

namespace {

// The Japanese note makes a mistaken Latin-1 conversion show up, and the comparisons are exact, so
// key order and spacing have to survive as well.
const QByteArray content = R"({"device":{"admin_pass":"A-1","serial_num":"SN","user":"u","pass":"p","note":"カメラ"},"v":2})";

// The file is flushed and closed when the QFile goes out of scope, so its bytes are in place
// before the helper starts.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

void TestRegfileInterop::initTestCase()
{
    QVERIFY(dir_.isValid());
    keysJson_ = sourcePath(QStringLiteral("tests/data/dev-keys.json"));
    AESEncryption::setKeyTable(devKeys());
    QLoggingCategory::setFilterRules(QStringLiteral("aes_encryption.debug=false"));
    QByteArray out;
    // A trial call whose output is not compared: 64 hex digits for a 32-byte key, 16 for an 8-byte
    // IV, and no text. If it fails, Qt Test skips the remaining tests, so a missing Python package
    // gives one clear message.
    QVERIFY2(python({QStringLiteral("gcm"), QString(64, QLatin1Char('0')), QString(16, QLatin1Char('0')), QString()}, &out),
             "/usr/bin/python3 with python3-cryptography is needed (scripts/install-deps installs it)");
}

// The rows also use a different key name each, so the four development keys are covered along with
// the IV lengths.
void TestRegfileInterop::pythonWritesWeRead_data()
{
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<int>("ivLength");
    QTest::newRow("16-byte IV, as the cameras write") << "1" << 16;
    QTest::newRow("12-byte IV") << "2" << 12;
    QTest::newRow("8-byte IV") << "3" << 8;
    QTest::newRow("60-byte IV") << "4" << 60;
}

void TestRegfileInterop::pythonWritesWeRead()
{
    QFETCH(QString, keyName);
    QFETCH(int, ivLength);
    writeFile(path(QStringLiteral("plain.json")), content);
    QVERIFY(python({QStringLiteral("write"), keysJson_, keyName, QString::number(ivLength),
                    path(QStringLiteral("plain.json")), path(QStringLiteral("python.ini"))}));
    const QByteArray file = readFile(path(QStringLiteral("python.ini")));
    // The file is read as Latin-1 because it is plain ASCII text; the Japanese characters reappear
    // after decryption, as UTF-8.
    QCOMPARE(AESEncryption::decryptCloudRecIni(QString::fromLatin1(file)), QString::fromUtf8(content));

    Configuration configuration;
    configuration.loadEncrypted(file);
    QCOMPARE(configuration.decrypted, QString::fromUtf8(content));
    // The password must also have been picked out of the JSON, from admin_pass inside device.
    QCOMPARE(configuration.adminPassword, std::optional<QString>(QStringLiteral("A-1")));
}

void TestRegfileInterop::weWritePythonReads()
{
    // Through Configuration as the dialogs use it: the encrypt direction, then an update.
    Configuration configuration;
    configuration.loadDecrypted(content);
    writeFile(path(QStringLiteral("ours.ini")), configuration.encrypted.toUtf8());
    // `read` also checks that the zlib stream is exactly level 6, window 15, memory level 8.
    QVERIFY(python({QStringLiteral("read"), keysJson_, path(QStringLiteral("ours.ini")), path(QStringLiteral("back.json"))}));
    QCOMPARE(readFile(path(QStringLiteral("back.json"))), content);

    // Starts again from the encrypted form, as when a file is opened, so the update works on
    // loaded data.
    configuration.loadEncrypted(configuration.encrypted.toUtf8());
    configuration.adminPassword = QStringLiteral("new-admin");
    // Carries the changed field into both the decrypted and the encrypted text; the comparisons
    // below read one against the other.
    configuration.update();
    writeFile(path(QStringLiteral("updated.ini")), configuration.encrypted.toUtf8());
    QVERIFY(python({QStringLiteral("read"), keysJson_, path(QStringLiteral("updated.ini")), path(QStringLiteral("updated.json"))}));
    QCOMPARE(readFile(path(QStringLiteral("updated.json"))), configuration.decrypted.toUtf8());
    // The comparison above would also hold if update() had changed nothing; this one shows that
    // the new password arrived.
    QVERIFY(configuration.decrypted.contains(QStringLiteral("\"admin_pass\":\"new-admin\"")));
}

void TestRegfileInterop::pythonRefusesAChangedFile()
{
    const QString file = AESEncryption::encryptCloudRecIni(QString::fromUtf8(content));
    QStringList fields = fieldsOf(file);
    QByteArray cipherText = QByteArray::fromBase64(fields[0].toLatin1());
    // Flips the top bit of the first byte, so 0x41 would become 0xC1. The length and the base64
    // form stay valid, and what no longer fits is the cipher text against its tag.
    cipherText[0] = static_cast<char>(cipherText[0] ^ 0x80);
    fields[0] = QString::fromLatin1(cipherText.toBase64());
    writeFile(path(QStringLiteral("changed.ini")), fileOf(fields).toLatin1());
    // Expects 3 from the helper instead of the default result.
    QVERIFY(python({QStringLiteral("read"), keysJson_, path(QStringLiteral("changed.ini")), path(QStringLiteral("x.json"))},
                   nullptr, 3));
}

void TestRegfileInterop::keyStoreBothWays()
{
    // Python's store (12-byte IV) read here.
    QVERIFY(python({QStringLiteral("make-store"), keysJson_, QStringLiteral("12"), path(QStringLiteral("python.store"))}));
    QCOMPARE(AESEncryption::readKeyStore(QString::fromLatin1(readFile(path(QStringLiteral("python.store"))))), devKeys());

    // Our store read by Python.
    writeFile(path(QStringLiteral("ours.store")), AESEncryption::makeKeyStore(devKeys()).toLatin1());
    QVERIFY(python({QStringLiteral("read-store"), path(QStringLiteral("ours.store")), path(QStringLiteral("keys.json"))}));
    // Compared as key tables, so the layout of the JSON the helper writes does not matter.
    QCOMPARE(AESEncryption::keyTableFromJson(readFile(path(QStringLiteral("keys.json")))), devKeys());
}

// Five IV lengths by two text lengths give ten rows. With 0 bytes of text the cipher text is empty
// and the tag is the whole result. GCM treats 12-byte IVs specially and hashes other lengths,
// hence the spread.
void TestRegfileInterop::gcmAgreesForAnyIvLength_data()
{
    QTest::addColumn<int>("ivLength");
    QTest::addColumn<int>("plainLength");
    // Python accepts IVs of 8 to 128 bytes.
    for (const int iv : {8, 12, 17, 60, 128})
        for (const int plain : {0, 100})
            QTest::addRow("IV %d, text %d", iv, plain) << iv << plain;
}

// Random inputs, cipher text and tag compared with Python's AES-GCM.
void TestRegfileInterop::gcmAgreesForAnyIvLength()
{
    QFETCH(int, ivLength);
    QFETCH(int, plainLength);
    const auto random = [](int length) {
        QByteArray bytes(length, Qt::Uninitialized);
        // Fills every byte, so none of the uninitialised memory remains; bounded(256) gives 0 to
        // 255.
        for (char &b : bytes)
            b = static_cast<char>(QRandomGenerator::global()->bounded(256));
        return bytes;
    };
    const QByteArray key = random(32);
    const QByteArray iv = random(ivLength);
    const QByteArray plain = random(plainLength);
    QByteArray out;
    QVERIFY(python({QStringLiteral("gcm"), QString::fromLatin1(key.toHex()), QString::fromLatin1(iv.toHex()),
                    QString::fromLatin1(plain.toHex())}, &out));
    // The first line is the cipher text in hex, the second the tag. value() returns an empty array
    // for a missing line, so short output fails the comparison instead of reading past the list.
    const QList<QByteArray> lines = out.split('\n');
    const aes_gcm::Sealed ours = aes_gcm::seal(key, iv, plain);
    QCOMPARE(ours.cipherText.toHex(), lines.value(0));
    QCOMPARE(ours.tag.toHex(), lines.value(1));
    // Compared as an optional, so for the empty text a failed open still differs from a successful
    // one.
    QCOMPARE(aes_gcm::open(key, iv, ours.cipherText, ours.tag), std::optional<QByteArray>(plain));
}

QTEST_GUILESS_MAIN(TestRegfileInterop)
#include "tst_regfile_interop.moc"
