// The digest answer of LocalDeviceConnector checked by an independent server: Apache httpd with
// mod_auth_digest, started privately on a loopback port for this test.

#include "models/local_device_connector.h"

#include "support/await_task.h"
#include "support/log_capture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {
const QString kApache = QStringLiteral("/usr/sbin/apache2");
const QString kModules = QStringLiteral("/usr/lib/apache2/modules");
const QString kRealm = QStringLiteral("orvane apache check");
const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("Apache-Pa55word");

// Leaves the file at mode 0644 whatever the umask, so a server process running as another user can
// still read it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}
} // namespace

// Runs both tests against one Apache process. initTestCase writes its files, picks the port and
// waits until the server accepts connections; cleanupTestCase stops it. The tests share only the
// running server and its port: each builds its own connector, so no login state or nonce count
// passes between them.
class TestLocalDeviceConnectorApache : public QObject
{
    Q_OBJECT

private:
    // Declared before the process so that it is destroyed after it: the folder is still there
    // while ~QProcess ends a server that is still running.
    QTemporaryDir dir;
    QProcess apache;
    quint16 port = 0;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rightPasswordPasses();
    void wrongPasswordIsRefused();
};

void TestLocalDeviceConnectorApache::initTestCase()
{
    if (!QFile::exists(kApache) || !QFile::exists(kModules + "/mod_auth_digest.so"))
        QSKIP("apache2 with mod_auth_digest is not installed (scripts/install-deps installs it): "
              "the digest check against Apache did not run");
    QVERIFY(dir.isValid());
    // Apache drops root for www-data, which must be able to read the files.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::ExeOther);
    {
        // Listening on port 0 makes the system pick a free port. The inner block closes the probe
        // again before Apache has to bind the same number.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString root = dir.path();
    QVERIFY(QDir(root).mkpath("htdocs/LAPI/V1.0/System"));
    // mkpath creates folders under the umask, so each level gets the mode of the root folder. One
    // level without the execute bit for others would hide everything below it from www-data.
    for (const QString &sub : {QStringLiteral("htdocs"), QStringLiteral("htdocs/LAPI"),
                               QStringLiteral("htdocs/LAPI/V1.0"), QStringLiteral("htdocs/LAPI/V1.0/System")})
        QFile::setPermissions(root + '/' + sub, QFile::permissions(root));
    QVERIFY(writeFile(root + "/htdocs/LAPI/V1.0/System/Time",
                      R"({"Response":{"ResponseCode":0,"SubResponseCode":0,"StatusCode":0,"Data":{}}})"));
    // The htdigest file format: user:realm:MD5(user:realm:password).
    const QByteArray ha1 = QCryptographicHash::hash((kUser + ':' + kRealm + ':' + kPassword).toUtf8(),
                                                    QCryptographicHash::Md5)
                               .toHex();
    // The realm is part of the hash, so it must be the same string as AuthName in the
    // configuration below; otherwise even the right password would fail.
    QVERIFY(writeFile(root + "/htdigest", (kUser + ':' + kRealm + ':').toUtf8() + ha1 + '\n'));

    QByteArray config;
    config += "ServerRoot \"" + root.toUtf8() + "\"\n";
    config += "DefaultRuntimeDir \"" + root.toUtf8() + "\"\n";
    config += "PidFile \"" + root.toUtf8() + "/httpd.pid\"\n";
    config += "ErrorLog \"" + root.toUtf8() + "/error.log\"\n";
    config += "LogLevel info\n";
    config += "Listen 127.0.0.1:" + QByteArray::number(port) + "\n";
    config += "ServerName 127.0.0.1\n";
    // For example, "auth_digest" becomes LoadModule auth_digest_module with the path ending in
    // /mod_auth_digest.so.
    for (const char *module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user",
                               "auth_digest"})
        config += QByteArray("LoadModule ") + module + "_module \"" + kModules.toUtf8() + "/mod_"
                  + module + ".so\"\n";
    // Only a server started by root can change its user. Otherwise it keeps the user of the test,
    // who owns the files.
    if (geteuid() == 0)
        config += "User www-data\nGroup www-data\n";
    config += "DocumentRoot \"" + root.toUtf8() + "/htdocs\"\n";
    config += "<Directory \"" + root.toUtf8() + "/htdocs\">\n"
              "  AuthType Digest\n"
              "  AuthName \"" + kRealm.toUtf8() + "\"\n"
              "  AuthDigestProvider file\n"
              "  AuthUserFile \"" + root.toUtf8() + "/htdigest\"\n"
              "  Require valid-user\n"
              "</Directory>\n";
    QVERIFY(writeFile(root + "/httpd.conf", config));

    apache.setProcessChannelMode(QProcess::MergedChannels);
    // FOREGROUND keeps httpd attached as the direct child, so state() and terminate() act on the
    // server itself and not on a launcher that has already exited.
    apache.start(kApache, {"-f", root + "/httpd.conf", "-DFOREGROUND"});
    QVERIFY2(apache.waitForStarted(10000), qPrintable(apache.errorString()));
    bool up = false;
    // A started process does not listen yet, so connect until it answers. Each of the 100 attempts
    // takes at most about 100 ms to connect and 100 ms to wait, which bounds the loop near 20
    // seconds. An exited server ends it early.
    for (int attempt = 0; attempt < 100 && !up; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        up = probe.waitForConnected(100);
        if (!up) {
            if (apache.state() == QProcess::NotRunning)
                break;
            QTest::qWait(100);
        }
    }
    if (!up) {
        // Startup errors can land on the merged output or, once ErrorLog is open, in the log file,
        // so the failure message carries both.
        QFile log(root + "/error.log");
        log.open(QIODevice::ReadOnly);
        QFAIL(qPrintable("apache2 did not start: " + apache.readAll() + log.readAll()));
    }
}

