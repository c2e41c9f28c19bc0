#pragma once

#include "models/device.h"
#include "uis/step_dialog.h"

// The steps of `ClientEnablerDialogState`, declared before it so that its base can hold the
// typed step.
struct ClientEnablerDialogSteps
{
    Q_GADGET

public:
    enum class Step { sending, finished, showingErrorNotDelivered };
    Q_ENUM(Step)
};

// Switches a registered camera's cloud client on or off: one request at opening, then the
// confirmation, or an error when the request could not be delivered to the camera.
class ClientEnablerDialogState : public StepState<ClientEnablerDialogSteps::Step>
{
    Q_OBJECT

public:
    using Step = ClientEnablerDialogSteps::Step;

    // `enable`: the wanted state of the client.
    ClientEnablerDialogState(Device device, bool enable, QObject *parent = nullptr);


    const Device &device() const { return device_; }
    bool enable() const { return enable_; }

    // The dialog's work: one POST "/Enabled" with the wanted state.
    QCoro::Task<> initAsync();
    void switchToFinishedStep();
    void switchToErrorStep();

protected:
    void unexpectedFailure(const QString &what) override;

private:
    Device device_;
    bool enable_;
};

class ClientEnablerDialog : public StepDialog
{
    Q_OBJECT

public:
    ClientEnablerDialog(Device device, bool enable, QWidget *parent = nullptr);

    ClientEnablerDialogState *state() const { return state_; }
    void close() { finish(); }

    // Whether the dialog sends its request once opened (the gallery shows its steps without).
    bool sendWhenOpened = true;
    void opened() override;

protected:
    StepPage makePage(int step) override;

private:
    ClientEnablerDialogState *state_;
};
