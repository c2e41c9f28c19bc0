/*
 * Holds the state shared by the screens and spreads its changes. A setter stores its value, raises
 * the counter and emits the signal; a watcher turns that signal into one deferred call of its
 * callback. The key listener filters the application's events and sets pro mode through the same
 * state, so watchers hear of it like of any other change.
 */
#include "uis/app_states.h"

#include "localization/app_localizations.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

CommonState::CommonState(QObject *parent)
    : QObject(parent)
{
}

void CommonState::setCurrentProjectID(const QString &id)
{
    currentProjectID_ = id;
    bump();
}

void CommonState::setLoggedIn(bool loggedIn)
{
    loggedIn_ = loggedIn;
    bump();
}

void CommonState::setSearching(bool searching)
{
    searching_ = searching;
    bump();
}

void CommonState::setProMode(bool proMode)
{
    proMode_ = proMode;
    bump();
}

void CommonState::bump()
{
    ++counter_;
    emit changed(counter_);
}

CommonState *AppStates::commonStateProvider()
{
    // Created on first access, lives until the program ends.
    static CommonState *state = new CommonState;
    return state;
}

CommonStateWatcher::CommonStateWatcher(QObject *owner, std::function<void()> rebuild)
    : QObject(owner)
    , rebuild_(std::move(rebuild))
{
    connect(AppStates::commonStateProvider(), &CommonState::changed, this, &CommonStateWatcher::schedule);
}

void CommonStateWatcher::schedule()
{
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the callback runs, so a change made by the callback itself schedules a
        // further call instead of being lost.
        pending_ = false;
        rebuild_();
    });
}

namespace {
// Listeners alive: the dialogs let the combination through while there is one to take it.
int keyListeners = 0;
} // namespace

KeyEventListener::KeyEventListener(CommonState *state, QWidget *noticeHost, QObject *parent)
    : QObject(parent)
    , state_(state)
    , noticeHost_(noticeHost)
{
    qApp->installEventFilter(this);
    // The pass-through is one setting for all dialogs: the first listener sets it and the last one
    // to go removes it.
    if (keyListeners++ == 0)
        DialogPresenter::setPassThroughKeys([](const QKeyEvent &key) { return isProModeCombination(&key); });
    // Key events reach a window only when something in it has the focus.
    if (noticeHost && !QApplication::focusWidget())
        noticeHost->setFocus();
}

KeyEventListener::~KeyEventListener()
{
    if (--keyListeners == 0)
        DialogPresenter::setPassThroughKeys({});
}

bool KeyEventListener::isProModeCombination(const QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    // The mask ignores further modifiers, so Meta held as well still matches.
    const Qt::KeyboardModifiers needed = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    return (event->modifiers() & needed) == needed && event->key() == Qt::Key_P;
}

bool KeyEventListener::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !state_)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isProModeCombination(key))
        return QObject::eventFilter(watched, event);

    // The notice shows just when pro mode goes from off to on; a repeated press is still consumed.
    if (!state_->proMode() && noticeHost_) {
        const AppLocalizations &texts = AppLocalizations::current();
        SnackBar::show(noticeHost_, texts.movedToProMode(), texts.close());
    }
    state_->setProMode(true);
    key->accept();
    return true;
}
