// Registering cameras end to end, in process: the home page with its Local and Cloud tabs,
// simulated cameras on loopback aliases (found by a search, their cloud-client service on its
// real port, their management API on the development port), and the cloud simulator over HTTPS.
// Each camera that receives connection information reports itself to the cloud simulator, as
// the two simulators do for a person trying the program. Nothing here is a mock: the program's
// dialogs, callers and waits are the real ones.

#include "models/vesk_api_caller.h"
#include "uis/admin_password_inputter_dialog.h"
#include "uis/app_states.h"
#include "uis/cloud_device_information_dialog.h"
#include "uis/cloud_devices_content.h"
#include "uis/device_registrator_dialog.h"
#include "uis/home_page.h"
#include "uis/local_device_information_dialog.h"
#include "uis/local_devices_content.h"

#include "fakes/cloud_reporter.h"
#include "fakes/fake_camera.h"
#include "support/ui/registration_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Entry = LocalDeviceInformationDialog::Entry;

namespace {

const QString clientId = QStringLiteral("E2Eregister0123456789abc");
const QString clientSecret = markedSecret(QStringLiteral("e2e-register-client"));

struct CameraSpec
{
    const char *address;
    const char *serial;
    qint64 apiVersion;
};

// Cameras of this test alone: addresses no other test uses.
const CameraSpec specs[] = {
    {"127.0.0.51", "E2E-REG-NEW", 0},   // registered as a new camera
    {"127.0.0.52", "E2E-REG-ADMIN", 1}, // API version 1 without admin rights: asks the password
    {"127.0.0.53", "E2E-REG-SPARE", 0}, // replaces a camera already registered
};

#define WAIT_FOR(condition, limitMs)                                                               \
    QVERIFY2(waitUntil([&] { return bool(condition); }, std::chrono::milliseconds(limitMs)), #condition)

} // namespace

class TestCameraRegistration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void registersNewCameraInSecondGroup();
    void adminPasswordFirstThenRegisters();
    void replacementTakesOverNameAndGroup();

private:
    HomePage *home() const { return site_.home.get(); }
    LocalDevicesContent *local() const { return site_.local(); }
    // Opens the camera's dialog from the Local tab, once a search has listed it and its server
    // information has arrived.
    LocalDeviceInformationDialog *openDevice(const QString &address);
    // "Register for Orvane" (or to replace another) of the camera dialog.
    DeviceRegistratorDialog *openRegistrator(LocalDeviceInformationDialog *device, bool replacing);
    // The cloud's camera with this serial number ("" id when there is none).
    Camera cloudCamera(const QString &serial) const { return site_.cloudCameras().value(serial); }

    // The project "Site" with the groups "Lobby" (first) and "Yard" (second).
    RegistrationFixture site_;
    QString oldCamera_;
};

void TestCameraRegistration::initTestCase()
{
    site_.captureLog();
    VERIFY_STEP(site_.startCloud(clientId, clientSecret, QStringLiteral("Site"), QStringLiteral("Lobby"),
                                 QStringLiteral("Yard")));
    oldCamera_ = site_.cloud->addCamera(site_.project, site_.firstGroup, QStringLiteral("Front door"),
                                        QStringLiteral("NC-90"), QStringLiteral("E2E-REG-OLD"));

    // The probes sent to this test's listener from an address of its own, and the cameras'
    // management API on a port of its own.
    VERIFY_STEP(site_.listenForCameras(QStringLiteral("127.0.0.50"), specs[0].address));
    for (const CameraSpec &spec : specs) {
        FakeCameraOptions options = site_.cameraOptions(spec.address, spec.serial);
        options.apiVersion = spec.apiVersion;
        VERIFY_STEP(site_.addCamera(options));
    }
    VERIFY_STEP(site_.openSignedInHome());
}

void TestCameraRegistration::cleanupTestCase()
{
    // Nothing secret in anything the program or the simulators logged.
    VERIFY_STEP(site_.stop());
}

