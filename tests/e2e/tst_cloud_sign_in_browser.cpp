// The whole sign-in with a real browser: the program asks the desktop to open the
// authorization page (QDesktopServices -> xdg-open -> $BROWSER = headless Chromium), Chromium
// loads the cloud simulator's page over HTTPS, follows its redirect to our loopback server on
// 127.0.0.1:3000, and the code is exchanged for tokens. Runs on the xcb platform under the
// Xvfb display of scripts/test-session (the offscreen platform cannot open addresses).

#include "support/await_task.h"
#include "support/headless_browser.h"
#include "support/log_capture.h"
#include "fakes/test_cloud.h"
#include "models/cloud_cam_api_caller.h"

#include <QTest>

namespace {
const QString clientId = QStringLiteral("E2Eclient0123456789abcdef");
const QString clientSecret = QStringLiteral("SECRETMARK-e2e-0123456789abcdef");
} // namespace

class TestCloudSignInBrowser : public QObject
{
    Q_OBJECT

private:
    HeadlessBrowser browser_;

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = HeadlessBrowser::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void cleanupTestCase()
    {
        QVERIFY2(browser_.stop(), "a browser process outlived the test");
    }

    void signInThroughChromium()
    {
        TestCloud cloud(clientId, clientSecret);
        cloud.setAuthorizePage(FakeCloud::AuthorizePage::AutoAllow);
        const QString started = cloud.startHttps();
        QVERIFY2(started.isEmpty(), qPrintable(started));

        const QString installed = browser_.install(cloud.caFile());
        QVERIFY2(installed.isEmpty(), qPrintable(installed));

        LogCapture log;
        CloudCamAPICaller caller(cloud.connection());
        // The real browser seam, as the program uses it.
        caller.setBrowserOpener(systemBrowserOpener());
        bool redirected = false;
        awaitTask(caller.authorize([&] { redirected = true; }));
        const QString state = caller.pendingState();

        QTRY_VERIFY2_WITH_TIMEOUT(redirected,
                                  qPrintable(QStringLiteral("no redirect from the browser; its log:\n") + browser_.log()),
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

        QVERIFY2(browser_.stop(), "a browser process outlived its stop");
        for (const QString &secret : cloud.secrets())
            QVERIFY2(!log.contains(secret), "a secret reached the log");
    }
};

QTEST_MAIN(TestCloudSignInBrowser)
#include "tst_cloud_sign_in_browser.moc"
