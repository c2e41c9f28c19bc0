/*
 * Checks the registration file cipher and the key store against files assembled from the fixtures,
 * so that the tested code is not its own only witness. A file is four base64 fields (cipher text,
 * key name, IV, tag) joined by commas, compressed with zlib and encoded as base64 again. The data
 * functions mostly damage one layer at a time: decryption must then give an empty text, while
 * encryption and the key store reader must throw AESEncryptionException. The key table is shared
 * state: initTestCase installs it, and the test that replaces it puts it back for later ones.
 */
#include "models/aes_encryption.h"

#include "support/log_capture.h"
#include "regfile_fixtures.h"

#include <QLoggingCategory>
#include <QTest>

using namespace regfile_fixtures;

// Qt Test calls the private slots in the order declared here, initTestCase first. A slot whose
// name ends in _data fills the table for the test of the same name, which then runs once per row;
// column names and types in addColumn and QFETCH must agree.
class TestAesEncryption : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void valuesFromHexString_data();
    void valuesFromHexString();
    void gcmPublicVectors_data();
    void gcmPublicVectors();
    void decryptFile_data();
    void decryptFile();
    void changedByteIsRefused_data();
    void changedByteIsRefused();
    void encryptRoundTrip();
    void encryptFailures_data();
    void encryptFailures();
    void logRecords();
    void keyStoreRoundTrip();
    void keyStoreFailures_data();
    void keyStoreFailures();
    void benchmarkEncryptDecrypt4k();
};

namespace {

// Plain ASCII on purpose: 85 bytes are also 85 characters, so logRecords can use one size for the
// cipher text and the decrypted text. The two passwords in it are the strings logRecords searches
// the log for, so both places change together.
const QByteArray plainText = R"({"device":{"admin_pass":"Adm1n-pw","serial_num":"SN-1","user":"cloud","pass":"p@ss"}})";

// Development keys plus two of the wrong form: one too short, one with a pair that is not
// hexadecimal (it is skipped, which leaves 31 bytes).
AESEncryption::KeyTable testKeys()
{
    AESEncryption::KeyTable keys = devKeys();
    // 62 digits give 31 bytes, one less than AES-256 needs. Encryption must not draw this entry or
    // the next; encryptRoundTrip checks that only the names 1 to 4 turn up.
    keys.insert(QStringLiteral("short"), keys.value(QStringLiteral("1")).left(62));
    keys.insert(QStringLiteral("skips"), QStringLiteral("zz") + keys.value(QStringLiteral("1")).mid(2));
    return keys;
}

// A constant IV makes a sealed fixture repeatable, and the length is a parameter because
// decryption must accept IVs of 8, 12 and 16 bytes.
QByteArray fixedIv(int length)
{
    return QByteArray(length, '\x5a');
}

// A valid file under key 1 whose base64 text satisfies `wanted`: the plain text is padded with
// spaces until it does (the layers are deterministic for a fixed IV).
template<typename Predicate>
QString fileWhere(Predicate wanted)
{
    // Each added space changes the compressed bytes, and with them the base64 text and often its
    // padding, so a common property such as a closing "=" turns up within a few of the 64 tries.
    for (int pad = 0; pad < 64; ++pad) {
        const QString file = sealed(QStringLiteral("1"), fixedIv(16), plainText + QByteArray(pad, ' ')).file();
        if (wanted(file))
            return file;
    }
    // qFatal ends the program, which is why no return value follows it.
    qFatal("no fixture file found");
}

} // namespace

void TestAesEncryption::initTestCase()
{
    // The table must be in place before the first decryption or encryption. It holds the two
    // malformed keys as well, since the rows "key of 31 bytes" and "key with a skipped pair" of
    // decryptFile refer to them by name.
    AESEncryption::setKeyTable(testKeys());
}

