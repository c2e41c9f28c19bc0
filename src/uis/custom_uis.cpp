#include "uis/custom_uis.h"

#include "extensions.h"
#include "localization/app_localizations.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRawFont>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

// ---------------------------------------------------------------------------------------------
// Palette

namespace Palette {

static QString hex(const QColor &color)
{
    return color.name(QColor::HexRgb);
}

void apply(QApplication &application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette;
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::WindowText, onSurface);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, surfaceVariant);
    palette.setColor(QPalette::Text, onSurface);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::ButtonText, primary);
    palette.setColor(QPalette::Highlight, primary);
    palette.setColor(QPalette::HighlightedText, onPrimary);
    palette.setColor(QPalette::ToolTipBase, inverseSurface);
    palette.setColor(QPalette::ToolTipText, inverseOnSurface);
    palette.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    palette.setColor(QPalette::Link, primary);
    palette.setColor(QPalette::Light, surface);
    palette.setColor(QPalette::Mid, outlineVariant);
    palette.setColor(QPalette::Dark, outline);
    QColor disabled = onSurface;
    disabled.setAlphaF(0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    application.setPalette(palette);

    application.setStyleSheet(QStringLiteral(R"(
QPushButton { color: %1; background: transparent; border: none; border-radius: 18px;
              padding: 8px 16px; min-height: 20px; }
QPushButton:hover { background: %3; }
QPushButton:disabled { color: %8; }
QPushButton[filled="true"] { color: %2; background: %1; }
QToolButton { border: none; border-radius: 20px; padding: 6px; }
QToolButton:hover { background: %3; }
#appBar { background: %4; }
#appBarTitle { color: %5; font-size: 20px; }
QToolButton[navigation="true"] { border-radius: 16px; padding: 4px 12px; color: %6; }
QToolButton[navigation="true"]:checked { background: %3; color: %5; font-weight: bold; }
QProgressBar { border: none; background: %7; }
QProgressBar::chunk { background: %1; }
#snackBar { background: %9; border-radius: 4px; }
#snackBar QLabel { color: %10; }
#snackBar QToolButton { color: %11; border-radius: 4px; padding: 6px 8px; }
#moreEntry { color: %5; text-align: left; border-radius: 0; padding: 0 16px; font-size: 15px; }
#divider { background: %12; }
#dialogCard { background: %4; border-radius: 28px; }
#dialogTitle { color: %5; font-size: 20px; }
#dialogPage { background: %4; }
#dialogPageBar { background: %4; }
QLineEdit { border: 1px solid %12; border-radius: 4px; padding: 8px; background: %4; }
QLineEdit:focus { border: 2px solid %1; }
)")
                                 .arg(hex(primary), hex(onPrimary), hex(secondaryContainer), hex(surface),
                                      hex(onSurface), hex(onSurfaceVariant), hex(primaryContainer),
                                      QStringLiteral("rgba(32,27,22,97)"), hex(inverseSurface))
                                 .arg(hex(inverseOnSurface), hex(inversePrimary), hex(outline)));
}

} // namespace Palette

// ---------------------------------------------------------------------------------------------
// Material icons

namespace MaterialIcons {

// The glyphs are drawn straight from the packaged font file: no font database look-up (which
// would also find the compressed web copies of the same family and decode those).
static const QRawFont &iconFont()
{
    static const QRawFont font(
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
        48);
    return font;
}

bool fontAvailable()
{
    return iconFont().isValid();
}

QIcon icon(char16_t glyph, const QColor &color, bool outlined)
{
    const int size = 48;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    const QList<quint32> indexes = iconFont().glyphIndexesForString(QString(QChar(glyph)));
    if (!iconFont().isValid() || indexes.isEmpty() || indexes.first() == 0)
        return QIcon(pixmap);
    QPainterPath path = iconFont().pathForGlyph(indexes.first());
    path.translate(QPointF(size, size) / 2 - path.boundingRect().center());
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (outlined) {
        painter.setPen(QPen(color, 3.5));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    }
    painter.drawPath(path);
    painter.end();
    return QIcon(pixmap);
}

} // namespace MaterialIcons

// ---------------------------------------------------------------------------------------------
// Transitions

Transition TransitionBuilders::slideLeft()
{
    return Transition{QPointF(1.0, 0.0)};
}

Transition TransitionBuilders::slideUp()
{
    return Transition{QPointF(0.0, 1.0)};
}

