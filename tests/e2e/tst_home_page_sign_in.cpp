// A person's sign-in from the home page, with the real parts: the Log in button, the desktop's
// browser (QDesktopServices -> xdg-open -> $BROWSER = headless Chromium) against the cloud
// simulator, the loopback redirect on 127.0.0.1:3000, the session's gnome-keyring, the account
// menu and the Cloud tab. Runs on the xcb platform under the Xvfb display of
// scripts/test-session.

#include "support/await_task.h"
#include "support/headless_browser.h"
#include "support/log_capture.h"
#include "fakes/test_cloud.h"
#include "localization/app_localizations.h"
#include "models/cloud_cam_api_caller.h"
#include "uis/app_states.h"
#include "uis/cloud_devices_content.h"
#include "uis/dialog_presenter.h"
#include "uis/home_page.h"
#include "uis/log_in_helper_content.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QToolButton>

namespace {
// The simulator is built with this pair, and each caller below takes its settings from the
// simulator's own connection().
const QString clientId = QStringLiteral("E2Ehome0123456789abcdefg");
const QString clientSecret = QStringLiteral("E2Ehomesecret0123456789a");

// What the keyring holds, read by libsecret's own command-line tool.
QString secretToolLookup(const char *key)
{
    // Blocks for up to 20 s without running the test's event loop. A missing entry makes the tool
    // print nothing, so the result is empty. A tool that does not finish gives the marker text
    // instead, so that a broken lookup is not mistaken for a removed entry.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                                QString::fromLatin1(CloudCamAPICaller::storeService),
                                                QStringLiteral("user"), QString::fromLatin1(key)});
    if (!tool.waitForFinished(20000))
        return QStringLiteral("<secret-tool failed>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Flattens the rows to one string each, so that a whole tab compares as a list: a group becomes
// "[Lobby]", a camera its plain name, and a row that is neither becomes "-".
QStringList rowNames(const QList<CloudRow> &rows)
{
    QStringList out;
    for (const CloudRow &row : rows) {
        if (const auto *group = std::get_if<CameraGroup>(&row))
            out << QStringLiteral("[") + group->name + QStringLiteral("]");
        else if (const auto *camera = std::get_if<Camera>(&row))
            out << camera->name;
        else
            out << QStringLiteral("-");
    }
    return out;
}
} // namespace

