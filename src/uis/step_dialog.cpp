/*
 * Shows a dialog as a stack of pages, one for each key of a step enumeration, with the state
 * object deciding which page is current. A change of the state runs redraw, which switches the
 * page through showStep and then calls stateChanged, so a subclass updates widgets that already
 * exist. Pages are built together on first need, and framePage notes each button's action in the
 * entry being built. The frame size and a button's role decide whether it stands in the row or in
 * the page bar.
 */
#include "uis/step_dialog.h"

#include "models/exception_types.h"
#include "uis/outside_text.h"
#include "uis/custom_uis.h"
#include "uis/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <exception>

Q_LOGGING_CATEGORY(lcStepDialog, "step_dialog")

namespace {

// Marks the buttons made by framePage and holds their role as an int; buttons inside a custom body
// lack it and are left alone.
constexpr const char *roleProperty = "stepButtonRole";

} // namespace

// ---------------------------------------------------------------------------------------------
// State

StepDialogState::StepDialogState(QObject *parent)
    : QObject(parent)
{
}

void StepDialogState::start(QCoro::Task<> task)
{
    // Nobody awaits the guard: it finishes on its own, and nothing escapes it.
    guarded(std::move(task));
}

QCoro::Task<> StepDialogState::guarded(QCoro::Task<> task)
{
    // The state may be destroyed while the task is suspended, so the pointer is checked before the
    // failure is handed on.
    QPointer<StepDialogState> self(this);
    // Read before the await, because the log line below is written even when the object is gone by
    // then.
    const QString owner = QString::fromLatin1(metaObject()->className());
    QString failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    if (failure.isEmpty())
        co_return;
    qCWarning(lcStepDialog).noquote() << QStringLiteral("Unexpected failure in %1: %2").arg(owner, failure);
    if (self)
        self->unexpectedFailure(failure);
}

