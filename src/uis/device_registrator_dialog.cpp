/*
 * Takes one device through registration as a camera of a cloud project, either under a new name
 * and group or in place of a camera the user picks. The state object holds the current step and
 * the user's input, while the dialog builds one page per step and sets its widgets from that state
 * in stateChanged(). initAsync() reads the project's lists and leads to an introduction page, if
 * need be by way of the password prompt. From there "Next" leads to switchToReceivingStep(),
 * directly or through the camera chooser, which hands a target built from the input to a
 * CameraRegistration. The phases of that object come back through followRegistration() as steps.
 * The dialog owns the state, so coroutines of the state that touch it after a wait first check
 * through a QPointer that it still exists.
 */
#include "uis/device_registrator_dialog.h"

#include "uis/outside_text.h"

#include "localization/app_localizations.h"
#include "uis/admin_password_inputter_dialog.h"
#include "uis/cloud_device_information_dialog.h"
#include "uis/cloud_devices_content.h"
#include "uis/dialog_presenter.h"
#include "uis/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

// CameraRegistration gets this category too, so its messages and those of the dialog can be
// switched on and off together.
Q_LOGGING_CATEGORY(lcDeviceRegistratorDialog, "device_registrator_dialog")

using Step = DeviceRegistratorDialogState::Step;

// ---------------------------------------------------------------------------------------------
// State

DeviceRegistratorDialogState::DeviceRegistratorDialogState(CloudAccount *account, Device device,
                                                           QString projectId, bool replacing,
                                                           bool adminPasswordNeeded,
                                                           std::function<void()> onRegistered, QObject *parent)
    : StepState(Step::prepering, parent)
    , account_(account)
    , device_(std::move(device))
    , projectId_(std::move(projectId))
    , replacing_(replacing)
    , adminPasswordNeeded_(adminPasswordNeeded)
    , onRegistered_(std::move(onRegistered))
    , registration_(new CameraRegistration(account ? account->apiCaller() : nullptr, &clientApiCaller,
                                           &lcDeviceRegistratorDialog, this))
{
    // This connection is what moves the dialog through receiving, sending, checking and the
    // result: the coroutines that start a registration set none of those steps themselves.
    connect(registration_, &CameraRegistration::changed, this, &DeviceRegistratorDialogState::followRegistration);
}

// Turns the registration's phase into the dialog's step. It reads the phase afresh on each signal,
// so it depends only on where the registration stands now, not on which signals came before.
void DeviceRegistratorDialogState::followRegistration()
{
    // Copied before the step is set, so that whatever reacts to the new step already finds the
    // current connection info.
    connectionInfo = registration_->connectionInfo();
    switch (registration_->phase()) {
    // Nothing is running, so the step stays where the user left it.
    case CameraRegistration::Phase::idle:
        break;
    case CameraRegistration::Phase::receiving:
        setStep(Step::receiving);
        break;
    case CameraRegistration::Phase::sending:
        setStep(Step::sending);
        break;
    case CameraRegistration::Phase::checking:
        // Each check made redraws too.
        setStep(Step::checking);
        break;
    // Success takes its own path because the owner's callback has to run before the redraw.
    case CameraRegistration::Phase::registered:
        switchToFinishedStep();
        break;
    case CameraRegistration::Phase::failed:
        setStep(Step::showingError);
        break;
    }
}

// Builds a snapshot of the input by value. Edits made to the state afterwards do not reach a
// target already built, so each start of a registration calls this again.
CameraRegistration::Target DeviceRegistratorDialogState::target() const
{
    CameraRegistration::Target target;
    target.device = device_;
    target.projectId = projectId_;
    target.groupId = chosenGroupId();
    if (replacedCamera) {
        // The new camera takes over the replaced camera's name and group.
        target.name = replacedCamera->name;
        // Set only when a camera was chosen; for a new camera the field keeps its initial value.
        target.replacingCameraId = replacedCamera->id;
    } else {
        // The text goes in exactly as typed: checkCameraName() stores it without trimming.
        target.name = cameraNameField;
    }
    // The flag and the password are independent. After a cancelled prompt the flag is still true
    // while the password was left as it was.
    target.adminPasswordNeeded = adminPasswordNeeded_;
    target.adminPassword = adminPassword;
    return target;
}