void TestAesEncryption::valuesFromHexString_data()
{
    QTest::addColumn<QString>("text");
    // Failure needs a column of its own because empty bytes are also a valid result: "zz" gives
    // nothing without an error, while an empty text throws std::out_of_range.
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QByteArray>("bytes");
    const QString lower = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const QByteArray key = QByteArray::fromHex(lower.toLatin1());
    QTest::newRow("64 lower-case digits") << lower << false << key;
    QTest::newRow("64 upper-case digits") << lower.toUpper() << false << key;
    QTest::newRow("mixed case") << QStringLiteral("aBcD") << false << QByteArray("\xab\xcd");
    QTest::newRow("empty text fails") << QString() << true << QByteArray();
    QTest::newRow("one character fails") << QStringLiteral("a") << true << QByteArray();
    // The text is read in pairs: "ab" is complete, then "c" has no partner and the whole call
    // throws, so the byte already read is lost too.
    QTest::newRow("odd length fails at the end") << QStringLiteral("abc") << true << QByteArray();
    QTest::newRow("pair not hex is skipped") << QStringLiteral("0g12") << false << QByteArray("\x12");
    QTest::newRow("only a bad pair gives nothing") << QStringLiteral("zz") << false << QByteArray();
    // The pairs are "+f", "-1" and "ff". A general number parser would take the first two as
    // signed values; here they are skipped like any other pair that is not hexadecimal, which
    // leaves the single byte 0xff.
    QTest::newRow("sign is not a digit") << QStringLiteral("+f-1ff") << false << QByteArray("\xff");
    QTest::newRow("space is not a digit") << QStringLiteral(" 1ab") << false << QByteArray("\xab");
}

void TestAesEncryption::valuesFromHexString()
{
    QFETCH(QString, text);
    QFETCH(bool, fails);
    QFETCH(QByteArray, bytes);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, AESEncryption::valuesFromHexString(text));
        return;
    }
    QCOMPARE(AESEncryption::valuesFromHexString(text), bytes);
}

// AES-256 test cases 17 (8-byte IV) and 18 (60-byte IV) of the GCM paper (McGrew and
// Viega, as published by NIST with SP 800-38D): IVs that are not 96 bits long go through GHASH.
void TestAesEncryption::gcmPublicVectors_data()
{
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("cipherText");
    QTest::addColumn<QByteArray>("tag");
    QTest::newRow("8-byte IV") << QByteArray::fromHex("cafebabefacedbad")
                               << QByteArray::fromHex("c3762df1ca787d32ae47c13bf19844cbaf1ae14d0b976afac52ff7d7"
                                                      "9bba9de0feb582d33934a4f0954cc2363bc73f7862ac430e64abe499f47c9b1f")
                               << QByteArray::fromHex("3a337dbf46a792c45e454913fe2ea8f2");
    QTest::newRow("60-byte IV") << QByteArray::fromHex("9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2"
                                                       "a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b")
                                << QByteArray::fromHex("5a8def2f0c9e53f1f75d7853659e2a20eeb2b22aafde6419a058ab4f"
                                                       "6f746bf40fc0c3b780f244452da3ebf1c5d82cdea2418997200ef82e44ae7e3f")
                                << QByteArray::fromHex("a44a8266ee1c8eb0c8b5d4cf5ae9f19a");
}

void TestAesEncryption::gcmPublicVectors()
{
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, cipherText);
    QFETCH(QByteArray, tag);
    const QByteArray key = QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    // The text is 60 bytes long, so its last AES block is only 12 bytes. Both rows share this key,
    // text and additional data and differ in the IV alone, which changes the cipher text as well
    // as the tag.
    const QByteArray plain = QByteArray::fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                                 "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const QByteArray additional = QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");

    const aes_gcm::Sealed sealedText = aes_gcm::seal(key, iv, plain, additional);
    // Compared as hexadecimal so that a failure prints digits that can be held against the
    // published vector.
    QCOMPARE(sealedText.cipherText.toHex(), cipherText.toHex());
    QCOMPARE(sealedText.tag.toHex(), tag.toHex());
    QCOMPARE(aes_gcm::open(key, iv, cipherText, tag, additional), std::optional<QByteArray>(plain));

    QByteArray otherTag = tag;
    // Flipping one bit of the last byte is enough: open must answer with nullopt and hand out no
    // plain text.
    otherTag[15] = static_cast<char>(otherTag[15] ^ 1);
    QCOMPARE(aes_gcm::open(key, iv, cipherText, otherTag, additional), std::nullopt);
    QCOMPARE(aes_gcm::open(key, iv, cipherText, tag), std::nullopt); // the additional data counts
    QCOMPARE(aes_gcm::open(key, iv, cipherText, tag.left(12), additional), std::nullopt); // short tag
}

