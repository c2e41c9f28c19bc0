// Registering cameras end to end, in process: the home page with its Local and Cloud tabs,
// simulated cameras on loopback aliases (found by a search, their cloud-client service on its
// real port, their management API on the development port), and the cloud simulator over HTTPS.
// Each camera that receives connection information reports itself to the cloud simulator, as
// the two simulators do for a person trying the program. Nothing here is a mock: the program's
// dialogs, callers and waits are the real ones.

#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "models/cloud_cam_api_caller.h"
#include "models/vesk_api_caller.h"
#include "uis/admin_password_inputter_dialog.h"
#include "uis/app_states.h"
#include "uis/cloud_device_information_dialog.h"
#include "uis/cloud_devices_content.h"
#include "uis/device_registrator_dialog.h"
#include "uis/home_page.h"
#include "uis/local_device_information_dialog.h"
#include "uis/local_devices_content.h"

#include "support/await_task.h"
#include "fakes/cloud_reporter.h"
#include "fakes/fake_camera.h"
#include "support/log_capture.h"
#include "support/loopback_cameras.h"
#include "support/secret_marker.h"
#include "fakes/test_cloud.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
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
    LocalDevicesContent *local() const { return qobject_cast<LocalDevicesContent *>(home_->content()); }
    // Opens the camera's dialog from the Local tab, once a search has listed it and its server
    // information has arrived.
    LocalDeviceInformationDialog *openDevice(const QString &address);
    // "Register for Orvane" (or to replace another) of the camera dialog.
    DeviceRegistratorDialog *openRegistrator(LocalDeviceInformationDialog *device, bool replacing);
    // The cloud's camera with this serial number ("" id when there is none).
    Camera cloudCamera(const QString &serial);

    QTemporaryDir folder_;
    std::unique_ptr<TestCloud> cloud_;
    LoopbackCameras cameras_;
    std::unique_ptr<HomePage> home_;
    CloudCamAPICaller *caller_ = nullptr;
    QString project_;
    QString lobby_;
    QString yard_;
    QString oldCamera_;
    std::unique_ptr<LogCapture> log_;
};

void TestCameraRegistration::initTestCase()
{
    QVERIFY(folder_.isValid());
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    AESEncryption::setKeyTable(AESEncryption::generateKeyTable());
    log_ = std::make_unique<LogCapture>();

    cloud_ = std::make_unique<TestCloud>(clientId, clientSecret);
    const QString started = cloud_->startHttps();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    project_ = cloud_->addProject(QStringLiteral("Site"));
    lobby_ = cloud_->addCameraGroup(project_, QStringLiteral("Lobby"));
    yard_ = cloud_->addCameraGroup(project_, QStringLiteral("Yard"));
    oldCamera_ = cloud_->addCamera(project_, lobby_, QStringLiteral("Front door"), QStringLiteral("NC-90"),
                                   QStringLiteral("E2E-REG-OLD"));

    // The development settings, with the probes sent to this test's listener from an address of
    // its own, and the cameras' management API on a port of its own.
    const QString listening = cameras_.listen();
    QVERIFY2(listening.isEmpty(), qPrintable(listening));
    const quint16 lapiPort = freePort(QHostAddress(QString::fromLatin1(specs[0].address)));
    const QString settings = cameras_.useInSettings(folder_.filePath(QStringLiteral("settings.ini")),
                                                    QStringLiteral("127.0.0.50"),
                                                    {{QStringLiteral("lapiPort"), QString::number(lapiPort)}});
    QVERIFY2(settings.isEmpty(), qPrintable(settings));

    for (const CameraSpec &spec : specs) {
        FakeCameraOptions options = LoopbackCameras::options(spec.address, spec.serial, lapiPort, cloud_->caFile());
        options.apiVersion = spec.apiVersion;
        QString error;
        QVERIFY2(cameras_.add(options, &error), qPrintable(error));
    }

    // Signed in: tokens of the simulator, then the user's information as after a sign-in.
    caller_ = new CloudCamAPICaller(cloud_->connection());
    cloud_->signIn(*caller_);
    home_ = std::make_unique<HomePage>(caller_);
    home_->resize(900, 640);
    home_->show();
    WAIT_FOR(home_->state()->account->startupFinished, 60000);
    QVERIFY(awaitTask(home_->state()->account->loadUserInformation()));
    CommonState *common = AppStates::commonStateProvider();
    QVERIFY(common->loggedIn());
    QCOMPARE(common->currentProjectID(), project_);
}