// The message is not used here: the error page shows one fixed text whatever happened.
void DeviceRegistratorDialogState::unexpectedFailure(const QString &)
{
    // Whatever went wrong (the cloud's lists, the request, the camera, the checks), the dialog
    // ends on its error step, whose "Exit" closes it.
    setStep(Step::showingError);
}

// Finds the group the camera will belong to. A replaced camera's group wins over any index;
// otherwise the index picks from the list, and an empty string means that no group is chosen. With
// three groups, index 2 gives the third one, while -1 and 3 give the empty string.
QString DeviceRegistratorDialogState::chosenGroupId() const
{
    if (replacedCamera)
        return replacedCamera->cameraGroup;
    // setSelectedCameraGroupIndex() stores any number, so the range has to be checked before the
    // list is indexed.
    if (selectedCameraGroupIndex >= 0 && selectedCameraGroupIndex < cameraGroups.size())
        return cameraGroups[selectedCameraGroupIndex].id;
    return QString();
}

// Reads the project's cameras and, for a new camera, its groups, then picks the first page.
// Failures collect in `problem`, so that every failed read handled here leaves through the same
// log line and the same error step.
QCoro::Task<> DeviceRegistratorDialogState::initAsync()
{
    // The dialog can be closed during a wait, which deletes this object. The pointer lives in the
    // coroutine's frame and turns null then, so it can be tested where a member could not.
    QPointer<DeviceRegistratorDialogState> self(this);
    // A read that failed is said as such: an empty list must mean a project that has none.
    QString problem;
    Listing<Camera> read;
    Listing<CameraGroup> groups;
    try {
        // Throwing here sends a missing client down the same path as a read that failed.
        if (!apiCaller())
            throw CloudTransportException(QStringLiteral("no cloud client"));
        read = co_await apiCaller()->listCameras(projectId_);
        // Has to come before any member is used again, including replacing_ a few lines below.
        if (!self)
            co_return;
        // The outcome is tested rather than the number of records: a project without cameras is a
        // valid answer and goes on.
        if (read.outcome != ListingOutcome::listed)
            problem = QStringLiteral("the cloud answered the camera list without it");
        else if (!replacing_) {
            // Asked again because the client may have gone away while the camera list was being
            // read.
            if (!apiCaller())
                throw CloudTransportException(QStringLiteral("no cloud client"));
            // Read only for a new camera; a replacement takes its group from the camera it
            // replaces.
            groups = co_await apiCaller()->listCameraGroups(projectId_);
            if (!self)
                co_return;
            if (groups.outcome != ListingOutcome::listed)
                problem = QStringLiteral("the cloud answered the camera group list without it");
        }
    } catch (const CloudException &error) {
        // Only cloud errors are turned into a message here; an exception of another type leaves
        // the coroutine.
        problem = error.message();
    }
    // Needed again after the catch: an exception can also arrive once the dialog is gone, and that
    // path has passed none of the checks above.
    if (!self)
        co_return;
    if (!problem.isEmpty()) {
        qCWarning(lcDeviceRegistratorDialog).noquote() << QStringLiteral("Reading the project failed: ") + problem;
        setStep(Step::showingErrorCloudRead);
        co_return;
    }
    // Kept for checkConnectionInfoReceivable(), which looks for the device among these cameras
    // without asking the cloud again.
    if (!read.records.isEmpty())
        cameras = read.records;
    // A replacement leaves here, before the test for groups, because its group list was not read
    // and would look like a project without groups.
    if (replacing_) {
        if (adminPasswordNeeded_)
            co_await switchToEnteringPasswordStep();
        else
            setStep(Step::introducingWhenReplacing);
        co_return;
    }
    // The read succeeded at this point, so an empty list really means a project without groups,
    // and there is nothing to offer the user.
    if (groups.records.isEmpty()) {
        setStep(Step::showingErrorNoCameraGroup);
        co_return;
    }
    cameraGroups = groups.records;
    emit changed();
    if (adminPasswordNeeded_)
        co_await switchToEnteringPasswordStep();
    else
        setStep(Step::introducing);
}

