#include "uis/client_enabler_dialog.h"

#include "localization/app_localizations.h"
#include "models/vesk_api_caller.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcClientEnablerDialog, "client_enabler_dialog")

using Step = ClientEnablerDialogState::Step;

ClientEnablerDialogState::ClientEnablerDialogState(Device device, bool enable, QObject *parent)
    : StepState(Step::sending, parent)
    , device_(std::move(device))
    , enable_(enable)
{
}

void ClientEnablerDialogState::switchToFinishedStep() { setStep(Step::finished); }

void ClientEnablerDialogState::switchToErrorStep() { setStep(Step::showingErrorNotDelivered); }

void ClientEnablerDialogState::unexpectedFailure(const QString &)
{
    switchToErrorStep();
}

QCoro::Task<> ClientEnablerDialogState::initAsync()
{
    QPointer<ClientEnablerDialogState> self(this);
    VeskAPICaller caller(device_.ipAddress);
    const bool wanted = enable_;
    // Delivered: the camera took every byte of the request. Not delivered (no connection, or
    // it failed before the last byte): the camera cannot have acted on it, so no confirmation.
    const bool delivered = co_await caller.setClientEnabled(wanted);
    // Closed by a click outside meanwhile: the late answer changes nothing.
    if (!self)
        co_return;
    if (delivered)
        switchToFinishedStep();
    else
        switchToErrorStep();
}

ClientEnablerDialog::ClientEnablerDialog(Device device, bool enable, QWidget *parent)
    : StepDialog(new ClientEnablerDialogState(std::move(device), enable), QMetaEnum::fromType<Step>(), parent)
    , state_(static_cast<ClientEnablerDialogState *>(stepState()))
{
    setObjectName(QStringLiteral("clientEnablerDialog"));
    state_->setParent(this);
}

void ClientEnablerDialog::opened()
{
    // The request goes out once the dialog has opened.
    if (sendWhenOpened)
        QTimer::singleShot(0, state_, [state = state_] { state->start(state->initAsync()); });
}

StepPage ClientEnablerDialog::makePage(int value)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const auto close = [this] { this->close(); };
    const QSize box(400, 300);
    switch (Step(value)) {
    case Step::sending:
        return {busyPage(texts.sendingInformationToDevice()), true, box};
    case Step::finished:
        return {checkPage(state_->enable() ? texts.orvaneEnabled() : texts.orvaneDisabled(),
                          {{texts.finish(), close}}),
                true, box};
    case Step::showingErrorNotDelivered:
        return {textPage(texts.couldNotReachCamera(), {{texts.exit(), close}}), true, box};
    }
    return {textPage(QString(), {}), true, box};
}