void TestAesEncryption::decryptFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("plain");
    const QString plain = QString::fromUtf8(plainText);
    // The valid file is the base for most of the refused rows below. Each changes one thing in a
    // copy of it or of its fields, so the refusal can be traced to that change; the positions are
    // 0 cipher text, 1 key name, 2 IV and 3 tag.
    const Layers valid = sealed(QStringLiteral("1"), fixedIv(16), plainText);
    const QString validFile = valid.file();
    QStringList fields = valid.fields();

    QTest::newRow("16-byte IV") << validFile << plain;
    QTest::newRow("12-byte IV from another writer")
        << sealed(QStringLiteral("3"), fixedIv(12), plainText).file() << plain;
    QTest::newRow("8-byte IV") << sealed(QStringLiteral("4"), fixedIv(8), plainText).file() << plain;
    QTest::newRow("five fields: the fifth is ignored") << fileOf(fields + QStringList{QStringLiteral("eHl6")}) << plain;
    QTest::newRow("non-ASCII plain text")
        << sealed(QStringLiteral("2"), fixedIv(16), QStringLiteral("カメラ é").toUtf8()).file()
        << QStringLiteral("カメラ é");
    // The literal is split after \xff because a hexadecimal escape takes in all hex digits that
    // follow, and "b" would be read as part of it. The tag is valid here, so the bad byte is
    // replaced and the file is not refused.
    QTest::newRow("malformed plain bytes become U+FFFD")
        << sealed(QStringLiteral("2"), fixedIv(16), QByteArray("a\xff" "b")).file() << QStringLiteral("a\uFFFDb");

    // From here on an empty expected text means that the file is refused: decryptCloudRecIni
    // reports failure by its return value and does not throw.
    QTest::newRow("three fields") << fileOf(fields.mid(0, 3)) << QString();
    QTest::newRow("empty text") << QString() << QString();
    QTest::newRow("trailing line break") << validFile + QLatin1Char('\n') << QString();
    QTest::newRow("surrounded by spaces") << QLatin1Char(' ') + validFile + QLatin1Char(' ') << QString();
    QTest::newRow("line break inside") << validFile.left(8) + QStringLiteral("\r\n") + validFile.mid(8) << QString();
    // The row needs a text that really ends in "=". Where the compressed length is a multiple of 3
    // there is no padding, nothing would be chopped, and the file would decrypt normally.
    QString padded = fileWhere([](const QString &f) { return f.endsWith(QLatin1Char('=')); });
    while (padded.endsWith(QLatin1Char('=')))
        padded.chop(1);
    QTest::newRow("padding left out") << padded << QString();
    // Without a "+" or "/" in the text the replacement below would change nothing and the row
    // would hold a valid file.
    QString urlSafe = fileWhere([](const QString &f) { return f.contains(QLatin1Char('+')) || f.contains(QLatin1Char('/')); });
    urlSafe.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    QTest::newRow("URL-safe alphabet") << urlSafe << QString();
    QTest::newRow("stray character") << validFile.left(4) + QLatin1Char('*') + validFile.mid(5) << QString();
    QTest::newRow("not a zlib stream") << QString::fromLatin1(QByteArray("not zlib at all!").toBase64()) << QString();
    QTest::newRow("data after the zlib stream")
        << QString::fromLatin1((QByteArray::fromBase64(validFile.toLatin1()) + "x").toBase64()) << QString();
    // A zlib stream ends with a four-byte checksum, so cutting five bytes also removes the last
    // byte of the compressed data itself.
    QTest::newRow("cut zlib stream")
        << QString::fromLatin1(QByteArray::fromBase64(validFile.toLatin1()).chopped(5).toBase64()) << QString();
    // 0xc3 opens a two-byte UTF-8 sequence that never gets its second byte. Unlike malformed bytes
    // in the decrypted text, which become U+FFFD, this makes the file invalid.
    QTest::newRow("inflated text not UTF-8")
        << zlibBase64(fields.join(QLatin1Char(',')).toUtf8() + "\xc3") << QString();
    QStringList badField = fields;
    badField[2] = QStringLiteral("!!!!");
    QTest::newRow("a field not base64") << fileOf(badField) << QString();
    QStringList unknownName = fields;
    unknownName[1] = QString::fromLatin1(QByteArray("9").toBase64());
    QTest::newRow("key name the table lacks") << fileOf(unknownName) << QString();
    QStringList byteName = fields;
    byteName[1] = QString::fromLatin1(QByteArray(1, '\x01').toBase64());
    // Key names are decimal texts: key 1 is the character "1", byte 0x31. The byte 0x01 must not
    // be taken for it.
    QTest::newRow("key name as a byte, not text") << fileOf(byteName) << QString();
    QStringList shortKey = fields;
    shortKey[1] = QString::fromLatin1(QByteArray("short").toBase64());
    QTest::newRow("key of 31 bytes") << fileOf(shortKey) << QString();
    QStringList skippedPair = fields;
    skippedPair[1] = QString::fromLatin1(QByteArray("skips").toBase64());
    QTest::newRow("key with a skipped pair") << fileOf(skippedPair) << QString();
    QStringList otherKey = fields;
    // Key 2 exists and has the right length, so the lookup succeeds and only the tag check can
    // refuse this file.
    otherKey[1] = QString::fromLatin1(QByteArray("2").toBase64());
    QTest::newRow("sealed under another key") << fileOf(otherKey) << QString();
    QStringList shortTag = fields;
    // These are the first 15 bytes of the correct tag, so the length alone must lead to the
    // refusal; a comparison over just the bytes supplied would accept it.
    shortTag[3] = QString::fromLatin1(valid.tag.left(15).toBase64());
    QTest::newRow("tag of 15 bytes") << fileOf(shortTag) << QString();
    QStringList emptyIv = fields;
    emptyIv[2] = QString();
    QTest::newRow("empty IV") << fileOf(emptyIv) << QString();
}