// One test function holds both runs of the program, because the second signs in with what the
// first left in the keyring.
class TestHomePageSignIn : public QObject
{
    Q_OBJECT

private:
    // A member, not a local, so that cleanupTestCase can still stop the browser when a failed
    // check has left the test function early.
    HeadlessBrowser browser_;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here also skips the test function, while cleanupTestCase still runs.
        if (const QString why = HeadlessBrowser::unavailableReason({QStringLiteral("secret-tool")}); !why.isEmpty())
            QSKIP(qPrintable(why));
        // The checks below compare shown texts with English literals, so the language must not
        // depend on the session.
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    }

    void cleanupTestCase()
    {
        QVERIFY2(browser_.stop(), "a browser process outlived the test");
    }

    void signInListAndLogOut()
    {
        TestCloud cloud(clientId, clientSecret);
        // The test never touches the web page itself, so the page has to grant access without a
        // click.
        cloud.setAuthorizePage(FakeCloud::AuthorizePage::AutoAllow);
        cloud.setUserEmail(QStringLiteral("site.lead@example.com"));
        // An empty string means that the server started; otherwise it is the reason, shown as the
        // failure message.
        const QString started = cloud.startHttps();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        // Order matters: the project added first is expected to be the current one after sign-in,
        // and the account menu lists Office before Depot.
        const QString office = cloud.addProject(QStringLiteral("Office"));
        const QString depot = cloud.addProject(QStringLiteral("Depot"));
        const QString lobby = cloud.addCameraGroup(office, QStringLiteral("Lobby"));
        const QString roof = cloud.addCameraGroup(office, QStringLiteral("Roof"));
        // Door goes in before Desk on purpose of the later check, which expects Desk first in the
        // Cloud tab.
        cloud.addCamera(office, lobby, QStringLiteral("Door"), QStringLiteral("OV-1"), QStringLiteral("E2E-1"));
        cloud.addCamera(office, lobby, QStringLiteral("Desk"), QStringLiteral("OV-1"), QStringLiteral("E2E-2"));
        cloud.addCamera(office, roof, QStringLiteral("Sky"), QStringLiteral("OV-2"), QStringLiteral("E2E-3"));
        const QString gates = cloud.addCameraGroup(depot, QStringLiteral("Gates"));
        // The number in the serial is padded to three digits, DEPOT-000 to DEPOT-149. The log
        // check at the end builds the same strings again, so the two formats must stay alike.
        for (int i = 0; i < 150; ++i)
            cloud.addCamera(depot, gates, QStringLiteral("Gate %1").arg(i), QStringLiteral("OV-3"),
                            QStringLiteral("DEPOT-%1").arg(i, 3, 10, QLatin1Char('0')));

        const QString installed = browser_.install(cloud.caFile());
        QVERIFY2(installed.isEmpty(), qPrintable(installed));

        // Capturing starts before the first caller exists, so the log checks at the end cover both
        // runs.
        LogCapture log;
        CommonState *common = AppStates::commonStateProvider();
        const CloudConnection connection = cloud.connection();
        {
            // A clean store to begin with.
            CloudCamAPICaller cleaner(connection);
            awaitTask(cleaner.removeSaved());
        }
        {
            auto *caller = new CloudCamAPICaller(connection);
            // The opener must be set before the button is clicked. The second run sets none, since
            // it is expected to need no browser.
            caller->setBrowserOpener(systemBrowserOpener());
            HomePage home(caller);
            home.resize(900, 640);
            home.show();
            QVERIFY(QTest::qWaitForWindowExposed(&home));
            // Being signed out means something only once start-up has ended; before that the check
            // below would pass without the keyring having been consulted.
            QTRY_VERIFY_WITH_TIMEOUT(home.state()->account->startupFinished, 30000);
            QVERIFY(!common->loggedIn());
            QTRY_VERIFY(home.logInButton()->isVisible() && home.logInButton()->isEnabled());

            QTest::mouseClick(home.logInButton(), Qt::LeftButton);
            QTRY_VERIFY(qobject_cast<LogInHelperContent *>(DialogPresenter::of(&home)->top()));
            auto *content = qobject_cast<LogInHelperContent *>(DialogPresenter::of(&home)->top());
            QTRY_VERIFY2_WITH_TIMEOUT(content->shownText() == QStringLiteral("Logging in finished!"),
                                      qPrintable(QStringLiteral("the sign-in did not finish; browser log:\n")
                                                 + browser_.log()),
                                      60000);
            // Exactly one request, made by headless Chromium, shows that the sign-in went through
            // the desktop's browser and was not started twice.
            const auto pages = cloud.requestsTo(QStringLiteral("/oauth/authorize/"));
            QCOMPARE(pages.size(), 1);
            QVERIFY(pages[0].header("User-Agent").contains("HeadlessChrome"));
            QVERIFY2(browser_.stop(), "a browser process outlived its stop");
            QVERIFY(content->clickButton(QStringLiteral("Finish")));
            QTRY_VERIFY_WITH_TIMEOUT(common->loggedIn(), 30000);
            QCOMPARE(common->currentProjectID(), office);

            // The three entries are in the keyring. They are written one after the other once
            // the screen says "finished", so each may still be on its way.
            for (const char *key : {CloudCamAPICaller::accessTokenKey, CloudCamAPICaller::expiresKey,
                                    CloudCamAPICaller::refreshTokenKey}) {
                // Runs the tool afresh on each try. The marker of a failed lookup counts as "not
                // there yet", so one slow lookup costs another try and not the test.
                const auto stored = [key] {
                    const QString value = secretToolLookup(key);
                    return !value.isEmpty() && value != QLatin1String("<secret-tool failed>");
                };
                QTRY_VERIFY2_WITH_TIMEOUT(stored(), key, 30000);
            }

            // The account menu: the simulator's e-mail and projects.
            QTRY_VERIFY(home.accountButton()->isVisible());
            QTest::mouseClick(home.accountButton(), Qt::LeftButton);
            QTRY_VERIFY(home.accountMenu()->isVisible());
            QStringList entries;
            for (QAction *action : home.accountMenu()->actions())
                entries << (action->isSeparator() ? QStringLiteral("--") : action->text());
            // The positions matter further down: counted from 0, "Depot" is entry 5 and "Log out"
            // is the last.
            QCOMPARE(entries, (QStringList{"Logged in as", "site.lead@example.com", "--", "Projects", "Office", "Depot",
                                           "--", "Log out"}));
            home.accountMenu()->hide();

            // The Cloud tab lists the groups and cameras in the list's order.
            home.state()->setCurrentTab(HomePageState::cloudTab);
            // Read after the tab change, because content() is the widget of the tab being shown.
            auto *cloudTab = qobject_cast<CloudDevicesContent *>(home.content());
            QVERIFY(cloudTab);
            // The "-" stands between two cameras of one group, so Lobby with two cameras has one
            // and Roof with a single camera has none.
            QTRY_COMPARE_WITH_TIMEOUT(rowNames(cloudTab->items()),
                                      (QStringList{"[Lobby]", "Desk", "-", "Door", "[Roof]", "Sky"}), 30000);
            QTRY_VERIFY(!common->searching());

            // Choosing the other project lists it again: all 150 cameras over two pages.
            QTest::mouseClick(home.accountButton(), Qt::LeftButton);
            QTRY_VERIFY(home.accountMenu()->isVisible());
            home.accountMenu()->actions().value(5)->trigger();
            QCOMPARE(common->currentProjectID(), depot);
            // One group heading, 150 cameras and the 149 separators between them make 300 rows.
            QTRY_COMPARE_WITH_TIMEOUT(cloudTab->items().size(), 1 + 150 + 149, 30000);
            QCOMPARE(rowNames(cloudTab->items()).first(), QStringLiteral("[Gates]"));
            QCOMPARE(cloud.requestsTo(QStringLiteral("/api/v1/projects/%1/cameras/").arg(depot)).size(), 2);
            QTRY_VERIFY(!common->searching());
        }
        {
            // The next run signs in from the keyring, without a browser.
            auto *caller = new CloudCamAPICaller(connection);
            HomePage home(caller);
            home.show();
            // Drops the first run's requests, so that the two emptiness checks below speak of this
            // run alone.
            cloud.clearRequests();
            QTRY_VERIFY_WITH_TIMEOUT(home.state()->account->startupFinished, 30000);
            QVERIFY(common->loggedIn());
            QCOMPARE(home.state()->account->userEmail, QStringLiteral("site.lead@example.com"));
            QVERIFY(cloud.requestsTo(QStringLiteral("/oauth/authorize/")).isEmpty());
            // No token request either: the stored access token is used as it is, without a
            // refresh.
            QVERIFY(cloud.requestsTo(QStringLiteral("/api/v1/auth/oauth/token/")).isEmpty());

            // "Log out" leaves none of the three entries.
            QTRY_VERIFY(home.accountButton()->isVisible());
            QTest::mouseClick(home.accountButton(), Qt::LeftButton);
            QTRY_VERIFY(home.accountMenu()->isVisible());
            home.accountMenu()->actions().last()->trigger();
            QTRY_COMPARE(DialogPresenter::of(&home)->openCount(), 1);
            // Looked up while the dialog is still open and without retries, so the entries must be
            // gone by the time it appears. A failed lookup gives the marker, which differs from
            // the empty string and fails the check.
            for (const char *key : {CloudCamAPICaller::accessTokenKey, CloudCamAPICaller::expiresKey,
                                    CloudCamAPICaller::refreshTokenKey})
                QCOMPARE(secretToolLookup(key), QString());
            DialogPresenter::of(&home)->top()->finish(true);
            QTRY_VERIFY(!common->loggedIn());
            QTRY_VERIFY(home.logInButton()->isVisible() && home.logInButton()->isEnabled());
        }

        // Both windows are destroyed by now, so messages written while they closed are searched
        // too.
        for (const QString &secret : cloud.secrets())
            QVERIFY2(!log.contains(secret), "a secret reached the log");
        for (int i = 0; i < 150; ++i)
            QVERIFY(!log.contains(QStringLiteral("DEPOT-%1").arg(i, 3, 10, QLatin1Char('0'))));
    }
};

QTEST_MAIN(TestHomePageSignIn)
#include "tst_home_page_sign_in.moc"
