/*
 * Checks how Configuration reads, validates, rewrites and encrypts the JSON of a registration
 * file. loadEncrypted keeps the sealed text, decrypts it and fills three optional credentials;
 * loadDecrypted goes the other way and encrypts plain JSON without reading credentials. update
 * puts the admin password into the JSON and encrypts the result again. Refused input shows as an
 * empty text field, while missing keys and unset required credentials throw. The AES key table is
 * shared by the whole process, so initTestCase sets it first and the one test that empties it puts
 * it back.
 */
#include "models/aes_encryption.h"
#include "models/configuration.h"

#include "support/log_capture.h"
#include "regfile_fixtures.h"

#include <QTest>

using namespace regfile_fixtures;

class TestConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parseCheck_data();
    void parseCheck();
    void loadEncrypted_data();
    void loadEncrypted();
    void loadEncryptedRefuses_data();
    void loadEncryptedRefuses();
    void unsetCredentialIsAClearFailure();
    void loadDecrypted_data();
    void loadDecrypted();
    void update_data();
    void update();
    void updateWithoutKeysLeavesTexts();
    void nothingSecretIsLogged();
};

namespace {

// loadDecrypted_data cuts this text at byte 10, just behind {"device":, so a change to its start
// has to be matched there.
const QByteArray content =
    R"({"device":{"admin_pass":"old-admin","serial_num":"SN-7","user":"cloud-user","pass":"user-secret"}})";

// Seals with fixed arguments, so equal plain text gives an equal file. The row "an encrypted file"
// in loadDecrypted_data relies on this, as it calls the function once for the input and once for
// the expected text.
QString encryptedFile(const QByteArray &plain)
{
    return sealed(QStringLiteral("2"), QByteArray(16, '\x33'), plain).file();
}

} // namespace

void TestConfiguration::initTestCase()
{
    AESEncryption::setKeyTable(devKeys());
}

// The rows pin down the accepted shape: a top-level object whose device member is an object with
// admin_pass, user and pass, each a string or null, and a serial_num of any kind. Extra members do
// no harm, a missing one refuses the text.
void TestConfiguration::parseCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("complete") << QString::fromUtf8(content) << true;
    QTest::newRow("null credentials") << R"({"device":{"admin_pass":null,"serial_num":null,"user":null,"pass":null}})" << true;
    QTest::newRow("serial_num of any kind") << R"({"device":{"admin_pass":"a","serial_num":[1,{}],"user":"u","pass":"p"}})" << true;
    QTest::newRow("extra members") << R"({"v":1,"device":{"x":0,"admin_pass":"a","serial_num":1,"user":"u","pass":"p"}})" << true;
    QTest::newRow("empty text") << QString() << false;
    QTest::newRow("not JSON") << "{device" << false;
    QTest::newRow("array") << "[1,2]" << false;
    QTest::newRow("string") << R"("device")" << false;
    QTest::newRow("no device") << R"({"admin_pass":"a","serial_num":1,"user":"u","pass":"p"})" << false;
    QTest::newRow("device null") << R"({"device":null})" << false;
    QTest::newRow("device not an object") << R"({"device":"x"})" << false;
    QTest::newRow("serial_num missing") << R"({"device":{"admin_pass":"a","user":"u","pass":"p"}})" << false;
    QTest::newRow("admin_pass missing") << R"({"device":{"serial_num":1,"user":"u","pass":"p"}})" << false;
    QTest::newRow("user missing") << R"({"device":{"admin_pass":"a","serial_num":1,"pass":"p"}})" << false;
    QTest::newRow("pass missing") << R"({"device":{"admin_pass":"a","serial_num":1,"user":"u"}})" << false;
    QTest::newRow("admin_pass a number") << R"({"device":{"admin_pass":1,"serial_num":1,"user":"u","pass":"p"}})" << false;
    QTest::newRow("user an object") << R"({"device":{"admin_pass":"a","serial_num":1,"user":{},"pass":"p"}})" << false;
    QTest::newRow("pass true") << R"({"device":{"admin_pass":"a","serial_num":1,"user":"u","pass":true}})" << false;
    // With a repeated device member the last one is checked. Here that is the empty object, so the
    // complete first one does not help.
    QTest::newRow("later device counts")
        << R"({"device":{"admin_pass":"a","serial_num":1,"user":"u","pass":"p"},"device":{}})" << false;
    QTest::newRow("trailing garbage") << QString::fromUtf8(content) + QStringLiteral("x") << false;
    // 100000 opening and as many closing brackets are balanced JSON, but the check has to return
    // false and not run out of stack on the nesting.
    QTest::newRow("deeply nested") << QStringLiteral("[").repeated(100000) + QStringLiteral("]").repeated(100000) << false;
}

