#pragma once

#include "models/local_device_connector.h"
#include "uis/camera_login.h"
#include "uis/step_dialog.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <chrono>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;

// The steps of `SDCardFormatterDialogState`, declared before it so that its base can hold the
// typed step.
struct SDCardFormatterDialogSteps
{
    Q_GADGET

public:
    enum class Step {
        introducing,
        enteringPassword,
        formatting,
        inputtingQuotas,
        settingQuotasFirst,
        settingQuotasSecond,
        finished,
        showingError,
    };
    Q_ENUM(Step)
};

// Formats a camera's SD card over LAPI and divides it into the camera's recording areas, keeping
// a share of the card (the Orvane quota) outside them: a confirmation, a login, the format, a
// wait for the camera, the division in whole gigabytes, two quota writes with a second wait
// between them, and the result.
class SDCardFormatterDialogState : public StepState<SDCardFormatterDialogSteps::Step>
{
    Q_OBJECT

public:
    using Step = SDCardFormatterDialogSteps::Step;

    enum class ErrorCode {
        none,
        communicationFailed,
        formattingFailed,
        // The camera did not answer again within `waitLimit` after a format or a quota write.
        cameraNotBack,
        // The camera refused a quota write: the card is formatted but not divided.
        quotasRefused,
    };
    Q_ENUM(ErrorCode)

    explicit SDCardFormatterDialogState(QString ipAddress, QObject *parent = nullptr);

    QString orvaneQuotaField;
    QString videoQuotaField;
    QString snapshotQuotaField;
    QString smartSnapshotQuotaField;
    qint64 totalGigabytes = 0;
    qint64 orvaneQuota = 0;
    qint64 videoQuota = 0;
    qint64 snapshotQuota = 0;
    qint64 smartSnapshotQuota = 0;
    // 0 to 1; none shows a bar without end.
    std::optional<double> progress = 0.0;
    // The password input shows its text in clear.
    bool showingPassword = false;
    // The login step: the user name and password typed, the refusal, the accepted credentials.
    CameraLogin *login;
    bool quotaInvalid = false;
    ErrorCode errorCode = ErrorCode::none;
    LocalDeviceConnector *connector;

    // The waits after a format and after the first quota write: ten stages of `stageInterval`,
    // then a poll every `pollInterval` until the camera answers, all of it ending after
    // `waitLimit`. Only tests shorten them.
    std::chrono::milliseconds stageInterval{8000};
    std::chrono::milliseconds pollInterval{5000};
    std::chrono::milliseconds waitLimit{std::chrono::minutes(10)};

    const QString &ipAddress() const { return ipAddress_; }

    // "Next" of the introduction: asks before anything is erased.
    QCoro::Task<> confirm();
    void switchToEnteringPasswordStep();
    // "Next" of the login: a refused or wrong password keeps the step with its error text.
    QCoro::Task<> checkPassword();
    QCoro::Task<> format();
    void switchToFormattingStep();
    // Until the camera answers again after a format or a quota write; false when it did not
    // within `waitLimit`, or failed otherwise (the error step is then shown).
    QCoro::Task<bool> waitUntilReady();
    QCoro::Task<> switchToInputtingQuotasStep();
    // Each change of the Orvane quota input.
    void updateOrvaneQuota(const QString &text);
    // Divides what the Orvane quota leaves; true when each area gets at least one gigabyte.
    bool updateReadOnlyQuotas();
    // "Next" of the quotas: the two writes, in megabytes.
    QCoro::Task<> setQuotas();
    void switchToSettingQuotaFirstStep();
    void switchToSettingQuotaSecondStep();
    void switchToFinishedStep();
    void switchToShowingErrorStep(ErrorCode code);
    void switchToShowingPassword(bool showing);
    void close();

signals:
    // `close`: the dialog ends.
    void closeRequested();

protected:
    void unexpectedFailure(const QString &what) override;

private:
    void setProgress(std::optional<double> value);
    // True when the camera carried out a write (`answer` true); otherwise shows the error step:
    // the communication error when it failed, `refused` when it said no.
    bool carriedOut(std::optional<bool> answer, ErrorCode refused);

    QString ipAddress_;
};

class SDCardFormatterDialog : public StepDialog
{
    Q_OBJECT

public:
    explicit SDCardFormatterDialog(QString ipAddress, QWidget *parent = nullptr);

    SDCardFormatterDialogState *state() const { return state_; }
    QString title() const override;
    void close() { finish(); }

    // Test and gallery helpers: the quota inputs and the progress bar of the step shown.
    QLineEdit *orvaneQuotaInput() const { return orvaneInput_; }
    QStringList readOnlyQuotaTexts() const;
    // The bar's value in thousandths, or -1 for a bar without end (the step shown).
    int shownProgress() const;

protected:
    StepPage makePage(int step) override;
    void stateChanged() override;

private:
    QWidget *progressBody(const QString &text, QProgressBar **bar);
    QWidget *quotaBody();

    SDCardFormatterDialogState *state_;
    QLineEdit *orvaneInput_ = nullptr;
    QList<QLineEdit *> readOnlyInputs_;
    QLabel *quotaError_ = nullptr;
    QLabel *freeSpace_ = nullptr;
    QLabel *errorText_ = nullptr;
    QProgressBar *formattingBar_ = nullptr;
    QProgressBar *settingBar_ = nullptr;
};
