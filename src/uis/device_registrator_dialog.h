#pragma once

// The step `prepering` is the product's own spelling: steps are looked up by that name and its
// screen text reads "Prepering...". It stays as it is, do not "correct" it.

#include "models/camera_registration.h"
#include "uis/cloud_account.h"
#include "models/device.h"
#include "models/vesk_api_caller.h"
#include "uis/step_dialog.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class CloudDevicesContent;

// The steps of `DeviceRegistratorDialogState`, declared before it so that its base can hold the
// typed step.
struct DeviceRegistratorDialogSteps
{
    Q_GADGET

public:
    enum class Step {
        prepering,
        enteringPassword,
        introducing,
        introducingWhenReplacing,
        choosing,
        receiving,
        sending,
        checking,
        finished,
        showingError,
        showingErrorCheck,
        showingErrorNoCameraGroup,
        // The project's camera groups or cameras could not be read from the cloud.
        showingErrorCloudRead,
    };
    Q_ENUM(Step)
};

// Registers one camera of the local network to a camera group of the current project: as a new
// camera (a group and a name), or in place of a camera already registered (which it takes the
// name and group of). It asks the cloud for connection information, hands it to the camera's
// cloud client and watches the cloud until the camera shows up in the group.
class DeviceRegistratorDialogState : public StepState<DeviceRegistratorDialogSteps::Step>
{
    Q_OBJECT

public:
    using Step = DeviceRegistratorDialogSteps::Step;

    // The waits of the registration: between two checks of the cloud, the number of checks, and
    // the wait after sending to a camera entered by address (which is not checked). Tests shorten
    // them before the work starts; the program keeps the values of CameraRegistration::Waits.
    using Waits = CameraRegistration::Waits;
    const Waits &waits() const { return waits_; }
    void setWaits(const Waits &waits) { waits_ = waits; }

    DeviceRegistratorDialogState(CloudAccount *account, Device device, QString projectId, bool replacing,
                                 bool adminPasswordNeeded, std::function<void()> onRegistered,
                                 QObject *parent = nullptr);

    QString cameraNameField;
    QString adminPassword;
    QList<CameraGroup> cameraGroups;
    int selectedCameraGroupIndex = 0;
    QList<Camera> cameras;
    bool cameraNameEntered = false;
    QString connectionInfo;
    std::optional<Camera> replacedCamera;
    VeskAPICaller clientApiCaller{QStringLiteral("127.0.0.1")};


    const Device &device() const { return device_; }
    bool replacing() const { return replacing_; }
    bool adminPasswordNeeded() const { return adminPasswordNeeded_; }
    const QString &projectId() const { return projectId_; }
    CloudAccount *account() const { return account_; }
    CloudCamAPICaller *apiCaller() const { return account_ ? account_->apiCaller() : nullptr; }
    // The checks made so far in `checking`.
    int checksMade() const { return registration_->checksMade(); }

    // Runs once the dialog has been created: reads the cameras (and the groups in new mode).
    QCoro::Task<> initAsync();
    // Asks for the admin password through `askAdminPassword`, then shows the input step.
    QCoro::Task<> switchToEnteringPasswordStep();
    // Shows `choosing` and asks the view to open the chooser of the camera to replace.
    void switchToChoosingStep();
    // "Next" of the input steps: the check (new mode), the request, the sending, the checks.
    QCoro::Task<> switchToReceivingStep();
    QCoro::Task<> switchToSendingStep();
    void switchToFinishedStep();
    // New mode: false (and the error step shown) when there is no group or the camera is
    // registered in the chosen group already.
    bool checkConnectionInfoReceivable();
    void checkCameraName(const QString &text);
    void setSelectedCameraGroupIndex(int index);
    // The chooser delivered the camera to replace.
    void choose(const Camera &camera);

