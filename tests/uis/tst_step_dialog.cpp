/*
 * Runs a four-step sample dialog on the step dialog base and checks the behaviour it gets from
 * there. SampleState holds the step and signals each change; SampleDialog builds one page per
 * step, and its buttons finish the dialog or set the next step on the state. The failure test
 * hands throwing coroutines to the state's start(), which end in unexpectedFailure and so in the
 * error page. Other tests vary the step or the window width and compare buttons, sizes, pages and
 * the close icon.
 */
#include "support/log_capture.h"
#include "localization/app_localizations.h"
#include "uis/step_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <stdexcept>

namespace {

class SampleState : public StepDialogState
{
    Q_OBJECT

public:
    // The order counts: stepIndex returns the value as a number, makePage casts it back, and the
    // preview test expects index 2 to be done.
    enum class Step { entering, working, done, failed };
    Q_ENUM(Step)

    using StepDialogState::StepDialogState;
    int stepIndex() const override { return int(step); }
    void setStep(Step value)
    {
        step = value;
        emit changed();
    }

    Step step = Step::entering;
    QStringList failures;

protected:
    // The argument is the type name of the exception and not its message: the test expects "int"
    // for a thrown 42, which has no message at all.
    void unexpectedFailure(const QString &what) override
    {
        failures << what;
        setStep(Step::failed);
    }
};

// A dialog of four steps: an input with "Cancel" (large frame only) and "Next" (in the page bar
// on a small window), a busy step, a check mark, and an error step.
class SampleDialog : public StepDialog
{
    Q_OBJECT

public:
    // The base gets the state before this class's members exist, so the pointer is read back from
    // it. The base constructor cannot reach makePage either, as a virtual call there does not go
    // to this class; the pages are made later.
    SampleDialog()
        : StepDialog(new SampleState, QMetaEnum::fromType<SampleState::Step>())
        , state(static_cast<SampleState *>(stepState()))
    {
        state->setParent(this);
    }

    SampleState *state;
    QLineEdit *input = nullptr;
    int pagesMade = 0;

protected:
    // A StepPage carries the content, whether the close icon is enabled on it, and the size the
    // dialog takes in a box. In this dialog only the entering step can be closed by the icon.
    StepPage makePage(int step) override
    {
        ++pagesMade;
        using Step = SampleState::Step;
        using Role = StepButton::Role;
        const auto close = [this] { finish(); };
        switch (Step(step)) {
        case Step::entering: {
            input = new QLineEdit;
            StepPage page{customPage(input, {{QStringLiteral("Cancel"), close, Role::largeFrameOnly},
                                             {QStringLiteral("Next"), [this] { state->setStep(SampleState::Step::working); },
                                              Role::pageBarOnSmallFrame}}),
                          true, QSize(300, 250)};
            return page;
        }
        case Step::working:
            return {busyPage(QStringLiteral("Working")), false, QSize(300, 400)};
        case Step::done:
            return {checkPage(QStringLiteral("Done!"), {{QStringLiteral("Finish"), close}}), false, QSize()};
        case Step::failed:
            return {textPage(QStringLiteral("It failed."), {{QStringLiteral("Exit"), close}}), false, QSize()};
        }
        return {};
    }
};

QCoro::Task<> throwAtOnce()
{
    // The co_return after the throw never runs, but it makes this a coroutine. Without it the
    // exception would leave at the call, before start() had a task to watch.
    throw std::runtime_error("peer said: password=hunter2");
    co_return;
}

QCoro::Task<> throwAfterAWait()
{
    // Lives in the coroutine's frame, so it is still there when the wait resumes; the throw then
    // comes from the event loop, after start() has returned.
    QTimer timer;
    timer.start(std::chrono::milliseconds(5));
    co_await timer;
    throw std::invalid_argument("token abc");
}

QCoro::Task<> throwSomethingElse()
{
    QTimer timer;
    timer.start(std::chrono::milliseconds(5));
    co_await timer;
    // Not derived from std::exception, so a handler for that class alone would miss it.
    throw 42;
}

} // namespace

class TestStepDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void unexpectedFailureEndsInTheErrorStep_data();
    void unexpectedFailureEndsInTheErrorStep();
    void buttonsFollowTheFrame_data();
    void buttonsFollowTheFrame();
    void boxSizePerStep();
    void pagesAreBuiltOnce();
    void closeIconPerStep();
    void previewLeavesTheStateAlone();
    void disabledButtonDoesNotClick();
};

void TestStepDialog::init()
{
    // Fixes the language before each test and data row, so the texts do not hang on the machine's
    // locale.
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
}

void TestStepDialog::unexpectedFailureEndsInTheErrorStep_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("type");
    QTest::newRow("before the first wait") << 0 << "std::runtime_error";
    QTest::newRow("after a wait") << 1 << "std::invalid_argument";
    QTest::newRow("not an exception class") << 2 << "int";
}

void TestStepDialog::unexpectedFailureEndsInTheErrorStep()
{
    QFETCH(int, kind);
    QFETCH(QString, type);
    LogCapture log;
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto *dialog = new SampleDialog;
    DialogPresenter *presenter = DialogPresenter::of(&window);
    presenter->present(dialog);
    dialog->state->setStep(SampleState::Step::working);
    if (kind == 0)
        dialog->state->start(throwAtOnce());
    else if (kind == 1)
        dialog->state->start(throwAfterAWait());
    else
        dialog->state->start(throwSomethingElse());
    QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("failed"));
    QCOMPARE(dialog->shownText(), QStringLiteral("It failed."));
    QCOMPARE(dialog->state->failures, QStringList{type});
    QVERIFY(log.lines().filter(QStringLiteral("WARNING: ")).filter(QStringLiteral("Unexpected failure in SampleState: ") + type).size() == 1);
    // The exception's own text may quote a peer: it is not logged.
    QVERIFY(!log.contains(QStringLiteral("hunter2")));
    QVERIFY(!log.contains(QStringLiteral("abc")));
    QVERIFY(dialog->clickButton(QStringLiteral("Exit")));
    QTRY_COMPARE(presenter->openCount(), 0);
}

