// Registering several cameras at once, end to end and in process: the Local tab's selection,
// the batch dialog, simulated cameras on loopback aliases (found by a real search, their
// cloud-client service on its real port, their management API on a port of the test's own) and
// the cloud simulator over HTTPS. Each camera that receives connection information reports
// itself to the cloud simulator, unless the test says it never does.

#include "uis/admin_password_inputter_dialog.h"
#include "uis/app_states.h"
#include "uis/batch_registrator_dialog.h"
#include "uis/device_registrator_dialog.h"
#include "uis/home_page.h"
#include "uis/local_devices_content.h"

#include "fakes/fake_camera.h"
#include "support/ui/registration_fixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Status = BatchRegistratorDialogState::Status;
using Reason = BatchRegistratorDialogState::Reason;

namespace {

const QString clientId = QStringLiteral("E2Ebatch0123456789abcdef");
const QString clientSecret = markedSecret(QStringLiteral("e2e-batch-client"));
const QString sharedPassword = markedSecret(QStringLiteral("site-admin"));
const QString ownPassword = markedSecret(QStringLiteral("odd-one"));

// The checks come quicker than a person's two seconds; their number stays.
CameraRegistration::Waits quickChecks()
{
    CameraRegistration::Waits waits;
    waits.betweenChecks = 300ms;
    return waits;
}

enum Kind {
    plain,          // API version 0: no admin password
    needsPassword,  // API version 1 without admin rights: the shared password
    otherPassword,  // needs it, and has a password of its own
    neverListed,    // takes everything but never shows up in the cloud
    rightsHeld,     // API version 1 holding admin rights: no password
    registered,     // already registered: cannot be chosen
};

struct CameraSpec
{
    const char *address;
    const char *serial;
    const char *name;
    Kind kind;
};

// Cameras of this test alone: addresses no other test uses. The first six go in one batch.
const CameraSpec specs[] = {
    {"127.0.0.81", "E2E-BATCH-1", "Gate", needsPassword},
    {"127.0.0.82", "E2E-BATCH-2", "Odd%20one", otherPassword},
    {"127.0.0.83", "E2E-BATCH-3", "Yard", plain},
    {"127.0.0.84", "E2E-BATCH-4", "Silent", neverListed},
    {"127.0.0.85", "E2E-BATCH-5", "Office", rightsHeld},
    {"127.0.0.86", "E2E-BATCH-6", "Back%20door", needsPassword},
    {"127.0.0.87", "E2E-BATCH-REG", "Taken", registered},
    // The cancelled batch.
    {"127.0.0.88", "E2E-BATCH-C1", "Cancel-1", plain},
    {"127.0.0.89", "E2E-BATCH-C2", "Cancel-2", plain},
    {"127.0.0.90", "E2E-BATCH-C3", "Cancel-3", plain},
};
constexpr int batchSize = 6;

#define WAIT_FOR(condition, limitMs)                                                               \
    QVERIFY2(waitUntil([&] { return bool(condition); }, std::chrono::milliseconds(limitMs)), #condition)

} // namespace

class TestBatchRegistration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void selectsAndRegistersSix();
    void cancelLetsTheCameraUnderWayFinish();
    void timesBatchAgainstSingles();

private:
    HomePage *home() const { return site_.home.get(); }
    LocalDevicesContent *local() const { return site_.local(); }
    int rowOf(BatchRegistratorDialog *dialog, const char *serial) const;
    BatchRegistratorDialog *openBatch(const QList<BatchCamera> &cameras,
                                      const CameraRegistration::Waits &waits = quickChecks());

    // The project "Site" with the groups "Lobby" (first) and "Yard" (second).
    RegistrationFixture site_;
};

void TestBatchRegistration::initTestCase()
{
    site_.captureLog();
    VERIFY_STEP(site_.startCloud(clientId, clientSecret, QStringLiteral("Site"), QStringLiteral("Lobby"),
                                 QStringLiteral("Yard")));
    site_.cloud->addCamera(site_.project, site_.firstGroup, QStringLiteral("Taken"), QStringLiteral("NC-100"),
                           QStringLiteral("E2E-BATCH-REG"));

    VERIFY_STEP(site_.listenForCameras(QStringLiteral("127.0.0.80"), specs[0].address));
    for (const CameraSpec &spec : specs) {
        FakeCameraOptions options = site_.cameraOptions(spec.address, spec.serial);
        options.deviceName = QString::fromLatin1(spec.name);
        options.apiVersion = spec.kind == plain ? 0 : 1;
        options.adminRightsHeld = spec.kind == rightsHeld;
        options.adminPassword = spec.kind == otherPassword ? ownPassword : sharedPassword;
        options.reportToCloud = spec.kind != neverListed;
        options.clientStatus = spec.kind == registered ? 3 : 0;
        VERIFY_STEP(site_.addCamera(options));
    }
    VERIFY_STEP(site_.openSignedInHome());
}

