#include "uis/tab_content.h"

TabContent::TabContent(QWidget *parent)
    : QWidget(parent)
{
}

QCoro::Task<> TabContent::refresh()
{
    co_return;
}