// Shows the waiting page while the password is asked for, then goes on to the introduction page
// that fits the mode. It has no error step of its own: no password is an accepted result.
QCoro::Task<> DeviceRegistratorDialogState::switchToEnteringPasswordStep()
{
    QPointer<DeviceRegistratorDialogState> self(this);
    setStep(Step::enteringPassword);
    // Stays empty both when no prompt is installed and when the user cancels, and the two cases
    // are then treated alike.
    std::optional<QString> password;
    if (askAdminPassword)
        password = co_await askAdminPassword();
    // The dialog may have been closed while the prompt was open; nothing below may run then.
    if (!self)
        co_return;
    // Cancelled: the registration goes on without the password (the camera decides).
    if (password)
        adminPassword = *password;
    setStep(replacing_ ? Step::introducingWhenReplacing : Step::introducing);
}

// The step changes first, so the chooser opens above the choosing page and closing it without a
// choice leaves the user there.
void DeviceRegistratorDialogState::switchToChoosingStep()
{
    setStep(Step::choosing);
    emit chooserRequested();
}

// Receives every edit of the name input. The flag it keeps decides whether "Next" is enabled on
// the introduction page.
void DeviceRegistratorDialogState::checkCameraName(const QString &text)
{
    cameraNameField = text;
    cameraNameEntered = !text.isEmpty();
    emit changed();
}

// Takes any index without a range check; chosenGroupId() and the dialog's stateChanged() both
// treat one outside the list as no choice.
void DeviceRegistratorDialogState::setSelectedCameraGroupIndex(int index)
{
    selectedCameraGroupIndex = index;
    emit changed();
}

// Records the choice but keeps the step: the user still has to press "Next". From now on the
// chosen camera supplies the name and the group, and the check for an existing registration is
// skipped.
void DeviceRegistratorDialogState::choose(const Camera &camera)
{
    replacedCamera = camera;
    emit changed();
    qCDebug(lcDeviceRegistratorDialog).noquote() << QStringLiteral("Camera chosen. camera.id: ") + camera.id;
}

// Tells whether a new camera may be registered in the chosen group. When it returns false it has
// already moved to the matching error step, so the caller only has to stop.
bool DeviceRegistratorDialogState::checkConnectionInfoReceivable()
{
    if (cameraGroups.isEmpty()) {
        setStep(Step::showingErrorNoCameraGroup);
        return false;
    }
    const QString groupId = chosenGroupId();
    // Against the list read at the start: the same camera in another group does not stop it.
    for (const Camera &camera : std::as_const(cameras)) {
        // Both must match. If the list holds serial number S1 in group A, registering S1 in group
        // A stops here, while registering it in group B goes on.
        if (camera.serialNumber == device_.serialNumber && camera.cameraGroup == groupId) {
            CameraRegistration::logMatch(&lcDeviceRegistratorDialog, camera, device_.serialNumber, groupId);
            setStep(Step::showingErrorCheck);
            return false;
        }
    }
    return true;
}

QCoro::Task<> DeviceRegistratorDialogState::switchToReceivingStep()
{
    // Skipped for a replacement with a chosen camera, since the device may then legitimately go
    // into that camera's own group.
    if (!replacedCamera && !checkConnectionInfoReceivable())
        co_return;
    if (replacing_ && !replacedCamera)
        co_return; // "Next" of `choosing` is enabled only once a camera was chosen
    // The input is read at this moment. The steps shown during the wait come from
    // followRegistration().
    co_await registration_->run(target(), waits_);
}

// Builds a fresh target like switchToReceivingStep(), but calls sendAndCheck() instead of run()
// and makes no check against the camera list.
QCoro::Task<> DeviceRegistratorDialogState::switchToSendingStep()
{
    co_await registration_->sendAndCheck(target(), waits_);
}