void TestCameraRegistration::cleanupTestCase()
{
    home_.reset();
    cameras_.clear();
    // Nothing secret in anything the program or the simulators logged.
    if (log_) {
        for (const QString &secret : cloud_->secrets())
            QVERIFY2(!log_->contains(secret), "a secret of the cloud reached the log");
        QVERIFY(!log_->contains(secretMarker));
    }
}

LocalDeviceInformationDialog *TestCameraRegistration::openDevice(const QString &address)
{
    home_->state()->setCurrentTab(HomePageState::localTab);
    const auto listed = [&] {
        if (!local())
            return false;
        for (const Device &device : local()->model()->devices())
            if (device.ipAddress == address)
                return true;
        return false;
    };
    if (!waitUntil(listed, 15s) || !waitUntil([&] { return !local()->searchRunning(); }, 15s))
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

Camera TestCameraRegistration::cloudCamera(const QString &serial)
{
    const QList<Camera> listed = awaitTask(caller_->getCameras(project_));
    for (const Camera &camera : listed)
        if (camera.serialNumber == serial)
            return camera;
    return Camera{};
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
    DialogPresenter *presenter = DialogPresenter::of(home_.get());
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
    QCOMPARE(listed.cameraGroup, yard_);

    // A second registration of the same camera in the same group is refused before any request.
    {
        const int requests = cloud_->registrations().size();
        auto *again = new DeviceRegistratorDialog(home_->state()->account, device->device(), project_, false, false, [] {});
        presenter->present(again);
        WAIT_FOR(again->shownStepName() == QStringLiteral("introducing"), 30000);
        again->state()->setSelectedCameraGroupIndex(1);
        QTest::keyClicks(again->cameraNameInput(), QStringLiteral("Again"));
        QVERIFY(again->clickButton(QStringLiteral("Next")));
        QCOMPARE(again->shownStepName(), QStringLiteral("showingErrorCheck"));
        QCOMPARE(cloud_->registrations().size(), requests);
        again->close();
    }
    dialog->close();
    device->finish();
    WAIT_FOR(presenter->openCount() == 0, 10000);

    // The Cloud tab lists it in that group; the Local tab marks it registered.
    home_->state()->setCurrentTab(HomePageState::cloudTab);
    auto *cloudTab = qobject_cast<CloudDevicesContent *>(home_->content());
    QVERIFY(cloudTab);
    const auto inYard = [&] {
        bool afterYard = false;
        for (const CloudRow &row : cloudTab->items()) {
            if (const auto *group = std::get_if<CameraGroup>(&row))
                afterYard = group->id == yard_;
            else if (const auto *camera = std::get_if<Camera>(&row); camera && camera->serialNumber == serial)
                return afterYard;
        }
        return false;
    };
    WAIT_FOR(inYard(), 30000);
    home_->state()->setCurrentTab(HomePageState::localTab);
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
    FakeCamera *camera = cameras_.camera(1);
    LocalDeviceInformationDialog *device = openDevice(QString::fromLatin1(specs[1].address));
    QVERIFY(device);
    QCOMPARE(device->statusDetail(), QStringLiteral("Admin rights not held, Not registered for Orvane"));
    DeviceRegistratorDialog *dialog = openRegistrator(device, false);
    QVERIFY(dialog);
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("enteringPassword"), 30000);
    DialogPresenter *presenter = DialogPresenter::of(home_.get());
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
    QStringList paths;
    for (const FakeVeskService::Request &request : camera->vesk()->requests())
        if (request.method == "POST")
            paths << QString::fromLatin1(request.path);
    QCOMPARE(paths, (QStringList{"/LogIn", "/QR_coad"}));
    QCOMPARE(camera->vesk()->lastLogIn(), VeskAPICaller::logInRecord(password));
    QVERIFY(camera->vesk()->adminRightsHeld());
    const Camera listed = cloudCamera(QString::fromLatin1(specs[1].serial));
    QCOMPARE(listed.name, QStringLiteral("Lobby desk"));
    QCOMPARE(listed.cameraGroup, lobby_);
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
    DialogPresenter *presenter = DialogPresenter::of(home_.get());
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
    QCOMPARE(listed.cameraGroup, lobby_);
    QCOMPARE(cloudCamera(QStringLiteral("E2E-REG-OLD")).id, QString()); // its place is taken
    dialog->close();
    device->finish();
    WAIT_FOR(presenter->openCount() == 0, 10000);
}

QTEST_MAIN(TestCameraRegistration)
#include "tst_camera_registration.moc"
