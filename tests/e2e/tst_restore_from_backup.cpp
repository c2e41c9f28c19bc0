// A registration file backed up from one camera's dialog is restored onto another camera from that
// camera's dialog, as a person does it: the entry, "Next", the admin password dialog, the file
// chooser. Both fake cameras sit on loopback addresses of their own, with the cloud-client
// service on port 60013 and the management API on the development settings' port.

#include "models/aes_encryption.h"
#include "models/vesk_api_caller.h"
#include "uis/admin_password_inputter_dialog.h"
#include "uis/device_restorer_dialog.h"
#include "uis/local_device_information_dialog.h"

#include "fakes/fake_camera.h"
#include "support/log_capture.h"
#include "support/secret_marker.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

using Entry = LocalDeviceInformationDialog::Entry;

namespace {

std::unique_ptr<FakeCamera> startCamera(const QString &address, const QString &serial, int clientStatus,
                                        const QString &adminPassword)
{
    FakeCameraOptions options;
    options.address = QHostAddress(address);
    options.veskPort = VeskAPICaller::defaultPort;
    options.lapiPort = 8080;
    options.serialNumber = serial;
    options.deviceName = QStringLiteral("Camera ") + serial;
    options.clientStatus = clientStatus;
    options.adminPassword = adminPassword;
    auto camera = std::make_unique<FakeCamera>(options);
    QString error;
    if (!camera->start(&error)) {
        qWarning().noquote() << error;
        return nullptr;
    }
    return camera;
}

nlohmann::ordered_json deviceOf(const QByteArray &plain)
{
    const auto content = nlohmann::ordered_json::parse(plain.toStdString(), nullptr, false);
    return content.is_object() && content.contains("device") ? content["device"] : nlohmann::ordered_json();
}

} // namespace

class TestRestoreFromBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void backUpThenRestoreOntoAnotherCamera();
};

void TestRestoreFromBackup::initTestCase()
{
    AESEncryption::setKeyTable(AESEncryption::generateKeyTable());
}

void TestRestoreFromBackup::backUpThenRestoreOntoAnotherCamera()
{
    LogCapture log;
    const QString oldAdmin = markedSecret(QStringLiteral("old-admin"));
    const QString newAdmin = markedSecret(QStringLiteral("new-admin"));
    std::unique_ptr<FakeCamera> source = startCamera(QStringLiteral("127.0.4.21"), QStringLiteral("SN21"), 3, oldAdmin);
    std::unique_ptr<FakeCamera> target = startCamera(QStringLiteral("127.0.4.22"), QStringLiteral("SN22"), 0, newAdmin);
    QVERIFY(source && target);
    const nlohmann::ordered_json backedUp = deviceOf(source->vesk()->registrationFile());
    const QString fileUser = QString::fromStdString(backedUp["user"].get<std::string>());
    const QString filePassword = QString::fromStdString(backedUp["pass"].get<std::string>());

    QWidget window;
    window.resize(900, 600);
    window.show();
    DialogPresenter *presenter = DialogPresenter::of(&window);
    QTemporaryDir folder;
    const QString backUpPath = folder.filePath(QStringLiteral("vesk_cloud_rec.ini"));

    // The back-up, from the registered camera's dialog.
    auto *sourceDialog = new LocalDeviceInformationDialog(source->device(), nullptr);
    presenter->present(sourceDialog);
    QTRY_VERIFY(sourceDialog->entry(Entry::backUp)->isEnabled());
    FilePicker::answerNext(backUpPath);
    sourceDialog->entry(Entry::backUp)->click();
    QTRY_VERIFY(QFile::exists(backUpPath));
    sourceDialog->finish();
    QTRY_COMPARE(presenter->openCount(), 0);

    // The restore, from the other camera's dialog.
    auto *targetDialog = new LocalDeviceInformationDialog(target->device(), nullptr);
    presenter->present(targetDialog);
    QTRY_VERIFY(targetDialog->listeningSeconds().has_value());
    DeviceRestorerDialog *restorer = nullptr;
    connect(targetDialog, &LocalDeviceInformationDialog::restorerOpened, this,
            [&](DialogContent *dialog) { restorer = qobject_cast<DeviceRestorerDialog *>(dialog); });
    QVERIFY(targetDialog->entry(Entry::restore)->isEnabled());
    targetDialog->entry(Entry::restore)->click();
    QVERIFY(restorer);
    QCOMPARE(presenter->top(), restorer);
    QCOMPARE(restorer->state()->device(), target->device());
    QVERIFY(!presenter->clickBarrier()); // a click outside does not close it

    FilePicker::answerNext(backUpPath);
    QVERIFY(restorer->clickButton(QStringLiteral("Next")));
    QTRY_VERIFY(qobject_cast<AdminPasswordInputterDialog *>(presenter->top()));
    QCOMPARE(restorer->shownStepName(), QStringLiteral("enteringPassword"));
    auto *prompt = qobject_cast<AdminPasswordInputterDialog *>(presenter->top());
    QTest::keyClicks(prompt->passwordInput(), newAdmin);
    prompt->okButton()->click();
    QTRY_COMPARE(restorer->shownStepName(), QStringLiteral("finished"));
    QCOMPARE(presenter->top(), restorer);

    // The camera has the file's account with the file's password, new with level 1 and 4071.
    const FakeLapiServer::Account *account = target->lapi()->account(fileUser);
    QVERIFY(account);
    QCOMPARE(account->password, filePassword);
    QCOMPARE(account->level, qint64(1));
    QCOMPARE(account->basePermission, qint64(4071));
    // Its client took the file: the source camera's registration with this run's admin password.
    QCOMPARE(target->vesk()->clientStatus(), 3);
    nlohmann::ordered_json expected = backedUp;
    expected["admin_pass"] = newAdmin.toStdString();
    QCOMPARE(QString::fromStdString(deviceOf(target->vesk()->registrationFile()).dump()),
             QString::fromStdString(expected.dump()));

    QVERIFY(restorer->clickButton(QStringLiteral("Finish")));
    QTRY_COMPARE(presenter->top(), targetDialog);
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(secretMarker), qPrintable(line));
}

QTEST_MAIN(TestRestoreFromBackup)
#include "tst_restore_from_backup.moc"