void initAssets()
{
    // The images are compiled into a static library, which does not register them by itself.
    static const bool done = [] {
        Q_INIT_RESOURCE(assets);
        return true;
    }();
    Q_UNUSED(done)
}

bool largeScreen(const QWidget *widget)
{
    return largeScreen(static_cast<double>(widget->window()->width()));
}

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
        pageLayout->addWidget(bar);
        pageBody_ = new QVBoxLayout;
        pageBody_->setContentsMargins(Paddings::fullScreenDialog);
        pageLayout->addLayout(pageBody_, 1);

        connect(closeIcon_, &QToolButton::clicked, content_, [this] { content_->finish(); });
        connect(content_, &DialogContent::finished, this, &DialogLayer::close);
        connect(content_, &DialogContent::chromeChanged, this, &DialogLayer::updateChrome);
        window->installEventFilter(this);
        setGeometry(window->rect());
        applyFrame(largeScreen(window), true);
        updateChrome();
        show();
        raise();
        content_->setFocus();
    }

    quint64 id() const { return id_; }
    DialogContent *content() const { return content_; }
    bool barrierDismissible() const { return options_.barrierDismissible; }
    bool large() const { return large_; }

    void close(const QVariant &result)
    {
        if (closing_)
            return;
        closing_ = true;
        result_ = result;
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
            const bool large = largeScreen(parentWidget());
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
        if (!large_)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // The barrier: a click outside the box.
        if (large_ && !card_->geometry().contains(event->position().toPoint())) {
            if (options_.barrierDismissible)
                content_->finish();
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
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
        content_->show();
        content_->setLargeFrame(large);
        updateChrome();
        layoutFrames();
        if (!large && entering && isVisibleOrWillBe())
            slide(true)->start(QAbstractAnimation::DeleteWhenStopped);
        update();
    }

    bool isVisibleOrWillBe() const { return parentWidget() && parentWidget()->isVisible(); }

    void layoutFrames()
    {
        if (large_) {
            QSize size = card_->sizeHint().expandedTo(card_->minimumSizeHint());
            size = size.boundedTo(rect().size() - QSize(48, 48));
            card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
        } else if (!animating_) {
            page_->setGeometry(rect());
        } else {
            page_->resize(size());
        }
    }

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
        animation->setDirection(in ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        page_->resize(size());
        page_->move(in ? away : QPoint(0, 0));
        animating_ = true;
        connect(animation, &QPropertyAnimation::finished, this, [this] { animating_ = false; });
        return animation;
    }

    void updateChrome()
    {
        boxTitle_->setText(content_->title());
        boxTitle_->setVisible(!content_->title().isEmpty());
        pageTitle_->setText(content_->title());
        closeIcon_->setVisible(content_->hasCloseIcon());
        closeIcon_->setEnabled(content_->closeIconEnabled());
        closeIcon_->setToolTip(content_->closeIconTooltip());
        if (large_)
            layoutFrames();
    }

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
    bool large_ = false;
    bool closing_ = false;
    bool animating_ = false;
    QVariant result_;
};

// ---------------------------------------------------------------------------------------------
// Confirmation content

