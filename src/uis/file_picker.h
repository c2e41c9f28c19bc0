#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QWidget;

// The platform's open-file and save-file dialogs, behind a seam that tests replace.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // One existing file, filtered to `extensions` (without dots); none when cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QString title,
                                                         QStringList extensions) = 0;
    // A path to save to, proposing `proposedName`; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString title,
                                                         QString proposedName,
                                                         QStringList extensions) = 0;

    // The shared instance: the native dialogs unless a test set another. Test answers queued
    // with `answerNext` are given first, without showing anything.
    static FilePicker &shared();
    static void setShared(std::shared_ptr<FilePicker> picker);
    // Test hook: the next open or save dialog yields `path` (none: cancelled).
    static void answerNext(std::optional<QString> path);
    // Test hook: forgets unused answers and what was asked.
    static void resetTestAnswers();
    // Test hook: what the last dialogs were asked (title, proposed name).
    static QStringList askedTitles();
    static QStringList proposedNames();

    // A chosen file's bytes, read only when it is a regular file: a FIFO, a device or a folder
    // would block the program or never end. Nothing when it is not one or cannot be read.
    static std::optional<QByteArray> readRegularFile(const QString &path);
    // A dialog's naming rule turned the chosen `chosen` into `path`, so the save dialog's own
    // question about an existing file was about another name. When a file named `path` exists,
    // asks over `over` whether to replace it; true when it may be written.
    static QCoro::Task<bool> replaceAllowed(QWidget *over, QString title, QString chosen, QString path);
};
