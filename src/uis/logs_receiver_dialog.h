#pragma once

// The step `prepering` is the product's own spelling: steps are looked up by that name and its
// screen text reads "Prepering...". It stays as it is, do not "correct" it.

#include "models/local_device_connector.h"
#include "uis/camera_login.h"
#include "uis/file_picker.h"
#include "uis/step_dialog.h"

#include <QPointer>

#include <chrono>
#include <optional>

class QLabel;

// The steps of `LogsReceiverDialogState`, declared before it so that its base can hold the
// typed step.
struct LogsReceiverDialogSteps
{
    Q_GADGET

public:
    enum class Step { introducing, enteringPassword, prepering, receiving, finished, showingError };
    Q_ENUM(Step)
};

// Fetches a camera's log archive over LAPI and saves it on the PC: an introduction, a login,
// then without further input the packing on the camera, the download and the choice of the file.
class LogsReceiverDialogState : public StepState<LogsReceiverDialogSteps::Step>
{
    Q_OBJECT

public:
    using Step = LogsReceiverDialogSteps::Step;

    enum class ErrorCode {
        none,
        communicationFailed,
        invalidInformationReceived,
        operationCanceled,
        // The archive could not be written where the user chose; nothing was left there.
        writeFailed,
    };
    Q_ENUM(ErrorCode)

    explicit LogsReceiverDialogState(QString ipAddress, QObject *parent = nullptr);

    ErrorCode errorCode = ErrorCode::none;
    // The password input shows its text in clear.
    bool showingPassword = false;
    // The login step: the user name and password typed, the refusal, the accepted credentials.
    CameraLogin *login;
    // The archive's path on the camera.
    QString filePath;
    LocalDeviceConnector *connector;
    FilePicker *filePicker;

    // The archive is asked for every `pollInterval` until it is ready, at most for `pollLimit`.
    // Only tests shorten them.
    std::chrono::milliseconds pollInterval{5000};
    std::chrono::milliseconds pollLimit{std::chrono::minutes(10)};

    const QString &ipAddress() const { return ipAddress_; }

    void switchToEnteringPasswordStep();
    // "Next" of the login: a refused or wrong password keeps the step with its error text.
    QCoro::Task<> checkPassword();
    QCoro::Task<> prepare();
    QCoro::Task<> receive();
    void switchToPreperingStep();
    void switchToReceivingStep();
    void switchToFinishedStep();
    void switchToShowingErrorStep(ErrorCode code);
    void switchToShowingPassword(bool showing);
    void close();

    // The archive's path on the camera from the address the camera gives: everything after its
    // first "="; none when there is no "=" or nothing after it.
    static std::optional<QString> filePathOf(const QString &url);
    // The save path with ".tgz" appended unless it already ends in exactly that (a dot only at
    // the path's very start does not count).
    static QString archivePath(const QString &chosen);

signals:
    void closeRequested();

protected:
    void unexpectedFailure(const QString &what) override;

private:
    QString ipAddress_;
};

class LogsReceiverDialog : public StepDialog
{
    Q_OBJECT

public:
    explicit LogsReceiverDialog(QString ipAddress, QWidget *parent = nullptr);

    LogsReceiverDialogState *state() const { return state_; }
    QString title() const override;
    void close() { finish(); }

protected:
    StepPage makePage(int step) override;
    void stateChanged() override;

private:
    LogsReceiverDialogState *state_;
    QLabel *errorText_ = nullptr;
};
