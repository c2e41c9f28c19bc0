#pragma once

#include <QEasingCurve>
#include <QHash>
#include <QList>
#include <QSet>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QAction;
class QDialog;
class QKeyEvent;

// How a full-window dialog page enters and leaves: from `beginOffset` (in widths and heights
// of the page) to its place, along `curve`; the close runs it backwards.
struct Transition
{
    QPointF beginOffset;
    QEasingCurve curve = QEasingCurve::OutQuad;
    int durationMs = 300;
};

namespace TransitionBuilders {
// From one full width to the right.
Transition slideLeft();
// From one full height below.
Transition slideUp();
} // namespace TransitionBuilders

// The content of a dialog shown through DialogPresenter. A dialog's view derives from it.
class DialogContent : public QWidget
{
    Q_OBJECT

public:
    explicit DialogContent(QWidget *parent = nullptr);

    // The title of the box, or of the page's app bar.
    virtual QString title() const { return QString(); }
    // The page's close icon: shown, enabled, and its tooltip.
    virtual bool hasCloseIcon() const { return true; }
    virtual bool closeIconEnabled() const { return true; }
    virtual QString closeIconTooltip() const;
    // The actions the page's bar shows right of the title on a small window (a check mark that
    // chooses, a dialog's main button). Each shows its icon when it has one, else its text, and
    // follows the action's enabled state. The box shows none of them.
    virtual QList<QAction *> pageBarActions() const { return {}; }
    // Called when the frame changes between box (large window) and page.
    virtual void setLargeFrame(bool large) { Q_UNUSED(large) }
    // Called by the presenter once the content is on screen: where a dialog starts the work it
    // does by itself. A content built but never shown starts nothing.
    virtual void opened() {}
    bool largeFrame() const { return largeFrame_; }

    // Closes the dialog with a result (an invalid QVariant: dismissed).
    void finish(const QVariant &result = QVariant());

signals:
    void finished(const QVariant &result);
    // The title, the close icon's state or the page bar's actions changed.
    void chromeChanged();

private:
    friend class DialogLayer;
    bool largeFrame_ = false;
};

struct DialogOptions
{
    // A click on the barrier (outside the box) closes the dialog, with no result.
    bool barrierDismissible = false;
    // The barrier over the window behind the box: dimmed, or transparent (the window stays as
    // it is, and still takes no input).
    bool transparentBarrier = false;
    // How the page enters on a small window.
    Transition transition = TransitionBuilders::slideLeft();
    // A box on every window, never a page: on a window narrower than its box, the box takes
    // the window's width less the insets.
    bool boxOnAnyWindow = false;
};

class DialogLayer;

// Shows dialog contents inside a window: on a large window as a box centred over a barrier,
// otherwise as a full-window page sliding in. The frame follows the window across the 500-pixel
// line while the dialog is open, without recreating the content. Dialogs stack; the top one is
// modal: the keyboard, the focus and the shortcuts never reach the window or dialogs behind it
// (only the keys set with `setPassThroughKeys` keep working, through the top dialog).
class DialogPresenter : public QObject
{
    Q_OBJECT

public:
    // The presenter of `widget`'s window (made on first use).
    static DialogPresenter *of(QWidget *widget);
    ~DialogPresenter() override;

    // Shows the dialog without waiting; the presenter owns it from now on. Its result is not
    // kept.
    quint64 present(DialogContent *content, DialogOptions options = {});
    // Shows the dialog and yields its result once it closes (invalid when dismissed).
    QCoro::Task<QVariant> exec(DialogContent *content, DialogOptions options = {});
    // Shows the dialog and yields its result as a T, or nullopt when it was dismissed (closed
    // without a result, or by a click on the barrier). An accepted empty value is not nullopt.
    template <typename T>
    QCoro::Task<std::optional<T>> ask(DialogContent *content, DialogOptions options = {})
    {
        const QVariant result = co_await exec(content, options);
        if (!result.isValid())
            co_return std::nullopt;
        co_return result.value<T>();
    }
    // Closes the top dialog as a barrier click would (only where the dialog allows it).
    bool clickBarrier();

    int openCount() const;
    DialogContent *top() const;
    QWidget *window() const { return window_; }

    // A yes/no question in the presenter's frame: true for `okText`; a dismissal is false.
    QCoro::Task<bool> confirm(QString title, QString text, QString okText, QString cancelText,
                              bool barrierDismissible = false);

    // Test hook: the next confirmation is answered with `answer` without showing anything.
    static void answerNextConfirmation(bool answer);

    // Keys that a program-wide listener takes wherever the focus is: every presenter lets them
    // through its modal filter to that listener. None by default; empty clears.
    using KeyPredicate = std::function<bool(const QKeyEvent &)>;
    static void setPassThroughKeys(KeyPredicate passes);

signals:
    void dialogClosed(quint64 id, const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DialogPresenter(QWidget *window);
    void closed(DialogLayer *layer, quint64 id, const QVariant &result);
    DialogLayer *topLayer() const;
    // Whether `object` (a widget, or a shortcut's or action's owner) lies in the top dialog.
    bool inTopLayer(const QObject *object) const;
    bool insideWindow(const QObject *object) const;
    void focusTopLayer(bool forward, bool wrap);

    QPointer<QWidget> window_;
    QList<QPointer<DialogLayer>> layers_;
    quint64 nextId_ = 1;
    // The awaiters of dialogs shown by `exec`, by dialog.
    QHash<quint64, QObject *> waiters_;
    QPointer<QWidget> focusBeforeDialogs_;
};

// Waits for a QDialog opened with open(): its result, or nullopt when it went away unanswered.
QCoro::Task<std::optional<int>> awaitDialog(QDialog *dialog);
