/*
 * Small widgets and list helpers that look after their own input, position and lifetime. The
 * address field passes each edit through one filter, which cleans the text, stores it in the
 * caller's string and then signals the change. The snack bar is a child of the top-level window,
 * follows its size through an event filter and goes away on a click, on a timeout or when another
 * takes its place. The busy indicator runs its timer between show and hide events. The row helpers
 * open a view's current row on Enter and paint the frame that marks it.
 */
#include "uis/custom_uis.h"

#include "localization/app_localizations.h"
#include "uis/theme.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------------
// IP address field

IpAddressField::IpAddressField(QString *holder, QWidget *parent)
    : QWidget(parent)
    , edit_(new QLineEdit(this))
    , holder_(holder)
{
    const AppLocalizations &texts = AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(texts.ipAddress(), this);
    label->setBuddy(edit_);
    layout->addWidget(label);
    layout->addWidget(edit_);
    edit_->setPlaceholderText(texts.ipAddressHint());
    edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (holder_)
        edit_->setText(*holder_);
    // Connected after the initial text is set, so filling the field from the holder neither
    // filters that text nor emits textChanged.
    connect(edit_, &QLineEdit::textChanged, this, &IpAddressField::filter);
}

QString IpAddressField::text() const
{
    return edit_->text();
}

void IpAddressField::setText(const QString &text)
{
    edit_->setText(text);
}

// Drops characters other than digits and dots, but doesn't check the form: "1..2" and "999" both
// pass. Listeners get one signal per edit, carrying the cleaned text.
void IpAddressField::filter()
{
    static const QRegularExpression notAllowed(QStringLiteral("[^0-9.]"));
    const QString raw = edit_->text();
    if (raw.contains(notAllowed)) {
        // Keep the cursor where it was, less the characters dropped before it.
        const int cursor = edit_->cursorPosition();
        // With "1x9y2" and the cursor at 3, "1x9" holds one dropped character, so the cursor lands
        // at 2 in "192".
        const int droppedBefore = raw.left(cursor).count(notAllowed);
        QString filtered = raw;
        filtered.remove(notAllowed);
        // Without the blocker, setText would re-enter this slot and textChanged would go out
        // twice.
        const QSignalBlocker blocker(edit_);
        edit_->setText(filtered);
        edit_->setCursorPosition(cursor - droppedBefore);
    }
    // Stored before the signal, so a listener that reads the caller's string finds the new text.
    // The string has to outlive this field.
    if (holder_)
        *holder_ = edit_->text();
    emit textChanged(edit_->text());
}

void IpAddressField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show takes the focus; showing the field again leaves it where the user put
    // it.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        edit_->setFocus(Qt::OtherFocusReason);
    }
}

// ---------------------------------------------------------------------------------------------
// Snack bar

SnackBar::SnackBar(QWidget *window, const QString &text, const QString &actionText)
    : QWidget(window)
    , label_(new QLabel(text, this))
    , action_(new QToolButton(this))
{
    setObjectName(QStringLiteral("snackBar"));
    // A plain QWidget subclass needs this attribute for a style sheet to paint its background.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(300);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    label_->setWordWrap(true);
    layout->addWidget(label_, 1);
    action_->setText(actionText);
    layout->addWidget(action_);
    // The bar is hidden at once but deleted later, because its own button is still delivering the
    // click.
    connect(action_, &QToolButton::clicked, this, [this] {
        hide();
        deleteLater();
    });
    window->installEventFilter(this);
}