LocalDeviceInformationDialog *TestCameraRegistration::openDevice(const QString &address)
{
    home()->state()->setCurrentTab(HomePageState::localTab);
    if (!waitUntil([&] { return site_.listed(address); }, 15s)
        || !waitUntil([&] { return !local()->searchRunning(); }, 15s))
        return nullptr;
    LocalDeviceInformationDialog *opened = nullptr;
    const auto connection = connect(local(), &LocalDevicesContent::deviceDialogOpened, this,
                                    [&](DialogContent *d) { opened = qobject_cast<LocalDeviceInformationDialog *>(d); });
    for (const Device &device : local()->model()->devices())
        if (device.ipAddress == address)
            local()->showDeviceDialog(device);
    disconnect(connection);
    if (!opened || !waitUntil([&] { return opened->listeningSeconds().has_value(); }, 30s))
        return nullptr;
    return opened;
}

DeviceRegistratorDialog *TestCameraRegistration::openRegistrator(LocalDeviceInformationDialog *device, bool replacing)
{
    DeviceRegistratorDialog *opened = nullptr;
    const auto connection = connect(device, &LocalDeviceInformationDialog::registratorOpened, this,
                                    [&](DialogContent *d) { opened = qobject_cast<DeviceRegistratorDialog *>(d); });
    QPushButton *entry = device->entry(replacing ? Entry::registerReplace : Entry::registerNew);
    if (entry->isEnabled())
        entry->click();
    disconnect(connection);
    return opened;
}

void TestCameraRegistration::registersNewCameraInSecondGroup()
{
    const QString serial = QString::fromLatin1(specs[0].serial);
    LocalDeviceInformationDialog *device = openDevice(QString::fromLatin1(specs[0].address));
    QVERIFY(device);
    QCOMPARE(device->statusDetail(), QStringLiteral("Admin rights not held, Not registered for Orvane"));
    DeviceRegistratorDialog *dialog = openRegistrator(device, false);
    QVERIFY(dialog);
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("introducing"), 30000);
    QCOMPARE(dialog->groupButton()->text(), QStringLiteral("Lobby"));
    dialog->groupButton()->click();
    DialogPresenter *presenter = DialogPresenter::of(home());
    auto *groups = qobject_cast<CameraGroupChooserDialog *>(presenter->top());
    QVERIFY(groups);
    groups->chooseRow(1);
    WAIT_FOR(dialog->groupButton()->text() == QStringLiteral("Yard"), 10000);
    QTest::keyClicks(dialog->cameraNameInput(), QStringLiteral("Yard gate"));
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    // The camera reports itself; the first check two seconds later finds it.
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 60000);
    WAIT_FOR(device->statusLine() == QStringLiteral("Time expired."), 10000);

    const Camera listed = cloudCamera(serial);
    QCOMPARE(listed.name, QStringLiteral("Yard gate"));
    QCOMPARE(listed.cameraGroup, site_.secondGroup);

    // A second registration of the same camera in the same group is refused before any request.
    {
        const int requests = site_.cloud->registrations().size();
        auto *again = new DeviceRegistratorDialog(home()->state()->account, device->device(), site_.project, false,
                                                  false, [] {});
        presenter->present(again);
        WAIT_FOR(again->shownStepName() == QStringLiteral("introducing"), 30000);
        again->state()->setSelectedCameraGroupIndex(1);
        QTest::keyClicks(again->cameraNameInput(), QStringLiteral("Again"));
        QVERIFY(again->clickButton(QStringLiteral("Next")));
        QCOMPARE(again->shownStepName(), QStringLiteral("showingErrorCheck"));
        QCOMPARE(site_.cloud->registrations().size(), requests);
        again->close();
    }
    dialog->close();
    device->finish();
    WAIT_FOR(presenter->openCount() == 0, 10000);

    // The Cloud tab lists it in that group; the Local tab marks it registered.
    home()->state()->setCurrentTab(HomePageState::cloudTab);
    auto *cloudTab = qobject_cast<CloudDevicesContent *>(home()->content());
    QVERIFY(cloudTab);
    const auto inYard = [&] {
        bool afterYard = false;
        for (const CloudRow &row : cloudTab->items()) {
            if (const auto *group = std::get_if<CameraGroup>(&row))
                afterYard = group->id == site_.secondGroup;
            else if (const auto *camera = std::get_if<Camera>(&row); camera && camera->serialNumber == serial)
                return afterYard;
        }
        return false;
    };
    WAIT_FOR(inYard(), 30000);
    home()->state()->setCurrentTab(HomePageState::localTab);
    const auto mark = [&]() -> QString {
        if (!local())
            return QString();
        const QList<Device> devices = local()->model()->devices();
        for (int row = 0; row < devices.size(); ++row)
            if (devices[row].serialNumber == serial)
                return local()->model()->data(local()->model()->index(row), Qt::ToolTipRole).toString();
        return QString();
    };
    WAIT_FOR(mark() == QStringLiteral("Registered"), 30000);
}

