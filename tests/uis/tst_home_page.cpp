#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/home_page.h"
#include "uis/more_content.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

class TestHomePage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void navigationFollowsWidth_data();
    void navigationFollowsWidth();
    void actionsPerTab_data();
    void actionsPerTab();
    void searchingDisablesRefreshAndShowsStrip();
    void switchingTabsMakesContentAfresh();
    void moreTabClearsSearching();
    void moreTabOutsideProModeShowsOnlyAbout();
    void aboutBox();
};

void TestHomePage::init()
{
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    AppStates::commonStateProvider()->setSearching(false);
}

void TestHomePage::navigationFollowsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("rail");
    QTest::newRow("500: bottom bar") << 500 << false;
    QTest::newRow("501: rail") << 501 << true;
    QTest::newRow("420: bottom bar") << 420 << false;
    QTest::newRow("900: rail") << 900 << true;
}

void TestHomePage::navigationFollowsWidth()
{
    QFETCH(int, width);
    QFETCH(bool, rail);
    HomePage page;
    page.resize(width, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.width(), width);
    QCOMPARE(page.railShown(), rail);
    // Live: across the line and back.
    page.resize(rail ? 500 : 501, 700);
    QCOMPARE(page.railShown(), !rail);
}

void TestHomePage::actionsPerTab_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("refresh");
    QTest::newRow("Local") << 0 << true;
    QTest::newRow("Cloud") << 1 << true;
    QTest::newRow("More") << 2 << false;
}

void TestHomePage::actionsPerTab()
{
    QFETCH(int, tab);
    QFETCH(bool, refresh);
    HomePage page;
    page.show();
    page.state()->setCurrentTab(tab);
    const QList<QWidget *> actions = page.appBarActions();
    QCOMPARE(actions.contains(page.refreshButton()), refresh);
    if (!refresh)
        QVERIFY(actions.isEmpty());
    else
        QCOMPARE(page.refreshButton()->toolTip(), QStringLiteral("Refresh"));
}

void TestHomePage::searchingDisablesRefreshAndShowsStrip()
{
    HomePage page;
    page.show();
    QVERIFY(page.refreshButton()->isEnabled());
    QVERIFY(!page.progressStrip()->isVisibleTo(&page));
    AppStates::commonStateProvider()->setSearching(true);
    QTRY_VERIFY(!page.refreshButton()->isEnabled());
    QVERIFY(page.progressStrip()->isVisibleTo(&page));
    QCOMPARE(page.progressStrip()->maximum(), 0); // indeterminate
    AppStates::commonStateProvider()->setSearching(false);
    QTRY_VERIFY(page.refreshButton()->isEnabled());
    QVERIFY(!page.progressStrip()->isVisibleTo(&page));
}

void TestHomePage::switchingTabsMakesContentAfresh()
{
    HomePage page;
    page.show();
    page.state()->setCurrentTab(HomePageState::cloudTab);
    QPointer<TabContent> first = page.state()->cloudDevicesKey;
    QVERIFY(first);
    QCOMPARE(page.content(), first.data());
    page.state()->setCurrentTab(HomePageState::localTab);
    QVERIFY(!first); // discarded with its tab
    QVERIFY(page.state()->localDevicesKey);
    page.state()->setCurrentTab(HomePageState::cloudTab);
    QVERIFY(page.state()->cloudDevicesKey);
    QVERIFY(!page.state()->localDevicesKey);
}

void TestHomePage::moreTabClearsSearching()
{
    HomePage page;
    page.show();
    AppStates::commonStateProvider()->setSearching(true);
    page.state()->setCurrentTab(HomePageState::moreTab);
    QTRY_VERIFY(!AppStates::commonStateProvider()->searching());
    // Again after any later redraw while the tab shows.
    AppStates::commonStateProvider()->setSearching(true);
    QTRY_VERIFY(!AppStates::commonStateProvider()->searching());
}

void TestHomePage::moreTabOutsideProModeShowsOnlyAbout()
{
    HomePage page;
    page.show();
    page.state()->setCurrentTab(HomePageState::moreTab);
    auto *more = qobject_cast<MoreContent *>(page.content());
    QVERIFY(more);
    QCOMPARE(more->entryTitles(), QStringList{QStringLiteral("About this application")});
}

void TestHomePage::aboutBox()
{
    HomePage page;
    page.show();
    page.state()->setCurrentTab(HomePageState::moreTab);
    auto *more = qobject_cast<MoreContent *>(page.content());
    more->showAboutDialog();
    QMessageBox *box = page.findChild<QMessageBox *>(QStringLiteral("aboutBox"));
    QTRY_VERIFY(box && box->isVisible());
    QVERIFY(box->text().contains(QStringLiteral("Orvane Assistant")));
    QVERIFY(!box->iconPixmap().isNull());
    box->close();
}

QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