SnackBar *SnackBar::show(QWidget *host, const QString &text, const QString &actionText, int visibleMs)
{
    QWidget *window = host->window();
    // A window shows one bar at a time; the earlier one makes way even if its time isn't up.
    if (SnackBar *shown = current(window)) {
        shown->hide();
        shown->deleteLater();
    }
    auto *bar = new SnackBar(window, text, actionText);
    bar->adjustSize();
    bar->place();
    bar->QWidget::show();
    bar->raise();
    // The bar is the timer's context object, so if it is deleted sooner the callback never runs.
    QTimer::singleShot(visibleMs, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
    return bar;
}

SnackBar *SnackBar::current(QWidget *host)
{
    const auto bars = host->window()->findChildren<SnackBar *>(Qt::FindDirectChildrenOnly);
    // Skips bars already hidden and waiting for deletion. isVisibleTo also finds a bar whose
    // window isn't on screen itself.
    for (SnackBar *bar : bars)
        if (bar->isVisibleTo(host->window()))
            return bar;
    return nullptr;
}

QString SnackBar::text() const
{
    return label_->text();
}

void SnackBar::place()
{
    const QWidget *window = parentWidget();
    // The label wraps, so the height depends on the fixed width; the size hint serves when the
    // layout reports no such height.
    const int height = heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height();
    resize(width(), height);
    // Above whatever the window keeps at its bottom edge (the navigation bar).
    const int inset = window->property(bottomInsetProperty).toInt();
    // In an 800 by 600 window with an inset of 56, a bar 300 wide and 40 high goes to x 250, y
    // 488. An unset property counts as 0.
    move((window->width() - width()) / 2, window->height() - inset - height - 16);
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Busy indicator

BusyIndicator::BusyIndicator(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::primary, 4, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    // drawArc counts in sixteenths of a degree, counterclockwise; the negated start makes the
    // three-quarter arc turn clockwise.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!timer_)
        timer_ = startTimer(16);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (timer_)
        killTimer(timer_);
    // Zero means no timer is running, which lets the next show event start one.
    timer_ = 0;
}

void BusyIndicator::timerEvent(QTimerEvent *)
{
    // Six degrees every 16 ms makes a full turn in 60 ticks, about a second.
    angle_ = (angle_ + 6) % 360;
    update();
}


// ---------------------------------------------------------------------------------------------
// Rows worked with the keyboard

namespace RowList {

namespace {

// Event filter that acts on Enter before the view sees it, and gives the view a current row when
// focus arrives without one.
class EnterOpens : public QObject
{
public:
    EnterOpens(QAbstractItemView *view, std::function<void(const QModelIndex &)> open)
        : QObject(view)
        , view_(view)
        , open_(std::move(open))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == view_ && event->type() == QEvent::FocusIn)
            currentOnFocus(static_cast<QFocusEvent *>(event)->reason());
        if (watched != view_ || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // The keypad's Enter carries KeypadModifier, so that one is let through; with Ctrl, Shift
        // or Alt held the key is left to the view.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        const QModelIndex current = view_->currentIndex();
        if (current.isValid() && (current.flags() & Qt::ItemIsEnabled))
            open_(current);
        // Consumed even when no row could be opened, so the view doesn't handle the same key as
        // well.
        return true;
    }

private:
    // Reached from the keyboard with no current row: the first row one can open becomes it.
    void currentOnFocus(Qt::FocusReason reason)
    {
        if (reason == Qt::MouseFocusReason || view_->currentIndex().isValid() || !view_->model())
            return;
        const QAbstractItemModel *model = view_->model();
        for (int row = 0; row < model->rowCount(view_->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view_->rootIndex());
            if (index.flags() & Qt::ItemIsEnabled) {
                // NoUpdate moves the current row without changing the selection. If every row is
                // disabled, none becomes current.
                view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
                return;
            }
        }
    }

    QAbstractItemView *view_;
    std::function<void(const QModelIndex &)> open_;
};

} // namespace

// The frame is filled, so a delegate must call this before drawing the row's content, or the
// content is covered.
void paintCurrentRow(QPainter *painter, const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_HasFocus))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(option.rect).adjusted(3, 3, -3, -3);
    painter->setPen(QPen(Palette::primary, 2));
    painter->setBrush(Palette::secondaryContainer);
    painter->drawRoundedRect(frame, 8, 8);
    painter->restore();
}

void openOnEnter(QAbstractItemView *view, std::function<void(const QModelIndex &)> open)
{
    // The view is the filter's parent and deletes it, so the pointer needn't be kept.
    new EnterOpens(view, std::move(open));
}

} // namespace RowList