void DeviceRegistratorDialogState::switchToFinishedStep()
{
    // Assigned directly instead of through setStep(), so that the change is announced only at the
    // end, after the owner's callback.
    step = Step::finished;
    // The owner learns of it before the redraw that shows it.
    if (onRegistered_)
        onRegistered_();
    emit changed();
}

// Makes the button without a text; stateChanged() fills in the name of the selected group.
QPushButton *makeCameraGroupButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("cameraGroupButton"));
    // A rounded tonal button 50 high: the group's name, and a drop-down arrow at its right end.
    // The theme's ring shows where the keyboard is.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 25px; "
                                         "padding: 0 48px 0 24px; text-align: left; min-height: 50px; "
                                         "max-height: 50px; min-width: 160px; }"
                                         "QPushButton[keyboardFocus=\"true\"] { border: 2px solid %3; }")
                              .arg(Palette::secondaryContainer.name(), Palette::onSecondaryContainer.name(),
                                   Palette::primary.name()));
    auto *arrowRow = new QHBoxLayout(button);
    // The arrow is 24 pixels wide and this margin adds 16, which makes 40. The style's right
    // padding of 48 thus keeps a long name 8 pixels clear of the arrow.
    arrowRow->setContentsMargins(0, 0, 16, 0);
    arrowRow->addStretch(1);
    auto *arrow = new QLabel(button);
    arrow->setPixmap(MaterialIcons::pixmap(MaterialIcons::icon(0xe5c5, Palette::onSecondaryContainer), 24, arrow)); // arrow_drop_down
    // Clicks on the arrow go to the button underneath, so the whole surface opens the chooser.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrowRow->addWidget(arrow);
    return button;
}

// ---------------------------------------------------------------------------------------------
// The camera group chooser

