#pragma once

#include "uis/tab_content.h"

class QVBoxLayout;

// The More tab's state: nothing of its own; it reads CommonState.
class MoreContentState : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
};

// The More tab: the pro-mode functions and the About box.
class MoreContent : public TabContent
{
    Q_OBJECT

public:
    explicit MoreContent(QWidget *parent = nullptr);

    // The titles of the entries shown, top to bottom.
    QStringList entryTitles() const;
    // Opens the toolkit's standard about box (not waited for).
    QCoro::Task<> showAboutDialog();

    // Opens the entry with this title, as a tap on it would.
    void tapEntry(const QString &title);

private:
    void rebuild();

    MoreContentState *state_;
    QWidget *list_;
    QVBoxLayout *entries_;
};