void TestLocalDeviceConnectorApache::cleanupTestCase()
{
    // Nothing is running if initTestCase skipped or failed before the start. Otherwise httpd gets
    // 10 seconds to end its workers in order before it is killed.
    if (apache.state() != QProcess::NotRunning) {
        apache.terminate();
        if (!apache.waitForFinished(10000)) {
            apache.kill();
            apache.waitForFinished(5000);
        }
    }
}

void TestLocalDeviceConnectorApache::rightPasswordPasses()
{
    LogCapture log;
    LocalDeviceConnector connector;
    connector.ipAddress = QStringLiteral("127.0.0.1:") + QString::number(port);
    connector.userName = kUser;
    connector.password = kPassword;

    // Apache has no login resource: what matters is that it let the PUT through (no second 401).
    QVERIFY(!awaitTask(connector.logIn()));
    // Apache's nonce carries "=" inside its piece; all of it must come through.
    QVERIFY(!log.messages().filter(QRegularExpression("^headers: \\{.*nonce: [^,]+=[^,]+,")).isEmpty());
    QVERIFY(!log.contains("response.statusCode: 401"));

    const QString path = QStringLiteral("/LAPI/V1.0/System/Time");
    const LAPIResponse response = awaitTask(connector.requestHTTPGet(connector.ipAddress, path));
    QCOMPARE(response.statusCode, 200);
    QVERIFY(response.body().contains("\"ResponseCode\":0"));
    // Two requests have been answered with credentials by now, the login's PUT and this GET. The
    // check stands before getSystemTime() so that a further request cannot change the count.
    QCOMPARE(connector.nonceCount, 2);
    awaitTask(connector.getSystemTime());
    // Comes last so that the log of all the requests above is searched for the plain password.
    QVERIFY(!log.contains(kPassword));
}

void TestLocalDeviceConnectorApache::wrongPasswordIsRefused()
{
    LocalDeviceConnector connector;
    connector.ipAddress = QStringLiteral("127.0.0.1:") + QString::number(port);
    connector.userName = kUser;
    connector.password = QStringLiteral("not the password");
    QVERIFY_THROWS_EXCEPTION(AuthenticationException, awaitTask(connector.logIn()));
    // A refused login must not leave the connector usable: a later request has to fail with the
    // same exception type.
    QVERIFY_THROWS_EXCEPTION(AuthenticationException, awaitTask(connector.getSystemTime()));
}

QTEST_GUILESS_MAIN(TestLocalDeviceConnectorApache)
#include "tst_local_device_connector_apache.moc"
