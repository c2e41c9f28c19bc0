#pragma once

#include "uis/dialog_presenter.h"

#include <QMetaEnum>
#include <QSize>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

class QAction;
class QStackedWidget;

// The state half of a step dialog. A dialog's own state class derives from it, keeps its typed
// `step` (its own `Step` enumeration) and emits `changed()` after every change of it.
class StepDialogState : public QObject
{
    Q_OBJECT

public:
    explicit StepDialogState(QObject *parent = nullptr);

    // The step shown, as its value in the dialog's `Step` enumeration.
    virtual int stepIndex() const = 0;

    // Runs `task` without waiting for it. An exception that escapes the task is logged (its
    // type only: an exception's text may quote what a peer sent) and handed to
    // `unexpectedFailure`, so a dialog never stays on a spinner.
    void start(QCoro::Task<> task);

    // Lets the event loop draw the step just set before work that holds the thread.
    static QCoro::Task<> drawn();

signals:
    void changed();

protected:
    // The dialog's way out of a failure nobody expected: its error step, or a handler that
    // shows the failure and leaves a way out. `what` names the failure for a log, not a person.
    virtual void unexpectedFailure(const QString &what) = 0;

private:
    QCoro::Task<> guarded(QCoro::Task<> task);
};

// The state half of a step dialog with its typed step: `S` is the dialog's `Step` enumeration,
// declared in a gadget of its own before the state (a base cannot name a type nested in the
// class that derives from it); the state names it `Step` again.
template<typename S>
class StepState : public StepDialogState
{
public:
    // The step shown.
    S step;

    int stepIndex() const override { return int(step); }

protected:
    explicit StepState(S first, QObject *parent = nullptr)
        : StepDialogState(parent)
        , step(first)
    {
    }

    // Shows `value`: the view follows.
    void setStep(S value)
    {
        step = value;
        emit changed();
    }
};

// Changes to an object's fields from outside it (the gallery setting up a scene, a test putting
// a state where it wants it): the fields are written through the edit, and its end emits the
// object's `changed()` once, so the view redraws once with all of them.
//
//     {
//         StateEdit state(dialog->state());
//         state->errorCode = ErrorCode::writeFailed;
//         state->progress = 0.5;
//     } // changed() here
template<typename T>
class StateEdit
{
public:
    explicit StateEdit(T *object)
        : object_(object)
    {
    }
    ~StateEdit() { emit object_->changed(); }
    StateEdit(const StateEdit &) = delete;
    StateEdit &operator=(const StateEdit &) = delete;

    T *operator->() const { return object_; }
    T &operator*() const { return *object_; }

private:
    T *object_;
};

// A button of a step's page.
struct StepButton
{
    enum class Role {
        // In the row at the bottom right, on both frames.
        row,
        // In the row on the large frame only (the "Cancel" some dialogs drop on a small window).
        largeFrameOnly,
        // In the row on the large frame; in the page's bar on the small frame.
        pageBarOnSmallFrame,
    };

    QString text;
    std::function<void()> action;
    Role role = Role::row;
};

// What a step's page is, and how the dialog behaves while it shows.
struct StepPage
{
    QWidget *page = nullptr;
    // The page's close icon is enabled (the small frame).
    bool closable = false;
    // The content's size in the box (the large frame); an invalid size lets it size itself.
    QSize boxSize;
    // Above 0: a box taller than the window allows gives up height, down to this, so that its
    // title and buttons stay inside the window (the page's content scrolls). The box's frame
    // around the content takes about `boxFrameHeight`.
    int minimumBoxHeight = 0;
    static constexpr int boxFrameHeight = 130;
};

// The view half of a step dialog: one page per step, built once (so an input being typed in is
// never recreated), shown as the state's step changes. A dialog is its steps, its texts and its
// operations: it implements `makePage` with the page builders below.
class StepDialog : public DialogContent
{
    Q_OBJECT

public:
    // The step shown and the names of the dialog's steps.
    int shownStep() const;
    QString shownStepName() const;
    int stepCount() const;
    QString stepName(int position) const;
    // Shows the page of the step at `position` of the enumeration as the dialog would show it
    // in that step, without touching the state (for reviewing every step, as the gallery does).
    void previewStep(int position);

    // Test helpers: the texts shown, the buttons shown (the row and the page bar), whether one
    // is enabled, and a click on a shown and enabled one (false when there is none).
    QString shownText() const;
    QStringList shownButtons() const;
    bool buttonEnabled(const QString &text) const;
    bool clickButton(const QString &text);

    bool closeIconEnabled() const override;
    QList<QAction *> pageBarActions() const override;
    void setLargeFrame(bool large) override;

protected:
    StepDialog(StepDialogState *state, QMetaEnum steps, QWidget *parent = nullptr);

    // The page of `step` (a value of the Step enumeration). Called once per step.
    virtual StepPage makePage(int step) = 0;

    // Page builders. The texts are shown centred and wrapped; the buttons stand in a row at
    // the bottom right. Each returns the page; `busy` adds a turning indicator above the text,
    // `check` a check mark in the theme's secondary colour.
    QWidget *busyPage(const QString &text, const QList<StepButton> &buttons = {});
    QWidget *textPage(const QString &text, const QList<StepButton> &buttons);
    QWidget *checkPage(const QString &text, const QList<StepButton> &buttons);
    // `body` above the buttons; its labels named "stepText" count as the step's text.
    QWidget *customPage(QWidget *body, const QList<StepButton> &buttons);

    // The action behind a button of a step, to enable or rename it (nullptr when none).
    QAction *stepAction(int step, const QString &text) const;
    StepDialogState *stepState() const { return state_; }

    // Called after every change of the state, once the step's page shows.
    virtual void stateChanged() {}

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Built
    {
        StepPage page;
        QList<QAction *> actions;
        QList<QAction *> barActions;
    };

    void ensurePages();
    void redraw();
    void showStep(int step);
    void applyButtonRoles();
    // The box's size of the step shown (the large frame), fitted into the window.
    void applyBoxSize();
    const Built *shown() const;
    QWidget *framePage(QWidget *body, const QList<StepButton> &buttons);

    StepDialogState *state_;
    QMetaEnum steps_;
    QStackedWidget *stack_;
    std::vector<std::pair<int, Built>> built_;
    Built *building_ = nullptr;
    int shownStep_ = -1;
};
