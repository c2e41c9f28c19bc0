/*
 * Shows the native open and save dialogs as coroutines that yield the chosen path. A request first
 * passes a front picker, which records what was asked and gives a queued answer if there is one;
 * otherwise it forwards to the picker in use. Both layers meet in one registry holding that
 * picker, the answers and the records. Two helpers serve the steps after choosing: reading a
 * file's bytes and asking before an existing file is replaced.
 */
#include "uis/file_picker.h"

#include "localization/app_localizations.h"
#include "uis/dialog_presenter.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <deque>

// ---------------------------------------------------------------------------------------------
// File picker

namespace {

// Joins the extensions into one filter: {"png", "jpg"} gives "*.png *.jpg", so both kinds show
// together under a single entry.
QString nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return patterns.join(QLatin1Char(' '));
}

class NativeFilePicker : public FilePicker
{
public:
    QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QString title,
                                                 QStringList extensions) override
    {
        // The parent owns the dialog and may be destroyed while the coroutine waits; the QPointer
        // then turns null instead of dangling.
        QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(nameFilter(extensions));
        co_return co_await run(dialog);
    }

    QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString title, QString proposedName,
                                                 QStringList extensions) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(nameFilter(extensions));
        dialog->selectFile(proposedName);
        co_return co_await run(dialog);
    }

private:
    static QCoro::Task<std::optional<QString>> run(QPointer<QFileDialog> dialog)
    {
        dialog->open();
        const std::optional<int> result = co_await awaitDialog(dialog);
        std::optional<QString> path;
        // A dialog that went away unanswered gives nullopt, which never equals Accepted, so it
        // counts as cancelled.
        if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            path = dialog->selectedFiles().first();
        // Closing only hides the dialog; without this each request would leave one behind until
        // its parent goes.
        if (dialog)
            dialog->deleteLater();
        co_return path;
    }
};

struct PickerRegistry
{
    std::shared_ptr<FilePicker> picker = std::make_shared<NativeFilePicker>();
    std::deque<std::optional<QString>> answers;
    QStringList titles;
    QStringList proposedNames;
};

PickerRegistry &registry()
{
    // Built on first use, so it is ready even for a caller running during static initialization.
    static PickerRegistry instance;
    return instance;
}

// Gives queued test answers first, then asks the picker in use.
class SharedFilePicker : public FilePicker
{
    // The next queued test answer, if a test queued one.
    static std::optional<std::optional<QString>> takeTestAnswer()
    {
        // Two levels of optional: the outer one empty means nothing is queued and the real picker
        // is asked; an inner empty one is a queued cancellation.
        if (registry().answers.empty())
            return std::nullopt;
        auto answer = registry().answers.front();
        registry().answers.pop_front();
        return answer;
    }

public:
    QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QString title,
                                                 QStringList extensions) override
    {
        registry().titles << title;
        if (auto answer = takeTestAnswer())
            co_return *answer;
        // This copy keeps the picker alive while its coroutine is suspended, even if setShared
        // replaces it meanwhile.
        auto picker = registry().picker;
        co_return co_await picker->openFile(parent, title, extensions);
    }

    QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString title, QString proposedName,
                                                 QStringList extensions) override
    {
        registry().titles << title;
        registry().proposedNames << proposedName;
        if (auto answer = takeTestAnswer())
            co_return *answer;
        auto picker = registry().picker;
        co_return co_await picker->saveFile(parent, title, proposedName, extensions);
    }
};

} // namespace

FilePicker &FilePicker::shared()
{
    // Holds no state itself, so references to it stay valid when setShared swaps the picker behind
    // it.
    static SharedFilePicker instance;
    return instance;
}

// A null picker brings back the native dialogs.
void FilePicker::setShared(std::shared_ptr<FilePicker> picker)
{
    registry().picker = picker ? std::move(picker) : std::make_shared<NativeFilePicker>();
}

// Open and save requests draw from the same queue, in the order the answers were added.
void FilePicker::answerNext(std::optional<QString> path)
{
    registry().answers.push_back(std::move(path));
}

// The picker set with setShared stays in use.
void FilePicker::resetTestAnswers()
{
    registry().answers.clear();
    registry().titles.clear();
    registry().proposedNames.clear();
}

QStringList FilePicker::askedTitles()
{
    return registry().titles;
}

QStringList FilePicker::proposedNames()
{
    return registry().proposedNames;
}


std::optional<QByteArray> FilePicker::readRegularFile(const QString &path)
{
    // Opening a FIFO waits for a writer on the UI thread; a device may never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // After a failed read readAll returns what it got so far; a partial file is refused. An empty
    // file is a success with no bytes.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QCoro::Task<bool> FilePicker::replaceAllowed(QWidget *over, QString title, QString chosen, QString path)
{
    // If "/a/list" was chosen and became "/a/list.csv", the question is needed only when the
    // latter exists. With an unchanged name the save dialog has already asked.
    if (path == chosen || !QFileInfo::exists(path))
        co_return true;
    if (!over)
        co_return false; // nobody to ask: the file stays
    const AppLocalizations &texts = AppLocalizations::current();
    const QString name = QFileInfo(path).fileName();
    const QString text = texts.replaceExistingFile().arg(QDir::toNativeSeparators(name));
    const QString yes = texts.yes();
    const QString no = texts.no();
    // Dismissing the question counts as no, so the existing file stays.
    co_return co_await DialogPresenter::of(over)->confirm(title, text, yes, no);
}
