/*
 * Walks the user through fetching a camera's log archive and writing it to disk, with the state
 * class doing the work and the dialog class turning each step into a page. After the introduction,
 * a login that succeeds starts one chain of coroutines: checkPassword() awaits prepare(), which
 * awaits receive(). Each of them sets its step on the way, and a failure ends the chain on the
 * error page with a code that picks the text. The dialog may be closed during any wait, so the
 * state is looked at again after each one before its members are used.
 */
#include "uis/logs_receiver_dialog.h"

#include "localization/app_localizations.h"
#include "models/camera_call.h"
#include "uis/theme.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLogsReceiverDialog, "logs_receiver_dialog")

using Step = LogsReceiverDialogState::Step;
using ErrorCode = LogsReceiverDialogState::ErrorCode;

LogsReceiverDialogState::LogsReceiverDialogState(QString ipAddress, QObject *parent)
    : StepState(Step::introducing, parent)
    , login(new CameraLogin(this))
    , connector(new LocalDeviceConnector(this))
    , filePicker(&FilePicker::shared())
    , ipAddress_(std::move(ipAddress))
{
    // The login is handed the address of this object's flag, so the flag has to stay a member at a
    // fixed place.
    login->shareShowingPassword(&showingPassword);
    login->bind(connector, ipAddress_);
}

void LogsReceiverDialogState::unexpectedFailure(const QString &)
{
    // The text of the failure is dropped: the error page only has one message per ErrorCode.
    switchToShowingErrorStep(ErrorCode::communicationFailed);
}

// These setters don't look at the step being left; the right order is kept by the coroutines and
// buttons that call them.
void LogsReceiverDialogState::switchToEnteringPasswordStep() { setStep(Step::enteringPassword); }
void LogsReceiverDialogState::switchToPreperingStep() { setStep(Step::prepering); }
void LogsReceiverDialogState::switchToReceivingStep() { setStep(Step::receiving); }
void LogsReceiverDialogState::switchToFinishedStep() { setStep(Step::finished); }

void LogsReceiverDialogState::switchToShowingErrorStep(ErrorCode code)
{
    // The code goes in before the step changes, so whatever reacts to the new step already reads
    // the matching error.
    errorCode = code;
    setStep(Step::showingError);
}

void LogsReceiverDialogState::switchToShowingPassword(bool showing)
{
    login->setShowingPassword(showing);
}

void LogsReceiverDialogState::close()
{
    // Only a request: the dialog connects this signal to its own finish().
    emit closeRequested();
}

std::optional<QString> LogsReceiverDialogState::filePathOf(const QString &url)
{
    // Later "=" signs belong to the path: "get?file=/tmp/a=b.tgz" gives "/tmp/a=b.tgz". For
    // "file=" the sign is at 4 and the size is 5, so there is no path.
    const qsizetype equals = url.indexOf(QLatin1Char('='));
    if (equals < 0 || equals + 1 >= url.size())
        return std::nullopt;
    return url.mid(equals + 1);
}

QString LogsReceiverDialogState::archivePath(const QString &chosen)
{
    const QString extension = QStringLiteral(".tgz");
    // The comparison is case-sensitive and looks at the last dot only: "logs.TGZ" becomes
    // "logs.TGZ.tgz" and "logs.tar.gz" becomes "logs.tar.gz.tgz", while "logs.tgz" is kept.
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || chosen.mid(dot) != extension)
        return chosen + extension;
    return chosen;
}

QCoro::Task<> LogsReceiverDialogState::checkPassword()
{
    QPointer<LogsReceiverDialogState> self(this);
    // A call made in another step is ignored, so it cannot start a second download.
    if (step != Step::enteringPassword)
        co_return;
    const bool accepted
        = co_await login->submit([this] { switchToShowingErrorStep(ErrorCode::communicationFailed); });
    // On a refusal nothing is set here: the step stays as the login or the lambda above left it.
    if (!self || !accepted)
        co_return;
    co_await prepare();
}

