// The cloud account on a machine without a secure store (no D-Bus session, so no Secret
// Service), or in a program without its store module: start-up goes on logged out, a sign-in
// holds for this run only and says so, and "Log out" still ends it. Nothing is ever written to a
// plain file instead.

#include "fakes/test_cloud.h"
#include "support/log_capture.h"
#include "support/recording_browser.h"
#include "localization/app_localizations.h"
#include "models/cloud_cam_api_caller.h"
#include "models/secure_store.h"
#include "uis/app_states.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"
#include "uis/home_page.h"
#include "uis/log_in_helper_content.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

const QString clientId = QStringLiteral("NSclient0123456789abcdefg");
const QString clientSecret = QStringLiteral("NSsecret0123456789abcdefg");

} // namespace

class TestCloudAccountNoStore : public QObject
{
    Q_OBJECT

private slots:
    // The store module: the program's own (found beside the tests; QtKeychain then finds no bus),
    // none where it is looked for, or a library that is not the store's. In each case a login
    // kept earlier may still be in the desktop's store, and the log-out's notice says so.
    void signInForThisRunOnly_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("loginMayBeKept");
        QTest::newRow("no session bus") << QString() << true;
        QTest::newRow("no store module") << "missing" << true;
        QTest::newRow("not the store's module") << "Qt Core" << true;
    }

    void signInForThisRunOnly()
    {
        QFETCH(QString, module);
        QFETCH(bool, loginMayBeKept);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        std::shared_ptr<SecureStore> store; // the program's own
        if (module == QLatin1String("missing"))
            store = moduleSecureStore({folder.filePath(QStringLiteral("liborvane-secure-store.so"))});
        else if (!module.isEmpty())
            store = moduleSecureStore(
                {QDir(QLibraryInfo::path(QLibraryInfo::LibrariesPath)).filePath(QStringLiteral("libQt6Core.so.6"))});

        TestCloud cloud(clientId, clientSecret);
        const QString started = cloud.startHttps();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        cloud.addProject(QStringLiteral("Only"));
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
        const AppLocalizations &texts = AppLocalizations::current();

        LogCapture log;
        auto *caller = new CloudCamAPICaller(cloud.connection());
        auto browser = std::make_shared<RecordingBrowser>();
        caller->setBrowserOpener(browser);
        caller->setStoreTimeout(std::chrono::seconds(10));
        caller->setSecureStore(store);
        HomePage home(caller);
        home.show();
        QTRY_VERIFY_WITH_TIMEOUT(home.state()->account->startupFinished, 30000);
        const QStringList lines = log.lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("WARNING: ")) && line.contains(QStringLiteral("No stored login could be read"));
        }));
        const bool moduleMissed = std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("WARNING: "))
                   && line.contains(QStringLiteral("The secure store's module cannot be loaded"));
        });
        QCOMPARE(moduleMissed, !module.isEmpty());
        QTRY_VERIFY(home.logInButton()->isVisibleTo(&home) && home.logInButton()->isEnabled());

        home.logInButton()->click();
        QTRY_VERIFY(qobject_cast<LogInHelperContent *>(DialogPresenter::of(&home)->top()));
        auto *content = qobject_cast<LogInHelperContent *>(DialogPresenter::of(&home)->top());
        QTRY_COMPARE(browser->opened.size(), 1);
        const QString code = cloud.issueCode(CloudCamAPICaller::redirectAddress());
        getLoopback("/oauth/redirect/?code=" + QUrl::toPercentEncoding(code)
                    + "&state=" + QUrl::toPercentEncoding(caller->pendingState()));
        QTRY_COMPARE(content->shownText(), texts.loggingInFinished());
        // The user is told that the sign-in is not kept.
        QTRY_VERIFY_WITH_TIMEOUT(SnackBar::current(&home) && SnackBar::current(&home)->text() == texts.signInNotKept(),
                                 20000);
        QVERIFY(content->clickButton(texts.finish()));
        QTRY_VERIFY(AppStates::commonStateProvider()->loggedIn());

        QTRY_VERIFY(home.accountButton()->isVisibleTo(&home));
        home.accountButton()->click();
        QTRY_VERIFY(home.accountMenu()->isVisible());
        home.accountMenu()->actions().last()->trigger();
        // Each of the three deletions may run into the store time limit on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(DialogPresenter::of(&home)->openCount(), 1, 60000);
        DialogContent *notice = DialogPresenter::of(&home)->top();
        QCOMPARE(notice->findChild<QLabel *>(QStringLiteral("loggedOutText"))->text(),
                 loginMayBeKept ? texts.loggedOutLoginKept() : texts.loginInformationDeleted());
        const QList<QPushButton *> buttons = notice->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        buttons[0]->click();
        QTRY_VERIFY(!AppStates::commonStateProvider()->loggedIn());
        QCOMPARE(caller->accessToken(), QString());
        QVERIFY(home.logInButton()->isEnabled());

        // No token anywhere in a file of the user's folders, nor in the log.
        const QStringList secrets = cloud.secrets();
        for (const QString &secret : secrets)
            QVERIFY2(!log.contains(secret), "a secret reached the log");
        for (const QString &folder : {QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                      QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)}) {
            QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QByteArray bytes = file.readAll();
                for (const QString &secret : secrets)
                    QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(file.fileName()));
            }
        }
    }
};

QTEST_MAIN(TestCloudAccountNoStore)
#include "tst_cloud_account_no_store.moc"
