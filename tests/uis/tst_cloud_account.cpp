// The cloud account on the home page (start-up, sign-in, log-out, the token refresh) against the
// in-process cloud simulator over HTTPS, the real secure store of the test session
// (gnome-keyring) and the loopback sign-in server on 127.0.0.1:3000, with a stand-in browser that
// records the address and a plain HTTP client that plays the browser's redirect. What the home
// page's state does with the login is tested in tst_home_page_state.

#include "support/await_task.h"
#include "support/ui/cloud_account_fixture.h"
#include "fakes/test_cloud.h"
#include "fakes/faulty_secure_store.h"
#include "localization/app_localizations.h"
#include "models/cloud_cam_api_caller.h"
#include "uis/app_states.h"
#include "uis/cloud_devices_content.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"
#include "uis/home_page.h"
#include "uis/log_in_helper_content.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QString tokenPath = QStringLiteral("/api/v1/auth/oauth/token/");

bool port3000Free()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 3000);
}

// The login an earlier run left in the secure store.
enum class StoredLogin { none, valid, expired };

// How the token endpoint answers a sign-in's code exchange.
enum class TokenEndpoint { tokens, errorObject, html, silent };

// What the browser's redirect brings to the loopback server: the code, an error the cloud
// sent, or a code without the sign-in's state or with another one.
enum class SignInRedirect { code, accessDenied, serverError, withoutState, withAnotherState };

// One text of the sign-in dialog, in the catalogue given.
using SignInText = std::function<QString(const AppLocalizations &)>;

} // namespace

Q_DECLARE_METATYPE(StoredLogin)
Q_DECLARE_METATYPE(TokenEndpoint)
Q_DECLARE_METATYPE(SignInRedirect)
Q_DECLARE_METATYPE(SignInText)

class TestCloudAccount : public QObject, protected CloudAccountFixture
{
    Q_OBJECT

private:
    // Presses Log in and plays the browser: the redirect with a code the cloud issued.
    LogInHelperContent *startSignIn(HomePage &page)
    {
        page.logInButton()->click();
        LogInHelperContent *content = nullptr;
        [&] {
            QTRY_VERIFY(qobject_cast<LogInHelperContent *>(DialogPresenter::of(&page)->top()));
            content = qobject_cast<LogInHelperContent *>(DialogPresenter::of(&page)->top());
            QTRY_COMPARE(browser_->opened.size(), 1);
        }();
        return content;
    }

    QByteArray redirect(const CloudCamAPICaller *caller)
    {
        const QString code = cloud_->issueCode(CloudCamAPICaller::redirectAddress());
        return getLoopback("/oauth/redirect/?code=" + QUrl::toPercentEncoding(code)
                           + "&state=" + QUrl::toPercentEncoding(caller->pendingState()))
            .body;
    }

private slots:
    void initTestCase() { setUpCloud(); }
    void init() { resetBetweenTests(); }
    void cleanupTestCase() { tearDownCloud(); }

    void startup_data()
    {
        QTest::addColumn<StoredLogin>("stored"); // an expired access token comes with a refresh token
        QTest::addColumn<int>("tokenRequests");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("valid stored token: no token request") << StoredLogin::valid << 0 << true;
        QTest::newRow("expired: refreshed, saved, then read") << StoredLogin::expired << 1 << true;
        QTest::newRow("no tokens: logged out, Log in works") << StoredLogin::none << 0 << false;
    }

