/*
 * Provides do-nothing defaults for tabs without a listing to refresh or export.
 */
#include "uis/tab_content.h"

TabContent::TabContent(QWidget *parent)
    : QWidget(parent)
{
}

QCoro::Task<> TabContent::refresh()
{
    co_return;
}

QList<QStringList> TabContent::exportTable(bool) const
{
    return {};
}
