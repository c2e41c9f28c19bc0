/*
 * Takes a camera's SD card through a guided format: warning and confirmation, login, format, quota
 * input, then two quota writes. The state object runs the sequence as coroutines and announces its
 * changes by setting a step or emitting `changed`; the dialog builds one page per step and copies
 * the state's values into the widgets in `stateChanged`. The format and the first quota write are
 * each followed by a wait until the camera answers again. A coroutine can outlive its dialog while
 * suspended, so it checks a guarded pointer to itself after an await before touching members. The
 * camera object is taken from the login, so the login must have been accepted before the format
 * starts.
 */
#include "uis/sd_card_formatter_dialog.h"

#include "localization/app_localizations.h"
#include "models/camera_call.h"
#include "uis/theme.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

Q_LOGGING_CATEGORY(lcSdCardFormatterDialog, "sd_card_formatter_dialog")

using Step = SDCardFormatterDialogState::Step;
using ErrorCode = SDCardFormatterDialogState::ErrorCode;

SDCardFormatterDialogState::SDCardFormatterDialogState(QString ipAddress, QObject *parent)
    : StepState(Step::introducing, parent)
    , login(new CameraLogin(this))
    , connector(new LocalDeviceConnector(this))
    , ipAddress_(std::move(ipAddress))
{
    login->shareShowingPassword(&showingPassword);
    // Binds with the member, because the parameter was moved from in the initializer list and no
    // longer holds the address.
    login->bind(connector, ipAddress_);
}

// A value from 0 to 1 fills the bar; nullopt means the remaining time is unknown and turns it into
// an endless one.
void SDCardFormatterDialogState::setProgress(std::optional<double> value)
{
    progress = value;
    emit changed();
}

// Sorts a camera answer into three cases: nullopt (no usable answer) becomes a communication
// error, false becomes the caller's `refused` code, true lets the sequence go on. When this
// returns false the error step is already set, so the caller has only to return.
bool SDCardFormatterDialogState::carriedOut(std::optional<bool> answer, ErrorCode refused)
{
    if (!answer) {
        switchToShowingErrorStep(ErrorCode::communicationFailed);
        return false;
    }
    if (!*answer) {
        switchToShowingErrorStep(refused);
        return false;
    }
    return true;
}

// The description is dropped here; the person sees the general communication error.
void SDCardFormatterDialogState::unexpectedFailure(const QString &)
{
    switchToShowingErrorStep(ErrorCode::communicationFailed);
}

void SDCardFormatterDialogState::switchToEnteringPasswordStep() { setStep(Step::enteringPassword); }

void SDCardFormatterDialogState::switchToFormattingStep()
{
    // Reset before the step changes, so the page opens with an empty bar.
    progress = 0.0;
    setStep(Step::formatting);
}

void SDCardFormatterDialogState::switchToSettingQuotaFirstStep()
{
    // The wait after the format left `progress` at nullopt; without this reset the second bar
    // would open as an endless one.
    progress = 0.0;
    setStep(Step::settingQuotasFirst);
}

void SDCardFormatterDialogState::switchToSettingQuotaSecondStep() { setStep(Step::settingQuotasSecond); }

void SDCardFormatterDialogState::switchToFinishedStep() { setStep(Step::finished); }

void SDCardFormatterDialogState::switchToShowingErrorStep(ErrorCode code)
{
    // Set before the step, so whoever reacts to the step change already reads the right code.
    errorCode = code;
    setStep(Step::showingError);
}

void SDCardFormatterDialogState::switchToShowingPassword(bool showing)
{
    login->setShowingPassword(showing);
}

void SDCardFormatterDialogState::close()
{
    emit closeRequested();
}