void TestStepDialog::buttonsFollowTheFrame_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("barActions");
    QTest::newRow("box") << 800 << QStringList{"Cancel", "Next"} << 0;
    // At 420 wide Cancel is left out, being for the large frame, and Next moves from the button
    // row to the page bar, hence one bar action.
    QTest::newRow("page") << 420 << QStringList{"Next"} << 1;
}

void TestStepDialog::buttonsFollowTheFrame()
{
    QFETCH(int, width);
    QFETCH(QStringList, buttons);
    QFETCH(int, barActions);
    QWidget window;
    window.resize(width, 700);
    window.show();
    auto *dialog = new SampleDialog;
    DialogPresenter::of(&window)->present(dialog);
    QCOMPARE(dialog->shownButtons(), buttons);
    QCOMPARE(dialog->pageBarActions().size(), barActions);
    int shownBarButtons = 0;
    for (auto *button : window.findChildren<QToolButton *>(QStringLiteral("dialogBarAction")))
        shownBarButtons += button->isVisibleTo(&window) && button->text() == QStringLiteral("Next");
    QCOMPARE(shownBarButtons, barActions);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    QCOMPARE(dialog->shownStepName(), QStringLiteral("working"));
    QCOMPARE(dialog->shownButtons(), QStringList());
}

void TestStepDialog::boxSizePerStep()
{
    QWidget window;
    window.resize(900, 900);
    window.show();
    auto *dialog = new SampleDialog;
    DialogPresenter::of(&window)->present(dialog);
    QCOMPARE(dialog->size(), QSize(300, 250));
    dialog->state->setStep(SampleState::Step::working);
    QCOMPARE(dialog->size(), QSize(300, 400));
    QTRY_VERIFY(dialog->parentWidget()->height() >= 400); // the box grew with it
    // On a small window the page fills the window whatever the step.
    window.resize(420, 800);
    // 420 less 48 is 372, so the step's own width of 300 no longer counts. The resize may take
    // effect only through later events, hence the wait.
    QTRY_COMPARE(dialog->width(), 420 - 48);
}

void TestStepDialog::pagesAreBuiltOnce()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto *dialog = new SampleDialog;
    DialogPresenter::of(&window)->present(dialog);
    // All four pages exist once the dialog is presented, not when each step is first shown.
    QCOMPARE(dialog->pagesMade, 4);
    QTest::keyClicks(dialog->input, QStringLiteral("typed"));
    QLineEdit *input = dialog->input;
    dialog->state->setStep(SampleState::Step::working);
    // Crossing to the small frame and back must keep the same pages: a rebuild would raise the
    // count, replace the input and lose the typed text.
    window.resize(420, 600);
    dialog->state->setStep(SampleState::Step::entering);
    window.resize(800, 600);
    QCOMPARE(dialog->pagesMade, 4);
    QCOMPARE(dialog->input, input);
    QCOMPARE(input->text(), QStringLiteral("typed"));
}

void TestStepDialog::closeIconPerStep()
{
    QWidget window;
    window.resize(420, 700);
    window.show();
    auto *dialog = new SampleDialog;
    DialogPresenter::of(&window)->present(dialog);
    auto *closeIcon = window.findChild<QToolButton *>(QStringLiteral("dialogCloseIcon"));
    QVERIFY(closeIcon->isEnabled());
    dialog->state->setStep(SampleState::Step::working);
    QVERIFY(!closeIcon->isEnabled());
    dialog->state->setStep(SampleState::Step::done);
    QVERIFY(!closeIcon->isEnabled());
}

void TestStepDialog::previewLeavesTheStateAlone()
{
    SampleDialog dialog;
    QCOMPARE(dialog.stepCount(), 4);
    QCOMPARE(dialog.stepName(2), QStringLiteral("done"));
    QSignalSpy changed(dialog.state, &StepDialogState::changed);
    // Shows the page for index 2 without a window and without touching the step, so no changed
    // signal may follow.
    dialog.previewStep(2);
    QCOMPARE(dialog.shownText(), QStringLiteral("Done!"));
    QCOMPARE(dialog.shownButtons(), QStringList{"Finish"});
    QCOMPARE(dialog.state->step, SampleState::Step::entering);
    QCOMPARE(changed.count(), 0);
}

void TestStepDialog::disabledButtonDoesNotClick()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto *dialog = new SampleDialog;
    DialogPresenter::of(&window)->present(dialog);
    QAction *next = dialog->findChildren<QAction *>().value(0);
    for (QAction *action : dialog->findChildren<QAction *>())
        if (action->text() == QStringLiteral("Next"))
            next = action;
    // Disables the action, not a widget: the checks below show that the lookup, the click and the
    // row button all follow it.
    next->setEnabled(false);
    QVERIFY(!dialog->buttonEnabled(QStringLiteral("Next")));
    QVERIFY(!dialog->clickButton(QStringLiteral("Next")));
    QCOMPARE(dialog->shownStepName(), QStringLiteral("entering"));
    // The button in the row mirrors its action.
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Next"))
            QVERIFY(!button->isEnabled());
}

QTEST_MAIN(TestStepDialog)
#include "tst_step_dialog.moc"
