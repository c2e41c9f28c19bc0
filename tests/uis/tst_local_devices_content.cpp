// The Local tab: the order of the rows, the marks, and the search against fake cameras on
// loopback (probes to a listener of the test's own, sent from an address no other test uses).

#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/home_page.h"
#include "uis/local_device_information_dialog.h"
#include "network/device_discoverer.h"
#include "uis/local_devices_content.h"

#include "fakes/fake_camera.h"
#include "support/loopback_cameras.h"
#include "fakes/test_cloud.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>

#include <memory>

namespace {

// The finder behind the Local tab's search (the tests link the network in).
DeviceDiscoverer *discovererOf(DeviceSearch *search)
{
    // qobject_cast gives null for a finder of any other kind, and the callers use the result
    // unchecked. They also wait until finder() exists before they come here.
    return qobject_cast<DeviceDiscoverer *>(search);
}

// Only the address and the serial vary in these cases. Name and model stay empty, which
// rowsAreSortedCopies sees as blank values in the subtitle.
Device device(const QString &address, const QString &serial = QString())
{
    return Device{address, QString(), QString(), serial};
}

// The marks compare serial numbers, so the other fields keep their defaults.
Camera camera(const QString &serial)
{
    Camera c;
    c.serialNumber = serial;
    return c;
}

// Reads the addresses in row order, so comparing the result with a list checks the sorting as well
// as the content.
QStringList shownAddresses(const LocalDevicesContent &content)
{
    QStringList shown;
    for (const Device &d : content.model()->devices())
        shown << d.ipAddress;
    return shown;
}

} // namespace

// The cases share one listener and three fake cameras, set up once, and the program-wide
// CommonState, which cleanup() puts back after each. A content made with a null account works
// without the cloud. Searches run in real time, hence the 20 second waits where a whole search, up
// to its fifth tick, must pass.
class TestLocalDevicesContent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void compareDevices_data();
    void compareDevices();
    void rowsAreSortedCopies();
    void marks_data();
    void marks();
    void signedOutRowsShowNotLogin();
    void marksFromTheCloudProject();
    void mixedAddressesStayListed();
    void searchShowsCamerasAndEndsAtFifthTick();
    void listKeepsPreviousDevicesUntilFirstTick();
    void supersededSearchEndsAtOnce();
    void leavingTheTabEndsTheSearch();
    void closingDeviceDialogSearchesAgain();
    void addCameraButtonFollowsSearching();
    void addCameraWithEmptyFieldOpensDialog();

private:
    // Holds the settings.ini written by initTestCase and deletes it with the test object, so the
    // file is there for all the cases.
    QTemporaryDir folder_;
    LoopbackCameras cameras_;
};

void TestLocalDevicesContent::initTestCase()
{
    // These helpers return an error text that is empty on success, so a failure prints its own
    // reason.
    const QString listening = cameras_.listen();
    QVERIFY2(listening.isEmpty(), qPrintable(listening));
    // The order of adding is deliberately not the address order: the sorted lists expected later
    // have to come from the content's sorting.
    for (const char *address : {"127.0.0.23", "127.0.0.21", "127.0.0.22"}) {
        FakeCameraOptions options;
        options.address = QHostAddress(QLatin1String(address));
        options.serialNumber = QStringLiteral("SN-") + QLatin1String(address).right(2);
        options.vesk = false;
        options.lapi = false;
        QString error;
        QVERIFY2(cameras_.add(options, &error), qPrintable(error));
    }
    // The development settings, with the probes sent to this test's listener from an address
    // of its own (port 3705 on 127.0.0.1 is shared with other tests that search).
    const QString settings =
        cameras_.useInSettings(folder_.filePath(QStringLiteral("settings.ini")), QStringLiteral("127.0.0.20"));
    QVERIFY2(settings.isEmpty(), qPrintable(settings));
}

// Runs after each case, failed ones too. The state is shared by the whole process, so a login or a
// searching flag left set would change what the next case sees.
void TestLocalDevicesContent::cleanup()
{
    CommonState *common = AppStates::commonStateProvider();
    common->setLoggedIn(false);
    common->setSearching(false);
}