// Asks once more before the card is erased. The question is shown over the parent widget, so the
// state must be a child of its dialog; with any other parent nothing happens.
QCoro::Task<> SDCardFormatterDialogState::confirm()
{
    QPointer<SDCardFormatterDialogState> self(this);
    const AppLocalizations &texts = AppLocalizations::current();
    auto *dialog = qobject_cast<QWidget *>(parent());
    if (!dialog)
        co_return;
    const QString title = texts.sdCardConfirmationTitle();
    const QString text = texts.sdCardConfirmationText();
    const QString okText = texts.ok();
    const QString cancelText = texts.cancel();
    const bool accepted = co_await DialogPresenter::of(dialog)->confirm(title, text, okText, cancelText, true);
    // The step is checked again after the await: if a second press opened a second question, only
    // the first accepted answer moves on, and a late one cannot throw a running format back to the
    // login.
    if (!self || !accepted || step != Step::introducing)
        co_return;
    switchToEnteringPasswordStep();
}

QCoro::Task<> SDCardFormatterDialogState::checkPassword()
{
    QPointer<SDCardFormatterDialogState> self(this);
    // A second press while the camera is asked would start a second format (the login ignores
    // it).
    if (step != Step::enteringPassword)
        co_return;
    // A login that is not accepted just ends this coroutine. The step then stays at the password
    // input, unless the callback has moved it to the error step.
    const bool accepted
        = co_await login->submit([this] { switchToShowingErrorStep(ErrorCode::communicationFailed); });
    if (!self || !accepted)
        co_return;
    // Awaited rather than started separately, so one task carries the work from the login button
    // up to the quota page.
    co_await format();
}

QCoro::Task<> SDCardFormatterDialogState::format()
{
    QPointer<SDCardFormatterDialogState> self(this);
    switchToFormattingStep();
    const std::optional<bool> accepted = co_await attempt(login->camera()->formatSDCard());
    // `self` must be tested first: `carriedOut` changes members and may not run once the state is
    // gone.
    if (!self || !carriedOut(accepted, ErrorCode::formattingFailed))
        co_return;
    const bool ready = co_await waitUntilReady();
    if (!self || !ready)
        co_return;
    co_await switchToInputtingQuotasStep();
}

// Yields true only when the camera has answered a request for its time. On false either the state
// is gone or the error step is already set, so callers return without reporting anything
// themselves.
QCoro::Task<bool> SDCardFormatterDialogState::waitUntilReady()
{
    QPointer<SDCardFormatterDialogState> self(this);
    // Started before the stages, so their ten sleeps use up part of `waitLimit` and the polling
    // gets what is left.
    const QDeadlineTimer deadline(waitLimit);
    // The camera restarts its services after a format or a quota change: a bar that fills in
    // ten stages first, then one without end while the camera is asked whether it is back.
    for (int stage = 0; stage <= 9; ++stage) {
        // Dividing by 9.0 gives 0, 0.11, 0.22 and so on up to 1.0 at stage 9. The full bar is then
        // shown for one more interval before the first request goes out.
        setProgress(stage / 9.0);
        co_await QCoro::sleepFor(stageInterval);
        if (!self)
            co_return false;
    }
    setProgress(std::nullopt);
    // A lambda coroutine reads its captures from the lambda object, not from its own frame.
    // Keeping it in a named local makes `this` readable for as long as the polling runs.
    const auto back = [this]() -> QCoro::Task<Probe> {
        try {
            co_await login->camera()->getSystemTime();
            co_return Probe::done;
        } catch (const LAPIException &) {
            // No connection yet: still restarting.
            co_return Probe::again;
        } catch (const LocalDeviceError &) {
            // It answers, but not to us (a refused login among others): waiting cannot help.
            co_return Probe::failed;
        }
    };
    switch (co_await pollUntil(this, deadline, pollInterval, back)) {
    case PollEnd::done:
        co_return true;
    // Nothing may be touched here, not even to show an error, since the members no longer exist.
    case PollEnd::ownerGone:
        co_return false;
    case PollEnd::failed:
        qCInfo(lcSdCardFormatterDialog).noquote() << QStringLiteral("The camera answered with a failure while waiting.");
        switchToShowingErrorStep(ErrorCode::communicationFailed);
        co_return false;
    // Leaves the switch for the timeout handling below it.
    case PollEnd::expired:
        break;
    }
    qCInfo(lcSdCardFormatterDialog).noquote() << QStringLiteral("The camera did not come back in time.");
    switchToShowingErrorStep(ErrorCode::cameraNotBack);
    co_return false;
}

