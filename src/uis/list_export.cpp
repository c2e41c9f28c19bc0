/*
 * Turns a table of cameras into CSV bytes and leads the person through saving them: a question
 * about scope when a filter is active, the save dialog, a replace check, the write, then a snack
 * bar or a failure dialog. exportList is a coroutine that suspends at each dialog, so it tests its
 * guarded window pointer again before every later step. The two dialog classes only lay out their
 * buttons and report the answer through finish. Each exit before the write returns false with no
 * file written.
 */
#include "uis/list_export.h"

#include "localization/app_localizations.h"
#include "uis/custom_uis.h"
#include "uis/file_picker.h"
#include "uis/list_filter.h"
#include "uis/tab_content.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcListExport, "list_export")

namespace {

// The order matters: the apostrophe goes in front of the raw text, inner quotes are doubled next,
// and the enclosing quotes come last so that they are not doubled too. For example =A"1 becomes
// '=A"1, then '=A""1, then "'=A""1".
QString field(const QString &value)
{
    QString text = value;
    // front() must not be called on an empty string; an empty value skips the test and comes out
    // as a pair of quotes.
    if (!text.isEmpty()) {
        const QChar first = text.front();
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            text.prepend(QLatin1Char('\''));
    }
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QByteArray ListExport::csv(const QList<QStringList> &table)
{
    // A record of a and b gives "a","b" and CRLF. An empty table gives just the three bytes of the
    // byte-order mark.
    QString text;
    for (const QStringList &record : table) {
        QStringList fields;
        fields.reserve(record.size());
        for (const QString &value : record)
            fields << field(value);
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QCoro::Task<bool> ListExport::exportList(QWidget *host, TabContent *content)
{
    // These become null if the widgets are destroyed during a wait, where the plain parameters
    // would dangle.
    QPointer<QWidget> window(host);
    QPointer<TabContent> list(content);
    if (!window || !list)
        co_return false;
    bool shownOnly = false;
    // The choice only matters while the search field hides some cameras.
    if (list->filterBar() && list->filterBar()->filtering()) {
        // A small question: a box on every window, never a page of its own.
        const DialogOptions options{.barrierDismissible = true, .boxOnAnyWindow = true};
        auto *question = new ExportScopeDialog;
        // An empty result means the question was left unanswered and ends the export; a result
        // holding false is a real answer, all cameras.
        const std::optional<bool> scope = co_await DialogPresenter::of(window)->ask<bool>(question, options);
        if (!window || !list || !scope)
            co_return false;
        shownOnly = *scope;
    }
    // The list as it is when the person chose, not as a search may change it while the save
    // dialog is open.
    const QByteArray bytes = csv(list->exportTable(shownOnly));
    const AppLocalizations &texts = AppLocalizations::current();
    const QString title = texts.exportSaveTitle();
    // Arguments as named values: g++ 12 mishandles some temporaries built inside a co_await.
    const QString proposed = QStringLiteral("cameras.csv");
    const QStringList extensions{QStringLiteral("csv")};
    // A plain copy that does not turn null by itself, so its second use, in the replace check,
    // relies on the window test before it.
    QWidget *parent = window;
    const std::optional<QString> chosen = co_await FilePicker::shared().saveFile(parent, title, proposed, extensions);
    if (!window || !chosen)
        co_return false;
    // Only the last path component is searched for a dot: "cameras" becomes "cameras.csv",
    // "cameras.txt" stays, and a dot in a folder name does not count.
    QString path = *chosen;
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QStringLiteral(".csv");
    const QString picked = *chosen;
    // The added suffix can make the target differ from the file picked in the save dialog, so both
    // paths are passed.
    const bool replace = co_await FilePicker::replaceAllowed(parent, title, picked, path);
    if (!window || !replace)
        co_return false;
    // Whole or not at all: an existing file is replaced only once the new one is complete.
    QSaveFile file(path);
    // The chain stops at the first failure. After a short write commit() is not reached, and
    // QSaveFile discards its temporary file when destroyed.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (written) {
        qCInfo(lcListExport).noquote() << QStringLiteral("Camera list written: ") + path;
        SnackBar::show(window, AppLocalizations::current().exportDone(), AppLocalizations::current().close());
        co_return true;
    }
    qCWarning(lcListExport).noquote() << QStringLiteral("Writing the camera list failed: ") + file.errorString();
    const DialogOptions options{.barrierDismissible = true, .boxOnAnyWindow = true};
    auto *failed = new ExportFailedDialog;
    co_await DialogPresenter::of(window)->exec(failed, options);
    co_return false;
}

ExportScopeDialog::ExportScopeDialog(QWidget *parent)
    : DialogContent(parent)
{
    setObjectName(QStringLiteral("exportScopeDialog"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    auto *shown = new QPushButton(texts.exportShownOnly(), this);
    shown->setObjectName(QStringLiteral("exportShownButton"));
    shown->setDefault(true);
    auto *all = new QPushButton(texts.exportAllCameras(), this);
    all->setObjectName(QStringLiteral("exportAllButton"));
    layout->addWidget(shown);
    layout->addWidget(all);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(texts.cancel(), this);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(shown, &QPushButton::clicked, this, [this] { finish(true); });
    connect(all, &QPushButton::clicked, this, [this] { finish(false); });
    // Finishes without a value, because false already stands for all cameras.
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    setMinimumWidth(320);
}

QString ExportScopeDialog::title() const
{
    return AppLocalizations::current().exportScopeTitle();
}

ExportFailedDialog::ExportFailedDialog(QWidget *parent)
    : DialogContent(parent)
{
    setObjectName(QStringLiteral("exportFailedDialog"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    auto *text = new QLabel(texts.exportWriteFailed(), this);
    text->setObjectName(QStringLiteral("exportFailedText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(texts.ok(), this);
    ok->setDefault(true);
    row->addWidget(ok);
    layout->addLayout(row);
    // exportList ignores this value and returns false however the message is closed.
    connect(ok, &QPushButton::clicked, this, [this] { finish(true); });
    setMinimumWidth(320);
}