QCoro::Task<> LogsReceiverDialogState::prepare()
{
    QPointer<LogsReceiverDialogState> self(this);
    switchToPreperingStep();
    const std::optional<QString> url = co_await attempt(login->camera()->getLogsFileURL());
    if (!self)
        co_return;
    if (!url) {
        switchToShowingErrorStep(ErrorCode::communicationFailed);
        co_return;
    }
    qCInfo(lcLogsReceiverDialog).noquote() << QStringLiteral("url: ") + *url;
    const std::optional<QString> path = filePathOf(*url);
    if (!path) {
        switchToShowingErrorStep(ErrorCode::invalidInformationReceived);
        co_return;
    }
    // Kept in the member because both the polling below and receive() read it from there.
    filePath = *path;
    qCInfo(lcLogsReceiverDialog).noquote() << QStringLiteral("_filePath: ") + filePath;

    // The camera packs its logs for a while; a camera that never finishes, or stops answering,
    // ends the wait after `pollLimit`. A failed ask is asked again at the next poll.
    const auto packed = [this]() -> QCoro::Task<Probe> {
        const std::optional<bool> ready = co_await attempt(login->camera()->getLogsFilePacked(filePath));
        co_return ready.value_or(false) ? Probe::done : Probe::again;
    };
    // The time starts counting here, after the address has been received. With the default values,
    // 10 minutes at one ask per 5 seconds leaves room for about 120 asks.
    const PollEnd end = co_await pollUntil(this, QDeadlineTimer(pollLimit), pollInterval, packed);
    // This result stands in for the usual test of self and must come first, since the lines after
    // it use members.
    if (end == PollEnd::ownerGone)
        co_return;
    if (end != PollEnd::done) {
        qCInfo(lcLogsReceiverDialog).noquote() << QStringLiteral("The log package was not ready in time.");
        switchToShowingErrorStep(ErrorCode::communicationFailed);
        co_return;
    }
    qCInfo(lcLogsReceiverDialog).noquote() << QStringLiteral("Packing finished. Receiving...");
    co_await receive();
}

QCoro::Task<> LogsReceiverDialogState::receive()
{
    QPointer<LogsReceiverDialogState> self(this);
    switchToReceivingStep();
    // The copy lives in the coroutine's own frame, so the path outlasts the state if that is
    // destroyed during the download.
    const QString path = filePath;
    const std::optional<QByteArray> received = co_await attempt(login->camera()->getLogsFileValues(path));
    if (!self)
        co_return;
    if (!received) {
        switchToShowingErrorStep(ErrorCode::communicationFailed);
        co_return;
    }
    const QByteArray &bytes = *received;
    qCInfo(lcLogsReceiverDialog).noquote() << QString::number(bytes.size()) + QStringLiteral(" bytes received.");

    // The parent is the dialog once its constructor has adopted the state; without a widget as
    // parent this is null.
    auto *dialog = qobject_cast<QWidget *>(parent());
    const QString title = AppLocalizations::current().logsSaveTitle();
    const QString proposed = QStringLiteral("logs.tgz");
    const QStringList allFiles;
    const std::optional<QString> chosen = co_await filePicker->saveFile(dialog, title, proposed, allFiles);
    // This covers the dialog pointer too: a parent deletes its children, so a living state means
    // its parent is still there.
    if (!self)
        co_return;
    qCInfo(lcLogsReceiverDialog).noquote() << QStringLiteral("path: ") + chosen.value_or(QStringLiteral("null"));
    // Leaving the file dialog without a choice drops the downloaded bytes; getting them again
    // means starting over.
    if (!chosen) {
        switchToShowingErrorStep(ErrorCode::operationCanceled);
        co_return;
    }
    // The save dialog asked about the name typed; ".tgz" added makes another one, which is
    // replaced only when the person says so.
    const QString archive = archivePath(*chosen);
    const bool replace = co_await FilePicker::replaceAllowed(dialog, title, *chosen, archive);
    if (!self)
        co_return;
    if (!replace) {
        switchToShowingErrorStep(ErrorCode::operationCanceled);
        co_return;
    }
    // The archive whole or not at all: an existing file is replaced only once the new one is
    // complete, and a failed write is reported, never a success screen.
    QSaveFile file(archive);
    // The order matters: a short write stops the chain before commit(), and QSaveFile then
    // discards its temporary file and leaves the target as it was.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        qCInfo(lcLogsReceiverDialog).noquote() << QStringLiteral("Error: ") + file.errorString();
        switchToShowingErrorStep(ErrorCode::writeFailed);
        co_return;
    }
    switchToFinishedStep();
}

