/*
 * Converts one configuration file between plain JSON and its encrypted form, as a chain of steps
 * that the dialog shows as pages. The Next button starts one coroutine, which asks for the input,
 * converts it in memory and hands the text to a second coroutine, which asks for the target and
 * writes it. The step is set before the waits, so the page on show matches the work under way. The
 * state is destroyed with its dialog, so both coroutines hold a guarded pointer and test it after
 * a wait before they touch a member again.
 */
#include "uis/change_setting_file.h"

#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "models/configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcChangeSettingFile, "change_setting_file")

using Step = ChangeSettingFileDialogState::Step;

ChangeSettingFileDialogState::ChangeSettingFileDialogState(bool encrypting, QObject *parent)
    : StepState(Step::selectInputFile, parent)
    , filePicker(&FilePicker::shared())
    , encrypting_(encrypting)
{
}

QString ChangeSettingFileDialogState::inputExtension() const
{
    return encrypting_ ? QStringLiteral("json") : QStringLiteral("ini");
}

QString ChangeSettingFileDialogState::outputExtension() const
{
    return encrypting_ ? QStringLiteral("ini") : QStringLiteral("json");
}

QString ChangeSettingFileDialogState::proposedOutputName() const
{
    // Gives "example.ini" when encrypting and "example.json" when decrypting, so the proposed name
    // already carries the extension that withExtension would otherwise add.
    return QStringLiteral("example.") + outputExtension();
}

void ChangeSettingFileDialogState::unexpectedFailure(const QString &)
{
    // The current step is the only clue to what failed: during selectOutputFile the work is
    // choosing or writing the target, so the write error shows. A failure in any other step, even
    // while the input is being chosen, shows the conversion error.
    setStep(step == Step::selectOutputFile ? Step::showingErrorFileWrite : Step::showingErrorEncodeDecode);
}

QString ChangeSettingFileDialogState::withExtension(const QString &path, const QString &extension)
{
    // Only the part after the last slash is searched, so a dot in a folder name does not count:
    // with "ini", "/a.b/setup" becomes "/a.b/setup.ini", while "/a/setup.txt" stays as it is.
    const QString name = path.section(QLatin1Char('/'), -1);
    return name.contains(QLatin1Char('.')) ? path : path + QLatin1Char('.') + extension;
}

QCoro::Task<> ChangeSettingFileDialogState::switchToWaitingStep()
{
    QPointer<ChangeSettingFileDialogState> self(this);
    const AppLocalizations &texts = AppLocalizations::current();
    setStep(Step::fileWaiting);
    const QString title = encrypting_ ? texts.chooseFileToEncrypt() : texts.chooseFileToDecrypt();
    const QStringList extensions{inputExtension()};
    const std::optional<QString> input = co_await filePicker->openFile(dialog(), title, extensions);
    // A dialog closed meanwhile ends the conversion: nothing more is asked or written.
    if (!self)
        co_return;
    if (!input) {
        setStep(Step::showingErrorNotSelectFile);
        co_return;
    }

    setStep(Step::waiting);
    // The conversion holds the thread: draw its step first.
    co_await drawn();
    if (!self)
        co_return;
    // Only a regular file is read: a FIFO would hold the program waiting for a writer.
    const std::optional<QByteArray> bytes = FilePicker::readRegularFile(*input);
    // Stays empty when the file could not be read or the conversion threw, so the single check for
    // an empty text below covers these failures as well as a conversion that gave nothing.
    QString output;
    if (bytes) {
        try {
            output = Configuration::converted(*bytes, encrypting_);
        } catch (const AESEncryptionException &error) {
            // A key table without the chosen key: the conversion failed, it must not hang.
            qCWarning(lcChangeSettingFile).noquote() << error.message();
            output.clear();
        }
    }
    if (output.isEmpty()) {
        setStep(Step::showingErrorEncodeDecode);
        co_return;
    }
    co_await switchToselectOutputFileStep(output);
}

