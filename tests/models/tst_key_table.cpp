#include "models/aes_encryption.h"
#include "models/settings.h"

#include "support/log_capture.h"
#include "regfile_fixtures.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace regfile_fixtures;

// The key table as the program fills it at start: from the key store setting, without the start
// waiting. Kept apart from the cipher's tests because the table is filled once per process.
class TestKeyTable : public QObject
{
    Q_OBJECT

private slots:
    void devSettingHoldsTheDevKeys();
    void initFillsOnceWithoutBlockingTheStart();
};

void TestKeyTable::devSettingHoldsTheDevKeys()
{
    QCOMPARE(QFileInfo(Settings::path()).fileName(), QStringLiteral("orvane-assistant.dev.ini"));
    QCOMPARE(AESEncryption::readKeyStore(Settings::keyStore()), devKeys());
}

void TestKeyTable::initFillsOnceWithoutBlockingTheStart()
{
    const QByteArray plain = R"({"device":{}})";
    const QString file = sealed(QStringLiteral("4"), QByteArray(16, '\x01'), plain).file();
    LogCapture capture(true);

    QCoro::Task<> started = AESEncryption::init(); // as the program's start: not awaited
    // Until the event loop has turned, the table is empty: both operations fail as for a missing key.
    QVERIFY(!AESEncryption::ready());
    QCOMPARE(AESEncryption::decryptCloudRecIni(file), QString());
    QVERIFY_THROWS_EXCEPTION(AESEncryptionException, AESEncryption::encryptCloudRecIni(QStringLiteral("x")));

    // A second caller completes once the first has filled the table.
    QCoro::waitFor(AESEncryption::init());
    QVERIFY(AESEncryption::ready());
    QCOMPARE(AESEncryption::keyNames(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    QCOMPARE(AESEncryption::decryptCloudRecIni(file), QString::fromUtf8(plain));
    const QString encrypted = AESEncryption::encryptCloudRecIni(QString::fromUtf8(plain));
    QCOMPARE(AESEncryption::decryptCloudRecIni(encrypted), QString::fromUtf8(plain));

    QStringList added;
    for (const QString &message : capture.messages())
        if (message.startsWith(QStringLiteral("key added. name: ")))
            added << message;
    QCOMPARE(added, (QStringList{QStringLiteral("key added. name: 1"), QStringLiteral("key added. name: 2"),
                                 QStringLiteral("key added. name: 3"), QStringLiteral("key added. name: 4")}));
    QVERIFY(capture.messages().contains(QStringLiteral("string: ")));
    QVERIFY(capture.messages().contains(QStringLiteral("key.length: 32")));
    const QStringList storeFields = fieldsOf(Settings::keyStore());
    const QString storeKey = QString::fromLatin1(QByteArray::fromBase64(storeFields.value(1).toLatin1()));
    for (const QString &line : capture.lines()) {
        QVERIFY2(!line.contains(storeKey, Qt::CaseInsensitive), qPrintable(line));
        for (const QString &key : devKeys())
            QVERIFY2(!line.contains(key, Qt::CaseInsensitive), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestKeyTable)
#include "tst_key_table.moc"
