/*
 * Checks a camera's user name and password by logging in through a connector, and shows the form
 * where they are typed. Keystrokes go straight into the login's fields without a signal; a check
 * copies those fields into the connector and, once accepted, keeps that copy as the saved
 * credentials. A refusal or a switch of password visibility emits `changed`, and the form then
 * redraws from the login. `bind` has to come before `submit` or `camera`, since both use the
 * connector it stores.
 */
#include "uis/camera_login.h"

#include "localization/app_localizations.h"
#include "models/exception_types.h"
#include "models/local_device_connector.h"
#include "uis/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include <typeinfo>

Q_LOGGING_CATEGORY(lcCameraLogin, "camera_login")

CameraLogin::CameraLogin(QObject *parent)
    : QObject(parent)
{
}

void CameraLogin::setShowingPassword(bool showing)
{
    // Setting the value already held emits nothing, so a redraw is triggered only by a real
    // switch.
    if (*showingPassword_ == showing)
        return;
    *showingPassword_ = showing;
    emit changed();
}

void CameraLogin::shareShowingPassword(bool *field)
{
    // Null goes back to the object's own field. The newly chosen field may hold a different value,
    // hence the signal even though no value was written.
    showingPassword_ = field ? field : &ownShowingPassword_;
    emit changed();
}

QCoro::Task<CameraLogin::Outcome> CameraLogin::checkPassword(LocalDeviceConnector *connector, QString ipAddress)
{
    // The login can be destroyed while the camera is answering, so after the wait no member may be
    // touched until this pointer has been tested.
    QPointer<CameraLogin> self(this);
    QPointer<LocalDeviceConnector> camera(connector);
    // Copies taken before the wait, because the input stays connected to the fields meanwhile. If
    // "abc" is sent and the person types on to "abcd", an acceptance saves "abc", the password the
    // camera really took.
    const QString userName = userNameField;
    const QString password = passwordField;
    connector->userName = userName;
    connector->password = password;
    connector->ipAddress = ipAddress;
    Outcome outcome = Outcome::unreachable;
    QString failure;
    try {
        outcome = co_await connector->logIn() ? Outcome::accepted : Outcome::refused;
    } catch (const AuthenticationException &) {
        // Digest cameras answer a wrong password with a second 401: a refusal, not a failure
        // to communicate.
        outcome = Outcome::refused;
    } catch (const LocalDeviceError &error) {
        // The type alone: the message may quote what the camera sent.
        failure = readableTypeName(typeid(error));
        outcome = Outcome::unreachable;
    }
    if (!failure.isEmpty())
        qCWarning(lcCameraLogin).noquote() << "login check failed: " + failure;
    // The caller still learns the answer when the login is gone; only the saving and the signal
    // are dropped.
    if (!self)
        co_return outcome;
    switch (outcome) {
    case Outcome::accepted:
        savedUserName = userName;
        savedPassword = password;
        qCInfo(lcCameraLogin) << "login accepted";
        break;
    case Outcome::refused:
        passwordIncorrect = true;
        qCInfo(lcCameraLogin) << "login refused";
        emit changed();
        break;
    case Outcome::unreachable:
        break;
    }
    co_return outcome;
}

// Before an accepted check the saved credentials are empty, and this would overwrite the
// connector's typed ones with them.
void CameraLogin::applySaved(LocalDeviceConnector *connector, const QString &ipAddress) const
{
    connector->userName = savedUserName;
    connector->password = savedPassword;
    connector->ipAddress = ipAddress;
}

void CameraLogin::bind(LocalDeviceConnector *connector, QString ipAddress)
{
    connector_ = connector;
    ipAddress_ = std::move(ipAddress);
}

// `onUnreachable` must hold a callable, as it is invoked without a test.
QCoro::Task<bool> CameraLogin::submit(std::function<void()> onUnreachable)
{
    QPointer<CameraLogin> self(this);
    if (checking_)
        co_return false;
    checking_ = true;
    const Outcome outcome = co_await checkPassword(connector_, ipAddress_);
    if (!self)
        co_return false;
    // Cleared before the callback runs, so a new `submit` started from there is not turned away as
    // a second press.
    checking_ = false;
    if (outcome == Outcome::unreachable)
        onUnreachable();
    co_return outcome == Outcome::accepted;
}

LocalDeviceConnector *CameraLogin::camera() const
{
    applySaved(connector_, ipAddress_);
    return connector_;
}

// ---------------------------------------------------------------------------------------------

CameraLoginInput::CameraLoginInput(CameraLogin *login, QWidget *parent)
    : QWidget(parent)
    , login_(login)
{
    const AppLocalizations &texts = AppLocalizations::current();
    setObjectName(QStringLiteral("cameraLoginInput"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *intro = new QLabel(texts.cameraLoginText(), this);
    intro->setObjectName(QStringLiteral("stepText"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addSpacing(8);

    layout->addWidget(new QLabel(texts.cameraLoginUserName(), this));
    userName_ = new QLineEdit(this);
    userName_->setObjectName(QStringLiteral("userNameField"));
    layout->addWidget(userName_);

    layout->addWidget(new QLabel(texts.cameraLoginPassword(), this));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("passwordField"));
    layout->addWidget(password_);

    error_ = new QLabel(texts.cameraLoginPasswordIncorrect(), this);
    // Counted as the step's text while shown.
    error_->setObjectName(QStringLiteral("stepText"));
    // The label's palette is copied and only its text colour replaced, so its other colours stay
    // as inherited.
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, Palette::error);
    error_->setPalette(errorPalette);
    layout->addWidget(error_);

    showPassword_ = new QCheckBox(texts.cameraLoginShowPassword(), this);
    showPassword_->setObjectName(QStringLiteral("showPasswordSwitch"));
    layout->addWidget(showPassword_);
    layout->addStretch(1);

    // `textEdited` fires for typing but not for `setText`, so what `refresh` writes into the
    // inputs does not come back here as an edit.
    connect(userName_, &QLineEdit::textEdited, this, [this](const QString &text) { login_->userNameField = text; });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString &text) { login_->passwordField = text; });
    connect(showPassword_, &QCheckBox::toggled, this, [this](bool on) { login_->setShowingPassword(on); });
    connect(login_, &CameraLogin::changed, this, &CameraLoginInput::refresh);
    // Brings the new inputs in line with a login that may already hold text or a refusal; without
    // it the error text would show from the start.
    refresh();
}

void CameraLoginInput::setPasswordShown(QLineEdit *edit, bool shown)
{
    // The mask character is the same on every platform.
    if (edit->styleSheet().isEmpty())
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}

void CameraLoginInput::refresh()
{
    // Only what differs is set, so the cursor of an input being typed in stays where it is.
    if (userName_->text() != login_->userNameField)
        userName_->setText(login_->userNameField);
    // `setText` moves the cursor to the end even for equal text, which would disturb someone
    // correcting the middle of a password.
    if (password_->text() != login_->passwordField)
        password_->setText(login_->passwordField);
    setPasswordShown(password_, login_->showingPassword());
    if (showPassword_->isChecked() != login_->showingPassword()) {
        // Keeps this programmatic change from being reported through `toggled` as if the person
        // had clicked the switch.
        const QSignalBlocker blocker(showPassword_);
        showPassword_->setChecked(login_->showingPassword());
    }
    error_->setVisible(login_->passwordIncorrect);
}