    void startup()
    {
        QFETCH(StoredLogin, stored);
        QFETCH(int, tokenRequests);
        QFETCH(bool, loggedIn);
        switch (stored) {
        case StoredLogin::none:
            break;
        case StoredLogin::valid:
            storeTokens(3600 * 1000);
            break;
        case StoredLogin::expired:
            storeTokens(-1000);
            break;
        }
        const QStringList before = storedTokens();

        HomePage page(makeCaller());
        page.show();
        QVERIFY(!page.logInButton()->isEnabled() || page.state()->account->startupFinished);
        waitForStartup(page);

        CommonState *common = AppStates::commonStateProvider();
        QCOMPARE(cloud_->requestsTo(tokenPath).size(), tokenRequests);
        QCOMPARE(common->loggedIn(), loggedIn);
        if (tokenRequests)
            QCOMPARE(cloud_->requestsTo(tokenPath)[0].formFields().value(0).second, QStringLiteral("refresh_token"));
        if (loggedIn) {
            QCOMPARE(page.state()->account->userEmail, QStringLiteral("installer@example.com"));
            QCOMPARE(page.state()->account->projects.size(), 2);
            QCOMPARE(common->currentProjectID(), firstProject_);
            QTRY_VERIFY(page.accountButton()->isVisibleTo(&page));
            QVERIFY(!page.logInButton()->isVisibleTo(&page));
        } else {
            QTRY_VERIFY(page.logInButton()->isVisibleTo(&page));
            QVERIFY(page.logInButton()->isEnabled());
            QCOMPARE(page.logInButton()->toolTip(), QStringLiteral("Log in"));
            QVERIFY(!page.accountButton()->isVisibleTo(&page));
        }
        // A refresh saves the new tokens; otherwise the store is left as it was.
        const QStringList after = storedTokens();
        QCOMPARE(after != before, tokenRequests > 0);
        if (tokenRequests)
            QCOMPARE(after[0], page.state()->apiCaller()->accessToken());
    }

    void emptyProjectListEndsLoggedOut()
    {
        storeTokens(3600 * 1000);
        cloud_->setRawAnswer(QStringLiteral("/api/v1/projects/"), R"({"count":0,"results":[]})", "application/json");
        HomePage page(makeCaller());
        page.show();
        waitForStartup(page);
        QVERIFY(!AppStates::commonStateProvider()->loggedIn());
        QCOMPARE(AppStates::commonStateProvider()->currentProjectID(), QString());
        QTRY_VERIFY(page.logInButton()->isVisibleTo(&page));
        QVERIFY(!page.accountButton()->isVisibleTo(&page));
    }