// Reads the size of the freshly formatted card and proposes a division: half for the Orvane share,
// the rest split by `updateReadOnlyQuotas`. For a total of 60000 MB this gives 58 GB in all, 29
// for Orvane, 15 for video and 7 for each snapshot area.
QCoro::Task<> SDCardFormatterDialogState::switchToInputtingQuotasStep()
{
    QPointer<SDCardFormatterDialogState> self(this);
    const std::optional<SDCardQuotas> read = co_await attempt(login->camera()->getSDCardQuotas());
    if (!self)
        co_return;
    if (!read) {
        switchToShowingErrorStep(ErrorCode::communicationFailed);
        co_return;
    }
    const SDCardQuotas &quotas = *read;
    // The camera answered but reports no space, which counts as a failed format rather than a
    // communication error.
    if (quotas.totalSize < 1) {
        switchToShowingErrorStep(ErrorCode::formattingFailed);
        co_return;
    }
    totalGigabytes = quotas.totalSize / 1024;
    // Dividing by 2048 takes megabytes to gigabytes and halves them in one step, rounding down
    // once.
    orvaneQuota = quotas.totalSize / 2048;
    updateReadOnlyQuotas();
    orvaneQuotaField = QString::number(orvaneQuota);
    videoQuotaField = QString::number(videoQuota);
    snapshotQuotaField = QString::number(snapshotQuota);
    smartSnapshotQuotaField = QString::number(smartSnapshotQuota);
    setStep(Step::inputtingQuotas);
}

// Gives each snapshot area a quarter of what Orvane leaves, rounded down, and video the remainder,
// so the four shares add up to the total exactly. With 58 GB and 25 for Orvane, 33 remain: 8, 8
// and 17. The result is true from a rest of 4 up, because below that a quarter rounds to 0. The
// members are overwritten even when it is false.
bool SDCardFormatterDialogState::updateReadOnlyQuotas()
{
    const qint64 rest = totalGigabytes - orvaneQuota;
    snapshotQuota = rest / 4;
    smartSnapshotQuota = rest / 4;
    videoQuota = rest - 2 * (rest / 4);
    return rest > 3;
}

// Takes the typed share, recomputes the other three and decides whether they may be written. Empty
// or overflowing text is no number: `orvaneQuota` then keeps its last value, while the field keeps
// the text as typed and the input counts as invalid.
void SDCardFormatterDialogState::updateOrvaneQuota(const QString &text)
{
    orvaneQuotaField = text;
    bool valid = true;
    bool number = false;
    const qint64 value = text.toLongLong(&number);
    if (number)
        orvaneQuota = value;
    else
        valid = false;
    if (orvaneQuota < 1 || orvaneQuota > totalGigabytes)
        valid = false;
    // Narrows the range further than the test above: of 58 GB, 54 leaves 4 and is accepted, 55
    // leaves 3 and is not.
    if (!updateReadOnlyQuotas())
        valid = false;
    // Shows zeros instead of shares computed from an unusable or outdated number.
    if (!valid)
        videoQuota = snapshotQuota = smartSnapshotQuota = 0;
    videoQuotaField = QString::number(videoQuota);
    snapshotQuotaField = QString::number(snapshotQuota);
    smartSnapshotQuotaField = QString::number(smartSnapshotQuota);
    quotaInvalid = !valid;
    emit changed();
}