// The order column is the exact result for a against b: -1 when a comes first, 1 when b does, 0
// when they are equal.
void TestLocalDevicesContent::compareDevices_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    // As text "10" would come before "2"; as numbers 2 is less than 10.
    QTest::newRow("last part numeric") << "192.168.1.2" << "192.168.1.10" << -1;
    // The third part decides, 1 against 2, although the last parts, 10 against 1, point the other
    // way.
    QTest::newRow("third part first") << "192.168.1.10" << "192.168.2.1" << -1;
    // 10 is greater than 9, and the 255s behind the 9 do not count. Text order would give -1 here.
    QTest::newRow("first part most significant") << "10.0.0.1" << "9.255.255.255" << 1;
    QTest::newRow("same") << "10.0.0.1" << "10.0.0.1" << 0;
    // Without a number on either side: UTF-16 text order, a prefix first.
    QTest::newRow("three parts") << "1.2.3" << "1.2.3.4" << -1;
    // The empty text is a prefix of every other text, so it comes first.
    QTest::newRow("empty first") << "" << "0.0.0.0" << -1;
    // One side that is not four numbers is enough to compare both as text: "x" has a higher code
    // than "1".
    QTest::newRow("letters after digits") << "1.2.3.x" << "1.2.3.10" << 1;
    // Five parts are no address, so "1" against "9" decides as text and gives -1. Comparing 10
    // with 9 as numbers would give 1.
    QTest::newRow("five parts, text order") << "10.0.0.0.1" << "9.0.0.1" << -1;
    // U+1F600 is stored as the surrogates D83D DE00, and D83D is below FFFF, so it comes first. By
    // code point the result would be the opposite.
    QTest::newRow("utf-16 units") << QString::fromUtf16(u"1.2.3.\U0001F600") << QString::fromUtf16(u"1.2.3.\uFFFF") << -1;
}

void TestLocalDevicesContent::compareDevices()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(LocalDevicesContent::compareDevices(device(a), device(b)), order);
    // Swapping the sides must flip the sign, otherwise the row order would depend on the order in
    // which the devices were given.
    QCOMPARE(LocalDevicesContent::compareDevices(device(b), device(a)), -order);
}

void TestLocalDevicesContent::rowsAreSortedCopies()
{
    LocalDevicesContent content(nullptr);
    content.showDevicesForReview({device("192.168.2.1"), device("192.168.1.10"), device("192.168.1.2")});
    QCOMPARE(shownAddresses(content), (QStringList{"192.168.1.2", "192.168.1.10", "192.168.2.1"}));
    QCOMPARE(content.model()->data(content.model()->index(0), LocalDevicesModel::subtitleRole).toString(),
             QStringLiteral("Device name: , Model name: , Serial number: "));
}

void TestLocalDevicesContent::marks_data()
{
    // Tells a missing camera list from an empty one: false passes no list at all, true passes a
    // list that may have no entries.
    QTest::addColumn<bool>("present");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("mark");
    QTest::addColumn<QString>("tooltip");
    using Mark = LeadingIcon::Mark;
    QTest::newRow("absent") << false << QStringList{} << "SN1" << int(Mark::notSignedIn) << "Not Login";
    // An empty list gives the same mark as no list, not "Unregistered".
    QTest::newRow("no cameras in the project") << true << QStringList{} << "SN1" << int(Mark::notSignedIn) << "Not Login";
    QTest::newRow("registered") << true << QStringList{"SN0", "SN1"} << "SN1" << int(Mark::registered) << "Registered";
    // Serials are matched with their case: "sn1" in the project does not register "SN1".
    QTest::newRow("exact text only") << true << QStringList{"sn1"} << "SN1" << int(Mark::unregistered) << "Unregistered";
}

void TestLocalDevicesContent::marks()
{
    QFETCH(bool, present);
    QFETCH(QStringList, serials);
    QFETCH(QString, serial);
    QFETCH(int, mark);
    QFETCH(QString, tooltip);
    std::optional<QList<Camera>> cameras;
    if (present) {
        // Creates the list before filling it; without this a row with no serials would pass
        // nullopt and repeat the "absent" case.
        cameras.emplace();
        for (const QString &s : serials)
            *cameras << camera(s);
    }
    const LeadingIcon icon = LocalDevicesContent::getLeadingIcon(cameras, serial, "Not Login", "Registered", "Unregistered");
    QCOMPARE(int(icon.mark), mark);
    QCOMPARE(icon.tooltip, tooltip);
}