    // How the admin password is asked for (the view opens the dialog over itself).
    std::function<QCoro::Task<std::optional<QString>>()> askAdminPassword;

signals:
    // The view opens the chooser of the camera to replace.
    void chooserRequested();

protected:
    void unexpectedFailure(const QString &what) override;

private:
    QString chosenGroupId() const;
    // What the receiving, sending and checking register: the chosen group and name, or the
    // replaced camera's.
    CameraRegistration::Target target() const;
    // The registration's phase shown as this dialog's step.
    void followRegistration();

    QPointer<CloudAccount> account_;
    Device device_;
    QString projectId_;
    bool replacing_;
    bool adminPasswordNeeded_;
    std::function<void()> onRegistered_;
    Waits waits_;
    // The receiving, sending and checking, shared with the registration of several cameras.
    CameraRegistration *registration_;
};

// The chooser of the camera group as the registration dialogs show it: a rounded tonal button
// with a drop-down arrow; its text is the chosen group's name.
QPushButton *makeCameraGroupButton(QWidget *parent);

// The list of camera groups with a radio button each; yields the index tapped.
class CameraGroupChooserDialog : public DialogContent
{
    Q_OBJECT

public:
    CameraGroupChooserDialog(const QList<CameraGroup> &groups, int selected, QWidget *parent = nullptr);
    // Shows the chooser over `anchor`'s window: the row tapped, or nullopt when dismissed.
    static QCoro::Task<std::optional<int>> ask(QWidget *anchor, QList<CameraGroup> groups, int selected);
    // Asks over `anchor` for one of `state`'s groups and sets the one tapped as its selected
    // group (nothing when dismissed, or once the state is gone).
    template<typename State>
    static QCoro::Task<> chooseInto(QWidget *anchor, State *state)
    {
        QPointer<State> alive(state);
        const std::optional<int> chosen = co_await ask(anchor, state->cameraGroups, state->selectedCameraGroupIndex);
        if (alive && chosen)
            alive->setSelectedCameraGroupIndex(*chosen);
    }
    QListWidget *list() const { return list_; }
    void chooseRow(int row) { finish(row); }

private:
    QListWidget *list_;
};

// The chooser of the camera to replace: the cloud's cameras by group, whose details offer
// "Choose".
class CloudDeviceChooserDialog : public DialogContent
{
    Q_OBJECT

public:
    CloudDeviceChooserDialog(CloudAccount *account, std::function<void(Camera)> onChosen,
                             QWidget *parent = nullptr);
    QString title() const override;
    QString closeIconTooltip() const override;
    void setLargeFrame(bool large) override;
    CloudDevicesContent *content() const { return content_; }

private:
    CloudDevicesContent *content_;
    QWidget *buttonRow_;
};

class DeviceRegistratorDialog : public StepDialog
{
    Q_OBJECT

public:
    DeviceRegistratorDialog(CloudAccount *account, Device device, QString projectId, bool replacing,
                            bool adminPasswordNeeded, std::function<void()> onRegistered, QWidget *parent = nullptr);

    DeviceRegistratorDialogState *state() const { return state_; }
    QString title() const override;
    QString closeIconTooltip() const override;
    void close() { finish(); }

    // The group chooser (the dialog of group rows) and the chooser of the camera to replace.
    QCoro::Task<> selectCameraGroup();
    void showCloudDeviceChooserDialog();
    CloudDeviceChooserDialog *deviceChooser() const { return chooser_; }

    QLineEdit *cameraNameInput() const { return nameInput_; }
    QPushButton *groupButton() const { return groupButton_; }

    // Whether the dialog starts its work once opened (the gallery shows its steps without).
    bool startWhenOpened = true;
    void opened() override;

protected:
    StepPage makePage(int step) override;
    void stateChanged() override;

private:
    DeviceRegistratorDialogState *state_;
    QLineEdit *nameInput_ = nullptr;
    QPushButton *groupButton_ = nullptr;
    QLabel *choosingText_ = nullptr;
    QPushButton *chooseButton_ = nullptr;
    QPointer<CloudDeviceChooserDialog> chooser_;
};
