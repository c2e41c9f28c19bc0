/*
 * Lays dialogs over a window as child widgets, each shown as a centred box on a barrier or as a
 * page filling the window, and keeps keyboard input in the topmost one. `present()` wraps the
 * content in a layer with an id; the content's `finished` signal closes the layer, and the layer's
 * `closed` signal brings the result back to the presenter. `exec()` registers a latch under that
 * id before presenting, so the result wakes the waiting coroutine. An application-wide event
 * filter asks `topLayer()` where keys, shortcuts and focus may go. `confirm()` is built on
 * `exec()`, while `awaitDialog()` waits for an ordinary `QDialog` without the presenter.
 */
#include "uis/dialog_presenter.h"

#include "uis/outside_text.h"

#include "localization/app_localizations.h"
#include "uis/theme.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QShortcut>
#include <QShortcutEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Transitions

Transition TransitionBuilders::slideLeft()
{
    // The offset is a fraction of the layer's size, which `slide()` multiplies out: in a layer 800
    // wide the page starts at x = 800, just past the right edge, and travels to 0.
    return Transition{QPointF(1.0, 0.0)};
}

Transition TransitionBuilders::slideUp()
{
    // One full height down: in a layer 600 high the page starts at y = 600, below the bottom edge.
    return Transition{QPointF(0.0, 1.0)};
}

// ---------------------------------------------------------------------------------------------
// Dialog content

DialogContent::DialogContent(QWidget *parent)
    : QWidget(parent)
{
}

QString DialogContent::closeIconTooltip() const
{
    return AppLocalizations::current().cancel();
}

// Closes nothing itself: the layer is connected to `finished` and does the closing. A second call
// while the layer is closing has no effect, because `DialogLayer::close` keeps the first result.
void DialogContent::finish(const QVariant &result)
{
    emit finished(result);
}

// ---------------------------------------------------------------------------------------------
// Dialog layer: one open dialog, with its barrier, box and page frames.

class DialogLayer : public QWidget
{
    Q_OBJECT

public:
    // Builds both frames, card and page, whatever the window's size, because a resize can switch
    // between them while the dialog is open. The content is then put into one of them and belongs
    // to the layer's widget tree from there on, so it is deleted with the layer.
    DialogLayer(QWidget *window, DialogContent *content, DialogOptions options, quint64 id)
        : QWidget(window)
        , content_(content)
        , options_(options)
        , id_(id)
    {
        setObjectName(QStringLiteral("dialogLayer"));
        card_ = new QFrame(this);
        card_->setObjectName(QStringLiteral("dialogCard"));
        card_->setMinimumWidth(280);
        if (options_.transparentBarrier) {
            // Without the dimmed barrier only its elevation sets the box off from what lies behind
            // (a dialog of the same colour, as when one dialog opens over another).
            auto *elevation = new QGraphicsDropShadowEffect(card_);
            elevation->setBlurRadius(28);
            elevation->setOffset(0, 6);
            elevation->setColor(QColor(0, 0, 0, 90));
            card_->setGraphicsEffect(elevation);
        }
        auto *cardLayout = new QVBoxLayout(card_);
        cardLayout->setContentsMargins(24, 24, 24, 24);
        cardLayout->setSpacing(16);
        boxTitle_ = new QLabel(card_);
        boxTitle_->setObjectName(QStringLiteral("dialogTitle"));
        boxTitle_->setWordWrap(true);
        cardLayout->addWidget(boxTitle_);

        page_ = new QWidget(this);
        page_->setObjectName(QStringLiteral("dialogPage"));
        page_->setAttribute(Qt::WA_StyledBackground);
        auto *pageLayout = new QVBoxLayout(page_);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(0);
        auto *bar = new QWidget(page_);
        bar->setObjectName(QStringLiteral("dialogPageBar"));
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setFixedHeight(56);
        auto *barLayout = new QHBoxLayout(bar);
        barLayout->setContentsMargins(4, 0, 16, 0);
        closeIcon_ = new QToolButton(bar);
        closeIcon_->setObjectName(QStringLiteral("dialogCloseIcon"));
        closeIcon_->setIcon(MaterialIcons::icon(MaterialIcons::close, Palette::onSurface));
        closeIcon_->setIconSize(QSize(24, 24));
        barLayout->addWidget(closeIcon_);
        pageTitle_ = new QLabel(bar);
        pageTitle_->setObjectName(QStringLiteral("dialogTitle"));
        barLayout->addWidget(pageTitle_, 1);
        barActions_ = new QHBoxLayout;
        barActions_->setSpacing(4);
        barLayout->addLayout(barActions_);
        pageLayout->addWidget(bar);
        pageBody_ = new QVBoxLayout;
        pageBody_->setContentsMargins(Paddings::fullScreenDialog);
        pageLayout->addLayout(pageBody_, 1);

        // The content is the context object, so the connection ends with it and the lambda cannot
        // run on a destroyed content.
        connect(closeIcon_, &QToolButton::clicked, content_, [this] { content_->finish(); });
        connect(content_, &DialogContent::finished, this, &DialogLayer::close);
        connect(content_, &DialogContent::chromeChanged, this, &DialogLayer::updateChrome);
        // The layer is in no layout of the window, so it has to watch the window's resize events
        // to keep covering it.
        window->installEventFilter(this);
        setGeometry(window->rect());
        // The content must sit in its frame before the layer is shown. Raising last puts this
        // dialog above those opened earlier.
        applyFrame(options_.boxOnAnyWindow || largeScreen(window), true);
        updateChrome();
        show();
        raise();
    }

