// The search field over the Local and Cloud lists: what a query shows, the headings and
// dividers of what is shown, a camera that arrives while a filter is set, and the no-match text.

#include "support/ui/cloud_row_labels.h"
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/cloud_devices_content.h"
#include "uis/home_page.h"
#include "uis/list_filter.h"
#include "uis/local_devices_content.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

namespace {

Device device(const QString &address, const QString &name, const QString &model, const QString &serial)
{
    return Device{address, name, model, serial};
}

// The site every Local case filters.
QList<Device> site()
{
    return {
        device("192.168.1.10", "Front door", "OV-100", "SN-AAA1"),
        device("192.168.1.11", QString::fromUtf8("倉庫カメラ"), "OV-200", "SN-BBB2"),
        device("192.168.1.2", "Gate", "XR-9", "sn-ccc3"),
        device("10.0.0.5", "Lobby", "OV-100", "ZZ-7"),
    };
}

QStringList shownAddresses(const LocalDevicesContent &content)
{
    QStringList shown;
    for (const Device &d : content.model()->devices())
        shown << d.ipAddress;
    return shown;
}

Camera camera(const QString &id, const QString &name, const QString &model, const QString &serial,
              const QString &group)
{
    return {id, name, model, serial, group};
}

QString labels(const QList<CloudRow> &rows)
{
    return cloudRowLabels(rows).join(QLatin1Char(' '));
}

// Groups Entrance (c1 Door, c2 Hall), Yard (c3 Gate), Roof (none), and c4 of a group the
// project does not list. Unfiltered: Entrance c2 - c1 Yard c3 Roof c4.
QList<CloudRow> project()
{
    const QList<CameraGroup> groups{{"g1", "Entrance"}, {"g2", "Yard"}, {"g3", "Roof"}};
    const QList<Camera> cameras{
        camera("c1", "Door", "OV-100", "SN1", "g1"),
        camera("c2", "Hall", "OV-200", "SN2", "g1"),
        camera("c3", "Gate", "OV-100", "SN3", "g2"),
        camera("c4", QString::fromUtf8("倉庫"), "XR-9", "SN4", "gone"),
    };
    return CloudDevicesContent::buildRows(groups, cameras);
}

} // namespace

class TestListFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
        LocalDevicesContent::searchWhenShown = false;
    }

    void cleanup()
    {
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
        AppStates::commonStateProvider()->setLoggedIn(false);
    }

    void localQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no filter: all, in address order")
            << "" << QStringList{"10.0.0.5", "192.168.1.2", "192.168.1.10", "192.168.1.11"};
        QTest::newRow("address") << "168.1.1" << QStringList{"192.168.1.10", "192.168.1.11"};
        QTest::newRow("device name, any case") << "fRONT" << QStringList{"192.168.1.10"};
        QTest::newRow("Japanese device name") << QString::fromUtf8("倉庫") << QStringList{"192.168.1.11"};
        QTest::newRow("model") << "ov-100" << QStringList{"10.0.0.5", "192.168.1.10"};
        QTest::newRow("serial, any case") << "SN-C" << QStringList{"192.168.1.2"};
        QTest::newRow("spaces at the ends") << "  gate " << QStringList{"192.168.1.2"};
        QTest::newRow("nothing matches") << "nowhere" << QStringList{};
    }

    void localQueries()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        LocalDevicesContent content(nullptr);
        content.showDevicesForReview(site());
        content.filterBar()->field()->setText(query);
        QCOMPARE(shownAddresses(content), shown);
        // The text says so only while the filter hides every camera; the list is out of sight then.
        const bool noMatch = shown.isEmpty();
        QCOMPARE(content.noMatchLabel()->isVisibleTo(&content), noMatch);
        QCOMPARE(content.view()->isVisibleTo(&content), !noMatch);
        if (noMatch)
            QCOMPARE(content.noMatchLabel()->text(), QStringLiteral("No camera matches \"nowhere\"."));
        // Every camera stays there to be exported.
        QCOMPARE(content.exportTable(false).size(), site().size() + 1);
        QCOMPARE(content.exportTable(true).size(), shown.size() + 1);
    }

    void emptyListWithoutFilterSaysNothing()
    {
        LocalDevicesContent content(nullptr);
        content.showDevicesForReview({});
        QVERIFY(!content.noMatchLabel()->isVisibleTo(&content));
        CloudDevicesContent cloud(nullptr);
        cloud.setItems({});
        QVERIFY(!cloud.noMatchLabel()->isVisibleTo(&cloud));
    }

    void cameraArrivingWhileFilteredAppears()
    {
        LocalDevicesContent content(nullptr);
        content.showDevicesForReview(site());
        content.filterBar()->field()->setText(QStringLiteral("lobby"));
        QCOMPARE(shownAddresses(content), QStringList{"10.0.0.5"});
        // The next tick of the search underneath brings two more cameras; the one that matches shows.
        QList<Device> more = site();
        more << device("10.0.0.1", "Lobby west", "OV-300", "SN-N1") << device("10.0.0.2", "Stairs", "OV-300", "SN-N2");
        content.showDevicesForReview(more);
        QCOMPARE(shownAddresses(content), (QStringList{"10.0.0.1", "10.0.0.5"}));
        QCOMPARE(content.filterBar()->field()->text(), QStringLiteral("lobby"));
    }

    void cloudQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("rows");
        // Without a filter every heading shows, empty groups too (as the list always did).
        QTest::newRow("no filter") << "" << "Entrance c2 - c1 Yard c3 Roof c4";
        // A group that matches shows all its cameras under its heading.
        QTest::newRow("group name") << "entr" << "Entrance c2 - c1";
        // A heading only above cameras that show; no divider without a camera on both sides.
        QTest::newRow("one camera of a group") << "door" << "Entrance c1";
        QTest::newRow("cameras of two groups") << "ov-100" << "Entrance c1 Yard c3";
        QTest::newRow("serial") << "sn3" << "Yard c3";
        // A camera of an unknown group has no heading, and the last group's heading does not
        // show above it.
        QTest::newRow("camera without a known group") << QString::fromUtf8("倉庫") << "c4";
        QTest::newRow("divider between two shown cameras") << "SN" << "Entrance c2 - c1 Yard c3 - c4";
        QTest::newRow("an empty group that matches shows nothing") << "roof" << "";
        QTest::newRow("nothing matches") << "nowhere" << "";
    }

    void cloudQueries()
    {
        QFETCH(QString, query);
        QFETCH(QString, rows);
        QCOMPARE(labels(CloudDevicesContent::filterRows(project(), query.trimmed())), rows);

        AppStates::commonStateProvider()->setLoggedIn(true);
        CloudDevicesContent content(nullptr);
        content.setItems(project());
        content.filterBar()->field()->setText(query);
        QCOMPARE(labels(content.shownItems()), rows);
        QCOMPARE(content.list()->model()->rowCount(), content.shownItems().size());
        const bool noMatch = !query.isEmpty() && rows.isEmpty();
        QCOMPARE(content.noMatchLabel()->isVisibleTo(&content), noMatch);
        QCOMPARE(content.list()->isVisibleTo(&content), !noMatch);
        if (noMatch)
            QCOMPARE(content.noMatchLabel()->text(), QStringLiteral("No camera matches \"%1\".").arg(query));
    }

    void noMatchInJapanese()
    {
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("ja")));
        LocalDevicesContent content(nullptr);
        content.showDevicesForReview(site());
        content.filterBar()->field()->setText(QStringLiteral("xyz"));
        QCOMPARE(content.noMatchLabel()->text(), QString::fromUtf8("「xyz」に一致するカメラはありません。"));
    }

    // The field's clear button, made only when the field is first used: named for screen
    // readers in the language of the moment, and clearing what was typed or set.
    void clearButton_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("typed, English") << "en" << true << "Clear";
        QTest::newRow("set by the program, Japanese") << "ja" << false << QString::fromUtf8("消去");
    }

    void clearButton()
    {
        QFETCH(QString, locale);
        QFETCH(bool, typed);
        QFETCH(QString, name);
        AppLocalizations::setCurrent(lookupAppLocalizations(locale));
        QWidget list;
        list.resize(600, 200);
        auto *bar = new ListFilterBar(&list);
        bar->resize(600, 60);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        if (typed) {
            bar->open();
            QTRY_VERIFY(bar->field()->hasFocus());
            QTest::keyClicks(bar->field(), QStringLiteral("gate"));
        } else {
            bar->field()->setText(QStringLiteral("gate"));
        }
        QToolButton *clear = nullptr;
        for (QToolButton *button : bar->field()->findChildren<QToolButton *>())
            if (button->isVisibleTo(bar->field()) && button->toolTip() == name)
                clear = button;
        QVERIFY(clear);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(clear);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QTRY_VERIFY(clear->isEnabled());
        QSignalSpy changed(bar, &ListFilterBar::queryChanged);
        QTest::mouseClick(clear, Qt::LeftButton);
        QTRY_VERIFY(bar->field()->text().isEmpty());
        QVERIFY(!changed.isEmpty());
        QVERIFY(!bar->filtering());
    }

    // The new app-bar items follow the first three; a small window opens the field from its
    // search icon, a large one shows it; Ctrl+F puts the focus in it on either.
    void appBarAndShortcut_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("width");
        QTest::newRow("Local, large") << 0 << 900;
        QTest::newRow("Local, small") << 0 << 420;
        QTest::newRow("Cloud, large") << 1 << 900;
        QTest::newRow("Cloud, small") << 1 << 420;
    }

    void appBarAndShortcut()
    {
        QFETCH(int, tab);
        QFETCH(int, width);
        const bool small = width <= 500;
        HomePage page;
        page.resize(width, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.state()->setCurrentTab(tab);
        // Signed in after the tab is made, so the Cloud tab shows its (empty) list without
        // listing anything.
        AppStates::commonStateProvider()->setLoggedIn(true);
        ListFilterBar *bar = page.content()->filterBar();
        QVERIFY(bar);
        QTRY_VERIFY(page.logInButton()->isHidden());
        const QList<QWidget *> actions = page.appBarActions();
        QCOMPARE(actions.last(), page.moreButton());
        QVERIFY(actions.indexOf(page.refreshButton()) < actions.indexOf(page.moreButton()));
        QVERIFY(actions.indexOf(page.accountButton()) < actions.indexOf(page.moreButton()));
        QCOMPARE(actions.contains(page.searchButton()), small);
        QCOMPARE(bar->isVisibleTo(&page), !small);
        if (small) {
            QVERIFY(actions.indexOf(page.accountButton()) < actions.indexOf(page.searchButton()));
            page.searchButton()->click();
            QVERIFY(bar->isVisibleTo(&page));
            QTRY_VERIFY(bar->field()->hasFocus());
        }
        page.refreshButton()->setFocus();
        QTest::keyClick(&page, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(bar->field()->hasFocus());
        QVERIFY(bar->isVisibleTo(&page));
        // The list being filled would be written half: no export while a search runs.
        AppStates::commonStateProvider()->setSearching(true);
        QTRY_VERIFY(!page.exportAction()->isEnabled());
        AppStates::commonStateProvider()->setSearching(false);
        QTRY_VERIFY(page.exportAction()->isEnabled());
        page.state()->setCurrentTab(HomePageState::moreTab);
        QVERIFY(page.appBarActions().isEmpty());
    }

    void replaceChooserHasNoFilter()
    {
        CloudDevicesContent chooser(nullptr, [](Camera) {}, true);
        QVERIFY(!chooser.filterBar());
        CloudDevicesContent tab(nullptr);
        QVERIFY(tab.filterBar());
        QVERIFY(!tab.filterBar()->field()->accessibleName().isEmpty());
    }
};

QTEST_MAIN(TestListFilter)
#include "tst_list_filter.moc"
