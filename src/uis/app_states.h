#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The values every screen shares. Every setter stores its value and then bumps the change
// counter, also when the value did not change, so watchers always rebuild after a set.
class CommonState : public QObject
{
    Q_OBJECT

public:
    explicit CommonState(QObject *parent = nullptr);

    QString currentProjectID() const { return currentProjectID_; }
    bool loggedIn() const { return loggedIn_; }
    bool searching() const { return searching_; }
    bool proMode() const { return proMode_; }
    int counter() const { return counter_; }

    void setCurrentProjectID(const QString &id);
    void setLoggedIn(bool loggedIn);
    void setSearching(bool searching);
    void setProMode(bool proMode);

signals:
    // Emitted once per set, with the new counter.
    void changed(int counter);

private:
    void bump();

    QString currentProjectID_;
    bool loggedIn_ = false;
    bool searching_ = false;
    bool proMode_ = false;
    int counter_ = 0;
};

// The single point of access to the one CommonState of the run.
class AppStates
{
public:
    static CommonState *commonStateProvider();
};

// Calls `rebuild` after CommonState changes, on the next turn of the event loop (never inside
// the setter), once for any number of changes made in the same turn. Lives as a child of
// `owner`, so the calls stop with it.
class CommonStateWatcher : public QObject
{
    Q_OBJECT

public:
    CommonStateWatcher(QObject *owner, std::function<void()> rebuild);

private:
    void schedule();

    std::function<void()> rebuild_;
    bool pending_ = false;
};

// Watches every key event of the application for Control+Shift+Alt+P, which turns pro mode on.
// A key-down of the combination is consumed; everything else passes on untouched. While a
// listener lives, open dialogs let the combination through to it.
class KeyEventListener : public QObject
{
    Q_OBJECT

public:
    // `noticeHost`: the window in which the pro-mode notice shows.
    KeyEventListener(CommonState *state, QWidget *noticeHost, QObject *parent = nullptr);
    ~KeyEventListener() override;

    static bool isProModeCombination(const QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<CommonState> state_;
    QPointer<QWidget> noticeHost_;
};