void TestConfiguration::parseCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(Configuration::parseCheck(text), accepted);
}

void TestConfiguration::loadEncrypted_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("adminPassword"); // "<unset>" for unset
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("userPassword");
    // A QString column cannot hold an absent optional, so this marker stands for it. An empty
    // string remains a value of its own: set, but empty.
    const QString unset = QStringLiteral("<unset>");
    QTest::newRow("all set") << content << "old-admin" << "cloud-user" << "user-secret";
    QTest::newRow("null credentials stay unset")
        << QByteArray(R"({"device":{"admin_pass":null,"serial_num":"S","user":null,"pass":null}})") << unset << unset << unset;
    QTest::newRow("repeated member: the later value")
        << QByteArray(R"({"device":{"admin_pass":"a","serial_num":"S","user":"first","pass":"p","user":"second"}})")
        << "a" << "second" << "p";
    QTest::newRow("non-ASCII and escapes")
        << QByteArray(R"({"device":{"admin_pass":"p\u00e4ss\"w","serial_num":"S","user":"ユーザー","pass":""}})")
        << QStringLiteral("päss\"w") << QStringLiteral("ユーザー") << QString();
}

void TestConfiguration::loadEncrypted()
{
    QFETCH(QByteArray, plain);
    QFETCH(QString, adminPassword);
    QFETCH(QString, user);
    QFETCH(QString, userPassword);
    // Turns the marker into std::nullopt and wraps other text, so that comparing with the optional
    // fields tells unset from empty.
    const auto expected = [](const QString &value) {
        return value == QLatin1String("<unset>") ? std::optional<QString>() : std::optional<QString>(value);
    };
    const QString file = encryptedFile(plain);
    Configuration configuration;
    configuration.loadEncrypted(file.toUtf8());
    QCOMPARE(configuration.encrypted, file);
    QCOMPARE(configuration.decrypted, QString::fromUtf8(plain)); // as decrypted, not reformatted
    QCOMPARE(configuration.adminPassword, expected(adminPassword));
    QCOMPARE(configuration.user, expected(user));
    QCOMPARE(configuration.userPassword, expected(userPassword));
}

// The rows fail at different stages: some bytes are no sealed file at all, others decrypt well but
// then do not pass the JSON check. One added line break is enough to refuse an otherwise good
// file.
void TestConfiguration::loadEncryptedRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("plain JSON, not encrypted") << content;
    QTest::newRow("trailing line break") << encryptedFile(content).toUtf8() + '\n';
    QTest::newRow("encrypted JSON without serial_num")
        << encryptedFile(R"({"device":{"admin_pass":"a","user":"u","pass":"p"}})").toUtf8();
    QTest::newRow("encrypted text that is not JSON") << encryptedFile("user-secret, not JSON").toUtf8();
    QTest::newRow("malformed UTF-8") << QByteArray("\xff\xfe\x80garbage");
}

void TestConfiguration::loadEncryptedRefuses()
{
    QFETCH(QByteArray, bytes);
    Configuration configuration;
    // A value left from before must not survive a refused load, or the credentials of one file
    // could be used with another.
    configuration.adminPassword = QStringLiteral("from an earlier file");
    configuration.loadEncrypted(bytes);
    QCOMPARE(configuration.decrypted, QString());
    // The refused bytes are still kept as text, so an empty decrypted field, not an empty
    // encrypted one, marks the failure.
    QCOMPARE(configuration.encrypted, QString::fromUtf8(bytes));
    QCOMPARE(configuration.adminPassword, std::nullopt);
    QCOMPARE(configuration.user, std::nullopt);
    QCOMPARE(configuration.userPassword, std::nullopt);
}

// Loading a file with a null user succeeds; the failure comes only when requiredUser asks for the
// value. The other two credentials stay readable.
void TestConfiguration::unsetCredentialIsAClearFailure()
{
    Configuration configuration;
    configuration.loadEncrypted(
        encryptedFile(R"({"device":{"admin_pass":"a","serial_num":"S","user":null,"pass":"p"}})").toUtf8());
    QCOMPARE(configuration.requiredAdminPassword(), QStringLiteral("a"));
    QCOMPARE(configuration.requiredUserPassword(), QStringLiteral("p"));
    try {
        configuration.requiredUser();
        QFAIL("no exception");
    } catch (const ConfigurationException &error) {
        // The message names the credential that is missing, so the text is compared in full.
        QCOMPARE(error.message(), QStringLiteral("ConfigurationException: the registration file sets no user"));
    }
}