void TestBatchRegistration::cleanupTestCase()
{
    // No token, connection information or password in anything logged.
    VERIFY_STEP(site_.stop());
}

int TestBatchRegistration::rowOf(BatchRegistratorDialog *dialog, const char *serial) const
{
    const QList<BatchRegistratorDialogState::Row> &rows = dialog->state()->rows;
    for (int row = 0; row < rows.size(); ++row)
        if (rows[row].device.serialNumber == QLatin1String(serial))
            return row;
    return -1;
}

BatchRegistratorDialog *TestBatchRegistration::openBatch(const QList<BatchCamera> &cameras,
                                                         const CameraRegistration::Waits &waits)
{
    auto *dialog = new BatchRegistratorDialog(home()->state()->account, cameras, site_.project);
    dialog->state()->setWaits(waits);
    DialogPresenter::of(home())->present(dialog);
    return dialog;
}

void TestBatchRegistration::selectsAndRegistersSix()
{
    home()->state()->setCurrentTab(HomePageState::localTab);
    for (const CameraSpec &spec : specs)
        WAIT_FOR(site_.listed(QString::fromLatin1(spec.address)), 30000);
    WAIT_FOR(!local()->searchRunning(), 15000);

    // "Select" in the "more" menu: each listed camera is asked whether it is registered.
    home()->moreMenu()->popup(QPoint());
    QVERIFY(home()->selectAction()->isVisible());
    QVERIFY(home()->selectAction()->isEnabled());
    home()->selectAction()->trigger();
    home()->moreMenu()->hide();
    QVERIFY(local()->selecting());
    QVERIFY(!local()->registerSelectedButton()->isEnabled());
    const auto answered = [&] {
        for (const CameraSpec &spec : specs)
            if (local()->choices().value(QString::fromLatin1(spec.serial)).kind == SelectionChoice::Kind::reading)
                return false;
        return local()->choices().size() >= int(std::size(specs));
    };
    WAIT_FOR(answered(), 30000);
    QCOMPARE(local()->choices().value(QStringLiteral("E2E-BATCH-REG")).kind, SelectionChoice::Kind::registered);
    QVERIFY(local()->choices().value(QStringLiteral("E2E-BATCH-1")).adminPasswordNeeded);
    QVERIFY(!local()->choices().value(QStringLiteral("E2E-BATCH-5")).adminPasswordNeeded);

    // A click chooses; a registered camera cannot be chosen; a click on a device opens nothing.
    DialogPresenter *presenter = DialogPresenter::of(home());
    const auto click = [&](const char *serial) {
        for (int row = 0; row < local()->model()->rowCount(); ++row)
            if (local()->model()->devices()[row].serialNumber == QLatin1String(serial))
                emit local()->view()->clicked(local()->model()->index(row));
    };
    for (int index = 0; index < batchSize; ++index)
        click(specs[index].serial);
    click("E2E-BATCH-REG");
    QCOMPARE(presenter->openCount(), 0);
    QCOMPARE(local()->chosenCameras().size(), batchSize);
    QVERIFY(local()->registerSelectedButton()->isEnabled());

    // The choice stays across a new search.
    local()->refresh();
    WAIT_FOR(local()->searchRunning(), 5000);
    WAIT_FOR(!local()->searchRunning(), 15000);
    WAIT_FOR(local()->chosenCameras().size() == batchSize, 15000);

    BatchRegistratorDialog *dialog = nullptr;
    // The Local tab announces the dialog before it shows it, and so before its work starts.
    const auto connection = connect(local(), &LocalDevicesContent::batchDialogOpened, this, [&](DialogContent *d) {
        dialog = qobject_cast<BatchRegistratorDialog *>(d);
        if (dialog)
            dialog->state()->setWaits(quickChecks());
    });
    local()->registerSelectedButton()->click();
    disconnect(connection);
    QVERIFY(dialog);

    // The admin password once, proven by its dialog on the first camera that needs it.
    AdminPasswordInputterDialog *prompt = nullptr;
    WAIT_FOR((prompt = qobject_cast<AdminPasswordInputterDialog *>(presenter->top())), 30000);
    QCOMPARE(prompt->state()->ipAddress(), QStringLiteral("127.0.0.81"));
    QTest::keyClicks(prompt->passwordInput(), sharedPassword);
    prompt->okButton()->click();
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("introducing"), 30000);

    // Names as discovered (escapes unchanged), one changed; the second group.
    BatchRegistratorDialogState *state = dialog->state();
    QCOMPARE(state->rows.size(), batchSize);
    QCOMPARE(state->rows[rowOf(dialog, "E2E-BATCH-6")].name, QStringLiteral("Back%20door"));
    QTableView *names = dialog->shownTable();
    QVERIFY(names);
    names->model()->setData(names->model()->index(rowOf(dialog, "E2E-BATCH-1"), BatchRowsModel::nameColumn),
                            QStringLiteral("Main gate"));
    state->setSelectedCameraGroupIndex(1);
    QCOMPARE(dialog->groupButton()->text(), QStringLiteral("Yard"));
    QVERIFY(dialog->clickButton(QStringLiteral("Register")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 120000);

    QCOMPARE(dialog->shownText(), QStringLiteral("4 registered, 2 failed"));
    const auto row = [&](const char *serial) { return state->rows[rowOf(dialog, serial)]; };
    QCOMPARE(row("E2E-BATCH-2").reason, Reason::passwordIncorrect);
    QCOMPARE(row("E2E-BATCH-4").reason, Reason::notListed);
    // Nothing went to the camera whose password differs.
    QCOMPARE(site_.posts(1), QStringList());
    QCOMPARE(site_.posts(0), (QStringList{"/LogIn", "/QR_coad"}));
    QCOMPARE(site_.posts(2), QStringList{"/QR_coad"});
    QCOMPARE(site_.posts(4), QStringList{"/QR_coad"});
    QCOMPARE(site_.posts(5), (QStringList{"/LogIn", "/QR_coad"}));

    // The cloud lists exactly the registered ones, in the group, under their names.
    QHash<QString, Camera> inCloud = site_.cloudCameras();
    QStringList inYard;
    for (const Camera &camera : std::as_const(inCloud))
        if (camera.cameraGroup == site_.secondGroup)
            inYard << camera.serialNumber + QLatin1Char('=') + camera.name;
    inYard.sort();
    QCOMPARE(inYard, (QStringList{"E2E-BATCH-1=Main gate", "E2E-BATCH-3=Yard", "E2E-BATCH-5=Office",
                                  "E2E-BATCH-6=Back%20door"}));

    // Meanwhile the silent camera did show up. "Retry failed" reads the cloud again first, so it
    // is not sent a second time; the other takes the password typed in its row.
    for (const FakeCloud::Registration &request : site_.cloud->registrations())
        if (request.name == QLatin1String("Silent"))
            QVERIFY(!site_.cloud->cameraConnected(request.connectionInfo, QStringLiteral("E2E-BATCH-4"),
                                             QStringLiteral("NC-100"))
                         .isEmpty());
    const int requests = site_.cloud->registrations().size();
    QTableView *progress = dialog->shownTable();
    QVERIFY(progress);
    QVERIFY(!progress->isColumnHidden(BatchRowsModel::passwordColumn));
    progress->model()->setData(progress->model()->index(rowOf(dialog, "E2E-BATCH-2"), BatchRowsModel::passwordColumn),
                               ownPassword);
    QVERIFY(dialog->clickButton(QStringLiteral("Retry failed")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("registering"), 10000);
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 120000);
    QCOMPARE(dialog->shownText(), QStringLiteral("5 registered, 1 failed"));
    QCOMPARE(row("E2E-BATCH-4").reason, Reason::alreadyInGroup);
    QCOMPARE(site_.cloud->registrations().size(), requests + 1);
    QCOMPARE(site_.posts(1), (QStringList{"/LogIn", "/QR_coad"}));
    QCOMPARE(site_.cameras.camera(1)->vesk()->lastLogIn(), VeskAPICaller::logInRecord(ownPassword));
    inCloud = site_.cloudCameras();
    QCOMPARE(inCloud.value(QStringLiteral("E2E-BATCH-2")).cameraGroup, site_.secondGroup);
    QCOMPARE(inCloud.value(QStringLiteral("E2E-BATCH-2")).name, QStringLiteral("Odd%20one"));

    // Closing ends the selection and searches again, so the marks are current.
    QVERIFY(dialog->clickButton(QStringLiteral("Finish")));
    WAIT_FOR(presenter->openCount() == 0, 10000);
    QVERIFY(!local()->selecting());
    WAIT_FOR(local()->searchRunning(), 10000);
}