void TestAesEncryption::decryptFile()
{
    QFETCH(QString, file);
    QFETCH(QString, plain);
    QCOMPARE(AESEncryption::decryptCloudRecIni(file), plain);
}

void TestAesEncryption::changedByteIsRefused_data()
{
    QTest::addColumn<int>("field");
    // The number is the position in the file's field list, 0 for the cipher text and 3 for the
    // tag.
    QTest::newRow("cipher text") << 0;
    QTest::newRow("tag") << 3;
}

void TestAesEncryption::changedByteIsRefused()
{
    QFETCH(int, field);
    const Layers valid = sealed(QStringLiteral("2"), fixedIv(16), plainText);
    const QByteArray original = field == 0 ? valid.cipherText : valid.tag;
    // Each byte is tried in turn on a fresh copy, with a fresh log capture, so one refusal cannot
    // hide another that is missing. The result alone would not show why the file was refused; the
    // log must name the tag and must not contain a result record.
    for (qsizetype at = 0; at < original.size(); ++at) {
        Layers changed = valid;
        QByteArray &bytes = field == 0 ? changed.cipherText : changed.tag;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        LogCapture capture;
        QCOMPARE(AESEncryption::decryptCloudRecIni(changed.file()), QString());
        QVERIFY(capture.contains(QStringLiteral("tag does not match")));
        QVERIFY(!capture.contains(QStringLiteral("result: ")));
    }
}