CameraGroupChooserDialog::CameraGroupChooserDialog(const QList<CameraGroup> &groups, int selected, QWidget *parent)
    : DialogContent(parent)
    , list_(new QListWidget(this))
{
    setObjectName(QStringLiteral("cameraGroupChooserDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    list_->setFixedSize(300, 300);
    list_->setFrameShape(QFrame::NoFrame);
    // The radio buttons show the current choice, so the list draws no selection of its own.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    for (int row = 0; row < groups.size(); ++row) {
        auto *item = new QListWidgetItem(list_);
        // The cloud's name as it is: an '&' in it is no shortcut.
        auto *radio = new QRadioButton(OutsideText::forMnemonicText(groups[row].name));
        // Each button keeps the state set here; the automatic exclusion among sibling radio
        // buttons is off.
        radio->setAutoExclusive(false);
        radio->setChecked(row == selected);
        radio->setContentsMargins(8, 4, 8, 4);
        // A widget placed on an item does not size its row, so the height has to be given.
        item->setSizeHint(QSize(280, 44));
        list_->setItemWidget(item, radio);
        connect(radio, &QRadioButton::clicked, this, [this, row] { chooseRow(row); });
    }
    // Clicks that miss the radio button arrive through the list. Both ways end in chooseRow() with
    // the same row number.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { chooseRow(list_->row(item)); });
    layout->addWidget(list_);
}

// Gives the chosen row, or no value when the chooser is dismissed. The groups are taken by value
// so that they live in the coroutine's frame rather than refer to a caller's list.
QCoro::Task<std::optional<int>> CameraGroupChooserDialog::ask(QWidget *anchor, QList<CameraGroup> groups, int selected)
{
    auto *chooser = new CameraGroupChooserDialog(groups, selected);
    // A click outside gives no result.
    const DialogOptions options{.barrierDismissible = true};
    co_return co_await DialogPresenter::of(anchor)->ask<int>(chooser, options);
}

// ---------------------------------------------------------------------------------------------
// The chooser of the camera to replace

CloudDeviceChooserDialog::CloudDeviceChooserDialog(CloudAccount *account, std::function<void(Camera)> onChosen,
                                                   QWidget *parent)
    : DialogContent(parent)
    , content_(new CloudDevicesContent(account, std::move(onChosen), true, this))
    , buttonRow_(new QWidget(this))
{
    setObjectName(QStringLiteral("cloudDeviceChooserDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_, 1);
    // The box has no close icon: its own "Close" does that job.
    auto *row = new QHBoxLayout(buttonRow_);
    row->setContentsMargins(16, 8, 16, 8);
    row->addStretch(1);
    auto *close = new QPushButton(AppLocalizations::current().close(), buttonRow_);
    row->addWidget(close);
    // Closes without a result: a chosen camera travels only through the onChosen callback.
    connect(close, &QPushButton::clicked, this, [this] { finish(); });
    layout->addWidget(buttonRow_);
    // Hidden until setLargeFrame() asks for it, as only the box needs its own "Close".
    buttonRow_->hide();
}

QString CloudDeviceChooserDialog::title() const
{
    return AppLocalizations::current().registratorChooseDeviceToReplace();
}

QString CloudDeviceChooserDialog::closeIconTooltip() const
{
    return AppLocalizations::current().close();
}

// Switches between a box of fixed size with its own button row and a page that can take whatever
// size it is given.
void CloudDeviceChooserDialog::setLargeFrame(bool large)
{
    buttonRow_->setVisible(large);
    if (large)
        setFixedSize(500, 420);
    else {
        // setFixedSize() sets both the minimum and the maximum, so both must be released. With
        // only one reset, the page would still be bound by 500 by 420 on one side.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

// ---------------------------------------------------------------------------------------------
// View

DeviceRegistratorDialog::DeviceRegistratorDialog(CloudAccount *account, Device device, QString projectId,
                                                 bool replacing, bool adminPasswordNeeded,
                                                 std::function<void()> onRegistered, QWidget *parent)
    : StepDialog(new DeviceRegistratorDialogState(account, std::move(device), std::move(projectId), replacing,
                                                  adminPasswordNeeded, std::move(onRegistered)),
                 QMetaEnum::fromType<Step>(), parent)
    , state_(static_cast<DeviceRegistratorDialogState *>(stepState()))
{
    setObjectName(QStringLiteral("deviceRegistratorDialog"));
    // The state was created without a parent, inside the base class's constructor call. From here
    // on it is deleted together with the dialog.
    state_->setParent(this);
    // The state asks for the password through this callback, so it needs no widget itself.
    // Capturing the dialog works because the state is its child.
    state_->askAdminPassword = [this]() -> QCoro::Task<std::optional<QString>> {
        const QString address = state_->device().ipAddress;
        return AdminPasswordInputterDialog::ask(this, address);
    };
    connect(state_, &DeviceRegistratorDialogState::chooserRequested, this,
            &DeviceRegistratorDialog::showCloudDeviceChooserDialog);
    // The buttons that follow the state are set once the pages exist.
    QTimer::singleShot(0, this, [this] { stateChanged(); });
}

void DeviceRegistratorDialog::opened()
{
    // The state is the timer's context object, so the call is dropped if the dialog is destroyed
    // before the event loop gets to it.
    if (startWhenOpened)
        QTimer::singleShot(0, state_, [state = state_] { state->start(state->initAsync()); });
}

QString DeviceRegistratorDialog::title() const
{
    return AppLocalizations::current().registratorTitle();
}

QString DeviceRegistratorDialog::closeIconTooltip() const
{
    return AppLocalizations::current().cancel();
}

QCoro::Task<> DeviceRegistratorDialog::selectCameraGroup()
{
    return CameraGroupChooserDialog::chooseInto(this, state_);
}

// Opens the chooser above the dialog. It is reached both from the state's chooserRequested signal
// and from the "Choose" button of the choosing page.
void DeviceRegistratorDialog::showCloudDeviceChooserDialog()
{
    // Allows one chooser at a time, whichever way the request came.
    if (chooser_)
        return;
    // The callback is handed to another dialog, so it must not rely on this one still being there
    // when a camera is chosen.
    QPointer<DeviceRegistratorDialog> self(this);
    auto onChosen = [self](Camera camera) {
        if (!self)
            return;
        self->state_->choose(camera);
        // The camera's details, from which the choice came, then the chooser itself.
        DialogPresenter *presenter = DialogPresenter::of(self);
        // The cast leaves the top dialog alone when it is not the details dialog.
        if (auto *details = qobject_cast<CloudDeviceInformationDialog *>(presenter->top()))
            details->finish();
        // Tested again because the finished handler below clears chooser_, and the chooser may be
        // gone by now.
        if (self->chooser_)
            self->chooser_->finish();
    };
    chooser_ = new CloudDeviceChooserDialog(state_->account(), onChosen);
    // Closed (also while its page still slides out): "Choose" may open a new one.
    connect(chooser_, &DialogContent::finished, this, [this] { chooser_ = nullptr; });
    DialogOptions options{.barrierDismissible = true, .transition = TransitionBuilders::slideUp()};
    DialogPresenter::of(this)->present(chooser_, options);
}

// Builds the page for one step. The second value is true for just the three pages that offer
// "Cancel" and "Next". Widgets whose content depends on the state are kept in members, and
// stateChanged() fills them.
StepPage DeviceRegistratorDialog::makePage(int value)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const Device &device = state_->device();
    const auto close = [this] { this->close(); };
    // Shared by the introduction page for a new camera and by the choosing page; the introduction
    // to a replacement goes to the chooser instead.
    const auto next = [this] { state_->start(state_->switchToReceivingStep()); };
    const QSize box(500, 300);
    // Its texts carry the camera's name and address: shown as they are.
    const auto stepLabel = [](const QString &text, QWidget *parent) {
        // Camera and cloud names are part of these texts: never read as rich text.
        QLabel *label = OutsideText::plainLabel(text, parent);
        label->setObjectName(QStringLiteral("stepText"));
        label->setWordWrap(true);
        return label;
    };
    switch (Step(value)) {
    case Step::prepering:
        return {busyPage(texts.prepering()), false, box};
    case Step::enteringPassword:
        return {busyPage(texts.registratorWaitingForAdminPassword()), false, box};
    case Step::introducing: {
        auto *body = new QWidget;
        auto *layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        // Both values go in with one arg() call, so a device name that itself contains "%2" is not
        // filled in by a second pass.
        layout->addWidget(stepLabel(texts.registratorStarting().arg(device.deviceName, device.ipAddress), body));
        layout->addSpacing(6);
        layout->addWidget(new QLabel(texts.registratorChooseCameraGroup(), body));
        groupButton_ = makeCameraGroupButton(body);
        // The returned task can be dropped: a QCoro task starts at once and runs on without being
        // awaited.
        connect(groupButton_, &QPushButton::clicked, this, [this] { selectCameraGroup(); });
        auto *groupRow = new QHBoxLayout;
        groupRow->addWidget(groupButton_);
        groupRow->addStretch(1);
        layout->addLayout(groupRow);
        layout->addSpacing(6);
        layout->addWidget(new QLabel(texts.registratorEnterCameraName(), body));
        nameInput_ = new QLineEdit(body);
        nameInput_->setObjectName(QStringLiteral("cameraNameInput"));
        nameInput_->setPlaceholderText(texts.registratorCameraName());
        nameInput_->setAccessibleName(texts.registratorCameraName());
        // Also fires when stateChanged() sets the text, which then stores the same name again.
        connect(nameInput_, &QLineEdit::textChanged, state_, &DeviceRegistratorDialogState::checkCameraName);
        layout->addWidget(nameInput_);
        layout->addSpacing(6);
        layout->addWidget(stepLabel(texts.registratorPressNextWhenReady(), body));
        layout->addStretch(1);
        QWidget *page = customPage(body, {{texts.cancel(), close, StepButton::Role::largeFrameOnly},
                                          {texts.next(), next}});
        return {page, true, box};
    }
    case Step::introducingWhenReplacing:
        return {textPage(texts.registratorStartingReplacement().arg(device.deviceName, device.ipAddress),
                         {{texts.cancel(), close, StepButton::Role::largeFrameOnly},
                          {texts.next(), [this] { state_->switchToChoosingStep(); }}}),
                true, box};
    case Step::choosing: {
        auto *body = new QWidget;
        auto *layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        choosingText_ = stepLabel(texts.registratorChooseCameraToReplace(), body);
        choosingText_->setAlignment(Qt::AlignCenter);
        layout->addWidget(choosingText_);
        chooseButton_ = new QPushButton(texts.choose(), body);
        chooseButton_->setObjectName(QStringLiteral("chooseReplacedButton"));
        chooseButton_->setProperty("filled", true);
        // Lets the user reopen the chooser after closing it without a choice.
        connect(chooseButton_, &QPushButton::clicked, this, &DeviceRegistratorDialog::showCloudDeviceChooserDialog);
        layout->addWidget(chooseButton_, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        QWidget *page = customPage(body, {{texts.cancel(), close, StepButton::Role::largeFrameOnly},
                                          {texts.next(), next}});
        return {page, true, box};
    }
    case Step::receiving:
        return {busyPage(texts.receivingInformationFromOrvane()), false, box};
    case Step::sending:
        return {busyPage(texts.registratorSendingToCamera()), false, box};
    case Step::checking:
        return {busyPage(texts.registratorChecking()), false, box};
    case Step::finished:
        return {checkPage(texts.registratorSucceded(), {{texts.finish(), close}}), false, box};
    case Step::showingError:
        return {textPage(texts.registratorErrorOccured(), {{texts.exit(), close}}), false, box};
    case Step::showingErrorCheck:
        return {textPage(texts.registratorAlreadyRegistered(), {{texts.exit(), close}}), false, box};
    case Step::showingErrorNoCameraGroup:
        return {textPage(texts.registratorNoCameraGroup(), {{texts.exit(), close}}), false, box};
    case Step::showingErrorCloudRead:
        return {textPage(texts.cameraGroupsReadFailed(), {{texts.exit(), close}}), false, box};
    }
    // Reached only for a value that matches no case: an empty page without buttons.
    return {textPage(QString(), {}), false, box};
}

// Brings the existing widgets in line with the state. It may run at any time and any number of
// times, so each widget is tested first: its page may not be built yet.
void DeviceRegistratorDialog::stateChanged()
{
    const AppLocalizations &texts = AppLocalizations::current();
    // An empty name keeps "Next" disabled, so the registration cannot be started from this page
    // without one.
    if (QAction *next = stepAction(int(Step::introducing), texts.next()))
        next->setEnabled(state_->cameraNameEntered);
    if (QAction *next = stepAction(int(Step::choosing), texts.next()))
        next->setEnabled(state_->replacedCamera.has_value());
    // Writing only a differing text ends the round trip through checkCameraName(). It also keeps
    // the cursor in place while the user types, since setText() would move it to the end.
    if (nameInput_ && nameInput_->text() != state_->cameraNameField)
        nameInput_->setText(state_->cameraNameField);
    if (groupButton_) {
        const int index = state_->selectedCameraGroupIndex;
        const QList<CameraGroup> &groups = state_->cameraGroups;
        // An index outside the list leaves the button without a name instead of reading past the
        // end.
        groupButton_->setText(index >= 0 && index < groups.size() ? OutsideText::forMnemonicText(groups[index].name)
                                                                  : QString());
    }
    // The label and the button are created together on the choosing page, so testing the label
    // covers both.
    if (choosingText_) {
        if (const std::optional<Camera> &chosen = state_->replacedCamera) {
            const Device &device = state_->device();
            choosingText_->setText(
                texts.registratorCameraChosen().arg(chosen->name, chosen->modelName, device.deviceName, device.ipAddress));
            // Once a camera is chosen the page offers only "Cancel" and "Next"; the button returns
            // only if the state no longer holds a choice.
            chooseButton_->hide();
        } else {
            choosingText_->setText(texts.registratorChooseCameraToReplace());
            chooseButton_->show();
        }
    }
}