QCoro::Task<> StepDialogState::drawn()
{
    // One frame: the update request of the step just set is handled before the timer fires.
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

// ---------------------------------------------------------------------------------------------
// View

StepDialog::StepDialog(StepDialogState *state, QMetaEnum steps, QWidget *parent)
    : DialogContent(parent)
    , state_(state)
    , steps_(steps)
    , stack_(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    connect(state_, &StepDialogState::changed, this, &StepDialog::redraw);
}

void StepDialog::ensurePages()
{
    // A page builder that asks for the shown page or an action comes back here: building_ stops
    // the recursion during the first page, a non-empty built_ during the later ones.
    if (!built_.empty() || building_)
        return;
    // Pages are made on first use, when the dialog's own constructor has finished.
    built_.reserve(steps_.keyCount());
    for (int position = 0; position < steps_.keyCount(); ++position) {
        const int step = steps_.value(position);
        Built entry;
        // framePage reaches this entry through building_ and adds its actions while makePage runs;
        // the pointer is cleared before the entry is moved away.
        building_ = &entry;
        entry.page = makePage(step);
        building_ = nullptr;
        Q_ASSERT(entry.page.page);
        stack_->addWidget(entry.page.page);
        built_.emplace_back(step, std::move(entry));
    }
    // Needed besides showStep, which applies the roles only when the state's step has a page.
    applyButtonRoles();
    showStep(state_->stepIndex());
}

void StepDialog::redraw()
{
    ensurePages();
    showStep(state_->stepIndex());
    stateChanged();
}

// A step without a page leaves the current page as it is.
void StepDialog::showStep(int step)
{
    for (const auto &[value, entry] : built_) {
        if (value != step)
            continue;
        // Set before the frame is applied, since setLargeFrame finds the page's box size through
        // shownStep_.
        shownStep_ = step;
        stack_->setCurrentWidget(entry.page.page);
        // Box sizes differ between pages, so the unchanged frame is applied again for the new one,
        // before chromeChanged announces the switch.
        setLargeFrame(largeFrame());
        emit chromeChanged();
        return;
    }
}

const StepDialog::Built *StepDialog::shown() const
{
    // The const getters may be the first to need the pages, so building happens behind the cast.
    const_cast<StepDialog *>(this)->ensurePages();
    for (const auto &[value, entry] : built_)
        if (value == shownStep_)
            return &entry;
    return nullptr;
}

int StepDialog::shownStep() const
{
    const_cast<StepDialog *>(this)->ensurePages();
    return shownStep_;
}

QString StepDialog::shownStepName() const
{
    return QString::fromLatin1(steps_.valueToKey(shownStep()));
}

int StepDialog::stepCount() const
{
    return steps_.keyCount();
}

QString StepDialog::stepName(int position) const
{
    return QString::fromLatin1(steps_.key(position));
}

void StepDialog::previewStep(int position)
{
    // Takes a position in the enumeration, not a step value. The next change of the state goes
    // back to the state's own step.
    ensurePages();
    showStep(steps_.value(position));
}

bool StepDialog::closeIconEnabled() const
{
    const Built *entry = shown();
    return entry && entry->page.closable;
}

QList<QAction *> StepDialog::pageBarActions() const
{
    const Built *entry = shown();
    return entry && !largeFrame() ? entry->barActions : QList<QAction *>();
}

void StepDialog::setLargeFrame(bool large)
{
    const Built *entry = shown();
    const QSize box = entry ? entry->page.boxSize : QSize();
    if (large && box.isValid()) {
        applyBoxSize();
    } else {
        // Lifts the fixed size a previous boxed page or the large frame left behind.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    applyButtonRoles();
}

void StepDialog::applyBoxSize()
{
    const Built *entry = shown();
    if (!entry || !entry->page.boxSize.isValid())
        return;
    QSize box = entry->page.boxSize;
    const QWidget *top = window();
    // Without a surrounding window the dialog is its own window, and its own height must not limit
    // it.
    if (entry->page.minimumBoxHeight > 0 && top && top != this) {
        const int room = top->height() - StepPage::boxFrameHeight;
        // With a box height of 600 and a minimum of 300, a window of 500 leaves room for 370,
        // which is used; a window of 400 leaves 270, so the minimum of 300 holds.
        box.setHeight(std::max(entry->page.minimumBoxHeight, std::min(box.height(), room)));
    }
    setFixedSize(box);
}

void StepDialog::showEvent(QShowEvent *event)
{
    DialogContent::showEvent(event);
    // The window's size bounds the box of a page that fits itself in.
    if (QWidget *top = window(); top && top != this)
        top->installEventFilter(this);
    if (largeFrame())
        applyBoxSize();
}

bool StepDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The filter may still sit on an earlier window if the dialog has moved, hence the comparison
    // with the present one.
    if (event->type() == QEvent::Resize && watched == window() && largeFrame())
        applyBoxSize();
    return DialogContent::eventFilter(watched, event);
}

void StepDialog::applyButtonRoles()
{
    const bool large = largeFrame();
    for (QPushButton *button : stack_->findChildren<QPushButton *>()) {
        const QVariant role = button->property(roleProperty);
        if (!role.isValid())
            continue;
        // On the large frame each marked button shows; on the small one those with the row role
        // remain.
        button->setVisible(large || StepButton::Role(role.toInt()) == StepButton::Role::row);
    }
}

QWidget *StepDialog::framePage(QWidget *body, const QList<StepButton> &buttons)
{
    auto *page = new QWidget(stack_);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    body->setParent(page);
    layout->addWidget(body, 1);
    if (buttons.isEmpty())
        return page;
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (const StepButton &button : buttons) {
        auto *action = new QAction(button.text, page);
        connect(action, &QAction::triggered, this, button.action);
        auto *push = new QPushButton(button.text, page);
        push->setProperty(roleProperty, int(button.role));
        // The button mirrors its action, which a dialog enables or renames.
        connect(push, &QPushButton::clicked, action, &QAction::trigger);
        // Copies the enabled state and the text but not visibility, which applyButtonRoles
        // controls.
        connect(action, &QAction::changed, push, [push, action] {
            push->setEnabled(action->isEnabled());
            push->setText(action->text());
        });
        row->addWidget(push);
        // Null outside makePage: a page framed then has working buttons, but stepAction and
        // clickButton do not find them.
        if (building_) {
            building_->actions << action;
            if (button.role == StepButton::Role::pageBarOnSmallFrame)
                building_->barActions << action;
        }
    }
    layout->addLayout(row);
    return page;
}

static QWidget *textBody(const QString &text, QWidget *decoration)
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    if (decoration)
        layout->addWidget(decoration, 0, Qt::AlignHCenter);
    // Step texts carry camera values (a device name, an address): shown as they are.
    auto *label = OutsideText::plainLabel(text, body);
    // shownText collects labels by this name.
    label->setObjectName(QStringLiteral("stepText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    if (decoration)
        decoration->setParent(body);
    return body;
}

QWidget *StepDialog::busyPage(const QString &text, const QList<StepButton> &buttons)
{
    return framePage(textBody(text, new BusyIndicator), buttons);
}

QWidget *StepDialog::textPage(const QString &text, const QList<StepButton> &buttons)
{
    return framePage(textBody(text, nullptr), buttons);
}

QWidget *StepDialog::checkPage(const QString &text, const QList<StepButton> &buttons)
{
    // Every finished step shows the same mark: 100 logical pixels in the theme's secondary
    // colour, drawn at that size for the screen's pixel density.
    auto *mark = new QLabel;
    mark->setObjectName(QStringLiteral("stepCheckMark"));
    mark->setPixmap(MaterialIcons::pixmap(MaterialIcons::icon(MaterialIcons::check, Palette::secondary), 100, mark));
    return framePage(textBody(text, mark), buttons);
}

QWidget *StepDialog::customPage(QWidget *body, const QList<StepButton> &buttons)
{
    return framePage(body, buttons);
}

QAction *StepDialog::stepAction(int step, const QString &text) const
{
    const_cast<StepDialog *>(this)->ensurePages();
    for (const auto &[value, entry] : built_) {
        if (value != step)
            continue;
        // Compares the present text, so a renamed action is found under its new caption.
        for (QAction *action : entry.actions)
            if (action->text() == text)
                return action;
    }
    return nullptr;
}

QString StepDialog::shownText() const
{
    const Built *entry = shown();
    if (!entry)
        return QString();
    QStringList texts;
    // Visibility is judged relative to the page, so this works before the dialog itself is on
    // screen.
    for (QLabel *label : entry->page.page->findChildren<QLabel *>(QStringLiteral("stepText")))
        if (label->isVisibleTo(entry->page.page))
            texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

QStringList StepDialog::shownButtons() const
{
    const Built *entry = shown();
    QStringList captions;
    if (!entry)
        return captions;
    for (QPushButton *button : entry->page.page->findChildren<QPushButton *>())
        if (button->property(roleProperty).isValid() && button->isVisibleTo(entry->page.page))
            captions << button->text();
    // On the small frame these actions' row buttons are hidden, so no caption is listed twice.
    for (QAction *action : pageBarActions())
        captions << action->text();
    return captions;
}

bool StepDialog::buttonEnabled(const QString &text) const
{
    const Built *entry = shown();
    // The entry also holds actions whose buttons are hidden on this frame, so the caption must be
    // among the shown ones first.
    if (!entry || !shownButtons().contains(text))
        return false;
    for (QAction *action : entry->actions)
        if (action->text() == text)
            return action->isEnabled();
    return false;
}

bool StepDialog::clickButton(const QString &text)
{
    const Built *entry = shown();
    if (!entry || !shownButtons().contains(text))
        return false;
    for (QAction *action : entry->actions) {
        if (action->text() == text && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}