void TestConfiguration::loadDecrypted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("text"); // what `decrypted` holds afterwards
    QTest::newRow("content") << content << true << QString::fromUtf8(content);
    // mid(10) drops {"device": and the new start puts spaces around the same key. The expected
    // text equals the input, so loading must not reformat it.
    QTest::newRow("content with a line break and spaces")
        << QByteArray("{ \"device\" : " + content.mid(10) + "\n") << true << QString::fromUtf8("{ \"device\" : " + content.mid(10) + "\n");
    // The literal is split so that \xff is an escape and not raw text. A lone 0xFF byte is not
    // valid UTF-8; it decodes to one U+FFFD and the JSON around it stays acceptable.
    QTest::newRow("malformed UTF-8 in a string becomes U+FFFD")
        << QByteArray(R"({"device":{"admin_pass":"a)" "\xff" R"(","serial_num":1,"user":"u","pass":"p"}})") << true
        << QStringLiteral(R"({"device":{"admin_pass":"a)") + QChar(0xFFFD) + QStringLiteral(R"(","serial_num":1,"user":"u","pass":"p"}})");
    QTest::newRow("empty file") << QByteArray() << false << QString();
    // A refused text is still kept in decrypted; only encrypted stays empty.
    QTest::newRow("valid JSON without device") << QByteArray(R"({"serial_num":1})") << false << QStringLiteral(R"({"serial_num":1})");
    QTest::newRow("an encrypted file") << encryptedFile(content).toUtf8() << false << encryptedFile(content);
}

void TestConfiguration::loadDecrypted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QFETCH(QString, text);
    Configuration first;
    first.loadDecrypted(bytes);
    QCOMPARE(first.decrypted, text);
    QCOMPARE(first.adminPassword, std::nullopt); // credentials are not read here
    // For refused input the check ends here, since there is no encrypted text to decrypt.
    if (!accepted) {
        QCOMPARE(first.encrypted, QString());
        return;
    }
    Configuration second;
    second.loadDecrypted(bytes);
    QVERIFY(!first.encrypted.isEmpty());
    QVERIFY(first.encrypted != second.encrypted); // random key name and IV
    QCOMPARE(AESEncryption::decryptCloudRecIni(first.encrypted), text);
    QCOMPARE(AESEncryption::decryptCloudRecIni(second.encrypted), text);
}

// Each row gives the JSON before update, the admin password to set and the exact JSON afterwards.
// Comparing text and not parsed values fixes member order, spacing, escapes and number forms.
void TestConfiguration::update_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("newAdminPassword");
    QTest::addColumn<QString>("expected");
    QTest::newRow("replaces the admin password, keeps order and extra members")
        << QByteArray(R"({"z":1,"device":{"pass":"p","zz":[1,2],"user":"u","serial_num":"S","admin_pass":"old"},"a":{"b":null}})")
        << "new"
        << R"({"z":1,"device":{"pass":"p","zz":[1,2],"user":"u","serial_num":"S","admin_pass":"new"},"a":{"b":null}})";
    QTest::newRow("compact output, raw non-ASCII, writer's escapes")
        << QByteArray("{ \"device\" : {\n \"admin_pass\" : \"x\",\n \"serial_num\" : \"\\u30ab\\/\",\n"
                      " \"user\" : \"\\u0001\\t\",\n \"pass\" : \"\\\"\" } }")
        << QStringLiteral("ä\"\n")
        << QStringLiteral(R"({"device":{"admin_pass":"ä\"\n","serial_num":"カ/","user":"\u0001\t","pass":"\""}})");
    // The numbers are written anew from their values: 1.0 stays, 1E2 becomes 100.0, -0 becomes 0,
    // and the integer too large for 64 bits comes out as 1e+22.
    QTest::newRow("number forms") << QByteArray(R"({"n":[1.0,1E2,-0,10000000000000000000000],"device":{"admin_pass":"a","serial_num":0.5,"user":"u","pass":"p"}})")
                                  << "a"
                                  << R"({"n":[1.0,100.0,0,1e+22],"device":{"admin_pass":"a","serial_num":0.5,"user":"u","pass":"p"}})";
    // The null QString tells update() to leave adminPassword alone, so an unset credential must be
    // written back as null and not as an empty string.
    QTest::newRow("null credentials stay null")
        << QByteArray(R"({"device":{"admin_pass":null,"serial_num":1,"user":null,"pass":null}})") << QString()
        << R"({"device":{"admin_pass":null,"serial_num":1,"user":null,"pass":null}})";
    // The member stays where user first stood but carries the later value, "second".
    QTest::newRow("repeated member keeps its first place")
        << QByteArray(R"({"device":{"user":"first","admin_pass":"a","serial_num":1,"pass":"p","user":"second"}})") << "a"
        << R"({"device":{"user":"second","admin_pass":"a","serial_num":1,"pass":"p"}})";
}

