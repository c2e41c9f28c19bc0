// The whole sign-in with a real browser: the program asks the desktop to open the
// authorization page (QDesktopServices -> xdg-open -> $BROWSER = headless Chromium), Chromium
// loads the cloud simulator's page over HTTPS, follows its redirect to our loopback server on
// 127.0.0.1:3000, and the code is exchanged for tokens. Runs on the xcb platform under the
// Xvfb display of scripts/test-session (the offscreen platform cannot open addresses).

#include "fakes/await_task.h"
#include "fakes/fake_cloud.h"
#include "fakes/log_capture.h"
#include "models/cloud_cam_api_caller.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {
const QString clientId = QStringLiteral("E2Eclient0123456789abcdef");
const QString clientSecret = QStringLiteral("SECRETMARK-e2e-0123456789abcdef");

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}
} // namespace

class TestCloudSignInBrowser : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work_;
    qint64 browserPid_ = 0;

    void stopBrowser()
    {
        if (browserPid_ <= 0)
            browserPid_ = readFile(work_.filePath(QStringLiteral("browser.pid"))).toLongLong();
        if (browserPid_ <= 0)
            return;
        // The pid is the `timeout` wrapper the browser script exec'd; it passes the signal on to
        // Chromium's process group.
        ::kill(pid_t(browserPid_), SIGTERM);
        for (int i = 0; i < 100 && ::kill(pid_t(browserPid_), 0) == 0; ++i)
            QTest::qWait(100);
        browserPid_ = 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform (QT_QPA_PLATFORM=xcb, set by this test's CTest fragment)");
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: run inside scripts/test-session (Xvfb)");
        for (const char *tool : {"chromium", "xdg-open", "openssl", "timeout", "certutil"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps)").arg(QLatin1String(tool))));
        QVERIFY(work_.isValid());
    }

    void cleanupTestCase()
    {
        stopBrowser();
    }

    void signInThroughChromium()
    {
        const QString tls = work_.filePath(QStringLiteral("tls"));
        const QString problem = makeTestCertificates(tls);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        FakeCloud cloud;
        cloud.setClient(clientId, clientSecret);
        cloud.setAuthorizePage(FakeCloud::AuthorizePage::AutoAllow);
        const QString started = cloud.start(tls + QStringLiteral("/server.pem"), tls + QStringLiteral("/server.key"));
        QVERIFY2(started.isEmpty(), qPrintable(started));

        // xdg-open must find no desktop handler for https and fall back to $BROWSER.
        for (const char *name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            const QString folder = work_.filePath(QStringLiteral("xdg/") + QLatin1String(name));
            QVERIFY(QDir().mkpath(folder));
            qputenv(name, folder.toUtf8());
        }
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            qunsetenv(name);
        qputenv("BROWSER", QByteArray(ORVANE_SOURCE_DIR "/tests/e2e/headless-chromium.sh"));
        qputenv("ORVANE_E2E_DIR", work_.path().toUtf8());
        // The browser script trusts this CA in Chromium's own certificate database.
        qputenv("ORVANE_E2E_CA", (tls + QStringLiteral("/ca.pem")).toUtf8());

        LogCapture log;
        CloudCamAPICaller caller(CloudConnection{cloud.host(), clientId, clientSecret, tls + QStringLiteral("/ca.pem")});
        // The real browser seam, as the program uses it.
        caller.setBrowserOpener(systemBrowserOpener());
        bool redirected = false;
        awaitTask(caller.authorize([&] { redirected = true; }));
        const QString state = caller.pendingState();

        QTRY_VERIFY2_WITH_TIMEOUT(redirected,
                                  qPrintable(QStringLiteral("no redirect from the browser; its log:\n")
                                             + readFile(work_.filePath(QStringLiteral("browser.log")))),
                                  60000);
        QVERIFY(!caller.isAuthorizing());
        QVERIFY(!caller.code().isEmpty());

        // Chromium, not something else, asked for the page, with the address the program built.
        const auto pages = cloud.requestsTo(QStringLiteral("/oauth/authorize/"));
        QCOMPARE(pages.size(), 1);
        QVERIFY2(pages[0].header("User-Agent").contains("HeadlessChrome"), pages[0].header("User-Agent").constData());
        const auto query = cloud.lastAuthorizeQuery();
        QVERIFY(query.contains({QStringLiteral("redirect_url"), QStringLiteral("http://localhost:3000/oauth/redirect/")}));
        QVERIFY(query.contains({QStringLiteral("client_id"), clientId}));
        QVERIFY(query.contains({QStringLiteral("state"), state}));
        QVERIFY(log.messages().contains(QStringLiteral("uri: /oauth/redirect/")));

        QVERIFY(awaitTask(caller.prepareBearerToken()));
        QVERIFY(cloud.secrets().contains(caller.accessToken()));
        QCOMPARE(awaitTask(caller.getAuthenticatedUser()), QStringLiteral("installer@example.com"));

        stopBrowser();
        for (const QString &secret : cloud.secrets())
            QVERIFY2(!log.contains(secret), "a secret reached the log");
    }
};

QTEST_MAIN(TestCloudSignInBrowser)
#include "tst_cloud_sign_in_browser.moc"
