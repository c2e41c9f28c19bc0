/*
 * Runs the two command-line tools as child processes and checks their exit codes, their output and
 * the files they leave behind. A test puts its input into a shared temporary folder, starts a tool
 * through run() and compares the result with what AESEncryption makes of the same data in this
 * process. initTestCase() loads the development keys for that in-process side; the tools have
 * their own memory and do not see that table.
 */
#include "models/aes_encryption.h"

#include "regfile_fixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace regfile_fixtures;

// orvane-regfile and orvane-keystore as support staff run them.
class TestRegfileTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void regfileRoundTrip();
    void regfileFailures_data();
    void regfileFailures();
    void keystoreMakesAndNames();
    void keystoreRefusesIncompleteKeys_data();
    void keystoreRefusesIncompleteKeys();

private:
    // What one tool run left behind. The exit code stays -1 if the tool did not start, ran out of
    // time or crashed, so it cannot be mistaken for the 0 or 1 the tests expect.
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run run(const QString &tool, const QStringList &arguments) const;
    QString path(const QString &name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

namespace {

// Ends in a line feed and holds a non-ASCII character, so a tool that trims or re-encodes the text
// fails the round trip.
const QByteArray content = R"({"device":{"admin_pass":"A-1","serial_num":"SN","user":"u","pass":"p"},"x":"カ"})" "\n";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TestRegfileTools::Run TestRegfileTools::run(const QString &tool, const QStringList &arguments) const
{
    QProcess process;
    process.start(QStringLiteral(ORVANE_BINARY_DIR "/") + tool, arguments);
    Run result;
    // Also false when the program could not be started; the kill then has nothing to do and the
    // default result is returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to end, so the QProcess is not destroyed while it still
        // runs.
        process.waitForFinished();
        return result;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void TestRegfileTools::initTestCase()
{
    QVERIFY(dir_.isValid());
    AESEncryption::setKeyTable(devKeys());
}

void TestRegfileTools::regfileRoundTrip()
{
    writeFile(path(QStringLiteral("plain.json")), content);
    Run encrypted = run(QStringLiteral("orvane-regfile"),
                        {QStringLiteral("encrypt"), path(QStringLiteral("plain.json")), path(QStringLiteral("reg.ini"))});
    QCOMPARE(encrypted.exitCode, 0);
    // A successful run has to be silent on standard error.
    QCOMPARE(encrypted.err, QByteArray());
    const QByteArray file = readFile(path(QStringLiteral("reg.ini")));
    // The registration file is a single line without a line end, although the JSON inside it ends
    // in one.
    QVERIFY(!file.contains('\n'));
    QCOMPARE(AESEncryption::decryptCloudRecIni(QString::fromLatin1(file)), QString::fromUtf8(content));

    // Decrypting replaces an existing file whole; the content comes back exactly.
    writeFile(path(QStringLiteral("back.json")), QByteArray(10000, 'x'));
    Run decrypted = run(QStringLiteral("orvane-regfile"),
                        {QStringLiteral("decrypt"), path(QStringLiteral("reg.ini")), path(QStringLiteral("back.json"))});
    QCOMPARE(decrypted.exitCode, 0);
    QCOMPARE(readFile(path(QStringLiteral("back.json"))), content);
}

// The last column is a part of the expected message, not the whole line.
void TestRegfileTools::regfileFailures_data()
{
    QTest::addColumn<QStringList>("arguments"); // IN and OUT are names in the test folder
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");
    QTest::newRow("decrypt a plain file") << QStringList{QStringLiteral("decrypt"), QStringLiteral("in"), QStringLiteral("out")}
                                          << content << "is not a registration file";
    QTest::newRow("encrypt without serial_num")
        << QStringList{QStringLiteral("encrypt"), QStringLiteral("in"), QStringLiteral("out")}
        << QByteArray(R"({"device":{"admin_pass":"a","user":"u","pass":"p"}})") << "is not a registration file";
    // No file called "missing" is created; the empty input goes into "in", which this row does not
    // use.
    QTest::newRow("input missing") << QStringList{QStringLiteral("decrypt"), QStringLiteral("missing"), QStringLiteral("out")}
                                   << QByteArray() << "cannot read";
    QTest::newRow("output folder missing")
        << QStringList{QStringLiteral("encrypt"), QStringLiteral("in"), QStringLiteral("no/such/out")} << content
        << "cannot write";
}

void TestRegfileTools::regfileFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    writeFile(path(QStringLiteral("in")), input);
    // Something for a failing run to damage: the last check wants these bytes unchanged.
    writeFile(path(QStringLiteral("out")), "earlier content");
    // The first argument is the command and stays as it is; the other two become paths in the test
    // folder.
    Run result = run(QStringLiteral("orvane-regfile"), {arguments[0], path(arguments[1]), path(arguments[2])});
    QCOMPARE(result.exitCode, 1);
    // One line feed means one message line, without a usage text or further warnings after it.
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY2(result.err.startsWith("orvane-regfile: ") && result.err.contains(error.toUtf8()), result.err.constData());
    QCOMPARE(readFile(path(QStringLiteral("out"))), QByteArray("earlier content"));
}

void TestRegfileTools::keystoreMakesAndNames()
{
    const QString keysJson = sourcePath(QStringLiteral("tests/data/dev-keys.json"));
    Run made = run(QStringLiteral("orvane-keystore"), {QStringLiteral("make"), keysJson});
    QCOMPARE(made.exitCode, 0);
    // Drops the line end after the printed store.
    const QString store = QString::fromLatin1(made.out).trimmed();
    QCOMPARE(AESEncryption::readKeyStore(store), devKeys());

    // Written untrimmed, just as shell redirection would save it, so the names command has to cope
    // with the line end.
    writeFile(path(QStringLiteral("store.txt")), made.out);
    Run named = run(QStringLiteral("orvane-keystore"), {QStringLiteral("names"), path(QStringLiteral("store.txt"))});
    QCOMPARE(named.exitCode, 0);
    QCOMPARE(named.out, QByteArray("1\n2\n3\n4\n"));
    // Without a file: the store of the settings in use (the development settings here).
    Run setting = run(QStringLiteral("orvane-keystore"), {QStringLiteral("names")});
    QCOMPARE(setting.exitCode, 0);
    QCOMPARE(setting.out, QByteArray("1\n2\n3\n4\n"));

    // The generate run below is left out because printing keys is its purpose. These three must
    // not show a key on either stream.
    for (const Run &result : {made, named, setting})
        for (const QString &key : devKeys())
            QVERIFY(!result.out.contains(key.toLatin1()) && !result.err.contains(key.toLatin1()));

    Run generated = run(QStringLiteral("orvane-keystore"), {QStringLiteral("generate")});
    QCOMPARE(generated.exitCode, 0);
    const AESEncryption::KeyTable fresh = AESEncryption::keyTableFromJson(generated.out);
    QCOMPARE(fresh.keys(), devKeys().keys());
    // The names are the same but the table differs, so generate does not hand out the development
    // keys.
    QVERIFY(fresh != devKeys());
}

void TestRegfileTools::keystoreRefusesIncompleteKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    const QString key = devKeys().value(QStringLiteral("1"));
    // Builds a table with three good entries and the given fourth one. Both arguments are filled
    // in by one arg() call, so the key replaces each %1 and the fourth entry lands at %2.
    const auto table = [&](const QString &fourth) {
        return QStringLiteral(R"({"keys":{"1":"%1","2":"%1","3":"%1",%2}})").arg(key, fourth).toUtf8();
    };
    // Still four entries, but the fourth is called 5: counting them is not enough, the names have
    // to match.
    QTest::newRow("name 4 missing") << table(QStringLiteral(R"("5":"%1")").arg(key));
    // One digit short of the 64 that make up a 32-byte key.
    QTest::newRow("63 digits") << table(QStringLiteral(R"("4":"%1")").arg(key.left(63)));
    // The length is right at 64 characters, so just the two leading letters are wrong.
    QTest::newRow("not hexadecimal") << table(QStringLiteral(R"("4":"%1")").arg(QStringLiteral("zz") + key.mid(2)));
    QTest::newRow("not JSON") << QByteArray("{\"keys\":");
}

void TestRegfileTools::keystoreRefusesIncompleteKeys()
{
    QFETCH(QByteArray, json);
    writeFile(path(QStringLiteral("keys.json")), json);
    Run result = run(QStringLiteral("orvane-keystore"), {QStringLiteral("make"), path(QStringLiteral("keys.json"))});
    QCOMPARE(result.exitCode, 1);
    // Nothing on standard output, so redirecting it cannot leave a partial store.
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err.count('\n'), 1);
    // Looks for the first 20 digits rather than the whole key, so that quoting a shortened key in
    // the message fails too.
    QVERIFY(!result.err.contains(devKeys().value(QStringLiteral("1")).left(20).toLatin1()));
}

QTEST_GUILESS_MAIN(TestRegfileTools)
#include "tst_regfile_tools.moc"
