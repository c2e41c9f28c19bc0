#pragma once

#include "uis/dialog_presenter.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

class TabContent;

// The camera list of a tab, written to a file for the site's records.
namespace ListExport {

// The table as CSV text (RFC 4180: every field quoted, quotes doubled, CRLF after each record),
// UTF-8 with a byte-order mark so that spreadsheet programs read Japanese right. A value that a
// spreadsheet would take for a formula (starting with =, +, -, @, a tab or a carriage return)
// gets a leading ' so that it shows as text.
QByteArray csv(const QList<QStringList> &table);

// The whole export of `content`'s list over `host`'s window: which cameras (only when its
// search field filters), the save dialog, the file written whole or not at all, and a word on
// how it went. True when the file was written.
QCoro::Task<bool> exportList(QWidget *host, TabContent *content);

} // namespace ListExport

// Asks whether to write the cameras the list shows or all of them; yields true for the shown.
class ExportScopeDialog : public DialogContent
{
    Q_OBJECT

public:
    explicit ExportScopeDialog(QWidget *parent = nullptr);
    QString title() const override;
};

// A short message with one "OK" (a failed export).
class ExportFailedDialog : public DialogContent
{
    Q_OBJECT

public:
    explicit ExportFailedDialog(QWidget *parent = nullptr);
};