// ---------------------------------------------------------------------------------------------

LogsReceiverDialog::LogsReceiverDialog(QString ipAddress, QWidget *parent)
    : StepDialog(new LogsReceiverDialogState(std::move(ipAddress)), QMetaEnum::fromType<Step>(), parent)
    , state_(static_cast<LogsReceiverDialogState *>(stepState()))
{
    setObjectName(QStringLiteral("logsReceiverDialog"));
    // The state had to be created before the base class existed, hence without a parent. From here
    // on the dialog owns it, and the state finds its window for the save dialog through parent().
    state_->setParent(this);
    connect(state_, &LogsReceiverDialogState::closeRequested, this, [this] { finish(); });
    // The pages now, so that the first picture already shows the disabled buttons.
    shownStep();
    stateChanged();
}

QString LogsReceiverDialog::title() const
{
    return AppLocalizations::current().retrieveLogs();
}

StepPage LogsReceiverDialog::makePage(int value)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const QSize box(300, 220);
    const StepButton cancel{texts.cancel(), [this] { state_->close(); }, StepButton::Role::largeFrameOnly};
    // The texts are captured by reference, so this helper may only be called while makePage()
    // runs; the actions it stores capture the dialog instead.
    const auto next = [&texts](std::function<void()> action) {
        return StepButton{texts.next(), std::move(action), StepButton::Role::pageBarOnSmallFrame};
    };
    // The busy pages show "Next" without an action, and stateChanged() disables it.
    const auto nothing = [] {};
    switch (Step(value)) {
    case Step::introducing:
        return {textPage(texts.logsIntroduction(), {cancel, next([this] { state_->switchToEnteringPasswordStep(); })}),
                true, box};
    case Step::enteringPassword:
        // The login's text, two inputs, the error text and the switch do not fit in 220 pixels:
        // this step alone is as high as the other camera dialogs' login.
        return {customPage(new CameraLoginInput(state_->login),
                           {cancel, next([this] { state_->start(state_->checkPassword()); })}),
                true, QSize(300, 330)};
    case Step::prepering:
        return {busyPage(texts.prepering(), {next(nothing)}), false, box};
    case Step::receiving:
        return {busyPage(texts.logsRetrieving(), {next(nothing)}), false, box};
    case Step::finished:
        return {checkPage(texts.logsRetrieved(),
                          {{texts.finish(), [this] { state_->close(); }, StepButton::Role::pageBarOnSmallFrame}}),
                false, box};
    case Step::showingError: {
        QWidget *page = textPage(QString(), {{texts.ok(), [this] { state_->close(); },
                                              StepButton::Role::pageBarOnSmallFrame}});
        // The page starts with an empty text, and stateChanged() fills this label. It is found by
        // object name, so a renamed label would leave the error page blank.
        errorText_ = page->findChild<QLabel *>(QStringLiteral("stepText"));
        return {page, false, box};
    }
    }
    // Reached only for a value outside the enum.
    return {textPage(QString(), {}), false, box};
}

void LogsReceiverDialog::stateChanged()
{
    const AppLocalizations &texts = AppLocalizations::current();
    // The button is looked up by its translated text, so this must be the same text the page was
    // built with; a button not found is skipped.
    for (Step busy : {Step::prepering, Step::receiving})
        if (QAction *action = stepAction(int(busy), texts.next()))
            action->setEnabled(false);
    // Null until the error page has been built.
    if (errorText_) {
        // There is no default branch: a new ErrorCode needs its own case here, or the label keeps
        // its previous text.
        switch (state_->errorCode) {
        case ErrorCode::none:
            errorText_->clear();
            break;
        case ErrorCode::communicationFailed:
            errorText_->setText(texts.cameraCommunicationFailed());
            break;
        case ErrorCode::invalidInformationReceived:
            errorText_->setText(texts.logsInvalidInformation());
            break;
        case ErrorCode::operationCanceled:
            errorText_->setText(texts.logsOperationCanceled());
            break;
        case ErrorCode::writeFailed:
            errorText_->setText(texts.logsWriteFailed());
            break;
        }
    }
}