void TestBatchRegistration::cancelLetsTheCameraUnderWayFinish()
{
    QList<BatchCamera> chosen;
    for (int index = 7; index < 10; ++index)
        chosen << BatchCamera{site_.cameras.camera(index)->device(), false};
    BatchRegistratorDialog *dialog = openBatch(chosen);
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("introducing"), 30000);
    QVERIFY(dialog->clickButton(QStringLiteral("Register")));
    BatchRegistratorDialogState *state = dialog->state();
    WAIT_FOR(state->rows[0].status == Status::checking, 30000);
    QVERIFY(dialog->clickButton(QStringLiteral("Cancel")));
    QVERIFY(!dialog->buttonEnabled(QStringLiteral("Cancel")));
    // The camera under way goes on to the end of its checks; no other starts.
    QCOMPARE(dialog->shownStepName(), QStringLiteral("registering"));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 60000);
    QCOMPARE(state->rows[0].status, Status::registered);
    QCOMPARE(state->rows[1].reason, Reason::cancelled);
    QCOMPARE(state->rows[2].reason, Reason::cancelled);
    QCOMPARE(site_.posts(8), QStringList());
    QCOMPARE(dialog->shownText(), QStringLiteral("1 registered, 2 failed"));
    const QHash<QString, Camera> inCloud = site_.cloudCameras();
    QVERIFY(inCloud.contains(QStringLiteral("E2E-BATCH-C1")));
    QVERIFY(!inCloud.contains(QStringLiteral("E2E-BATCH-C2")));
    dialog->close();
    WAIT_FOR(DialogPresenter::of(home())->openCount() == 0, 10000);
}