QCoro::Task<> SDCardFormatterDialogState::setQuotas()
{
    QPointer<SDCardFormatterDialogState> self(this);
    // The step changes before the first await, so a second press finds another step and ends here
    // instead of writing twice.
    if (step != Step::inputtingQuotas || quotaInvalid)
        co_return;
    switchToSettingQuotaFirstStep();
    // The camera takes megabytes. The first write gives the smart snapshot area the Orvane
    // share too; the second, once the camera is back, sets it to its own size, which leaves the
    // Orvane share outside the camera's areas.
    const qint64 total = totalGigabytes * 1024;
    const qint64 record = videoQuota * 1024;
    const qint64 picture = snapshotQuota * 1024;
    // Everything video and snapshots leave, so the three areas fill the total. With 58 GB split
    // 29, 15, 7 and 7, the writes carry 59392 in all, 15360 for video and 7168 for snapshots; the
    // smart snapshot area gets 36864 first and 7168 second, and the difference of 29696 is the 29
    // GB for Orvane.
    const qint64 firstAiPicture = (totalGigabytes - videoQuota - snapshotQuota) * 1024;
    const qint64 secondAiPicture = smartSnapshotQuota * 1024;
    const std::optional<bool> first = co_await attempt(login->camera()->setSDCardQuotas(total, record, picture, firstAiPicture));
    // A refused write leaves the card undivided: never a success screen.
    if (!self || !carriedOut(first, ErrorCode::quotasRefused))
        co_return;
    const bool ready = co_await waitUntilReady();
    if (!self || !ready)
        co_return;
    switchToSettingQuotaSecondStep();
    const std::optional<bool> second = co_await attempt(login->camera()->setSDCardQuotas(total, record, picture, secondAiPicture));
    if (!self || !carriedOut(second, ErrorCode::quotasRefused))
        co_return;
    switchToFinishedStep();
}

// ---------------------------------------------------------------------------------------------

SDCardFormatterDialog::SDCardFormatterDialog(QString ipAddress, QWidget *parent)
    : StepDialog(new SDCardFormatterDialogState(std::move(ipAddress)), QMetaEnum::fromType<Step>(), parent)
    , state_(static_cast<SDCardFormatterDialogState *>(stepState()))
{
    setObjectName(QStringLiteral("sdCardFormatterDialog"));
    // The state had to be created before this object existed, hence without a parent. Adopting it
    // now ties its lifetime to the dialog and lets `confirm` find the dialog through `parent()`.
    state_->setParent(this);
    connect(state_, &SDCardFormatterDialogState::closeRequested, this, [this] { finish(); });
    // The pages now, so that the first picture already shows the disabled buttons.
    shownStep();
    // Called explicitly, since a virtual call made while the base was being constructed could not
    // reach this class's override.
    stateChanged();
}

QString SDCardFormatterDialog::title() const
{
    return AppLocalizations::current().formatSdCard();
}