    quint64 id() const { return id_; }
    DialogContent *content() const { return content_; }
    bool barrierDismissible() const { return options_.barrierDismissible; }
    bool large() const { return large_; }
    bool isClosing() const { return closing_; }

    // The first result wins. `closing_` is set before any animation starts, so `topLayer()` passes
    // over this layer while it slides out and the keyboard can already go elsewhere.
    void close(const QVariant &result)
    {
        if (closing_)
            return;
        closing_ = true;
        result_ = result;
        // A box, or a layer that is not on screen, closes without animation. `closed` is then
        // emitted before this call returns, so the code that called `finish()` sees the
        // presenter's state already updated.
        if (large_ || !isVisible()) {
            finishClose();
            return;
        }
        auto *animation = slide(false);
        connect(animation, &QPropertyAnimation::finished, this, &DialogLayer::finishClose);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

signals:
    void closed(quint64 id, const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            // The frame is chosen again at each resize of the window, but the content is moved
            // just when the choice differs from the current one. `boxOnAnyWindow` pins the box.
            const bool large = options_.boxOnAnyWindow || largeScreen(parentWidget());
            if (large != large_)
                applyFrame(large, false);
            layoutFrames();
        }
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        layoutFrames();
    }

    void paintEvent(QPaintEvent *) override
    {
        // In page form the page covers the layer, so there is no barrier to draw.
        if (!large_)
            return;
        if (options_.transparentBarrier)
            return;
        QPainter painter(this);
        // Black at 138 of 255, a little over half opaque.
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // The barrier: a click outside the box.
        if (large_ && !card_->geometry().contains(event->position().toPoint())) {
            // A click on the barrier is accepted even if it may not dismiss the dialog; otherwise
            // it would travel on to the parent window.
            if (options_.barrierDismissible)
                content_->finish();
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
    // Moves the one content widget between card and page instead of building it anew, so what the
    // person has entered survives a change of frame. `entering` is true just for the first
    // placement; a switch caused by a resize takes effect without sliding.
    void applyFrame(bool large, bool entering)
    {
        large_ = large;
        content_->largeFrame_ = large;
        auto *cardLayout = static_cast<QVBoxLayout *>(card_->layout());
        if (large) {
            cardLayout->addWidget(content_, 1);
            page_->hide();
            card_->show();
        } else {
            pageBody_->addWidget(content_, 1);
            card_->hide();
            page_->show();
        }
        // Adding the content to the other frame's layout gives it a new parent, and Qt hides a
        // widget when its parent changes.
        content_->show();
        content_->setLargeFrame(large);
        updateChrome();
        layoutFrames();
        if (!large && entering && isVisibleOrWillBe())
            slide(true)->start(QAbstractAnimation::DeleteWhenStopped);
        update();
    }

    // Asks the parent because `applyFrame` first runs in the constructor, before the layer itself
    // has been shown.
    bool isVisibleOrWillBe() const { return parentWidget() && parentWidget()->isVisible(); }

    void layoutFrames()
    {
        if (large_) {
            if (options_.boxOnAnyWindow)
                fitContentWidth();
            // The box takes its preferred size, kept 48 pixels smaller than the window each way,
            // and is centred. In a 1000 by 700 window a box that wants 500 by 900 becomes 500 by
            // 652 and is placed at (250, 24).
            QSize size = card_->sizeHint().expandedTo(card_->minimumSizeHint());
            size = size.boundedTo(rect().size() - QSize(48, 48));
            card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
        } else if (!animating_) {
            page_->setGeometry(rect());
        } else {
            // While the page slides, the animation owns its position, so a resize may change its
            // size but must not move it.
            page_->resize(size());
        }
    }

    // The content's own box width, or the window's width less the insets (the barrier's and
    // the box's margins) when the window is narrower.
    void fitContentWidth()
    {
        content_->setLargeFrame(true);
        const auto margins = card_->layout()->contentsMargins();
        // With the card's margins of 24 on each side, a window 360 wide leaves 360 - 48 - 24 - 24
        // = 264. A content fixed at 400 is narrowed to 264.
        const int room = std::max(0, width() - 48 - margins.left() - margins.right());
        if (content_->minimumWidth() > room || content_->maximumWidth() > room) {
            content_->setMinimumWidth(std::min(content_->minimumWidth(), room));
            content_->setMaximumWidth(std::min(content_->maximumWidth(), room));
        }
        // The card's usual minimum of 280 would override the geometry set in `layoutFrames`, so it
        // gives way in a narrow window: at a width of 300 it becomes 252.
        card_->setMinimumWidth(std::min(280, std::max(0, width() - 48)));
    }

    // Prepares the page's slide and returns it unstarted, so that `close()` can connect to its end
    // first. The callers start it with `DeleteWhenStopped`, which also frees it.
    QPropertyAnimation *slide(bool in)
    {
        auto *animation = new QPropertyAnimation(page_, "pos", this);
        const QPoint away(qRound(options_.transition.beginOffset.x() * width()),
                          qRound(options_.transition.beginOffset.y() * height()));
        animation->setDuration(options_.transition.durationMs);
        animation->setEasingCurve(options_.transition.curve);
        // Closing runs the same curve backwards.
        animation->setStartValue(away);
        animation->setEndValue(QPoint(0, 0));
        // Start and end values are the same for both ways; running backward begins at (0, 0) and
        // ends at the offset outside the layer.
        animation->setDirection(in ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        page_->resize(size());
        // Puts the page at its first position at once, so it is not seen elsewhere before the
        // animation's first step.
        page_->move(in ? away : QPoint(0, 0));
        animating_ = true;
        connect(animation, &QPropertyAnimation::finished, this, [this] { animating_ = false; });
        return animation;
    }

    // Copies title, close icon and actions from the content into both frames. It runs at each
    // change of frame and whenever the content emits `chromeChanged`.
    void updateChrome()
    {
        boxTitle_->setText(content_->title());
        boxTitle_->setVisible(!content_->title().isEmpty());
        pageTitle_->setText(content_->title());
        closeIcon_->setVisible(content_->hasCloseIcon());
        // Without the close icon the title keeps the bar's inset from the window's edge.
        pageTitle_->setContentsMargins(content_->hasCloseIcon() ? 0 : 12, 0, 0, 0);
        closeIcon_->setEnabled(content_->closeIconEnabled());
        closeIcon_->setToolTip(content_->closeIconTooltip());
        updateBarActions();
        // A new or hidden title changes the card's preferred size, so the box is measured and
        // centred again.
        if (large_)
            layoutFrames();
    }

    void updateBarActions()
    {
        const QList<QAction *> actions = content_->pageBarActions();
        // With the same actions in the same order the existing buttons stay, so a mere title
        // change does not destroy a button that is in use. Changes within an action reach its
        // button through `setDefaultAction`.
        if (actions == shownActions_)
            return;
        shownActions_ = actions;
        // `takeAt` hands over the layout item but does not delete the widget in it, so both are
        // deleted here.
        while (QLayoutItem *item = barActions_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (QAction *action : actions) {
            auto *button = new QToolButton(page_);
            button->setObjectName(QStringLiteral("dialogBarAction"));
            button->setDefaultAction(action);
            button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly
                                                               : Qt::ToolButtonIconOnly);
            button->setIconSize(QSize(24, 24));
            barActions_->addWidget(button);
        }
    }

    // Hides before emitting, so the handlers of `closed` find the dialog off the screen. The
    // deletion is deferred because this can run inside a signal from the content or one of its
    // buttons, which must still exist when that signal returns.
    void finishClose()
    {
        hide();
        emit closed(id_, result_);
        deleteLater();
    }

    QPointer<DialogContent> content_;
    DialogOptions options_;
    quint64 id_;
    QFrame *card_;
    QLabel *boxTitle_;
    QWidget *page_;
    QLabel *pageTitle_;
    QToolButton *closeIcon_;
    QVBoxLayout *pageBody_;
    QHBoxLayout *barActions_;
    QList<QAction *> shownActions_;
    // Which frame holds the content now: true for the card, false for the page.
    bool large_ = false;
    // Set once by `close()` and not reset; the layer may stay visible for the length of the slide
    // after that.
    bool closing_ = false;
    // True from the preparation of a slide until its end; `layoutFrames` leaves the page's
    // position alone meanwhile.
    bool animating_ = false;
    // Kept through the slide-out, until `finishClose` reports it.
    QVariant result_;
};

// ---------------------------------------------------------------------------------------------
// Confirmation content

namespace {

// The question shown by `confirm()`. Its two buttons finish with a boolean, which travels through
// the layer and `exec()` back to the caller.
class ConfirmationContent : public DialogContent
{
public:
    ConfirmationContent(const QString &title, const QString &text, const QString &okText,
                        const QString &cancelText)
        : title_(title)
    {
        auto *layout = new QVBoxLayout(this);
        // A question may name a file the person typed: shown as it is.
        auto *label = OutsideText::plainLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(cancelText, this);
        auto *ok = new QPushButton(okText, this);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        layout->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, [this] { finish(false); });
        connect(ok, &QPushButton::clicked, this, [this] { finish(true); });
    }
    QString title() const override { return title_; }

private:
    QString title_;
};

// Answers prepared by `answerNextConfirmation`, shared by the presenters of all windows and used
// up in the order they were added.
std::deque<bool> &confirmationAnswers()
{
    static std::deque<bool> answers;
    return answers;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Presenter

namespace {
// Hands one dialog's result to its awaiter, once.
class ResultLatch : public QObject
{
    Q_OBJECT

public:
    QVariant result;
    // Lets `exec()` notice a result that came before it began to wait.
    bool done = false;
    void fire(const QVariant &value)
    {
        if (done)
            return;
        // Both fields are set before the signal, because whoever wakes on `fired` reads `result`.
        done = true;
        result = value;
        emit fired();
    }

signals:
    void fired();
};
} // namespace


namespace {
// One predicate for the whole program, whatever the window. It is empty until set, and then no key
// gets past an open dialog this way.
DialogPresenter::KeyPredicate &passThroughKeys()
{
    static DialogPresenter::KeyPredicate passes;
    return passes;
}
} // namespace

void DialogPresenter::setPassThroughKeys(KeyPredicate passes)
{
    passThroughKeys() = std::move(passes);
}

DialogPresenter::DialogPresenter(QWidget *window)
    : QObject(window)
    , window_(window)
{
    // `of()` finds the presenter by this name; without it each call would add another presenter
    // and another event filter to the window.
    setObjectName(QStringLiteral("dialogPresenter"));
    // Sees every event of the program first while a dialog is open: modality is checked here.
    qApp->installEventFilter(this);
}

// Gives the one presenter of the widget's top-level window, making it on first use. The window
// owns it. The widget must not be null.
DialogPresenter *DialogPresenter::of(QWidget *widget)
{
    QWidget *window = widget->window();
    if (auto *existing = window->findChild<DialogPresenter *>(QStringLiteral("dialogPresenter"),
                                                             Qt::FindDirectChildrenOnly))
        return existing;
    return new DialogPresenter(window);
}

quint64 DialogPresenter::present(DialogContent *content, DialogOptions options)
{
    // Remembered just when no dialog is active. For a dialog opened over another, the focus lies
    // in the lower dialog, and storing that would lose the place in the window to return to.
    if (layers_.isEmpty() || !topLayer())
        focusBeforeDialogs_ = QApplication::focusWidget();
    const quint64 id = nextId_++;
    auto *layer = new DialogLayer(window_, content, options, id);
    layers_.append(layer);
    connect(layer, &DialogLayer::closed, this,
            [this, layer](quint64 closedId, const QVariant &result) { closed(layer, closedId, result); });
    // The new dialog takes the keyboard, unless its content already put the focus inside it.
    if (!inTopLayer(QApplication::focusWidget()))
        focusTopLayer(true, false);
    // Called last, when the layer is registered and has the focus, so the content may finish or
    // open a further dialog from here.
    content->opened();
    return id;
}

// Runs when a layer has finished closing. The layer leaves the list first, so that `topLayer()`
// below names the dialog beneath it.
void DialogPresenter::closed(DialogLayer *layer, quint64 id, const QVariant &result)
{
    layers_.removeAll(layer);
    layers_.removeAll(nullptr);
    // Handed to an awaiter, if there is one; otherwise not kept.
    if (QObject *waiter = waiters_.take(id))
        static_cast<ResultLatch *>(waiter)->fire(result);
    // The keyboard goes back to the dialog beneath, or to where it was before the dialogs.
    if (topLayer())
        focusTopLayer(true, false);
    else if (focusBeforeDialogs_)
        focusBeforeDialogs_->setFocus(Qt::OtherFocusReason);
    emit dialogClosed(id, result);
}

DialogPresenter::~DialogPresenter()
{
    // Dialogs that go away with the window count as dismissed; their awaiters resume later,
    // outside this destruction.
    for (QObject *waiter : std::as_const(waiters_)) {
        auto *latch = static_cast<ResultLatch *>(waiter);
        // The latch has no parent and is itself the target of the queued call, so it outlives the
        // presenter and the call touches nothing of it.
        QMetaObject::invokeMethod(latch, [latch] { latch->fire(QVariant()); }, Qt::QueuedConnection);
    }
}

// Presents the content and resumes with the result it finished with. If the window is destroyed
// first, the result is an invalid `QVariant`.
QCoro::Task<QVariant> DialogPresenter::exec(DialogContent *content, DialogOptions options)
{
    // The latch outlives its own signal: it is deleted later, never while it emits.
    auto *latch = new ResultLatch;
    // `present()` takes its id from `nextId_`, so this is the id the dialog will get. The latch
    // must be registered first: a box whose content finishes in `opened()` is closed before
    // `present()` returns, and its result would find no waiter.
    waiters_.insert(nextId_, latch);
    present(content, options);
    // If the dialog has already closed, `fired` has been emitted and waiting for it would not end.
    if (!latch->done)
        co_await qCoro(latch, &ResultLatch::fired);
    const QVariant result = latch->result;
    latch->deleteLater();
    co_return result;
}

// Does what a mouse click outside the box does, and tells whether the dialog was dismissed. A page
// has no barrier, so it gives false.
bool DialogPresenter::clickBarrier()
{
    DialogLayer *layer = topLayer();
    if (!layer || !layer->large() || !layer->barrierDismissible())
        return false;
    layer->content()->finish();
    return true;
}

// Counts a page that is still sliding out, unlike `topLayer()`, which skips it.
int DialogPresenter::openCount() const
{
    int count = 0;
    for (const auto &layer : layers_)
        count += layer ? 1 : 0;
    return count;
}

// Searches from the newest layer down. Null means that no dialog is open, or that those left are
// all closing.
DialogLayer *DialogPresenter::topLayer() const
{
    for (auto it = layers_.crbegin(); it != layers_.crend(); ++it)
        if (*it && !(*it)->isClosing())
            return *it;
    return nullptr;
}

DialogContent *DialogPresenter::top() const
{
    DialogLayer *layer = topLayer();
    return layer ? layer->content() : nullptr;
}

// False for an object that is no widget, so events sent to a native window object pass the filter
// and are judged once they reach a widget.
bool DialogPresenter::insideWindow(const QObject *object) const
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    return widget && window_ && widget->window() == window_;
}

bool DialogPresenter::inTopLayer(const QObject *object) const
{
    const DialogLayer *layer = topLayer();
    if (!layer || !object)
        return false;
    for (const QObject *at = object; at; at = at->parent()) {
        if (at == layer)
            return true;
        // A popup or separate window opened from the dialog has its parent in the layer but counts
        // as outside. It is not inside the presenter's window either, so its keys are left alone.
        if (at->isWidgetType() && static_cast<const QWidget *>(at)->isWindow())
            return false;
    }
    return false;
}

// The focusable widgets of the top dialog in reading order: row by row from the top, left to
// right along a row (the inputs top to bottom, then the buttons of the bottom row left to
// right), whatever order the dialog made them in. A widget whose top lies above the middle of
// a row's first widget stands in that row.
static QList<QWidget *> focusChain(QWidget *layer)
{
    struct Placed
    {
        QWidget *widget;
        QRect box;
    };
    std::vector<Placed> placed;
    for (QWidget *at = layer->nextInFocusChain(); at && at != layer; at = at->nextInFocusChain()) {
        // A widget with a focus proxy is left out, since focusing it would focus the proxy, which
        // stands in the chain on its own account.
        if (layer->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus) && at->isVisible()
            && at->isEnabled() && !at->focusProxy())
            placed.push_back({at, QRect(at->mapTo(layer, QPoint(0, 0)), at->size())});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed &a, const Placed &b) { return a.box.top() < b.box.top(); });
    QList<QWidget *> chain;
    for (auto row = placed.begin(); row != placed.end();) {
        // Two buttons 30 high with tops at 100 and 104: the first one's middle is 114, so both
        // form one row and are then ordered from the left. A widget with its top at 120 begins the
        // next row.
        const int middle = row->box.center().y();
        auto end = std::find_if(row, placed.end(), [middle](const Placed &p) { return p.box.top() > middle; });
        std::stable_sort(row, end, [](const Placed &a, const Placed &b) { return a.box.left() < b.box.left(); });
        for (auto at = row; at != end; ++at)
            chain << at->widget;
        row = end;
    }
    // The window's own chain follows the same order (what QWidget::nextInFocusChain reports).
    for (qsizetype index = 1; index < chain.size(); ++index)
        QWidget::setTabOrder(chain[index - 1], chain[index]);
    return chain;
}

// With `wrap` false it enters the dialog afresh; with `wrap` true it moves one step from the
// focused widget, around the ends.
void DialogPresenter::focusTopLayer(bool forward, bool wrap)
{
    DialogLayer *layer = topLayer();
    if (!layer)
        return;
    const QList<QWidget *> chain = focusChain(layer);
    if (chain.isEmpty()) {
        // With nothing to focus inside, the layer takes the focus itself, so that keys do not go
        // to the widgets behind.
        layer->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *focused = QApplication::focusWidget();
    // The chain holds no widget that has a proxy, so the focused one is resolved to its final
    // proxy before it is looked up.
    while (focused && focused->focusProxy())
        focused = focused->focusProxy();
    // A focus outside the chain gives -1: Tab then starts at the first widget and Shift+Tab at the
    // last. In a chain of four, going back from index 0 gives (0 + 3) % 4 = 3, and going forward
    // from index 3 gives 0.
    const int at = wrap ? chain.indexOf(focused) : -1;
    int next;
    if (!wrap) {
        // Into the dialog: its content first, before the page's close icon.
        next = 0;
        for (int index = 0; index < chain.size(); ++index) {
            if (layer->content()->isAncestorOf(chain[index])) {
                next = index;
                break;
            }
        }
    } else if (at < 0)
        next = forward ? 0 : chain.size() - 1;
    else
        next = (at + (forward ? 1 : chain.size() - 1)) % chain.size();
    // Opening a dialog puts the focus in it without a key press: no keyboard ring yet.
    chain[next]->setFocus(!wrap ? Qt::OtherFocusReason : forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Returning true swallows the event before its target sees it. Without an active dialog everything
// passes.
bool DialogPresenter::eventFilter(QObject *watched, QEvent *event)
{
    if (!topLayer())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        // Other windows of the program keep their keys; this presenter answers for its own window.
        if (!insideWindow(watched) && !inTopLayer(watched))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Shift is not in the list because it gives the direction. Tab with Ctrl, Alt or Meta is
        // treated as an ordinary key below.
        const bool modifiersFree = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (tab && modifiersFree) {
            // Tab cycles inside the top dialog and never leaves it.
            if (event->type() == QEvent::KeyPress) {
                const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                // The focus moves on the press alone. The matching release and shortcut override
                // are swallowed without a move, so one key press is one step.
                focusTopLayer(forward, true);
            }
            return true;
        }
        if (inTopLayer(watched))
            return false;
        // Keys of a program-wide listener work wherever the focus is; the listener behind this
        // filter takes them.
        if (const KeyPredicate &passes = passThroughKeys(); passes && passes(*key))
            return false;
        // Nothing behind the dialog receives a key; the keyboard goes back to the dialog.
        if (event->type() == QEvent::KeyPress)
            focusTopLayer(true, false);
        // The key is used up by bringing the focus back; it is not sent again to the dialog.
        return true;
    }
    case QEvent::Shortcut: {
        // Shortcuts of the window behind (mnemonics included) do nothing while a dialog is open.
        const QObject *owner = watched;
        // A shortcut event goes to the `QShortcut` or `QAction`, neither of which is a widget, so
        // the widget it belongs to decides. For an action that is the first object it was added
        // to.
        if (auto *shortcut = qobject_cast<const QShortcut *>(watched))
            owner = shortcut->parent();
        if (auto *action = qobject_cast<const QAction *>(watched)) {
            const QList<QObject *> users = action->associatedObjects();
            owner = users.isEmpty() ? nullptr : users.first();
        }
        // A shortcut with no known owner, or owned by another window, is let through.
        if (owner && insideWindow(owner) && !inTopLayer(owner))
            return true;
        return false;
    }
    case QEvent::FocusIn:
        // The focus never settles behind the dialog.
        if (insideWindow(watched) && !inTopLayer(watched) && watched != window_)
            QMetaObject::invokeMethod(this, [this] {
                // Checked again because the call is queued: the focus may have reached the dialog
                // by then, and entering anew would throw it back to the first widget.
                if (!inTopLayer(QApplication::focusWidget()))
                    focusTopLayer(true, false);
            }, Qt::QueuedConnection);
        return false;
    default:
        return false;
    }
}

// Resumes with true if the OK button was pressed. A prepared answer is returned without opening a
// dialog.
QCoro::Task<bool> DialogPresenter::confirm(QString title, QString text, QString okText, QString cancelText,
                                           bool barrierDismissible)
{
    if (!confirmationAnswers().empty()) {
        const bool answer = confirmationAnswers().front();
        confirmationAnswers().pop_front();
        co_return answer;
    }
    // Arguments as named values: g++ 12 mishandles some temporaries built inside a co_await.
    auto *content = new ConfirmationContent(title, text, okText, cancelText);
    const DialogOptions options{.barrierDismissible = barrierDismissible};
    const QVariant result = co_await exec(content, options);
    // An invalid result, as when the window is destroyed under the question, converts to false and
    // so counts as a refusal.
    co_return result.toBool();
}

// Each call serves one later `confirm()`: after adding true and then false, the next two questions
// return true and false in that order.
void DialogPresenter::answerNextConfirmation(bool answer)
{
    confirmationAnswers().push_back(answer);
}

// ---------------------------------------------------------------------------------------------
// Waiting for a QDialog

namespace {

// Fires once: when the dialog finishes, or when it goes away unanswered.
class DialogLatch : public QObject
{
    Q_OBJECT

public:
    explicit DialogLatch(QDialog *dialog)
    {
        connect(dialog, &QDialog::finished, this, [this](int result) { fire(result); });
        // Deleting a dialog that has already finished also emits `destroyed`; the `done` check
        // keeps the first result.
        connect(dialog, &QObject::destroyed, this, [this] { fire(std::nullopt); });
    }
    // The dialog's result code, or empty if it was destroyed before it finished.
    std::optional<int> result;
    bool done = false;

signals:
    void fired();

private:
    void fire(std::optional<int> value)
    {
        if (done)
            return;
        done = true;
        result = value;
        emit fired();
    }
};

} // namespace

// Does not open the dialog: the caller shows it. It must not have finished before this call, since
// the latch hears just the signals that come after it connects.
QCoro::Task<std::optional<int>> awaitDialog(QDialog *dialog)
{
    auto latch = std::make_unique<DialogLatch>(dialog);
    if (!latch->done)
        co_await qCoro(latch.get(), &DialogLatch::fired);
    co_return latch->result;
}

#include "dialog_presenter.moc"