void TestLocalDevicesContent::signedOutRowsShowNotLogin()
{
    CommonState *common = AppStates::commonStateProvider();
    common->setLoggedIn(true);
    LocalDevicesContent content(nullptr);
    // Stands in for a read of the project's cameras, as there is no account here to read them
    // with.
    content.setRememberedCameras(QList<Camera>{camera("SN-B")});
    content.showDevicesForReview({device("10.0.0.1", "SN-A"), device("10.0.0.2", "SN-B")});
    QCOMPARE(content.model()->data(content.model()->index(0), Qt::ToolTipRole).toString(), QStringLiteral("Unregistered"));
    QCOMPARE(content.model()->data(content.model()->index(1), Qt::ToolTipRole).toString(), QStringLiteral("Registered"));
    common->setLoggedIn(false);
    // Row 1 is the registered one, so the change shows that the remembered cameras no longer count
    // once signed out.
    QTRY_COMPARE(content.model()->data(content.model()->index(1), Qt::ToolTipRole).toString(), QStringLiteral("Not Login"));
    // No wait here: both rows are expected to change in the same update.
    QCOMPARE(content.model()->data(content.model()->index(0), Qt::ToolTipRole).toString(), QStringLiteral("Not Login"));
}

void TestLocalDevicesContent::marksFromTheCloudProject()
{
    // Signed in to the cloud simulator: one camera of the search is registered in the project.
    TestCloud cloud(QStringLiteral("client"), QStringLiteral("secret"));
    const QString started = cloud.startHttps();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const QString project = cloud.addProject(QStringLiteral("Demo"));
    const QString empty = cloud.addProject(QStringLiteral("Empty"));
    const QString group = cloud.addCameraGroup(project, QStringLiteral("Gate"));
    cloud.addCamera(project, group, QStringLiteral("Gate 2"), QStringLiteral("NC-100"), QStringLiteral("SN-22"));
    CloudAccount account(new CloudCamAPICaller(cloud.connection()));
    CloudCamAPICaller &caller = *account.apiCaller();
    cloud.signIn(caller);

    CommonState *common = AppStates::commonStateProvider();
    common->setCurrentProjectID(project);
    common->setLoggedIn(true);
    // Declared after the account and the simulator, and so destroyed before them. The project and
    // the login are set first, so that the content finds them when it is made.
    LocalDevicesContent content(&account);
    // The rows come from the search and the marks from the cloud's answer, which can arrive later,
    // so each has its own wait.
    QTRY_COMPARE_WITH_TIMEOUT(content.model()->rowCount(), 3, 20000);
    const auto tooltips = [&content] {
        QStringList shown;
        for (int row = 0; row < content.model()->rowCount(); ++row)
            shown << content.model()->data(content.model()->index(row), Qt::ToolTipRole).toString();
        return shown;
    };
    QTRY_COMPARE_WITH_TIMEOUT(tooltips(), (QStringList{"Unregistered", "Registered", "Unregistered"}), 20000);
    // Once the search is over, no tick of it rebuilds the list during the steps below.
    QTRY_VERIFY_WITH_TIMEOUT(!content.searchRunning(), 20000);

    // The cloud refusing the login (an error object, not an empty project) is a failed read:
    // the marks stay as they were.
    QTRY_VERIFY_WITH_TIMEOUT(!content.readingCameras(), 20000);
    // (Not a 401: the session would end, and signed out every mark is "Not Login" anyway.)
    const QString camerasPath = QStringLiteral("/api/v1/projects/%1/cameras/").arg(project);
    cloud.setRawAnswer(camerasPath, R"({"detail":"You do not have permission to perform this action."})",
                       "application/json", 403);
    // The count taken beforehand makes the wait below ask for a new request that has also ended;
    // an idle content alone would not show that a read took place.
    const qsizetype asked = cloud.requestsTo(camerasPath).size();
    content.build(); // starts a read
    QTRY_VERIFY_WITH_TIMEOUT(cloud.requestsTo(camerasPath).size() > asked && !content.readingCameras(), 20000);
    // What a read brought shows only at the next build, so the marks are checked after a second
    // one.
    content.build();
    QCOMPARE(tooltips(), (QStringList{"Unregistered", "Registered", "Unregistered"}));
    // Confirms that the unchanged marks were seen while signed in, that is, that the 403 did not
    // end the session.
    QVERIFY(common->loggedIn());
    cloud.clearRawAnswers();

    // A project without cameras: nothing to mark against.
    // The answer shows at the next build (a change of the state, a tick): rebuild while waiting.
    common->setCurrentProjectID(empty);
    QTRY_COMPARE_WITH_TIMEOUT((content.build(), tooltips()), (QStringList{"Not Login", "Not Login", "Not Login"}), 20000);
    // Signed out: the same mark, at once.
    common->setCurrentProjectID(project);
    // The project with the registered camera was chosen again first, so "Not Login" now comes from
    // signing out and not from an empty project.
    common->setLoggedIn(false);
    content.build();
    QCOMPARE(tooltips(), (QStringList{"Not Login", "Not Login", "Not Login"}));
    // No read left under way when the cloud goes away with the test.
    QTRY_VERIFY_WITH_TIMEOUT(!content.readingCameras(), 20000);
}

