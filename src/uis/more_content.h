#pragma once

#include "uis/home_page.h"

class QListWidget;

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

private:
    void rebuild();
    void activate(int row);

    MoreContentState *state_;
    QListWidget *list_;
};
