#pragma once

#include "uis/dialog_presenter.h"

#include <QCoro/QCoroTask>

#include <optional>

class LocalDeviceConnector;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

// What the password dialog knows: the input, whether it shows in clear, and the outcome of the
// last check. It proves the password against the camera's management API before the dialog
// hands it back.
class AdminPasswordInputterDialogState : public QObject
{
    Q_OBJECT

public:
    // Why the last check did not accept the password, beside a plain refusal: the camera could
    // not be reached (no connection, a time limit), or it answered something that is no answer
    // to a login.
    enum class CameraFailure { none, unreachable, unreadableAnswer };
    Q_ENUM(CameraFailure)

    explicit AdminPasswordInputterDialogState(QString ipAddress, QObject *parent = nullptr);

    QString passwordField;
    bool showingPassword = false;
    bool passwordIncorrect = false;
    CameraFailure cameraFailure = CameraFailure::none;

    const QString &ipAddress() const { return ipAddress_; }
    // The settings of the checks' connectors (tests shorten its time limits); each check runs on
    // a connector of its own made from it.
    LocalDeviceConnector *connector() const { return connector_; }

    // Checks the password in the input against the camera's "admin" account. Yields the password
    // checked when the camera accepted it; otherwise records why not and yields nullopt. Never
    // raises: a camera failure is recorded, not thrown.
    QCoro::Task<std::optional<QString>> accept();
    // Empties the input and forgets the last check's error.
    void clear();
    void setShowingPassword(bool showing);
    void setPasswordField(const QString &text);

    // The text under the input for the last check's outcome; empty when there is none.
    QString errorText() const;

signals:
    void changed();

private:
    QString ipAddress_;
    LocalDeviceConnector *connector_;
    // Only the latest check may set the error text: an older one that ends later would show
    // the outcome of a password no longer in the input.
    quint64 checks_ = 0;
};

// The small dialog that asks for the camera's "admin" password and hands it back only once the
// camera has accepted it. "Cancel" and a click outside give no result; "OK" checks again as
// often as it is pressed.
class AdminPasswordInputterDialog : public DialogContent
{
    Q_OBJECT

public:
    explicit AdminPasswordInputterDialog(QString ipAddress, QWidget *parent = nullptr);

    // Opens the dialog over `anchor`'s window for the camera at `ipAddress` and yields the
    // accepted password (possibly empty), or nullopt when the user cancelled or clicked outside.
    static QCoro::Task<std::optional<QString>> ask(QWidget *anchor, QString ipAddress);

    // Test hook: the next `ask` yields `answer` at once without showing anything.
    static void answerNext(std::optional<QString> answer);

    QString title() const override;

    AdminPasswordInputterDialogState *state() const { return state_; }
    QLineEdit *passwordInput() const { return input_; }
    QAbstractButton *showPasswordSwitch() const { return switch_; }
    QAbstractButton *clearButton() const { return clearButton_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }
    // The error text under the input as shown (empty while hidden).
    QString shownError() const;

    // "OK": checks the password and closes with it once the camera accepted it.
    QCoro::Task<> accept();
    void cancel() { finish(); }

private:
    void redraw();

    AdminPasswordInputterDialogState *state_;
    QLineEdit *input_;
    QAbstractButton *switch_;
    QAbstractButton *clearButton_;
    QLabel *error_;
    QPushButton *cancel_;
    QPushButton *ok_;
};