// Hands the new bar back through `bar`, so the dialog can drive it later from `stateChanged`. Its
// range of 1000 holds the progress in thousandths.
QWidget *SDCardFormatterDialog::progressBody(const QString &text, QProgressBar **bar)
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addStretch(1);
    *bar = new QProgressBar(body);
    (*bar)->setRange(0, 1000);
    (*bar)->setTextVisible(false);
    (*bar)->setFixedHeight(6);
    layout->addWidget(*bar);
    auto *label = new QLabel(text, body);
    label->setObjectName(QStringLiteral("stepText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    return body;
}

// Builds the inputs without values; `stateChanged` fills them through the members set here.
QWidget *SDCardFormatterDialog::quotaBody()
{
    const AppLocalizations &texts = AppLocalizations::current();
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    freeSpace_ = new QLabel(body);
    freeSpace_->setObjectName(QStringLiteral("stepText"));
    freeSpace_->setWordWrap(true);
    layout->addWidget(freeSpace_);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    int row = 0;
    const auto addRow = [&](const QString &label, QLineEdit *input) {
        grid->addWidget(new QLabel(label, body), row, 0);
        grid->addWidget(input, row, 1);
        grid->addWidget(new QLabel(texts.quotaUnit(), body), row, 2);
        ++row;
    };
    orvaneInput_ = new QLineEdit(body);
    orvaneInput_->setObjectName(QStringLiteral("orvaneQuotaInput"));
    // Only a hint to on-screen keyboards; it filters nothing, which is why the edit handler below
    // does.
    orvaneInput_->setInputMethodHints(Qt::ImhDigitsOnly);
    // The theme's outlined field, with less room around the number.
    orvaneInput_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 4px; "
                                               "background: %2; }"
                                               "QLineEdit:focus { border: 2px solid %3; }")
                                    .arg(Palette::outline.name(), Palette::surface.name(), Palette::primary.name()));
    addRow(texts.orvaneQuota(), orvaneInput_);
    quotaError_ = new QLabel(texts.orvaneQuotaInvalid(), body);
    quotaError_->setObjectName(QStringLiteral("orvaneQuotaError"));
    quotaError_->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::error.name()));
    // Takes a grid row of its own under the input, across the number and unit columns, and moves
    // `row` on so the next inputs land below it.
    grid->addWidget(quotaError_, row++, 1, 1, 2);
    const QString readOnlyStyle = QStringLiteral("QLineEdit { padding: 4px; border: 1px solid %1; color: %2; "
                                                 "border-radius: 4px; background: %3; }")
                                      .arg(Palette::outlineVariant.name(), Palette::onSurfaceVariant.name(),
                                           Palette::surface.name());
    // The order matters: `stateChanged` fills these inputs by position, as video, snapshot, smart
    // snapshot.
    for (const QString &label : {texts.videoQuota(), texts.snapshotQuota(), texts.smartSnapshotQuota()}) {
        auto *input = new QLineEdit(body);
        input->setReadOnly(true);
        input->setFocusPolicy(Qt::NoFocus);
        input->setStyleSheet(readOnlyStyle);
        readOnlyInputs_ << input;
        addRow(label, input);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    // Digits only, typed or pasted: everything else is dropped, the rest is kept.
    connect(orvaneInput_, &QLineEdit::textEdited, this, [this](const QString &text) {
        QString digits;
        for (const QChar c : text)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        if (digits != text) {
            // Worked out before `setText`, which moves the cursor to the end. Typing "a" after the
            // 2 of "123" gives "12a3" with the cursor at 3; one character is dropped, so it
            // returns to 2.
            const int cursor = orvaneInput_->cursorPosition() - int(text.size() - digits.size());
            // Does not emit `textEdited`, so this handler is not entered again.
            orvaneInput_->setText(digits);
            orvaneInput_->setCursorPosition(std::max(0, cursor));
        }
        state_->updateOrvaneQuota(digits);
    });
    return body;
}

// Cancel is offered only on the first two pages; once the format has begun no page has it.
StepPage SDCardFormatterDialog::makePage(int value)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const QSize box(300, 330);
    const StepButton cancel{texts.cancel(), [this] { state_->close(); }, StepButton::Role::largeFrameOnly};
    const auto next = [&texts](std::function<void()> action) {
        return StepButton{texts.next(), std::move(action), StepButton::Role::pageBarOnSmallFrame};
    };
    // The busy pages keep a "Next" button without an action, which `stateChanged` also disables.
    const auto nothing = [] {};
    switch (Step(value)) {
    case Step::introducing:
        return {textPage(texts.sdCardWarning(), {cancel, next([this] { state_->start(state_->confirm()); })}), true,
                box};
    case Step::enteringPassword:
        return {customPage(new CameraLoginInput(state_->login), {cancel, next([this] { state_->start(state_->checkPassword()); })}), true,
                box};
    case Step::formatting:
        return {customPage(progressBody(texts.sdCardFormatting(), &formattingBar_), {next(nothing)}), false, box};
    case Step::inputtingQuotas:
        return {customPage(quotaBody(), {next([this] { state_->start(state_->setQuotas()); })}), false, box};
    case Step::settingQuotasFirst:
        return {customPage(progressBody(texts.settingQuotas(), &settingBar_), {next(nothing)}), false, box};
    case Step::settingQuotasSecond:
        return {busyPage(texts.settingQuotas(), {next(nothing)}), false, box};
    case Step::finished:
        return {checkPage(texts.sdCardFormatted(),
                          {{texts.finish(), [this] { state_->close(); }, StepButton::Role::pageBarOnSmallFrame}}),
                false, box};
    case Step::showingError: {
        QWidget *page = textPage(QString(), {{texts.ok(), [this] { state_->close(); },
                                              StepButton::Role::pageBarOnSmallFrame}});
        // One page serves all error codes: it is built empty, and its label is kept so that
        // `stateChanged` can put in the text for the current code.
        errorText_ = page->findChild<QLabel *>(QStringLiteral("stepText"));
        return {page, false, box};
    }
    }
    return {textPage(QString(), {}), false, box};
}

