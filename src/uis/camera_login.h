#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class LocalDeviceConnector;
class QCheckBox;
class QLabel;
class QLineEdit;

// The login of the camera maintenance dialogs (network settings, SD card, logs): what the person
// typed, whether the password shows in clear, whether the last check was refused, and the
// credentials the camera accepted.
//
// A dialog keeps one as a member of its state, binds it to its connector and the camera's
// address, shows it with a `CameraLoginInput` and runs `submit` from its login step's "Next":
//
//     const bool accepted = co_await login->submit([this] { /* the communication error step */ });
//     if (!self || !accepted)
//         co_return;  // a refusal keeps the step, with the error text
//     ... co_await attempt(login->camera()->someCall());
//
// Once the password is accepted the login owns the connection: every later call goes through
// `camera()`, which writes the accepted credentials and the address in first.
class CameraLogin : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        // The camera took the user name and password; they are kept in `savedUserName` and
        // `savedPassword` and stay in the connector.
        accepted,
        // The camera refused them (a login answer without success, or a second 401 to the
        // credentialed request): `passwordIncorrect` is set, the person may try again.
        refused,
        // The camera could not be reached or answered with something that is not LAPI: the
        // dialog shows its communication error.
        unreachable,
    };
    Q_ENUM(Outcome)

    explicit CameraLogin(QObject *parent = nullptr);

    QString userNameField;
    QString passwordField;
    // The last check was refused: the password input shows "Password is not correct". Once
    // set it stays set, also while the next check runs.
    bool passwordIncorrect = false;
    // Set by an accepted check.
    QString savedUserName;
    QString savedPassword;

    // Whether the password input shows its text in clear. By default a field of this object;
    // `shareShowingPassword` makes it a field of the dialog's state that other password inputs
    // follow too (the field must outlive this object).
    bool showingPassword() const { return *showingPassword_; }
    void setShowingPassword(bool showing);
    void shareShowingPassword(bool *field);

    // Writes the camera's address and the typed credentials into `connector` and asks the
    // camera with `logIn`. The connector keeps the credentials for the dialog's later calls.
    // Emits `changed` after a refusal.
    QCoro::Task<Outcome> checkPassword(LocalDeviceConnector *connector, QString ipAddress);

    // Writes the address and the accepted credentials into `connector` (before each later call
    // of a dialog whose connector may have been changed meanwhile).
    void applySaved(LocalDeviceConnector *connector, const QString &ipAddress) const;

    // The camera of `submit` and `camera()`: the dialog's connector and the camera's address.
    void bind(LocalDeviceConnector *connector, QString ipAddress);
    // The login step's "Next" with the bound camera: true once the camera accepted the typed
    // credentials. False when it refused them (the step stays, with the error text), when it
    // could not be reached (`onUnreachable` has run then) and while an earlier check still
    // runs (a second press would start the dialog's work twice).
    QCoro::Task<bool> submit(std::function<void()> onUnreachable);
    // The bound connector with the accepted credentials and the address written in, for each
    // call after the login.
    LocalDeviceConnector *camera() const;

signals:
    // A field changed; the inputs redraw.
    void changed();

private:
    LocalDeviceConnector *connector_ = nullptr;
    QString ipAddress_;
    bool checking_ = false;
    bool ownShowingPassword_ = false;
    bool *showingPassword_ = &ownShowingPassword_;
};

// The login step's content: the login text, the user name input, the password input (masked
// with "•" unless the password is shown) with the error text under it, and the show-password
// switch. It edits a `CameraLogin` and follows its changes; a dialog whose state holds the
// shared show-password field calls `refresh` after changing it.
class CameraLoginInput : public QWidget
{
    Q_OBJECT

public:
    explicit CameraLoginInput(CameraLogin *login, QWidget *parent = nullptr);

    // Shows the login's fields as they are now.
    void refresh();

    QLineEdit *userNameEdit() const { return userName_; }
    QLineEdit *passwordEdit() const { return password_; }
    QCheckBox *showPasswordSwitch() const { return showPassword_; }
    // The error text under the password input, shown while the last check was refused.
    QLabel *errorLabel() const { return error_; }

    // Makes `edit` a password input of the camera dialogs: masked with "•" unless `shown`.
    static void setPasswordShown(QLineEdit *edit, bool shown);

private:
    CameraLogin *login_;
    QLineEdit *userName_;
    QLineEdit *password_;
    QLabel *error_;
    QCheckBox *showPassword_;
};
