#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

// The content of one tab of the home page. It exists only while its tab is selected.
class TabContent : public QWidget
{
    Q_OBJECT

public:
    explicit TabContent(QWidget *parent = nullptr);
    // Runs the tab's listing again (a search, a cloud listing). Nobody waits for it.
    virtual QCoro::Task<> refresh();
};
