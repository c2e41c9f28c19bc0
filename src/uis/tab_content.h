#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class ListFilterBar;

// The content of one tab of the home page. It exists only while its tab is selected.
class TabContent : public QWidget
{
    Q_OBJECT

public:
    explicit TabContent(QWidget *parent = nullptr);
    // Runs the tab's listing again (a search, a cloud listing). Nobody waits for it.
    virtual QCoro::Task<> refresh();
    // The search field above the list, when the tab has one.
    virtual ListFilterBar *filterBar() const { return nullptr; }
    // The list as a table for a file: the header row in the screen's language, then one row per
    // camera, the ones shown (`shownOnly`) or all of them. Empty for a tab without a list.
    virtual QList<QStringList> exportTable(bool shownOnly) const;
};
