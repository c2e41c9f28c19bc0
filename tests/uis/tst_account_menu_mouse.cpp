// The account menu under a real window system (xcb on the test session's Xvfb display), driven
// by mouse events through the windows as a person's clicks arrive: a click on the account
// button opens the menu, a second click on the button closes it and it stays closed. (A click
// synthesised on the button itself never passes through the open menu.) A press elsewhere
// still reaches what lies under it.

#include "fakes/faulty_secure_store.h"
#include "support/ui/settled_home_page.h"
#include "localization/app_localizations.h"
#include "models/cloud_cam_api_caller.h"
#include "uis/app_states.h"
#include "uis/home_page.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWindow>

class TestAccountMenuMouse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform (run through scripts/test-session)");
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    }

    void secondClickClosesTheMenu()
    {
        // No cloud and no stored login: the account is filled in by hand.
        auto *caller = new CloudCamAPICaller(CloudConnection{QStringLiteral("127.0.0.1:9"), QStringLiteral("c"),
                                                             QStringLiteral("s"), QString()});
        caller->setSecureStore(
            std::make_shared<FaultySecureStore>(SecureStore::Operation::read, FaultySecureStore::Fault::noStore));
        HomePage page(caller);
        SettledHomePage settled(page);
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY_WITH_TIMEOUT(page.state()->account->startupFinished, 30000);
        page.state()->account->userEmail = QStringLiteral("installer@example.com");
        page.state()->account->projects = {{QStringLiteral("p1"), QStringLiteral("Head office")}};
        AppStates::commonStateProvider()->setCurrentProjectID(QStringLiteral("p1"));
        AppStates::commonStateProvider()->setLoggedIn(true);
        QToolButton *button = page.accountButton();
        QTRY_VERIFY(button->isVisible());
        QWindow *window = page.windowHandle();
        const QPoint onButton = button->mapTo(&page, button->rect().center());

        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onButton);
            QMenu *menu = page.accountMenu();
            QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 20000);
            QVERIFY(QTest::qWaitForWindowExposed(menu->windowHandle(), 20000));

            // The press reaches the open menu first (it holds the mouse), as a person's does.
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onButton);
            QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 20000);
            // The press that closed the menu is not handed on to the button: where the platform
            // replays such a press (Windows does; Xvfb's xcb does not), it would open the menu
            // again at once.
            QVERIFY(menu->testAttribute(Qt::WA_NoMouseReplay));
            // Everything the click caused has been handled: the menu did not come back.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QVERIFY(!menu->isVisible());
            QVERIFY(!QApplication::activePopupWidget());
        }
        // A press elsewhere closes the menu too and is handed on as usual.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onButton);
        QTRY_VERIFY_WITH_TIMEOUT(page.accountMenu()->isVisible(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(page.accountMenu()->windowHandle(), 20000));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(20, page.height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(!page.accountMenu()->isVisible(), 20000);
        QVERIFY(!page.accountMenu()->testAttribute(Qt::WA_NoMouseReplay));
        AppStates::commonStateProvider()->setLoggedIn(false);
    }
};

QTEST_MAIN(TestAccountMenuMouse)
#include "tst_account_menu_mouse.moc"