// Not a check: the figures of one batch of six against six single registrations, with the
// program's own waits, for the record (ORVANE_TIME_BATCH=1).
void TestBatchRegistration::timesBatchAgainstSingles()
{
    if (qEnvironmentVariableIsEmpty("ORVANE_TIME_BATCH"))
        QSKIP("set ORVANE_TIME_BATCH=1 to time a batch against single registrations");
    const auto addSix = [&](int first, const char *prefix) {
        QList<Device> devices;
        for (int index = 0; index < 6; ++index) {
            const QString address = QStringLiteral("127.0.0.%1").arg(first + index);
            const QByteArray serial = QByteArray(prefix) + QByteArray::number(index);
            FakeCameraOptions options = site_.cameraOptions(qPrintable(address), serial.constData());
            options.apiVersion = 0;
            QString error;
            FakeCamera *camera = site_.cameras.add(options, &error);
            if (camera)
                devices << camera->device();
        }
        return devices;
    };
    const QList<Device> batch = addSix(91, "TIME-B");
    const QList<Device> singles = addSix(101, "TIME-S");
    QCOMPARE(batch.size(), 6);
    QCOMPARE(singles.size(), 6);
    DialogPresenter *presenter = DialogPresenter::of(home());

    QElapsedTimer clock;
    clock.start();
    QList<BatchCamera> chosen;
    for (const Device &device : batch)
        chosen << BatchCamera{device, false};
    BatchRegistratorDialog *dialog = openBatch(chosen, CameraRegistration::Waits{});
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("introducing"), 30000);
    QVERIFY(dialog->clickButton(QStringLiteral("Register")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 300000);
    QCOMPARE(dialog->state()->registeredCount(), 6);
    const qint64 batchMs = clock.elapsed();
    dialog->close();
    WAIT_FOR(presenter->openCount() == 0, 10000);

    clock.restart();
    for (const Device &device : singles) {
        auto *single = new DeviceRegistratorDialog(home()->state()->account, device, site_.project, false, false, [] {});
        presenter->present(single);
        WAIT_FOR(single->shownStepName() == QStringLiteral("introducing"), 30000);
        QTest::keyClicks(single->cameraNameInput(), device.deviceName);
        QVERIFY(single->clickButton(QStringLiteral("Next")));
        WAIT_FOR(single->shownStepName() == QStringLiteral("finished"), 60000);
        single->close();
        WAIT_FOR(presenter->openCount() == 0, 10000);
    }
    const qint64 singlesMs = clock.elapsed();
    qInfo("six cameras: one batch %lld ms, six single registrations %lld ms (without a person's clicks)",
          batchMs, singlesMs);
}

QTEST_MAIN(TestBatchRegistration)
#include "tst_batch_registration.moc"