void TestAesEncryption::encryptRoundTrip()
{
    // The katakana take three bytes each in UTF-8, so byte and character counts differ. The size
    // check below therefore shows that the UTF-8 bytes are encrypted, and without padding, as GCM
    // keeps the length.
    const QString text = QString::fromUtf8(plainText) + QStringLiteral(" カメラ");
    QSet<QString> names;
    QSet<QString> files;
    QLoggingCategory::setFilterRules(QStringLiteral("aes_encryption.info=false"));
    // Key name and IV are drawn anew for each file, so a single round proves little. With four
    // equally likely names, the chance that 200 rounds miss one is about 4 x 0.75^200, far too
    // small to make the test unstable.
    for (int round = 0; round < 200; ++round) {
        const QString file = AESEncryption::encryptCloudRecIni(text);
        files.insert(file);
        QCOMPARE(AESEncryption::decryptCloudRecIni(file), text);
        const QStringList fields = fieldsOf(file);
        QCOMPARE(fields.size(), 4);
        QCOMPARE(QByteArray::fromBase64(fields[0].toLatin1()).size(), text.toUtf8().size());
        names.insert(QString::fromUtf8(QByteArray::fromBase64(fields[1].toLatin1())));
        QCOMPARE(QByteArray::fromBase64(fields[2].toLatin1()).size(), 16);
        QCOMPARE(QByteArray::fromBase64(fields[3].toLatin1()).size(), 16);
    }
    // Every draw differs; the key names are the decimal texts 1 to 4 and nothing else.
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(files.size(), 200);
    QCOMPARE(names, (QSet<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
}

void TestAesEncryption::encryptFailures_data()
{
    QTest::addColumn<QString>("value"); // the value of all four keys; empty: no keys at all
    const QString good = devKeys().value(QStringLiteral("1"));
    QTest::newRow("table empty") << QString();
    // valuesFromHexString throws std::out_of_range for an odd length, but encryption must let out
    // only AESEncryptionException; any other type fails the test.
    QTest::newRow("odd length") << good.left(63);
    QTest::newRow("62 digits") << good.left(62);
    QTest::newRow("a pair not hexadecimal") << QStringLiteral("zz") + good.mid(2);
    QTest::newRow("66 digits") << good + QStringLiteral("00");
}

void TestAesEncryption::encryptFailures()
{
    QFETCH(QString, value);
    AESEncryption::KeyTable keys;
    // All four names get the same bad value because encryption picks the name at random; with one
    // good key left the call would sometimes succeed.
    if (!value.isEmpty())
        for (const QString &name : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")})
            keys.insert(name, value);
    AESEncryption::setKeyTable(keys);
    LogCapture capture;
    try {
        AESEncryption::encryptCloudRecIni(QStringLiteral("secret content"));
        QFAIL("no exception");
    } catch (const AESEncryptionException &error) {
        QVERIFY(error.message().startsWith(QStringLiteral("AESEncryptionException: ")));
        // The message may not quote the start of the key. The empty value is left out because
        // every string contains the empty string.
        QVERIFY(value.isEmpty() || !error.message().contains(value.left(16), Qt::CaseInsensitive));
    }
    QVERIFY(!capture.contains(QStringLiteral("secret content")));
    // The table outlives this test, and logRecords needs key 3 and a usable set of keys for
    // encryption.
    AESEncryption::setKeyTable(testKeys());
}

void TestAesEncryption::logRecords()
{
    const AESEncryption::KeyTable keys = devKeys();
    const Layers valid = sealed(QStringLiteral("3"), fixedIv(12), plainText);
    const QString file = valid.file();
    LogCapture capture(true);
    QCOMPARE(AESEncryption::decryptCloudRecIni(file), QString::fromUtf8(plainText));
    const QByteArray binary = QByteArray::fromBase64(file.toLatin1());
    QStringList bytes;
    for (const char b : binary)
        bytes << QString::number(static_cast<unsigned char>(b));
    // The whole sequence is compared, so an added, missing or reordered record fails here.
    // "key.length: 1" is the length of the key name "3", not of the 32-byte key, and "keyString: "
    // stays empty so that no key reaches the log.
    QCOMPARE(capture.messages(),
             (QStringList{QStringLiteral("binarized: [") + bytes.join(QStringLiteral(", ")) + QLatin1Char(']'),
                          QStringLiteral("split: [") + valid.fields().join(QStringLiteral(", ")) + QLatin1Char(']'),
                          QStringLiteral("encrypted.length: %1").arg(plainText.size()), QStringLiteral("key.length: 1"),
                          QStringLiteral("iv.length: 12"), QStringLiteral("tag.length: 16"), QStringLiteral("keyString: "),
                          QStringLiteral("result: %1").arg(plainText.size())}));
    QVERIFY(capture.lines().at(3).startsWith(QStringLiteral("INFO: ")));
    QVERIFY(capture.lines().at(0).startsWith(QStringLiteral("FINE: ")));

    capture.clear();
    const QString encrypted = AESEncryption::encryptCloudRecIni(QString::fromUtf8(plainText));
    QCOMPARE(capture.messages().size(), 3);
    QCOMPARE(capture.messages().at(0), QStringLiteral("keyString: "));
    QCOMPARE(capture.messages().at(1), QStringLiteral("secretBox.cipherText.length: %1").arg(plainText.size()));
    // The joined record is the four-field text before compression, so inflating the finished file
    // must give the same fields back.
    QCOMPARE(capture.messages().at(2), QStringLiteral("joined: ") + fieldsOf(encrypted).join(QLatin1Char(',')));

    capture.clear();
    QStringList unknownName = valid.fields();
    unknownName[1] = QString::fromLatin1(QByteArray("9").toBase64());
    QCOMPARE(AESEncryption::decryptCloudRecIni(fileOf(unknownName)), QString());
    // Decryption does not pass the exception on: the caller gets an empty text, and the reason is
    // found only in this last record.
    QCOMPARE(capture.messages().last(), QStringLiteral("AESEncryptionException: the key table has no key of that name"));
    QVERIFY(capture.lines().last().startsWith(QStringLiteral("INFO: ")));

    // No key, no plain text, no password in any record.
    for (const QString &line : capture.lines() + capture.messages()) {
        // The loop runs over the table's values, the hexadecimal key texts. Case is ignored
        // because the same key could be written in either case.
        for (const QString &key : keys)
            QVERIFY2(!line.contains(key, Qt::CaseInsensitive), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("Adm1n-pw")) && !line.contains(QStringLiteral("p@ss")), qPrintable(line));
    }
}

void TestAesEncryption::keyStoreRoundTrip()
{
    const AESEncryption::KeyTable keys = devKeys();
    // A key store has the same four-field form as a registration file, but its second field
    // carries the key itself instead of a name, so it can be read without the key table.
    const QString store = AESEncryption::makeKeyStore(keys);
    QVERIFY(store != AESEncryption::makeKeyStore(keys)); // fresh store key and IV each time
    QCOMPARE(AESEncryption::readKeyStore(store), keys);
    const QStringList fields = fieldsOf(store);
    QCOMPARE(fields.size(), 4);
    // Field 2 carries the store's own key as 64 hexadecimal digits.
    QCOMPARE(QByteArray::fromBase64(fields[1].toLatin1()).size(), 64);

    // A store made by another writer with a 12-byte IV and a null member: the null is left out.
    const QByteArray storeKey = QByteArray(32, '\x11');
    // The member "other" must be ignored. The two-digit values show that the reader returns key
    // texts as they are; their length matters only when a key is used.
    const QByteArray json = R"({"keys":{"1":"aa","2":null,"3":"bb"},"other":1})";
    const aes_gcm::Sealed sealedJson = aes_gcm::seal(storeKey, fixedIv(12), json);
    const QString other = fileOf({QString::fromLatin1(sealedJson.cipherText.toBase64()),
                                  QString::fromLatin1(storeKey.toHex().toBase64()),
                                  QString::fromLatin1(fixedIv(12).toBase64()),
                                  QString::fromLatin1(sealedJson.tag.toBase64())});
    QCOMPARE(AESEncryption::readKeyStore(other),
             (AESEncryption::KeyTable{{QStringLiteral("1"), QStringLiteral("aa")}, {QStringLiteral("3"), QStringLiteral("bb")}}));
}

void TestAesEncryption::keyStoreFailures_data()
{
    QTest::addColumn<QString>("store");
    const QString good = AESEncryption::makeKeyStore(devKeys());
    QTest::newRow("empty setting") << QString();
    QTest::newRow("not base64") << good + QLatin1Char('\n');
    QTest::newRow("three fields") << fileOf(fieldsOf(good).mid(0, 3));
    QStringList wrongKey = fieldsOf(good);
    // 64 times "a" is well-formed hexadecimal for 32 bytes of 0xaa, so the key passes the form
    // checks and the tag has to refuse it.
    wrongKey[1] = QString::fromLatin1(QByteArray(64, 'a').toBase64());
    QTest::newRow("another store key") << fileOf(wrongKey);
    const QByteArray storeKey = QByteArray(32, '\x22');
    const auto storeOf = [&](const QByteArray &json) {
        const aes_gcm::Sealed s = aes_gcm::seal(storeKey, fixedIv(16), json);
        return fileOf({QString::fromLatin1(s.cipherText.toBase64()), QString::fromLatin1(storeKey.toHex().toBase64()),
                       QString::fromLatin1(fixedIv(16).toBase64()), QString::fromLatin1(s.tag.toBase64())});
    };
    // storeOf seals correctly, so these two rows get past the cipher and fail in the JSON. This
    // one breaks off inside a key, where a parser's message would tend to quote the text just
    // read.
    QTest::newRow("plain text not JSON") << storeOf(R"({"keys":{"1":"0123456789abcdef)");
    // A number is an error, whereas null, as keyStoreRoundTrip shows, is merely left out.
    QTest::newRow("a value that is not text") << storeOf(R"({"keys":{"1":5}})");
}

void TestAesEncryption::keyStoreFailures()
{
    QFETCH(QString, store);
    try {
        AESEncryption::readKeyStore(store);
        QFAIL("no exception");
    } catch (const AESEncryptionException &error) {
        // The parser's message must not quote the store's text (it holds keys).
        QVERIFY2(!error.message().contains(QStringLiteral("0123456789abcdef")), qPrintable(error.message()));
    }
}

void TestAesEncryption::benchmarkEncryptDecrypt4k()
{
    AESEncryption::setKeyTable(testKeys());
    // As the program runs: FINE dropped; INFO off too, so that the figure is the cipher's alone.
    QLoggingCategory::setFilterRules(QStringLiteral("aes_encryption.debug=false\naes_encryption.info=false"));
    QString content = QString::fromUtf8(plainText);
    // Each step adds 25 characters to the 85 of the base text: 161 steps give 4110, and truncate
    // cuts that to exactly 4096. The result is no longer valid JSON, which does not matter to the
    // cipher.
    while (content.size() < 4096)
        content += QStringLiteral(",\"pad\":\"0123456789abcdef\"");
    content.truncate(4096);
    QBENCHMARK {
        const QString file = AESEncryption::encryptCloudRecIni(content);
        if (AESEncryption::decryptCloudRecIni(file).size() != 4096)
            QFAIL("round trip failed");
    }
    // Filter rules apply to the whole process, so the defaults are put back after the measurement.
    QLoggingCategory::setFilterRules(QString());
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc include after
// it is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAesEncryption)
#include "tst_aes_encryption.moc"
