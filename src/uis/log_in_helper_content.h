#pragma once

#include "uis/step_dialog.h"

#include <QColor>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

class CloudAccount;
class CloudCamAPICaller;

// One token exchange started by the sign-in screen. It outlives the screen: a sign-in cancelled
// while its exchange runs still has that exchange finish, and its tokens must then be undone.
class SignInExchange : public QObject
{
    Q_OBJECT

public:
    bool running = false;
    // The screen was left before the exchange ended: its tokens are neither kept nor saved.
    bool discarded = false;
    // The exchange ended with tokens (the screen then says the sign-in finished).
    bool gaveTokens = false;

signals:
    // The exchange has ended (whatever it yielded).
    void settled();
};

// The steps of `LogInHelperState`, declared before it so that its base can hold the
// typed step.
struct LogInHelperSteps
{
    Q_GADGET

public:
    enum class Step {
        authorizing,
        receiving,
        finished,
        showingErrorPortInUse,
        // Final like `finished`, when the exchange gave no tokens: the screen must not report a
        // sign-in that failed as finished.
        showingErrorNoTokens,
        // The same, when the person refused the sign-in in the browser (the redirect carried
        // an error instead of a code).
        showingErrorCancelledInBrowser,
    };
    Q_ENUM(Step)
};

// The browser sign-in, step by step: waiting for the redirect, exchanging the code, done.
class LogInHelperState : public StepState<LogInHelperSteps::Step>
{
    Q_OBJECT

public:
    using Step = LogInHelperSteps::Step;

    // How long the browser sign-in may take before it ends as a cancel would.
    static constexpr std::chrono::minutes defaultSignInLimit{10};

    explicit LogInHelperState(CloudAccount *account, QObject *parent = nullptr);
    ~LogInHelperState() override;


    // Starts the browser sign-in (not awaited by the caller).
    QCoro::Task<> begin();
    // Called by the loopback server when the redirect has arrived.
    void switchToReceivingStep();
    // `gaveTokens`: whether the exchange yielded tokens; without them the screen shows why the
    // sign-in ended instead of "finished".
    void switchToFinishedStep(bool gaveTokens = true);
    // The way out while waiting: closes the loopback server and forgets an exchange under way.
    void cancel();

    void setSignInLimit(std::chrono::milliseconds limit);
    // The exchange started by this screen; it stays valid after the screen is gone.
    std::shared_ptr<SignInExchange> exchange() const { return exchange_; }
    QString failure() const { return failure_; }

signals:
    // The sign-in ended without a result (cancelled or timed out): the dialog closes.
    void abandoned();

protected:
    void unexpectedFailure(const QString &what) override;

private:
    QCoro::Task<> save();

    QPointer<CloudCamAPICaller> apiCaller_;
    std::shared_ptr<SignInExchange> exchange_;
    QTimer limit_;
    QString failure_;
};

// The content of the "Logging in" dialog.
class LogInHelperContent : public StepDialog
{
    Q_OBJECT

public:
    explicit LogInHelperContent(CloudAccount *account, QWidget *parent = nullptr);

    LogInHelperState *state() const { return state_; }
    QString title() const override;
    bool hasCloseIcon() const override { return false; }

    // The dialog's fixed box, in logical pixels.
    static constexpr QSize boxSize{300, 200};

protected:
    StepPage makePage(int step) override;
    // The mark, 100 logical pixels, above the text; `Finish` below.
    StepPage markPage(char16_t glyph, const QColor &color, const QString &text);
    void stateChanged() override;

private:
    void handCatalogue();

    LogInHelperState *state_;
    QPointer<CloudCamAPICaller> apiCaller_;
};
