/*
 * Shows a dialog that asks for a camera's admin password and hands it back once a login with it
 * has succeeded. The widgets write user input into a state object, which signals a change, and the
 * dialog then redraws itself from that state. Pressing OK starts a coroutine that logs in to the
 * camera: success finishes the dialog with the password, while a refusal or a failed exchange
 * leaves it open with an error text. Both the state and the dialog may be destroyed while the
 * camera is answering, so the coroutines check a guarded pointer before they touch members again.
 * An answer queued beforehand makes the asking function return at once, without creating a dialog.
 */
#include "uis/admin_password_inputter_dialog.h"

#include "localization/app_localizations.h"
#include "models/local_device_connector.h"
#include "uis/theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

Q_LOGGING_CATEGORY(lcAdminPasswordInputterDialog, "admin_password_inputter_dialog")

using CameraFailure = AdminPasswordInputterDialogState::CameraFailure;

// ---------------------------------------------------------------------------------------------
// State

AdminPasswordInputterDialogState::AdminPasswordInputterDialogState(QString ipAddress, QObject *parent)
    : QObject(parent)
    , ipAddress_(std::move(ipAddress))
    , connector_(new LocalDeviceConnector(this))
{
}

// No change signal is emitted, because the text comes from the input, which already shows it.
void AdminPasswordInputterDialogState::setPasswordField(const QString &text)
{
    // Typing leaves the error text as it is: only the clear button or a new check changes it.
    passwordField = text;
}

void AdminPasswordInputterDialogState::setShowingPassword(bool showing)
{
    showingPassword = showing;
    emit changed();
}

// Emptying the field here does not touch the input directly; the change signal makes the dialog
// copy the empty text into it and hide the error.
void AdminPasswordInputterDialogState::clear()
{
    passwordField.clear();
    passwordIncorrect = false;
    cameraFailure = CameraFailure::none;
    emit changed();
}

// A wrong password takes precedence over a camera failure. An empty result means there is nothing
// to report, and the dialog then hides its error label.
QString AdminPasswordInputterDialogState::errorText() const
{
    const AppLocalizations &texts = AppLocalizations::current();
    if (passwordIncorrect)
        return texts.adminPasswordIncorrect();
    switch (cameraFailure) {
    case CameraFailure::none:
        break;
    case CameraFailure::unreachable:
        return texts.couldNotReachCamera();
    case CameraFailure::unreadableAnswer:
        return texts.adminPasswordUnreadableAnswer();
    }
    return QString();
}

