#include "uis/log_in_helper_content.h"

#include "localization/app_localizations.h"
#include "uis/cloud_account.h"
#include "uis/custom_uis.h"
#include "uis/theme.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLogInHelper, "log_in_helper_content")

using Step = LogInHelperState::Step;

namespace {

// Exchanges the code for tokens. Runs to its end even when the screen has gone; a discarded
// exchange puts back the tokens held before it, so it leaves nothing behind.
QCoro::Task<> runExchange(QPointer<CloudCamAPICaller> caller, std::shared_ptr<SignInExchange> exchange,
                          QPointer<LogInHelperState> screen)
{
    const QString accessToken = caller->accessToken();
    const qint64 expires = caller->expires();
    const QString refreshToken = caller->refreshToken();
    exchange->running = true;
    bool gaveTokens = false;
    try {
        gaveTokens = co_await caller->prepareBearerToken();
    } catch (const CloudException &error) {
        // As an exchange that yielded no tokens: the reading of the user decides the rest.
        qCWarning(lcLogInHelper).noquote() << QStringLiteral("Token exchange failed: ") + error.message();
    } catch (const std::exception &) {
        qCWarning(lcLogInHelper) << "Token exchange failed";
    }
    exchange->running = false;
    exchange->gaveTokens = gaveTokens && !exchange->discarded;
    if (exchange->discarded) {
        if (caller)
            caller->setTokens(accessToken, expires, refreshToken);
        qCInfo(lcLogInHelper) << "Logging in was cancelled; the tokens of its exchange are discarded.";
    }
    emit exchange->settled();
    if (screen && !exchange->discarded)
        screen->switchToFinishedStep(gaveTokens);
}

} // namespace

LogInHelperState::LogInHelperState(CloudAccount *account, QObject *parent)
    : StepState(Step::authorizing, parent)
    , apiCaller_(account ? account->apiCaller() : nullptr)
    , exchange_(std::make_shared<SignInExchange>())
{
    limit_.setSingleShot(true);
    limit_.setInterval(defaultSignInLimit);
    connect(&limit_, &QTimer::timeout, this, [this] {
        if (step == Step::authorizing) {
            qCInfo(lcLogInHelper) << "Logging in was not completed in time.";
            cancel();
        }
    });
}

LogInHelperState::~LogInHelperState()
{
    // A screen closed while waiting leaves no loopback server and no exchange behind.
    if (step == Step::authorizing && apiCaller_)
        apiCaller_->cancelAuthorization();
    if (exchange_->running)
        exchange_->discarded = true;
}

void LogInHelperState::setSignInLimit(std::chrono::milliseconds limit)
{
    limit_.setInterval(limit);
    if (limit_.isActive())
        limit_.start();
}

void LogInHelperState::unexpectedFailure(const QString &)
{
    // Whatever went wrong, the screen must not stay on a spinner: end as an exchange that
    // yielded nothing, and let the reading of the user decide.
    if (apiCaller_)
        apiCaller_->cancelAuthorization();
    if (step == Step::authorizing || step == Step::receiving)
        setStep(Step::showingErrorNoTokens);
}

QCoro::Task<> LogInHelperState::begin()
{
    QPointer<LogInHelperState> self(this);
    if (!apiCaller_)
        co_return;
    QPointer<LogInHelperState> target(this);
    std::function<void()> onRedirect = [target] {
        if (target)
            target->switchToReceivingStep();
    };
    QString problem;
    try {
        co_await apiCaller_->authorize(std::move(onRedirect));
    } catch (const SignInException &error) {
        problem = error.message();
    }
    if (!self)
        co_return;
    if (!problem.isEmpty()) {
        qCWarning(lcLogInHelper).noquote() << QStringLiteral("Logging in could not start: ") + problem;
        failure_ = problem;
        setStep(Step::showingErrorPortInUse);
        co_return;
    }
    if (step == Step::authorizing)
        limit_.start();
}

void LogInHelperState::switchToReceivingStep()
{
    if (step != Step::authorizing)
        return;
    limit_.stop();
    // A redirect without this sign-in's state brought nothing to exchange: it ends here, as an
    // exchange that gave no tokens (the failure is said on this screen, not again after it).
    if (apiCaller_ && apiCaller_->redirectUnconfirmed()) {
        qCInfo(lcLogInHelper) << "Logging in failed: the redirect could not be confirmed.";
        exchange_->gaveTokens = false;
        emit exchange_->settled();
        setStep(Step::showingErrorNoTokens);
        return;
    }
    setStep(Step::receiving);
    if (!apiCaller_)
        return;
    runExchange(apiCaller_, exchange_, QPointer<LogInHelperState>(this));
}