void TestLocalDevicesContent::mixedAddressesStayListed()
{
    // Numeric and text order together can contradict each other; every row is still shown once.
    LocalDevicesContent content(nullptr);
    QList<Device> devices;
    for (int i = 0; i < 200; ++i)
        devices << device(i % 3 == 0 ? QStringLiteral("%1x").arg(i) : QStringLiteral("%1.0.0.%2").arg(i % 17).arg(i));
    content.showDevicesForReview(devices);
    QCOMPARE(content.model()->rowCount(), devices.size());
    QStringList shown = shownAddresses(content);
    QStringList given;
    for (const Device &d : devices)
        given << d.ipAddress;
    // With such input no row order is the right one, so both lists are put in plain text order; a
    // lost or doubled row would still show.
    shown.sort();
    given.sort();
    QCOMPARE(shown, given);
}

void TestLocalDevicesContent::searchShowsCamerasAndEndsAtFifthTick()
{
    CommonState *common = AppStates::commonStateProvider();
    LocalDevicesContent content(nullptr);
    QVERIFY(!content.finder()); // the first search starts after the view is made
    QTRY_VERIFY(content.searchRunning());
    QVERIFY(common->searching());
    QTRY_COMPARE_WITH_TIMEOUT(shownAddresses(content), (QStringList{"127.0.0.21", "127.0.0.22", "127.0.0.23"}), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!content.searchRunning(), 20000);
    QVERIFY(!common->searching());
    // The finder is kept after its search has ended, but its sockets must be closed.
    for (QUdpSocket *socket : discovererOf(content.finder())->sockets())
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
}

void TestLocalDevicesContent::listKeepsPreviousDevicesUntilFirstTick()
{
    LocalDevicesContent content(nullptr);
    QTRY_VERIFY(content.searchRunning());
    QTRY_COMPARE_WITH_TIMEOUT(content.model()->rowCount(), 3, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!content.searchRunning(), 20000);
    DeviceSearch *previous = content.finder();
    content.refresh();
    // refresh() replaces the finder at once, while the model keeps the old rows until a tick.
    QVERIFY(content.finder() != previous);
    QCOMPARE(content.model()->rowCount(), 3); // still the previous search's devices
    content.build();
    QCOMPARE(content.model()->rowCount(), 3);
    // Called directly instead of waiting for one, so that nothing else happens between refresh()
    // and the check. The count is compared with the finder's own, whatever it has found by then.
    content.tick(); // the new search's first tick shows its own list, as it is so far
    QCOMPARE(content.model()->rowCount(), content.finder()->discoveredDevices().size());
}

void TestLocalDevicesContent::supersededSearchEndsAtOnce()
{
    LocalDevicesContent content(nullptr);
    QTRY_VERIFY(content.searchRunning());
    // The sockets may open later than the search starts, and there has to be one to watch being
    // closed.
    QTRY_VERIFY(!discovererOf(content.finder())->sockets().isEmpty());
    // Becomes null by itself if refresh() deletes the old search.
    QPointer<DeviceSearch> first = content.finder();
    QUdpSocket *socket = discovererOf(first)->sockets().first();
    content.refresh();
    QVERIFY(content.finder() != first.data());
    // The order matters: when the old search is gone its socket may be gone with it, so the socket
    // is looked at only while the search still exists.
    QVERIFY(!first || socket->state() == QAbstractSocket::UnconnectedState);
    QVERIFY(content.searchRunning());
    // The end of the old search must not clear the shared flag, because the new one is already
    // running.
    QVERIFY(AppStates::commonStateProvider()->searching());
}