namespace {

class ConfirmationContent : public DialogContent
{
public:
    ConfirmationContent(const QString &title, const QString &text, const QString &okText,
                        const QString &cancelText)
        : title_(title)
    {
        auto *layout = new QVBoxLayout(this);
        auto *label = new QLabel(text, this);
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

std::deque<bool> &confirmationAnswers()
{
    static std::deque<bool> answers;
    return answers;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Presenter

DialogPresenter::DialogPresenter(QWidget *window)
    : QObject(window)
    , window_(window)
{
    setObjectName(QStringLiteral("dialogPresenter"));
}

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
    const quint64 id = nextId_++;
    auto *layer = new DialogLayer(window_, content, options, id);
    layers_.append(layer);
    connect(layer, &DialogLayer::closed, this,
            [this, layer](quint64 closedId, const QVariant &result) { closed(layer, closedId, result); });
    return id;
}

void DialogPresenter::closed(DialogLayer *layer, quint64 id, const QVariant &result)
{
    layers_.removeAll(layer);
    layers_.removeAll(nullptr);
    finishedResults_.insert(id, result);
    emit dialogClosed(id, result);
}

QCoro::Task<QVariant> DialogPresenter::exec(DialogContent *content, DialogOptions options)
{
    QPointer<DialogPresenter> self(this);
    const quint64 id = present(content, options);
    while (self && !finishedResults_.contains(id))
        co_await qCoro(this, &DialogPresenter::dialogClosed);
    co_return self ? self->finishedResults_.take(id) : QVariant();
}

bool DialogPresenter::clickBarrier()
{
    layers_.removeAll(nullptr);
    if (layers_.isEmpty() || !layers_.last()->large() || !layers_.last()->barrierDismissible())
        return false;
    layers_.last()->content()->finish();
    return true;
}

int DialogPresenter::openCount() const
{
    int count = 0;
    for (const auto &layer : layers_)
        count += layer ? 1 : 0;
    return count;
}

DialogContent *DialogPresenter::top() const
{
    for (auto it = layers_.crbegin(); it != layers_.crend(); ++it)
        if (*it)
            return (*it)->content();
    return nullptr;
}

QCoro::Task<bool> DialogPresenter::confirm(QString title, QString text, QString okText, QString cancelText)
{
    if (!confirmationAnswers().empty()) {
        const bool answer = confirmationAnswers().front();
        confirmationAnswers().pop_front();
        co_return answer;
    }
    // Arguments as named values: g++ 12 mishandles some temporaries built inside a co_await.
    auto *content = new ConfirmationContent(title, text, okText, cancelText);
    const DialogOptions options;
    const QVariant result = co_await exec(content, options);
    co_return result.toBool();
}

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
        connect(dialog, &QObject::destroyed, this, [this] { fire(std::nullopt); });
    }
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

QCoro::Task<std::optional<int>> awaitDialog(QDialog *dialog)
{
    auto latch = std::make_unique<DialogLatch>(dialog);
    if (!latch->done)
        co_await qCoro(latch.get(), &DialogLatch::fired);
    co_return latch->result;
}

// ---------------------------------------------------------------------------------------------
// File picker

namespace {

QString nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return patterns.join(QLatin1Char(' '));
}

class NativeFilePicker : public FilePicker
{
public:
    QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QString title,
                                                 QStringList extensions) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(nameFilter(extensions));
        co_return co_await run(dialog);
    }

    QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString title, QString proposedName,
                                                 QStringList extensions) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(nameFilter(extensions));
        dialog->selectFile(proposedName);
        co_return co_await run(dialog);
    }

private:
    static QCoro::Task<std::optional<QString>> run(QPointer<QFileDialog> dialog)
    {
        dialog->open();
        const std::optional<int> result = co_await awaitDialog(dialog);
        std::optional<QString> path;
        if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            path = dialog->selectedFiles().first();
        if (dialog)
            dialog->deleteLater();
        co_return path;
    }
};

struct PickerRegistry
{
    std::shared_ptr<FilePicker> picker = std::make_shared<NativeFilePicker>();
    std::deque<std::optional<QString>> answers;
    QStringList titles;
    QStringList proposedNames;
};

PickerRegistry &registry()
{
    static PickerRegistry instance;
    return instance;
}

// Gives queued test answers first, then asks the picker in use.
class SharedFilePicker : public FilePicker
{
    // The next queued test answer, if a test queued one.
    static std::optional<std::optional<QString>> takeTestAnswer()
    {
        if (registry().answers.empty())
            return std::nullopt;
        auto answer = registry().answers.front();
        registry().answers.pop_front();
        return answer;
    }

public:
    QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QString title,
                                                 QStringList extensions) override
    {
        registry().titles << title;
        if (auto answer = takeTestAnswer())
            co_return *answer;
        auto picker = registry().picker;
        co_return co_await picker->openFile(parent, title, extensions);
    }

    QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString title, QString proposedName,
                                                 QStringList extensions) override
    {
        registry().titles << title;
        registry().proposedNames << proposedName;
        if (auto answer = takeTestAnswer())
            co_return *answer;
        auto picker = registry().picker;
        co_return co_await picker->saveFile(parent, title, proposedName, extensions);
    }
};

} // namespace

FilePicker &FilePicker::shared()
{
    static SharedFilePicker instance;
    return instance;
}

void FilePicker::setShared(std::shared_ptr<FilePicker> picker)
{
    registry().picker = picker ? std::move(picker) : std::make_shared<NativeFilePicker>();
}

void FilePicker::answerNext(std::optional<QString> path)
{
    registry().answers.push_back(std::move(path));
}

void FilePicker::resetTestAnswers()
{
    registry().answers.clear();
    registry().titles.clear();
    registry().proposedNames.clear();
}

QStringList FilePicker::askedTitles()
{
    return registry().titles;
}

QStringList FilePicker::proposedNames()
{
    return registry().proposedNames;
}

#include "custom_uis.moc"