void LogInHelperState::switchToFinishedStep(bool gaveTokens)
{
    if (step != Step::authorizing && step != Step::receiving)
        return;
    if (!gaveTokens) {
        // Nothing new to keep: the tokens in memory are those held before this sign-in. A
        // failed save would even claim a login "for this session only".
        // "access_denied": the person refused in the browser; other errors are failures.
        const bool refused = apiCaller_ && apiCaller_->redirectError() == QLatin1String("access_denied");
        qCInfo(lcLogInHelper) << "Logging in failed: the token exchange gave no tokens.";
        setStep(refused ? Step::showingErrorCancelledInBrowser : Step::showingErrorNoTokens);
        return;
    }
    setStep(Step::finished);
    start(save());
}

QCoro::Task<> LogInHelperState::save()
{
    QPointer<LogInHelperState> self(this);
    QPointer<CloudCamAPICaller> caller = apiCaller_;
    if (!caller)
        co_return;
    QString problem;
    try {
        co_await caller->save();
    } catch (const SecureStoreException &error) {
        problem = error.message();
    }
    if (problem.isEmpty())
        co_return;
    // Signed in all the same, for this run only: the tokens stay in memory, never in a file.
    qCWarning(lcLogInHelper).noquote() << QStringLiteral("The login could not be saved: ") + problem;
    if (!self)
        co_return;
    if (auto *host = qobject_cast<QWidget *>(parent())) {
        const AppLocalizations &texts = AppLocalizations::current();
        SnackBar::show(host, texts.signInNotKept(), texts.close(), 8000);
    }
}

void LogInHelperState::cancel()
{
    limit_.stop();
    if (apiCaller_)
        apiCaller_->cancelAuthorization();
    if (exchange_->running)
        exchange_->discarded = true;
    emit abandoned();
}

// ---------------------------------------------------------------------------------------------

LogInHelperContent::LogInHelperContent(CloudAccount *account, QWidget *parent)
    : StepDialog(new LogInHelperState(account), QMetaEnum::fromType<Step>(), parent)
    , state_(static_cast<LogInHelperState *>(stepState()))
    , apiCaller_(account ? account->apiCaller() : nullptr)
{
    setObjectName(QStringLiteral("logInHelperContent"));
    state_->setParent(this);
    connect(state_, &LogInHelperState::abandoned, this, [this] { finish(); });
    handCatalogue();
    state_->start(state_->begin());
}

QString LogInHelperContent::title() const
{
    return AppLocalizations::current().loggingIn();
}

void LogInHelperContent::handCatalogue()
{
    // The loopback page answers in the language of this screen.
    if (apiCaller_)
        apiCaller_->setLocalizations(lookupAppLocalizations(AppLocalizations::current().localeName()));
}

void LogInHelperContent::stateChanged()
{
    handCatalogue();
}

StepPage LogInHelperContent::makePage(int value)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const QSize box = boxSize;
    const auto cancel = [this] { state_->cancel(); };
    switch (Step(value)) {
    case Step::authorizing:
        return {busyPage(texts.logInFromBrowserWindow(), {{texts.cancel(), cancel}}), false, box};
    case Step::receiving:
        return {busyPage(texts.receivingInformationFromOrvane(), {{texts.cancel(), cancel}}), false, box};
    case Step::finished:
        return markPage(MaterialIcons::check, Palette::secondary, texts.loggingInFinished());
    case Step::showingErrorNoTokens:
        return markPage(MaterialIcons::errorIcon, Palette::error, texts.signInFailed());
    case Step::showingErrorCancelledInBrowser:
        return markPage(MaterialIcons::errorIcon, Palette::error, texts.signInCancelledInBrowser());
    case Step::showingErrorPortInUse:
        return {textPage(texts.signInPortInUse(), {{texts.exit(), [this] { finish(); }}}), false, box};
    }
    return {textPage(QString(), {}), false, box};
}

StepPage LogInHelperContent::markPage(char16_t glyph, const QColor &color, const QString &text)
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    auto *mark = new QLabel(body);
    mark->setObjectName(glyph == MaterialIcons::check ? QStringLiteral("stepCheckMark") : QStringLiteral("stepErrorMark"));
    mark->setAlignment(Qt::AlignCenter);
    // The glyph is drawn at the mark's size, for the screen's pixel density.
    mark->setPixmap(MaterialIcons::pixmap(MaterialIcons::icon(glyph, color), 100, mark));
    layout->addWidget(mark);
    layout->addSpacing(10);
    auto *label = new QLabel(text, body);
    label->setObjectName(QStringLiteral("stepText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    return {customPage(body, {{AppLocalizations::current().finish(), [this] { finish(); }}}), false, boxSize};
}