void TestCameraRegistration::adminPasswordFirstThenRegisters()
{
    FakeCamera *camera = site_.cameras.camera(1);
    LocalDeviceInformationDialog *device = openDevice(QString::fromLatin1(specs[1].address));
    QVERIFY(device);
    QCOMPARE(device->statusDetail(), QStringLiteral("Admin rights not held, Not registered for Orvane"));
    DeviceRegistratorDialog *dialog = openRegistrator(device, false);
    QVERIFY(dialog);
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("enteringPassword"), 30000);
    DialogPresenter *presenter = DialogPresenter::of(home());
    AdminPasswordInputterDialog *prompt = nullptr;
    WAIT_FOR((prompt = qobject_cast<AdminPasswordInputterDialog *>(presenter->top())), 10000);

    // A wrong password: the camera's second 401 shows as a wrong password; the prompt stays.
    QTest::keyClicks(prompt->passwordInput(), markedSecret(QStringLiteral("not-it")));
    prompt->okButton()->click();
    WAIT_FOR(prompt->shownError() == QStringLiteral("Password is not correct"), 30000);
    QCOMPARE(presenter->top(), static_cast<DialogContent *>(prompt));
    QCOMPARE(dialog->shownStepName(), QStringLiteral("enteringPassword"));

    // The right one goes on.
    const QString password = camera->options().adminPassword;
    prompt->clearButton()->click();
    QTest::keyClicks(prompt->passwordInput(), password);
    prompt->okButton()->click();
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("introducing"), 30000);
    QTest::keyClicks(dialog->cameraNameInput(), QStringLiteral("Lobby desk"));
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 60000);

    // The camera took the log-in record, encrypted, before the connection information.
    QCOMPARE(site_.posts(1), (QStringList{"/LogIn", "/QR_coad"}));
    QCOMPARE(camera->vesk()->lastLogIn(), VeskAPICaller::logInRecord(password));
    QVERIFY(camera->vesk()->adminRightsHeld());
    const Camera listed = cloudCamera(QString::fromLatin1(specs[1].serial));
    QCOMPARE(listed.name, QStringLiteral("Lobby desk"));
    QCOMPARE(listed.cameraGroup, site_.firstGroup);
    dialog->close();
    device->finish();
    WAIT_FOR(presenter->openCount() == 0, 10000);
}

void TestCameraRegistration::replacementTakesOverNameAndGroup()
{
    LocalDeviceInformationDialog *device = openDevice(QString::fromLatin1(specs[2].address));
    QVERIFY(device);
    DeviceRegistratorDialog *dialog = openRegistrator(device, true);
    QVERIFY(dialog);
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("introducingWhenReplacing"), 30000);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    DialogPresenter *presenter = DialogPresenter::of(home());
    auto *chooser = qobject_cast<CloudDeviceChooserDialog *>(presenter->top());
    QVERIFY(chooser);
    const auto find = [&]() -> std::optional<Camera> {
        for (const CloudRow &row : chooser->content()->items())
            if (const auto *camera = std::get_if<Camera>(&row); camera && camera->id == oldCamera_)
                return *camera;
        return std::nullopt;
    };
    WAIT_FOR(find().has_value(), 30000);
    chooser->content()->showDeviceDialog(*find());
    auto *details = qobject_cast<CloudDeviceInformationDialog *>(presenter->top());
    QVERIFY(details);
    details->choose();
    WAIT_FOR(presenter->top() == static_cast<DialogContent *>(dialog), 10000);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 60000);

    const Camera listed = cloudCamera(QString::fromLatin1(specs[2].serial));
    QCOMPARE(listed.name, QStringLiteral("Front door"));
    QCOMPARE(listed.cameraGroup, site_.firstGroup);
    QCOMPARE(cloudCamera(QStringLiteral("E2E-REG-OLD")).id, QString()); // its place is taken
    dialog->close();
    device->finish();
    WAIT_FOR(presenter->openCount() == 0, 10000);
}

QTEST_MAIN(TestCameraRegistration)
#include "tst_camera_registration.moc"
