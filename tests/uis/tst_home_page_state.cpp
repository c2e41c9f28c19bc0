// The home page's state with a cloud login: the account menu that shows the login and its
// projects, and the project chosen there, which the Cloud tab lists at once and the Local tab
// leaves alone. Against the in-process cloud simulator over HTTPS, with the login stored in the
// test session's secure store (gnome-keyring) as an earlier run would have left it.

#include "support/ui/cloud_account_fixture.h"
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/cloud_devices_content.h"
#include "uis/home_page.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

class TestHomePageState : public QObject, protected CloudAccountFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCloud(); }
    void init() { resetBetweenTests(); }
    void cleanupTestCase() { tearDownCloud(); }

    void accountMenu_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("ja") << "ja";
    }

    void accountMenu()
    {
        QFETCH(QString, lang);
        AppLocalizations::setCurrent(lookupAppLocalizations(lang));
        const AppLocalizations &texts = AppLocalizations::current();
        const std::unique_ptr<HomePage> home = signedInHome();
        QTRY_VERIFY(home->accountButton()->isVisibleTo(home.get()));
        QCOMPARE(home->accountButton()->toolTip(), texts.accountMenu());

        home->accountButton()->click();
        QMenu *menu = home->accountMenu();
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction *> actions = menu->actions();
        QStringList shown;
        for (QAction *action : actions)
            shown << (action->isSeparator() ? QStringLiteral("--") : action->text());
        QCOMPARE(shown, (QStringList{texts.loggedInAs(), QStringLiteral("installer@example.com"), QStringLiteral("--"),
                                     texts.projects(), QStringLiteral("Head office"), QStringLiteral("Warehouse"),
                                     QStringLiteral("--"), texts.logOut()}));
        auto *email = qobject_cast<QLabel *>(static_cast<QWidgetAction *>(actions[1])->defaultWidget());
        auto *caption = qobject_cast<QLabel *>(static_cast<QWidgetAction *>(actions[0])->defaultWidget());
        QVERIFY(email && caption);
        QVERIFY(email->font().weight() > caption->font().weight());
        QVERIFY(actions[4]->property("currentProject").toBool());
        QVERIFY(!actions[5]->property("currentProject").toBool());
        // Both entries keep the check mark's space.
        QVERIFY(!actions[4]->icon().isNull() && !actions[5]->icon().isNull());

        // The button toggles the menu.
        home->accountButton()->click();
        QTRY_VERIFY(!menu->isVisible());
    }

    void projectSwitch_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("listings");
        QTest::newRow("Local tab: no refresh") << int(HomePageState::localTab) << 0;
        QTest::newRow("Cloud tab: listed again") << int(HomePageState::cloudTab) << 1;
    }

    void projectSwitch()
    {
        QFETCH(int, tab);
        QFETCH(int, listings);
        const std::unique_ptr<HomePage> home = signedInHome();
        QTRY_VERIFY(AppStates::commonStateProvider()->loggedIn());
        home->state()->setCurrentTab(tab);
        // The Cloud tab's own first listing, started right after its creation, is over.
        if (tab == HomePageState::cloudTab)
            QTRY_COMPARE(cloud_->requestsTo(QStringLiteral("/api/v1/projects/%1/camera_groups/").arg(firstProject_)).size(), 1);
        // The Local tab's search runs its full five ticks, as long as QTRY's default wait: give
        // it room on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(!AppStates::commonStateProvider()->searching(), 20000);
        cloud_->clearRequests();

        home->accountButton()->click();
        QTRY_VERIFY(home->accountMenu()->isVisible());
        QAction *warehouse = home->accountMenu()->actions().value(5);
        QVERIFY(warehouse);
        warehouse->trigger();
        QVERIFY(!home->accountMenu()->isVisible());
        QCOMPARE(AppStates::commonStateProvider()->currentProjectID(), secondProject_);
        // A listing reads the groups too; the Local tab's rebuild reads the cameras alone (for
        // its registered marks), which is no listing.
        const QString cameras = QStringLiteral("/api/v1/projects/%1/camera_groups/").arg(secondProject_);
        QTRY_COMPARE(cloud_->requestsTo(cameras).size(), listings);
        if (listings) {
            auto *content = qobject_cast<CloudDevicesContent *>(home->content());
            QVERIFY(content);
            QTRY_COMPARE(content->items().size(), 2);
            QCOMPARE(std::get<Camera>(content->items()[1]).name, QStringLiteral("Dock 1"));
        } else {
            QTest::qWait(200);
            QCOMPARE(cloud_->requestsTo(cameras).size(), 0);
        }
    }
};

QTEST_MAIN(TestHomePageState)
#include "tst_home_page_state.moc"