// Taking the text by value puts it in this coroutine's own frame, where it lasts through both
// waits below, whoever started the coroutine.
QCoro::Task<> ChangeSettingFileDialogState::switchToselectOutputFileStep(QString text)
{
    QPointer<ChangeSettingFileDialogState> self(this);
    // Set before the first wait, because unexpectedFailure goes by this step to report a write
    // error and not a conversion error.
    setStep(Step::selectOutputFile);
    const QStringList extensions{outputExtension()};
    const std::optional<QString> chosen = co_await filePicker->saveFile(
        dialog(), AppLocalizations::current().enterFileNameToSave(), proposedOutputName(), extensions);
    if (!self)
        co_return;
    if (!chosen) {
        setStep(Step::showingErrorNotSelectFile);
        co_return;
    }
    const QString path = withExtension(*chosen, outputExtension());
    // The added extension makes a name the save dialog did not ask about.
    const QString saveTitle = AppLocalizations::current().enterFileNameToSave();
    const bool replace = co_await FilePicker::replaceAllowed(dialog(), saveTitle, *chosen, path);
    if (!self)
        co_return;
    // A refused replacement ends like a cancelled save dialog: the converted text is dropped and
    // the existing file stays untouched.
    if (!replace) {
        setStep(Step::showingErrorNotSelectFile);
        co_return;
    }
    qCInfo(lcChangeSettingFile).noquote() << "pathname: " + path;
    // Written whole or not at all: an existing file is replaced only once the new one is complete.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // The chain stops at the first failure. A short write, or the -1 of a failed one, differs from
    // the size and so skips commit(); without commit() QSaveFile discards its temporary file and
    // leaves the target alone.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    setStep(written ? Step::finished : Step::showingErrorFileWrite);
}

// ---------------------------------------------------------------------------------------------

ChangeSettingFileDialog::ChangeSettingFileDialog(bool encrypting, QWidget *parent)
    : StepDialog(new ChangeSettingFileDialogState(encrypting), QMetaEnum::fromType<Step>(), parent)
    , state_(static_cast<ChangeSettingFileDialogState *>(stepState()))
{
    setObjectName(QStringLiteral("changeSettingFileDialog"));
    // The state is created without a parent, since the dialog is not yet built when the base class
    // receives it. Setting the parent here gives the dialog ownership and lets the state's
    // dialog() find the widget that the file dialogs belong to.
    state_->setParent(this);
}

QString ChangeSettingFileDialog::title() const
{
    const AppLocalizations &texts = AppLocalizations::current();
    return state_->encrypting() ? texts.registrationFileEncryption() : texts.registrationFileDecryption();
}

StepPage ChangeSettingFileDialog::makePage(int value)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const bool encrypting = state_->encrypting();
    const auto close = [this] { finish(); };
    // The box holds a column of 400 by 300; the page fills the window.
    const QSize box(400, 300);
    switch (Step(value)) {
    case Step::selectInputFile:
        // The only page with a way forward. After Next the coroutines move through the steps by
        // themselves, until a final page whose one button closes the dialog.
        return {textPage(encrypting ? texts.encryptTheConfigurationFile() : texts.decryptsTheConfigurationFile(),
                         {{texts.cancel(), close},
                          {texts.next(), [this] { state_->start(state_->switchToWaitingStep()); }}}),
                true, box};
    case Step::fileWaiting:
        return {busyPage(encrypting ? texts.chooseFileToEncrypt() : texts.chooseFileToDecrypt()), false, box};
    case Step::waiting:
        return {busyPage(encrypting ? texts.encryptionInProgress() : texts.decryptionInProgress()), false, box};
    case Step::selectOutputFile:
        return {busyPage(texts.enterFileNameToSave()), false, box};
    case Step::finished:
        return {textPage(texts.processFinished(), {{texts.finish(), close}}), false, box};
    case Step::showingErrorNotSelectFile:
        return {textPage(texts.noFileSelected(), {{texts.exit(), close}}), false, box};
    case Step::showingErrorEncodeDecode:
        return {textPage(texts.conversionFailed() + QLatin1Char('\n') + texts.mayNotBeConfigurationFile(),
                         {{texts.exit(), close}}),
                false, box};
    case Step::showingErrorFileWrite:
        return {textPage(texts.fileCouldNotBeWritten(), {{texts.exit(), close}}), false, box};
    }
    // Reached only by a number outside the enum, as each step returns from its own case.
    return {textPage(QString(), {}), false, box};
}
