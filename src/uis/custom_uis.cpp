#include "uis/custom_uis.h"

#include "localization/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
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

void IpAddressField::filter()
{
    static const QRegularExpression notAllowed(QStringLiteral("[^0-9.]"));
    const QString raw = edit_->text();
    if (raw.contains(notAllowed)) {
        // Keep the cursor where it was, less the characters dropped before it.
        const int cursor = edit_->cursorPosition();
        const int droppedBefore = raw.left(cursor).count(notAllowed);
        QString filtered = raw;
        filtered.remove(notAllowed);
        const QSignalBlocker blocker(edit_);
        edit_->setText(filtered);
        edit_->setCursorPosition(cursor - droppedBefore);
    }
    if (holder_)
        *holder_ = edit_->text();
    emit textChanged(edit_->text());
}

void IpAddressField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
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
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(300);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    label_->setWordWrap(true);
    layout->addWidget(label_, 1);
    action_->setText(actionText);
    layout->addWidget(action_);
    connect(action_, &QToolButton::clicked, this, [this] {
        hide();
        deleteLater();
    });
    window->installEventFilter(this);
}

SnackBar *SnackBar::show(QWidget *host, const QString &text, const QString &actionText, int visibleMs)
{
    QWidget *window = host->window();
    if (SnackBar *shown = current(window)) {
        shown->hide();
        shown->deleteLater();
    }
    auto *bar = new SnackBar(window, text, actionText);
    bar->adjustSize();
    bar->place();
    bar->QWidget::show();
    bar->raise();
    QTimer::singleShot(visibleMs, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
    return bar;
}

SnackBar *SnackBar::current(QWidget *host)
{
    const auto bars = host->window()->findChildren<SnackBar *>(Qt::FindDirectChildrenOnly);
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
    const int height = heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height();
    resize(width(), height);
    // Above whatever the window keeps at its bottom edge (the navigation bar).
    const int inset = window->property(bottomInsetProperty).toInt();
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
    timer_ = 0;
}

void BusyIndicator::timerEvent(QTimerEvent *)
{
    angle_ = (angle_ + 6) % 360;
    update();
}

