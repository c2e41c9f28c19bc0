/*
 * Puts a HomePage on screen in each test, drives it through its width, its current tab or the
 * shared searching flag, and checks what the page then shows. Tabs are changed through
 * `page.state()`, and the tab's widget is then fetched from `page.content()`. The searching flag
 * and the current language live outside the page and outlast it, so `init()` resets both before
 * each test and data row. Where a change may arrive through the event loop the check is a QTRY
 * one; a plain check right after a call demands that the change is already made.
 */
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/home_page.h"
#include "uis/local_devices_content.h"
#include "uis/more_content.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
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
    void aboutBoxShowsTheLegalNoticeAsWritten_data();
    void aboutBoxShowsTheLegalNoticeAsWritten();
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
    // 500 and 501 are the two sides of the switch: 500 still has the bottom bar, 501 already has
    // the rail. 420 and 900 lie well clear of it.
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
    // If the window were forced to another size, by a minimum width for instance, the row would be
    // testing a different width from the one it names.
    QCOMPARE(page.width(), width);
    QCOMPARE(page.railShown(), rail);
    // Live: across the line and back.
    page.resize(rail ? 500 : 501, 700);
    // The 420 row grows to 501 and has to gain the rail; the 900 row shrinks to 500 and has to
    // lose it. There is no wait, so the switch must be done when `resize()` returns.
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
    // On More the bar has to be empty altogether, not merely without the refresh button.
    if (!refresh)
        QVERIFY(actions.isEmpty());
    else
        QCOMPARE(page.refreshButton()->toolTip(), QStringLiteral("Refresh"));
}

void TestHomePage::searchingDisablesRefreshAndShowsStrip()
{
    // The searching state is set by hand here: the Local tab's own first search would set it too.
    LocalDevicesContent::searchWhenShown = false;
    // A failing check returns from the function at once, so the static flag is put back by a
    // guard; otherwise later tests would run without the first search.
    const auto restore = qScopeGuard([] { LocalDevicesContent::searchWhenShown = true; });
    HomePage page;
    page.show();
    QVERIFY(page.refreshButton()->isEnabled());
    QVERIFY(!page.progressStrip()->isVisibleTo(&page));
    AppStates::commonStateProvider()->setSearching(true);
    QTRY_VERIFY(!page.refreshButton()->isEnabled());
    // The strip is checked without a further wait, so it has to appear in the same update that
    // disables the button.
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
    // A QPointer turns null when its object is destroyed, which lets the test see the old content
    // go.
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
    // The tab is not changed this time, so the clearing cannot depend on entering it alone.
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
    // The box is looked up once, so it must exist as a child of the page when `showAboutDialog()`
    // returns; only its visibility is waited for.
    QMessageBox *box = page.findChild<QMessageBox *>(QStringLiteral("aboutBox"));
    QTRY_VERIFY(box && box->isVisible());
    QVERIFY(box->text().contains(QStringLiteral("Orvane Assistant")));
    QVERIFY(!box->iconPixmap().isNull());
    box->close();
}

void TestHomePage::aboutBoxShowsTheLegalNoticeAsWritten_data()
{
    QTest::addColumn<QString>("notice");
    // Commas, semicolons and quotes are syntax to INI readers such as QSettings, yet have to reach
    // the screen unchanged.
    QTest::newRow("ampersand, comma, quotes") << QStringLiteral("© 2026 Orvane & Co., \"Inc.\"; all rights reserved");
    QTest::newRow("markup") << QStringLiteral("<b>Orvane</b> &amp; partners");
}

void TestHomePage::aboutBoxShowsTheLegalNoticeAsWritten()
{
    QFETCH(QString, notice);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The notice goes in raw, with no quoting or escaping, as a person editing the file by hand
    // might type it.
    file.write(("[about]\nlegalese=" + notice + "\n").toUtf8());
    file.close();
    const QByteArray previous = qgetenv("ORVANE_SETTINGS");
    qputenv("ORVANE_SETTINGS", path.toUtf8());
    // The guard also runs when a check fails, so later tests don't read settings from the
    // temporary folder.
    const auto restore = qScopeGuard([&] { qputenv("ORVANE_SETTINGS", previous); });

    HomePage page;
    page.show();
    page.state()->setCurrentTab(HomePageState::moreTab);
    qobject_cast<MoreContent *>(page.content())->showAboutDialog();
    QMessageBox *box = page.findChild<QMessageBox *>(QStringLiteral("aboutBox"));
    // This is the name Qt itself gives the label holding a message box's informative text.
    QTRY_VERIFY(box && box->isVisible());
    // What the label shows: its text as plain text, or as rich text where the label reads it so.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(label);
    // `text()` returns the source, not what is seen. Were `<b>Orvane</b> &amp; partners` set
    // unescaped and read as rich text, the document would yield "Orvane & partners" and the
    // comparison would fail.
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    QTextDocument shown;
    if (rich)
        shown.setHtml(label->text());
    else
        shown.setPlainText(label->text());
    QCOMPARE(shown.toPlainText(), notice);
    box->close();
}

QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
