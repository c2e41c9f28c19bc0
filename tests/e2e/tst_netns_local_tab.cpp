// The real program inside a namespace lab built by scripts/netns-lab: two interfaces with two
// simulated cameras each (unregistered, enabled / disabled, admin rights held), the finder with a
// deployment's settings (the 255.255.255.255 broadcast from every interface). The Local tab lists
// them, the camera dialog reads them, the enabler switches one, the back-up writes a file the
// conversion tool reads, and a camera that no search finds is reached by its address.
// ctest starts it inside the lab; started on its own, outside a lab, it fails at once and sends
// nothing.

#include "localization/app_localizations.h"
#include "models/settings.h"
#include "models/vesk_api_caller.h"
#include "uis/app.h"
#include "uis/app_states.h"
#include "uis/client_enabler_dialog.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"
#include "uis/file_picker.h"
#include "uis/home_page.h"
#include "uis/local_device_information_dialog.h"
#include "network/device_discoverer.h"
#include "uis/local_devices_content.h"

#include "support/await_task.h"
#include "fakes/fake_vesk_service.h"
#include "support/netns_lab.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <QUdpSocket>


#include <cstdio>
#include <memory>
#include <vector>

using Entry = LocalDeviceInformationDialog::Entry;

namespace {

// The finder behind the Local tab's search (the tests link the network in).
DeviceDiscoverer *discovererOf(DeviceSearch *search)
{
    return qobject_cast<DeviceDiscoverer *>(search);
}

QStringList shownAddresses(LocalDevicesContent *content)
{
    QStringList shown;
    for (const Device &d : content->model()->devices())
        shown << d.ipAddress;
    return shown;
}

} // namespace

class TestNetnsLocalTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsCamerasInAddressOrderAndStops();
    void dialogReadsCameraAndEnablerFlipsIt();
    void backUpIsReadableByTheConversionTool();
    void addByAddressReachesUnlistedCamera();
    void cleanupTestCase();

private:
    LocalDevicesContent *local() const
    {
        return qobject_cast<LocalDevicesContent *>(app_->homePage()->content());
    }
    LocalDeviceInformationDialog *openDevice(const QString &address);

    std::unique_ptr<App> app_;
};

void TestNetnsLocalTab::initTestCase()
{
    const QString unavailable = qEnvironmentVariable("ORVANE_NETNS_UNAVAILABLE");
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the discovery broadcast is only sent inside network namespaces, "
                                        "which cannot be made here: ")
                         + unavailable));
    // Never broadcast outside the lab: every interface here must be the lab's own.
    const QString problem = labProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(Settings::value(QStringLiteral("discovery/probeTarget")).isEmpty());
    QLoggingCategory::setFilterRules(QStringLiteral("device_discoverer.debug=false"));
    app_ = std::make_unique<App>(*qApp, QStringLiteral("en"));
    app_->homePage()->resize(900, 600);
    app_->homePage()->show();
}

void TestNetnsLocalTab::cleanupTestCase()
{
    app_.reset();
}

void TestNetnsLocalTab::listsCamerasInAddressOrderAndStops()
{
    QVERIFY(local());
    QTRY_VERIFY(local()->searchRunning());
    QCOMPARE(discovererOf(local()->finder())->probeAddress(), QHostAddress(QHostAddress::Broadcast));
    QVERIFY(AppStates::commonStateProvider()->searching());
    const QStringList expected{"198.18.0.10", "198.18.0.11", "198.18.4.10", "198.18.4.11"};
    // The first tick comes a second after the start; the cameras answer within 300 ms.
    QTRY_COMPARE_WITH_TIMEOUT(shownAddresses(local()), expected, 4000);
    QTRY_VERIFY_WITH_TIMEOUT(!local()->searchRunning(), 20000);
    QVERIFY(!AppStates::commonStateProvider()->searching());
    QVERIFY(app_->homePage()->addCameraButton()->isEnabled());
    for (QUdpSocket *socket : discovererOf(local()->finder())->sockets())
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(shownAddresses(local()), expected); // kept after the search ended
    // Signed out: every row carries the not-signed-in mark.
    for (int row = 0; row < expected.size(); ++row)
        QCOMPARE(local()->model()->data(local()->model()->index(row), Qt::ToolTipRole).toString(),
                 QStringLiteral("Not Login"));
}

LocalDeviceInformationDialog *TestNetnsLocalTab::openDevice(const QString &address)
{
    LocalDeviceInformationDialog *opened = nullptr;
    const auto connection = connect(local(), &LocalDevicesContent::deviceDialogOpened, this,
                                    [&](DialogContent *d) { opened = qobject_cast<LocalDeviceInformationDialog *>(d); });
    for (const Device &device : local()->model()->devices())
        if (device.ipAddress == address)
            local()->showDeviceDialog(device);
    disconnect(connection);
    return opened;
}

