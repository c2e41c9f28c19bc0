#pragma once

#include "models/device.h"
#include "models/local_device_connector.h"
#include "uis/file_picker.h"
#include "uis/step_dialog.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The steps of `DeviceRestorerDialogState`, declared before it so that its base can hold the
// typed step.
struct DeviceRestorerDialogSteps
{
    Q_GADGET

public:
    enum class Step {
        enteringPassword,
        introducing,
        waitingFile,
        sending,
        finished,
        showingErrorNotSelectFile,
        showingErrorAdmin,
        showingErrorSocket,
        showingErrorNotIniFile,
        // The file is for the camera's admin account: restoring it would set the admin
        // password to the file's and lock the installer out.
        showingErrorAdminFile,
    };
    Q_ENUM(Step)
};

// Brings a camera's cloud registration back from an encrypted registration file: asks for the
// camera's admin password, lets the user pick the file, makes sure the camera has the user account
// the file names (with the file's password), and sends the file, rewritten with the admin
// password of this run, to the camera's cloud-client service.
class DeviceRestorerDialogState : public StepState<DeviceRestorerDialogSteps::Step>
{
    Q_OBJECT

public:
    using Step = DeviceRestorerDialogSteps::Step;

    // The camera's verified admin password for an address, or none when the user cancelled.
    using AdminPasswordAsker = std::function<QCoro::Task<std::optional<QString>>(QString ipAddress)>;

    // The file dialogs belong to the parent widget (the dialog).
    explicit DeviceRestorerDialogState(Device device, QObject *parent = nullptr);

    QString adminPassword;
    FilePicker *filePicker;
    // Signs in as "admin" with `adminPassword` for the user account calls.
    LocalDeviceConnector *connector;
    // Asks for the admin password; the dialog sets the real prompt, tests their own answer.
    AdminPasswordAsker askAdminPassword;

    // The account the cloud client signs in with: a new one gets this level and base permission.
    static constexpr qint64 newUserLevel = 1;
    static constexpr qint64 newUserPermission = 4071;
    // A registration file is a few kilobytes; a bigger file is not read (it is not one).
    static constexpr qint64 fileSizeLimit = qint64(16) * 1024 * 1024;

    const Device &device() const { return device_; }

    // "Next": the admin password, then the file and the restore.
    QCoro::Task<> switchToEnteringPasswordStep();
    // The file chooser, the account on the camera and the sending of the rewritten file.
    QCoro::Task<> switchToSendingStep();

protected:
    // A failure nobody expected while working ends in the sending error, which has a way out.
    void unexpectedFailure(const QString &what) override;

private:
    // Logs `label` and the failure's text, and shows the sending error.
    void failSending(const QString &label, const QString &error);

    QWidget *dialog() const { return qobject_cast<QWidget *>(parent()); }

    Device device_;
};

// The restore-from-file dialog for one camera.
class DeviceRestorerDialog : public StepDialog
{
    Q_OBJECT

public:
    explicit DeviceRestorerDialog(Device device, QWidget *parent = nullptr);

    DeviceRestorerDialogState *state() const { return state_; }
    void close() { finish(); }

    QString title() const override;

protected:
    StepPage makePage(int step) override;

private:
    QCoro::Task<std::optional<QString>> askAdminPassword(QString ipAddress);

    DeviceRestorerDialogState *state_;
};