    void cloudUnreachableAtStartupStillEnablesLogIn_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::newRow("connection refused") << false;
        QTest::newRow("no answer within the time limit") << true;
    }

    void cloudUnreachableAtStartupStillEnablesLogIn()
    {
        QFETCH(bool, stalled);
        storeTokens(-1000); // expired: start-up must reach the token endpoint
        QString host = cloud_->host();
        if (stalled) {
            cloud_->setStalled(tokenPath);
        } else {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        }
        CloudCamAPICaller *caller = makeCaller(host);
        caller->setRequestTimeout(std::chrono::milliseconds(1500));
        HomePage page(caller);
        page.show();
        waitForStartup(page);
        QVERIFY(!AppStates::commonStateProvider()->loggedIn());
        QTRY_VERIFY(page.logInButton()->isVisibleTo(&page));
        QVERIFY(page.logInButton()->isEnabled());
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("page");
        QTest::newRow("en") << "en" << "Authenticated. Please close this website.\n";
        QTest::newRow("ja") << "ja" << "認証されました。このウェブサイトを閉じてください。\n";
    }

    void signIn()
    {
        QFETCH(QString, lang);
        QFETCH(QString, page);
        AppLocalizations::setCurrent(lookupAppLocalizations(lang));
        const AppLocalizations &texts = AppLocalizations::current();
        HomePage home(makeCaller());
        home.show();
        waitForStartup(home);

        LogInHelperContent *content = startSignIn(home);
        QVERIFY(content);
        QCOMPARE(content->title(), texts.loggingIn());
        QCOMPARE(content->shownText(), texts.logInFromBrowserWindow());
        QVERIFY(!home.logInButton()->isEnabled());
        // Not closed by a click outside.
        QVERIFY(!DialogPresenter::of(&home)->clickBarrier());
        QCOMPARE(DialogPresenter::of(&home)->top(), content);

        QCOMPARE(QString::fromUtf8(redirect(home.state()->apiCaller())), page);
        QTRY_COMPARE(content->shownText(), texts.loggingInFinished());
        QCOMPARE(content->shownButtons(), QStringList{texts.finish()});
        // Saved after the exchange.
        QTRY_COMPARE(storedTokens().value(0), home.state()->apiCaller()->accessToken());
        QVERIFY(!storedTokens().value(0).isEmpty());
        // A later request to the loopback server is refused and changes nothing.
        QVERIFY(getLoopback("/oauth/redirect/?code=late").body.isEmpty());
        QCOMPARE(content->shownText(), texts.loggingInFinished());

        QVERIFY(content->clickButton(texts.finish()));
        QTRY_COMPARE(DialogPresenter::of(&home)->openCount(), 0);
        QTRY_VERIFY(AppStates::commonStateProvider()->loggedIn());
        QCOMPARE(home.state()->account->userEmail, QStringLiteral("installer@example.com"));
        QTRY_VERIFY(home.accountButton()->isVisibleTo(&home));
        QVERIFY(home.logInButton()->isEnabled());
        // The page may go while the Local tab still reads the project's cameras (the sign-in
        // started it): that read ends with it, and the leak checker finds nothing left.
    }

    // A sign-in that yields no tokens ends on a failure, never on "Logging in finished!", and
    // keeps nothing; the home page does not say it a second time.
    void failedSignInSaysSo_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<TokenEndpoint>("tokenEndpoint");
        QTest::addColumn<SignInRedirect>("redirected");
        QTest::addColumn<QString>("step");
        QTest::addColumn<SignInText>("text");
        const QString noTokens = QStringLiteral("showingErrorNoTokens");
        const QString cancelled = QStringLiteral("showingErrorCancelledInBrowser");
        const SignInText failed = &AppLocalizations::signInFailed;
        const SignInText cancelledText = &AppLocalizations::signInCancelledInBrowser;
        QTest::newRow("error object from the token endpoint")
            << "en" << TokenEndpoint::errorObject << SignInRedirect::code << noTokens << failed;
        QTest::newRow("html page from the token endpoint, ja")
            << "ja" << TokenEndpoint::html << SignInRedirect::code << noTokens << failed;
        QTest::newRow("token endpoint silent") << "en" << TokenEndpoint::silent << SignInRedirect::code << noTokens << failed;
        QTest::newRow("refused in the browser")
            << "en" << TokenEndpoint::tokens << SignInRedirect::accessDenied << cancelled << cancelledText;
        QTest::newRow("refused in the browser, ja")
            << "ja" << TokenEndpoint::tokens << SignInRedirect::accessDenied << cancelled << cancelledText;
        QTest::newRow("other error in the redirect")
            << "en" << TokenEndpoint::tokens << SignInRedirect::serverError << noTokens << failed;
        // The browser is told the sign-in could not be confirmed; nothing is exchanged.
        QTest::newRow("redirect without the state")
            << "en" << TokenEndpoint::tokens << SignInRedirect::withoutState << noTokens << failed;
        QTest::newRow("redirect with another state, ja")
            << "ja" << TokenEndpoint::tokens << SignInRedirect::withAnotherState << noTokens << failed;
    }

    void failedSignInSaysSo()
    {
        QFETCH(QString, lang);
        QFETCH(TokenEndpoint, tokenEndpoint);
        QFETCH(SignInRedirect, redirected);
        QFETCH(QString, step);
        QFETCH(SignInText, text);
        AppLocalizations::setCurrent(lookupAppLocalizations(lang));
        const AppLocalizations &texts = AppLocalizations::current();
        switch (tokenEndpoint) {
        case TokenEndpoint::tokens:
            break;
        case TokenEndpoint::errorObject:
            cloud_->setTokenAnswer(FakeCloud::TokenAnswer::ErrorObject);
            break;
        case TokenEndpoint::html:
            cloud_->setTokenAnswer(FakeCloud::TokenAnswer::Html);
            break;
        case TokenEndpoint::silent:
            cloud_->setStalled(tokenPath);
            break;
        }
        CloudCamAPICaller *caller = makeCaller();
        caller->setRequestTimeout(std::chrono::milliseconds(1500));
        HomePage home(caller);
        home.show();
        waitForStartup(home);
        LogInHelperContent *content = startSignIn(home);
        QVERIFY(content);
        const QByteArray state = "&state=" + QUrl::toPercentEncoding(caller->pendingState());
        const QString notConfirmed = texts.signInNotConfirmed() + u'\n';
        switch (redirected) {
        case SignInRedirect::code:
            redirect(caller);
            break;
        case SignInRedirect::accessDenied:
            getLoopback("/oauth/redirect/?error=access_denied" + state);
            break;
        case SignInRedirect::serverError:
            getLoopback("/oauth/redirect/?error=server_error" + state);
            break;
        case SignInRedirect::withoutState:
            QCOMPARE(QString::fromUtf8(getLoopback("/oauth/redirect/?code=abc").body), notConfirmed);
            break;
        case SignInRedirect::withAnotherState:
            QCOMPARE(QString::fromUtf8(getLoopback("/oauth/redirect/?code=abc&state=forged").body), notConfirmed);
            break;
        }

        QTRY_COMPARE_WITH_TIMEOUT(content->shownStepName(), step, 10000);
        const QString expected = text(texts);
        QCOMPARE(content->shownText(), expected);
        QCOMPARE(content->shownButtons(), QStringList{texts.finish()});
        // The error mark in place of the check mark.
        const auto visible = [content](const char *name) {
            const QList<QLabel *> marks = content->findChildren<QLabel *>(QLatin1String(name));
            return std::any_of(marks.begin(), marks.end(), [](QLabel *mark) { return mark->isVisible(); });
        };
        QVERIFY(visible("stepErrorMark"));
        QVERIFY(!visible("stepCheckMark"));
        // Final: a late redirect changes nothing.
        QVERIFY(getLoopback("/oauth/redirect/?code=late").body.isEmpty());
        QCOMPARE(content->shownText(), expected);

        QVERIFY(content->clickButton(texts.finish()));
        QTRY_COMPARE(DialogPresenter::of(&home)->openCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!home.state()->signingIn, 10000);
        QVERIFY(!AppStates::commonStateProvider()->loggedIn());
        QVERIFY(home.logInButton()->isVisibleTo(&home));
        QVERIFY(home.logInButton()->isEnabled());
        // Said once, in the dialog.
        QVERIFY(!SnackBar::current(&home));
        // Nothing was kept, and without a token no user was asked for.
        QVERIFY(cloud_->requestsTo(QStringLiteral("/api/v1/auth/")).isEmpty());
        QCOMPARE(caller->accessToken(), QString());
        QCOMPARE(storedTokens().value(0), QString());
        if (redirected == SignInRedirect::withoutState || redirected == SignInRedirect::withAnotherState)
            QVERIFY(cloud_->requestsTo(tokenPath).isEmpty());
    }

    // Tokens that then do not give a login (the user cannot be read): the dialog had said
    // "finished", so the home page tells the person after Finish.
    void tokensWithoutALoginAreReportedAfterFinish()
    {
        cloud_->setRawAnswer(QStringLiteral("/api/v1/auth/"), R"({"detail":"Not found."})", "application/json", 404);
        const AppLocalizations &texts = AppLocalizations::current();
        HomePage home(makeCaller());
        home.show();
        waitForStartup(home);
        LogInHelperContent *content = startSignIn(home);
        QVERIFY(content);
        redirect(home.state()->apiCaller());
        QTRY_COMPARE(content->shownText(), texts.loggingInFinished());
        QVERIFY(content->clickButton(texts.finish()));
        QTRY_VERIFY(SnackBar::current(&home));
        QCOMPARE(SnackBar::current(&home)->text(), texts.signInFailed());
        QVERIFY(!AppStates::commonStateProvider()->loggedIn());
    }

    void cancelFreesThePort()
    {
        HomePage home(makeCaller());
        home.show();
        waitForStartup(home);
        LogInHelperContent *content = startSignIn(home);
        QVERIFY(content);
        QVERIFY(!port3000Free());
        cloud_->clearRequests();
        QVERIFY(content->clickButton(AppLocalizations::current().cancel()));
        QTRY_COMPARE(DialogPresenter::of(&home)->openCount(), 0);
        QVERIFY(port3000Free());
        QTRY_VERIFY(home.logInButton()->isEnabled());
        QVERIFY(!AppStates::commonStateProvider()->loggedIn());
        // Without a token, no user read goes out.
        QCOMPARE(cloud_->requests().size(), 0);
        // A second sign-in binds the port again.
        browser_->opened.clear();
        content = startSignIn(home);
        QVERIFY(content);
        QVERIFY(home.state()->apiCaller()->isAuthorizing());
        QVERIFY(content->clickButton(AppLocalizations::current().cancel()));
        QTRY_VERIFY(port3000Free());
    }

    void cancelWhileReceivingKeepsNothing()
    {
        cloud_->setStalled(tokenPath);
        CloudCamAPICaller *caller = makeCaller();
        caller->setRequestTimeout(std::chrono::milliseconds(1500));
        HomePage home(caller);
        home.show();
        waitForStartup(home);
        LogInHelperContent *content = startSignIn(home);
        QVERIFY(content);
        redirect(caller);
        QTRY_COMPARE(content->shownText(), AppLocalizations::current().receivingInformationFromOrvane());
        QVERIFY(content->clickButton(AppLocalizations::current().cancel()));
        QTRY_COMPARE(DialogPresenter::of(&home)->openCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(home.logInButton()->isEnabled(), 20000);
        QVERIFY(!AppStates::commonStateProvider()->loggedIn());
        QCOMPARE(caller->accessToken(), QString());
        QCOMPARE(storedTokens().value(0), QString());
        QCOMPARE(cloud_->requestsTo(QStringLiteral("/api/v1/auth/")).size(), 0);
    }

    // A sign-in not completed in the browser in time ends as a cancel does.
    void signInTimesOut()
    {
        CloudAccount account(makeCaller());
        CloudCamAPICaller *caller = account.apiCaller();
        QWidget window;
        window.resize(900, 600);
        window.show();
        auto *content = new LogInHelperContent(&account);
        QSignalSpy finished(content, &DialogContent::finished);
        DialogPresenter::of(&window)->present(content);
        QTRY_VERIFY(caller->isAuthorizing());
        content->state()->setSignInLimit(std::chrono::milliseconds(300));
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!caller->isAuthorizing());
        QTRY_VERIFY(port3000Free());
    }

    void portTakenShowsTheReason()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 3000));
        HomePage home(makeCaller());
        home.show();
        waitForStartup(home);
        home.logInButton()->click();
        QTRY_VERIFY(qobject_cast<LogInHelperContent *>(DialogPresenter::of(&home)->top()));
        auto *content = qobject_cast<LogInHelperContent *>(DialogPresenter::of(&home)->top());
        QTRY_COMPARE(content->shownText(), AppLocalizations::current().signInPortInUse());
        QVERIFY(content->shownText().contains(QStringLiteral("3000")));
        QVERIFY(browser_->opened.isEmpty());
        cloud_->clearRequests();
        QVERIFY(content->clickButton(AppLocalizations::current().exit()));
        QTRY_COMPARE(DialogPresenter::of(&home)->openCount(), 0);
        QTRY_VERIFY(home.logInButton()->isEnabled());
        // Without a token, no user read goes out.
        QCOMPARE(cloud_->requests().size(), 0);
    }

    void logOut_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << "en" << "logged out"
                            << "Login information has been deleted. Please log in again if necessary.";
        QTest::newRow("ja") << "ja" << "ログアウトしました" << "ログイン情報を削除しました。再度ログインしてください.";
    }

    void logOut()
    {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, text);
        AppLocalizations::setCurrent(lookupAppLocalizations(lang));
        const std::unique_ptr<HomePage> home = signedInHome();
        QTRY_VERIFY(AppStates::commonStateProvider()->loggedIn());

        home->accountButton()->click();
        QTRY_VERIFY(home->accountMenu()->isVisible());
        home->accountMenu()->actions().last()->trigger();
        QTRY_COMPARE(DialogPresenter::of(home.get())->openCount(), 1);
        DialogContent *notice = DialogPresenter::of(home.get())->top();
        QCOMPARE(notice->title(), title);
        QCOMPARE(notice->findChild<QLabel *>(QStringLiteral("loggedOutText"))->text(), text);
        // The three entries are gone before the notice shows; the tokens in memory stay until
        // it is closed.
        QCOMPARE(storedTokens(), (QStringList{QString(), QStringLiteral("0"), QString()}));
        QVERIFY(AppStates::commonStateProvider()->loggedIn());
        QVERIFY(!DialogPresenter::of(home.get())->clickBarrier());

        const QList<QPushButton *> buttons = notice->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QStringLiteral("Ok"));
        buttons[0]->click();
        QTRY_VERIFY(!AppStates::commonStateProvider()->loggedIn());
        QCOMPARE(home->state()->apiCaller()->accessToken(), QString());
        QCOMPARE(home->state()->apiCaller()->refreshToken(), QString());
        QTRY_VERIFY(home->logInButton()->isVisibleTo(home.get()));
        QVERIFY(home->logInButton()->isEnabled());
    }

    // The access token expires while the program is open: each time, the listing of the Cloud
    // tab, a project switch (and once a registration request) meet the 401 together. They share
    // one refresh (the cloud's refresh tokens are good for one exchange: a second one would end
    // the session), every one of them succeeds, and the new login is saved.
    void tokensExpireDuringTheSession()
    {
        const std::unique_ptr<HomePage> home = signedInHome();
        QTRY_VERIFY(AppStates::commonStateProvider()->loggedIn());
        const QString dock = QStringLiteral("/api/v1/projects/%1/camera_groups/");
        cloud_->clearRequests();
        home->state()->setCurrentTab(HomePageState::cloudTab);
        // The Cloud tab's own first listing, started right after its creation, is over.
        QTRY_COMPARE_WITH_TIMEOUT(cloud_->requestsTo(dock.arg(firstProject_)).size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!AppStates::commonStateProvider()->searching(), 20000);
        CloudCamAPICaller *caller = home->state()->apiCaller();

        for (int expiry = 0; expiry < 3; ++expiry) {
            cloud_->expireAccessTokens();
            cloud_->clearRequests();
            const QString before = caller->accessToken();
            // The project chosen now, and the one current until then.
            const QString project = expiry % 2 == 0 ? secondProject_ : firstProject_;
            const QString otherProject = expiry % 2 == 0 ? firstProject_ : secondProject_;
            std::optional<QCoro::Task<QString>> registration;
            if (expiry == 1) {
                const QString group = cloud_->addCameraGroup(otherProject, QStringLiteral("Gate %1").arg(expiry));
                registration = caller->startCameraRegistration(otherProject, group, QStringLiteral("Gate"));
            }
            home->state()->refresh();                  // lists `otherProject`, still current
            home->state()->setCurrentProjectID(project); // lists `project`
            QTRY_COMPARE_WITH_TIMEOUT(cloud_->requestsTo(dock.arg(otherProject)).size(), 1, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(cloud_->requestsTo(dock.arg(project)).size(), 1, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!AppStates::commonStateProvider()->searching(), 20000);
            if (registration)
                QVERIFY(!awaitTask(std::move(*registration), 30000).isEmpty());
            QVERIFY(!SnackBar::current(home.get()));
            QVERIFY(AppStates::commonStateProvider()->loggedIn());
            QCOMPARE(cloud_->requestsTo(tokenPath).size(), 1);
            QVERIFY(caller->accessToken() != before);
            QTRY_COMPARE(storedTokens().value(0), caller->accessToken());
        }
    }

    // The cloud refuses the refresh token (400 or 401): the session is over. Any other failure
    // of the refresh fails the listing alone.
    void refusedRefreshEndsTheSession_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ends");
        QTest::newRow("400 invalid_grant") << "en" << 400 << true;
        QTest::newRow("401 invalid_client, ja") << "ja" << 401 << true;
        QTest::newRow("500: a failed listing, still logged in") << "en" << 500 << false;
    }

    void refusedRefreshEndsTheSession()
    {
        QFETCH(QString, lang);
        QFETCH(int, status);
        QFETCH(bool, ends);
        AppLocalizations::setCurrent(lookupAppLocalizations(lang));
        const AppLocalizations &texts = AppLocalizations::current();
        const std::unique_ptr<HomePage> home = signedInHome();
        QTRY_VERIFY(AppStates::commonStateProvider()->loggedIn());
        cloud_->clearRequests();
        home->state()->setCurrentTab(HomePageState::cloudTab);
        // The Cloud tab's own first listing, started right after its creation, is over.
        QTRY_COMPARE_WITH_TIMEOUT(
            cloud_->requestsTo(QStringLiteral("/api/v1/projects/%1/camera_groups/").arg(firstProject_)).size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!AppStates::commonStateProvider()->searching(), 20000);

        cloud_->expireAccessTokens();
        cloud_->setRawAnswer(tokenPath, R"({"error":"refused"})", "application/json", status);
        QSignalSpy expired(home->state()->account, &CloudAccount::loginExpired);
        home->state()->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!AppStates::commonStateProvider()->searching(), 20000);
        QTRY_VERIFY(SnackBar::current(home.get()));
        QCOMPARE(cloud_->requestsTo(tokenPath).size(), 1);
        if (!ends) {
            QCOMPARE(SnackBar::current(home.get())->text(), texts.cloudListingFailed());
            QVERIFY(AppStates::commonStateProvider()->loggedIn());
            QVERIFY(!home->state()->apiCaller()->refreshToken().isEmpty());
            QCOMPARE(expired.size(), 0);
            return;
        }
        // One notice, the Log in button back, nothing left in memory or in the store.
        QCOMPARE(SnackBar::current(home.get())->text(), texts.cloudLoginEnded());
        QCOMPARE(expired.size(), 1);
        QVERIFY(!AppStates::commonStateProvider()->loggedIn());
        QVERIFY(home->logInButton()->isVisibleTo(home.get()));
        QVERIFY(home->logInButton()->isEnabled());
        QCOMPARE(home->state()->apiCaller()->accessToken(), QString());
        QCOMPARE(home->state()->apiCaller()->refreshToken(), QString());
        QCOMPARE(storedTokens(), (QStringList{QString(), QStringLiteral("0"), QString()}));
        auto *content = qobject_cast<CloudDevicesContent *>(home->content());
        QVERIFY(content);
        QTRY_COMPARE(content->shownView(), CloudDevicesContent::View::prompt);
        // Logged out, Refresh and the project choice ask the cloud nothing.
        cloud_->clearRequests();
        home->refreshButton()->click();
        home->state()->setCurrentProjectID(secondProject_);
        QCOMPARE(cloud_->requests().size(), 0);
        QVERIFY(!AppStates::commonStateProvider()->searching());
    }

    // A log-out whose removal the store refuses, or does not answer in time, is said as such; the
    // tokens in memory go in every case. Without any store nothing was kept: the plain notice.
    void logOutTheStoreDoesNotComplete_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << "en" << int(FaultySecureStore::Fault::refuses)
                                 << "Logged out. The login could not be removed from the secure storage, so it may be "
                                    "used again at the next start.";
        QTest::newRow("no answer, ja") << "ja" << int(FaultySecureStore::Fault::neverAnswers)
                                       << "ログアウトしました。セキュアストレージからログイン情報を削除できなかったため、"
                                          "次回の起動時に再び使われる可能性があります。";
        QTest::newRow("no store at all") << "en" << int(FaultySecureStore::Fault::noStore)
                                         << "Login information has been deleted. Please log in again if necessary.";
    }

    void logOutTheStoreDoesNotComplete()
    {
        QFETCH(QString, lang);
        QFETCH(int, fault);
        QFETCH(QString, text);
        AppLocalizations::setCurrent(lookupAppLocalizations(lang));
        storeTokens(3600 * 1000);
        CloudCamAPICaller *caller = makeCaller();
        auto store = std::make_shared<FaultySecureStore>(SecureStore::Operation::remove, FaultySecureStore::Fault(fault));
        caller->setSecureStore(store);
        caller->setStoreTimeout(std::chrono::seconds(2));
        HomePage home(caller);
        home.show();
        waitForStartup(home);
        QTRY_VERIFY(AppStates::commonStateProvider()->loggedIn());

        home.accountButton()->click();
        QTRY_VERIFY(home.accountMenu()->isVisible());
        home.accountMenu()->actions().last()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(DialogPresenter::of(&home)->openCount(), 1, 20000);
        DialogContent *notice = DialogPresenter::of(&home)->top();
        QCOMPARE(notice->findChild<QLabel *>(QStringLiteral("loggedOutText"))->text(), text);
        QVERIFY(store->faultsMet > 0);
        notice->findChildren<QPushButton *>().value(0)->click();
        QTRY_VERIFY(!AppStates::commonStateProvider()->loggedIn());
        QCOMPARE(caller->accessToken(), QString());
        QCOMPARE(caller->refreshToken(), QString());
        QTRY_VERIFY(home.logInButton()->isVisibleTo(&home));
    }
};

QTEST_MAIN(TestCloudAccount)
#include "tst_cloud_account.moc"