QCoro::Task<std::optional<QString>> AdminPasswordInputterDialogState::accept()
{
    // The state can be deleted while the login is suspended, so this pointer must be taken before
    // the wait and tested before any member is used after it.
    QPointer<AdminPasswordInputterDialogState> self(this);
    // Numbers the checks so that a late answer can tell whether a newer check has started since.
    const quint64 check = ++checks_;
    // The password checked is the one handed back: the input may change while the camera
    // answers, and only what the camera accepted may leave the dialog.
    const QString password = passwordField;
    // A connector of this check's own: its digest is built from this password even when a later
    // check, with another password, runs while the camera is still answering this one.
    std::unique_ptr<LocalDeviceConnector, void (*)(LocalDeviceConnector *)> checker(
        new LocalDeviceConnector, [](LocalDeviceConnector *gone) { gone->deleteLater(); });
    // The nonce source and the limits come from the state's long-lived connector, so settings made
    // there also apply to this check. They must be in place before the login starts.
    checker->nonceSource = connector_->nonceSource;
    checker->connectTimeLimit = connector_->connectTimeLimit;
    checker->idleTimeLimit = connector_->idleTimeLimit;
    checker->replyBodyLimit = connector_->replyBodyLimit;
    checker->ipAddress = ipAddress_;
    checker->userName = QStringLiteral("admin");
    checker->password = password;
    bool accepted = false;
    CameraFailure failure = CameraFailure::none;
    try {
        accepted = co_await checker->logIn();
    } catch (const AuthenticationException &) {
        // Cameras use digest authentication: a wrong password is a second 401, raised rather
        // than answered with a refusal. For the person it is the same wrong password.
        accepted = false;
    } catch (const LAPIConnectionException &) {
        failure = CameraFailure::unreachable;
    } catch (const LocalDeviceError &error) {
        // The type alone: the message may quote what the camera sent.
        qCWarning(lcAdminPasswordInputterDialog).noquote()
            << QStringLiteral("check failed: ") + error.text().section(QStringLiteral(": "), 0, 0);
        failure = CameraFailure::unreadableAnswer;
    }
    // Locals such as the password live in the coroutine frame and stay valid, but the members are
    // gone with the state. Even an accepted password is dropped in this case.
    if (!self)
        co_return std::nullopt;
    if (failure == CameraFailure::none)
        qCInfo(lcAdminPasswordInputterDialog).noquote()
            << QStringLiteral("result: ") + (accepted ? QStringLiteral("true") : QStringLiteral("false"));
    else
        qCInfo(lcAdminPasswordInputterDialog).noquote() << QStringLiteral("result: no answer");
    // This comes before the check number is compared, so an accepted password is returned even
    // when a newer check is running.
    if (accepted)
        co_return password;
    // Keeps an outdated answer from overwriting the error display. If OK is pressed twice, the
    // checks are 1 and 2; a refusal of check 1 arriving then finds 2 in the counter and changes
    // nothing.
    if (check == checks_) {
        // Having no failure at this point means the camera refused the password. Both fields are
        // written together, so an error left by an earlier check is replaced: a refusal gives true
        // and none, an unreachable camera gives false and unreachable.
        passwordIncorrect = failure == CameraFailure::none;
        cameraFailure = failure;
        emit changed();
    }
    co_return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// View

namespace {

// An on/off switch: a rounded track with a round thumb at its right end while on.
class Switch : public QAbstractButton
{
public:
    explicit Switch(QWidget *parent)
        : QAbstractButton(parent)
    {
        // Being checkable lets the base class flip the state on a click or the space key and emit
        // the toggled signal the dialog listens to.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override { return QSize(52, 32); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 1 leaves room for the outer half of the outline, which is 2 wide. At the
        // hinted size of 52 by 32 the track is 50 by 30 and its radius 15.
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = track.height() / 2;
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::primary);
        } else {
            painter.setPen(QPen(Palette::outline, 2));
            painter.setBrush(Palette::surfaceVariant);
        }
        painter.drawRoundedRect(track, radius, radius);
        // The thumb is larger while on. With a track 30 high its diameter is 22 when on and 14
        // when off, centred at x = 36 or x = 16.
        const qreal thumb = isChecked() ? track.height() - 8 : track.height() - 16;
        const qreal centreX = isChecked() ? track.right() - radius : track.left() + radius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? Palette::onPrimary : Palette::outline);
        painter.drawEllipse(QPointF(centreX, track.center().y()), thumb / 2, thumb / 2);
        if (hasFocus()) {
            // The brush still holds the thumb's colour; without clearing it the focus ring would
            // be filled and cover the switch.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Palette::primary, 1, Qt::DotLine));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        }
    }
};

// The outer optional tells whether an answer is queued, the inner one what it is: an inner empty
// value stands for a dismissed dialog. The static is shared by all dialogs of the process.
std::optional<std::optional<QString>> &nextAnswer()
{
    static std::optional<std::optional<QString>> answer;
    return answer;
}

} // namespace