void TestNetnsLocalTab::dialogReadsCameraAndEnablerFlipsIt()
{
    QTRY_VERIFY_WITH_TIMEOUT(!local()->searchRunning(), 20000);
    LocalDeviceInformationDialog *dialog = openDevice(QStringLiteral("198.18.4.10")); // registered, disabled
    QVERIFY(dialog);
    QCOMPARE(dialog->rowValues(), (QStringList{"198.18.4.10", "Lab1-0", "NC-100", "LAB1-0000"}));
    QTRY_COMPARE(dialog->statusDetail(), QStringLiteral("Admin rights not held, Orvane disabled"));
    QVERIFY(dialog->statusLine().endsWith(QStringLiteral(" left until Listening")));
    QVERIFY(dialog->timerRunning());
    QPushButton *enable = dialog->entry(Entry::enableDisable);
    QCOMPARE(enable->text(), QStringLiteral("Enable Orvane"));
    QVERIFY(enable->isEnabled());

    ClientEnablerDialog *enabler = nullptr;
    connect(dialog, &LocalDeviceInformationDialog::enablerOpened, this,
            [&](DialogContent *d) { enabler = qobject_cast<ClientEnablerDialog *>(d); });
    enable->click();
    QVERIFY(enabler);
    QTRY_COMPARE(enabler->shownStepName(), QStringLiteral("finished"));
    QVERIFY(enabler->shownText().contains(QStringLiteral("Orvane enabled!")));
    VeskAPICaller check(QStringLiteral("198.18.4.10"));
    QCOMPARE(awaitTask(check.getServerInfo()).clientStatus, 3);

    // And back.
    enabler->close();
    DialogPresenter *presenter = DialogPresenter::of(app_->homePage());
    QTRY_COMPARE(presenter->openCount(), 1);
    auto *disabler = new ClientEnablerDialog(dialog->device(), false);
    presenter->present(disabler, DialogOptions{.barrierDismissible = true});
    QTRY_COMPARE(disabler->shownStepName(), QStringLiteral("finished"));
    QCOMPARE(awaitTask(check.getServerInfo()).clientStatus, 1);
    disabler->close();
    QTRY_COMPARE(presenter->openCount(), 1);
    dialog->finish();
    QTRY_VERIFY(local()->searchRunning()); // closing the dialog searches again
    QTRY_VERIFY_WITH_TIMEOUT(!local()->searchRunning(), 20000);
}

void TestNetnsLocalTab::backUpIsReadableByTheConversionTool()
{
    QTRY_VERIFY_WITH_TIMEOUT(!local()->searchRunning(), 20000);
    LocalDeviceInformationDialog *dialog = openDevice(QStringLiteral("198.18.0.11")); // enabled
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->entry(Entry::backUp)->isEnabled());
    QTemporaryDir folder;
    FilePicker::answerNext(folder.filePath(QStringLiteral("camera")));
    dialog->entry(Entry::backUp)->click();
    QTRY_VERIFY(SnackBar::current(dialog) && SnackBar::current(dialog)->text() == "Registration file backed up!");
    QProcess tool;
    tool.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane-regfile"),
               {QStringLiteral("decrypt"), folder.filePath(QStringLiteral("camera.ini")),
                folder.filePath(QStringLiteral("camera.json"))});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    QFile json(folder.filePath(QStringLiteral("camera.json")));
    QVERIFY(json.open(QIODevice::ReadOnly));
    QVERIFY(!json.readAll().isEmpty());
    dialog->finish();
}

void TestNetnsLocalTab::addByAddressReachesUnlistedCamera()
{
    QTRY_VERIFY_WITH_TIMEOUT(!local()->searchRunning(), 20000);
    // A camera that answers no probe: a cloud-client service on the pc's own lab address.
    FakeVeskService hidden;
    QVERIFY(hidden.listen(QHostAddress(QStringLiteral("198.18.0.1")), VeskAPICaller::defaultPort));
    hidden.setClientStatus(3);
    hidden.setAdminRightsHeld(true);
    QVERIFY(!shownAddresses(local()).contains(QStringLiteral("198.18.0.1")));

    LocalDeviceInformationDialog *opened = nullptr;
    connect(local(), &LocalDevicesContent::deviceDialogOpened, this,
            [&](DialogContent *d) { opened = qobject_cast<LocalDeviceInformationDialog *>(d); });
    app_->homePage()->addCameraButton()->click();
    DialogPresenter *presenter = DialogPresenter::of(app_->homePage());
    auto *ask = qobject_cast<AddCameraDialog *>(presenter->top());
    QVERIFY(ask);
    QTest::keyClicks(ask->field()->lineEdit(), QStringLiteral("198.18.0.1"));
    ask->accept();
    QTRY_VERIFY(opened);
    QCOMPARE(opened->rowValues(), (QStringList{"198.18.0.1", "", "", ""}));
    QTRY_COMPARE(opened->statusDetail(), QStringLiteral("Admin rights held, Orvane enabled"));
    QCOMPARE(hidden.requests().size(), 1);
    opened->finish();
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Inside the lab the program runs as in a deployment: without the development settings
    // that keep a search on loopback.
    QTemporaryDir settingsFolder;
    if (qEnvironmentVariableIsSet("ORVANE_NETNS_LAB") && useLabSettings(settingsFolder.path()).isEmpty()) {
        std::fprintf(stderr, "cannot write the lab's settings\n");
        return 1;
    }
    TestNetnsLocalTab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_netns_local_tab.moc"