void TestConfiguration::update()
{
    QFETCH(QByteArray, plain);
    QFETCH(QString, newAdminPassword);
    QFETCH(QString, expected);
    Configuration configuration;
    configuration.loadEncrypted(encryptedFile(plain).toUtf8());
    // loadEncrypted does not throw on a refused file, so without this check a bad row would fail
    // later with a misleading difference.
    QVERIFY(!configuration.decrypted.isEmpty());
    // isNull, not isEmpty, makes the choice, so a row could still set an empty password.
    if (!newAdminPassword.isNull())
        configuration.adminPassword = newAdminPassword;
    configuration.update();
    QCOMPARE(configuration.decrypted, expected);
    QCOMPARE(AESEncryption::decryptCloudRecIni(configuration.encrypted), expected);

    // What update wrote reads back as a registration file with the same credentials.
    Configuration again;
    again.loadEncrypted(configuration.encrypted.toUtf8());
    QCOMPARE(again.decrypted, expected);
    QCOMPARE(again.adminPassword, configuration.adminPassword);
    QCOMPARE(again.user, configuration.user);
    QCOMPARE(again.userPassword, configuration.userPassword);
}

// With no key to encrypt with, update must throw before it changes either text. Otherwise
// decrypted would hold the new password while encrypted still held the old one.
void TestConfiguration::updateWithoutKeysLeavesTexts()
{
    Configuration configuration;
    configuration.loadEncrypted(encryptedFile(content).toUtf8());
    const QString decrypted = configuration.decrypted;
    const QString encrypted = configuration.encrypted;
    configuration.adminPassword = QStringLiteral("changed");
    AESEncryption::setKeyTable({});
    QVERIFY_THROWS_EXCEPTION(AESEncryptionException, configuration.update());
    QVERIFY_THROWS_EXCEPTION(AESEncryptionException, Configuration().loadDecrypted(content));
    // The table is put back before the comparisons, as the next test encrypts again.
    AESEncryption::setKeyTable(devKeys());
    QCOMPARE(configuration.decrypted, decrypted);
    QCOMPARE(configuration.encrypted, encrypted);
}

void TestConfiguration::nothingSecretIsLogged()
{
    LogCapture capture(true);
    Configuration configuration;
    configuration.loadEncrypted(encryptedFile(content).toUtf8());
    configuration.adminPassword = QStringLiteral("brand-new-admin");
    configuration.update();
    Configuration().loadDecrypted(content);
    // A syntax error inside a password must not copy the password into the log.
    Configuration().loadEncrypted(encryptedFile("{\"device\":{\"admin_pass\":\"leaky\x01secret\"}}").toUtf8());
    // messages() is searched for whole entries, so the two password labels must appear with
    // nothing behind them, while the user name may be logged in clear.
    QVERIFY(capture.messages().contains(QStringLiteral("_user: cloud-user")));
    QVERIFY(capture.messages().contains(QStringLiteral("adminPassword: ")));
    QVERIFY(capture.messages().contains(QStringLiteral("_userPassword: ")));
    // The raw 0x01 byte makes the last file invalid JSON. Finding the error line proves that the
    // failure was logged, so the search for "leaky" below has something to search.
    QVERIFY(capture.contains(QStringLiteral("error(_parse_check): ")));
    for (const QString &secret : {QStringLiteral("old-admin"), QStringLiteral("user-secret"),
                                  QStringLiteral("brand-new-admin"), QStringLiteral("leaky"), QStringLiteral("SN-7")})
        QVERIFY2(!capture.contains(secret), qPrintable(secret));
}

QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