AdminPasswordInputterDialog::AdminPasswordInputterDialog(QString ipAddress, QWidget *parent)
    : DialogContent(parent)
    , state_(new AdminPasswordInputterDialogState(std::move(ipAddress), this))
    , input_(new QLineEdit(this))
    , switch_(new Switch(this))
    , error_(new QLabel(this))
{
    setObjectName(QStringLiteral("adminPasswordInputterDialog"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(4);

    auto *label = new QLabel(texts.adminPasswordLabel(), this);
    label->setBuddy(input_);
    layout->addWidget(label);
    input_->setObjectName(QStringLiteral("adminPasswordInput"));
    input_->setEchoMode(QLineEdit::Password);
    // The mask is the bullet "•" whatever the style would draw.
    input_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    input_->setMinimumWidth(300);
    auto *clearAction = new QAction(MaterialIcons::icon(MaterialIcons::close), texts.clear(), input_);
    clearAction->setToolTip(texts.clear());
    input_->addAction(clearAction, QLineEdit::TrailingPosition);
    clearButton_ = nullptr;
    // Adding the action makes the line edit create a tool button of its own, which can be reached
    // only by searching its children for the one that carries this action. The pointer stays null
    // if none is found.
    for (QToolButton *button : input_->findChildren<QToolButton *>()) {
        if (button->defaultAction() == clearAction)
            clearButton_ = button;
    }
    if (clearButton_)
        clearButton_->setToolTip(texts.clear());
    layout->addWidget(input_);

    error_->setObjectName(QStringLiteral("adminPasswordError"));
    // A label draws its text in the WindowText role, so changing that one colour is enough.
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, Palette::error);
    error_->setPalette(errorPalette);
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);

    auto *switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(0, 8, 0, 0);
    auto *switchLabel = new QLabel(texts.adminPasswordShow(), this);
    switchLabel->setBuddy(switch_);
    switch_->setAccessibleName(texts.adminPasswordShow());
    switchRow->addWidget(switchLabel);
    switchRow->addStretch(1);
    switchRow->addWidget(switch_);
    layout->addLayout(switchRow);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 16, 0, 0);
    buttons->addStretch(1);
    cancel_ = new QPushButton(texts.cancel(), this);
    ok_ = new QPushButton(texts.ok(), this);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);

    // Enter does nothing of its own: only "OK" checks.
    connect(input_, &QLineEdit::textEdited, state_, &AdminPasswordInputterDialogState::setPasswordField);
    connect(switch_, &QAbstractButton::toggled, state_, &AdminPasswordInputterDialogState::setShowingPassword);
    connect(clearAction, &QAction::triggered, state_, &AdminPasswordInputterDialogState::clear);
    connect(cancel_, &QPushButton::clicked, this, &AdminPasswordInputterDialog::cancel);
    // The returned task is dropped on purpose: a QCoro task starts running at the call and goes on
    // after its handle is gone.
    connect(ok_, &QPushButton::clicked, this, [this] { accept(); });
    connect(state_, &AdminPasswordInputterDialogState::changed, this, &AdminPasswordInputterDialog::redraw);
    // Giving focus to the dialog puts the cursor straight into the password input.
    setFocusProxy(input_);
    redraw();
}

QString AdminPasswordInputterDialog::title() const
{
    return AppLocalizations::current().adminPasswordTitle();
}

// Asks whether the label itself was hidden rather than whether it is visible on screen, so the
// result is right even before the dialog is shown.
QString AdminPasswordInputterDialog::shownError() const
{
    return error_->isHidden() ? QString() : error_->text();
}

void AdminPasswordInputterDialog::redraw()
{
    // Setting equal text again would move the cursor to the end while the user edits in the
    // middle. The call does not emit textEdited, so nothing is written back to the state.
    if (input_->text() != state_->passwordField)
        input_->setText(state_->passwordField);
    input_->setEchoMode(state_->showingPassword ? QLineEdit::Normal : QLineEdit::Password);
    {
        // Without the blocker a changed switch would emit toggled, which sets the state again and
        // leads back into this method.
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(state_->showingPassword);
    }
    switch_->update();
    const QString error = state_->errorText();
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

// On a refusal or failure this just ends, since the state has already signalled the redraw that
// shows the error. The dialog stays open for another try.
QCoro::Task<> AdminPasswordInputterDialog::accept()
{
    QPointer<AdminPasswordInputterDialog> self(this);
    const std::optional<QString> accepted = co_await state_->accept();
    // Closed meanwhile (cancelled, clicked outside): the late answer changes nothing.
    if (!self || !accepted)
        co_return;
    // An accepted empty password is a result, not a dismissal.
    finish(QVariant(accepted->isNull() ? QString(QLatin1String("")) : *accepted));
}

// Passing an empty optional still queues an answer, namely a dismissal. A second call before the
// next question replaces the first.
void AdminPasswordInputterDialog::answerNext(std::optional<QString> answer)
{
    nextAnswer() = std::move(answer);
}

QCoro::Task<std::optional<QString>> AdminPasswordInputterDialog::ask(QWidget *anchor, QString ipAddress)
{
    // A queued answer serves one question: it is copied out before the reset, and the following
    // call shows a real dialog unless another answer has been queued.
    if (nextAnswer()) {
        const std::optional<QString> answer = *nextAnswer();
        nextAnswer().reset();
        co_return answer;
    }
    auto *dialog = new AdminPasswordInputterDialog(std::move(ipAddress));
    // A click outside counts as "Cancel".
    const DialogOptions options{.barrierDismissible = true};
    const std::optional<QString> answer = co_await DialogPresenter::of(anchor)->ask<QString>(dialog, options);
    co_return answer;
}