// Copies the whole state into whatever widgets exist. Pages may not be built yet, hence the null
// checks.
void SDCardFormatterDialog::stateChanged()
{
    const AppLocalizations &texts = AppLocalizations::current();
    // Buttons are found by step and caption, so the caption here must be the same text `makePage`
    // used.
    for (Step busy : {Step::formatting, Step::settingQuotasFirst, Step::settingQuotasSecond})
        if (QAction *action = stepAction(int(busy), texts.next()))
            action->setEnabled(false);
    if (QAction *action = stepAction(int(Step::inputtingQuotas), texts.next()))
        action->setEnabled(!state_->quotaInvalid);

    // Thousandths, rounded to the nearest: 5/9 becomes 556. The -1 stands for an unknown duration.
    const int progress = state_->progress ? int(*state_->progress * 1000 + 0.5) : -1;
    for (QProgressBar *bar : {formattingBar_, settingBar_}) {
        if (!bar)
            continue;
        if (progress < 0) {
            // An empty range makes Qt draw the bar as a moving busy indicator.
            bar->setRange(0, 0);
        } else {
            bar->setRange(0, 1000);
            bar->setValue(progress);
        }
    }

    if (freeSpace_)
        freeSpace_->setText(texts.sdCardFreeSpace().arg(state_->totalGigabytes));
    // Written only when it differs, because setting the text moves the cursor to the end and would
    // disturb someone typing in the middle.
    if (orvaneInput_ && orvaneInput_->text() != state_->orvaneQuotaField)
        orvaneInput_->setText(state_->orvaneQuotaField);
    const QStringList readOnly{state_->videoQuotaField, state_->snapshotQuotaField, state_->smartSnapshotQuotaField};
    for (int i = 0; i < readOnlyInputs_.size(); ++i)
        readOnlyInputs_[i]->setText(readOnly.value(i));
    if (quotaError_)
        quotaError_->setVisible(state_->quotaInvalid);

    if (errorText_) {
        switch (state_->errorCode) {
        case ErrorCode::none:
            errorText_->clear();
            break;
        case ErrorCode::communicationFailed:
            errorText_->setText(texts.cameraCommunicationFailed());
            break;
        case ErrorCode::formattingFailed:
            errorText_->setText(texts.sdCardFormattingFailed());
            break;
        case ErrorCode::cameraNotBack:
            errorText_->setText(texts.sdCardCameraNotBack());
            break;
        case ErrorCode::quotasRefused:
            errorText_->setText(texts.sdCardQuotasRefused());
            break;
        }
    }
}

QStringList SDCardFormatterDialog::readOnlyQuotaTexts() const
{
    QStringList texts;
    for (QLineEdit *input : readOnlyInputs_)
        texts << input->text();
    return texts;
}

// The bar's value in thousandths for the step on screen, or -1 when that step has no bar or the
// bar is endless, which its maximum of 0 tells.
int SDCardFormatterDialog::shownProgress() const
{
    QProgressBar *bar = nullptr;
    if (shownStep() == int(Step::formatting))
        bar = formattingBar_;
    else if (shownStep() == int(Step::settingQuotasFirst))
        bar = settingBar_;
    if (!bar || bar->maximum() == 0)
        return -1;
    return bar->value();
}