void TestLocalDevicesContent::leavingTheTabEndsTheSearch()
{
    CommonState *common = AppStates::commonStateProvider();
    // Held by pointer so that it can be destroyed in the middle of the case, as leaving the tab
    // does.
    auto content = std::make_unique<LocalDevicesContent>(nullptr);
    QTRY_VERIFY(content->searchRunning());
    QVERIFY(common->searching());
    content.reset();
    // Checked without waiting: the flag has to be cleared during the destruction itself, since no
    // content is left to do it later.
    QVERIFY(!common->searching());
    // The port is free again at once: a socket of our own binds it without sharing.
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress(QStringLiteral("127.0.0.20")), DeviceDiscoverer::localPort));
}

void TestLocalDevicesContent::closingDeviceDialogSearchesAgain()
{
    QWidget window;
    window.resize(900, 600);
    auto *content = new LocalDevicesContent(nullptr, &window);
    window.show();
    QTRY_VERIFY(content->searchRunning());
    // Lets the first search finish, so that one running later can only come from closing the
    // dialog.
    QTRY_VERIFY_WITH_TIMEOUT(!content->searchRunning(), 20000);
    DeviceSearch *before = content->finder();
    content->showDeviceDialog(device(QStringLiteral("127.0.0.1:1")));
    DialogPresenter *presenter = DialogPresenter::of(&window);
    QCOMPARE(presenter->openCount(), 1);
    QVERIFY(qobject_cast<LocalDeviceInformationDialog *>(presenter->top()));
    // Opening the dialog starts no search; closing it does.
    QVERIFY(!content->searchRunning());
    QVERIFY(presenter->clickBarrier()); // a click outside closes the box
    QTRY_VERIFY(content->searchRunning());
    QVERIFY(content->finder() != before);
    QVERIFY(AppStates::commonStateProvider()->searching());
}

void TestLocalDevicesContent::addCameraButtonFollowsSearching()
{
    HomePage page;
    page.show();
    QToolButton *add = page.addCameraButton();
    QCOMPARE(add->toolTip(), QStringLiteral("Add camera by specifying IP address"));
    QCOMPARE(page.appBarActions().first(), add);
    // The search starts a little after the page is shown. Waiting for it first keeps the check for
    // the enabled button below from passing before any search has run.
    QTRY_VERIFY(AppStates::commonStateProvider()->searching());
    QTRY_VERIFY(!add->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(add->isEnabled(), 20000); // the search ended at its fifth tick
    // The button belongs to the Local tab, so it leaves the app bar with it.
    page.state()->setCurrentTab(HomePageState::cloudTab);
    QTRY_VERIFY(!add->isVisibleTo(&page));
}

void TestLocalDevicesContent::addCameraWithEmptyFieldOpensDialog()
{
    HomePage page;
    page.resize(900, 600);
    page.show();
    auto *local = qobject_cast<LocalDevicesContent *>(page.content());
    QVERIFY(local);
    // The searching flag is also false before the first search starts, so the finder is asked for
    // too: both together mean that a search has run and ended.
    QTRY_VERIFY_WITH_TIMEOUT(!AppStates::commonStateProvider()->searching() && local->finder(), 20000);
    DialogContent *opened = nullptr;
    // Connected before the address is asked for, so that the signal cannot be missed.
    connect(local, &LocalDevicesContent::deviceDialogOpened, this, [&](DialogContent *d) { opened = d; });
    page.state()->addVideocamWithIp();
    DialogPresenter *presenter = DialogPresenter::of(&page);
    auto *ask = qobject_cast<AddCameraDialog *>(presenter->top());
    QVERIFY(ask);
    QCOMPARE(ask->title(), QStringLiteral("Enter camera IP address for registration."));
    QVERIFY(!presenter->clickBarrier()); // a click outside does not close it
    ask->accept();                       // "OK" with nothing typed
    QTRY_VERIFY(opened);
    auto *dialog = qobject_cast<LocalDeviceInformationDialog *>(opened);
    QVERIFY(dialog);
    // An empty field leads to a device with nothing filled in, and so to four blank rows, rather
    // than to an error or no dialog.
    QCOMPARE(dialog->device(), Device{});
    QCOMPARE(dialog->rowValues(), (QStringList{"", "", "", ""}));
    dialog->finish();
}

// The .moc file is included after this because the Q_OBJECT class is defined in a .cpp file, not
// in a header.
QTEST_MAIN(TestLocalDevicesContent)
#include "tst_local_devices_content.moc"
