#include "uis/change_setting_file.h"

#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "models/configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcChangeSettingFile, "change_setting_file")

using Step = ChangeSettingFileDialogState::Step;

ChangeSettingFileDialogState::ChangeSettingFileDialogState(bool encrypting, QWidget *dialog, QObject *parent)
    : QObject(parent)
    , filePicker(&FilePicker::shared())
    , encrypting_(encrypting)
    , dialog_(dialog)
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
    return QStringLiteral("example.") + outputExtension();
}

void ChangeSettingFileDialogState::setStep(Step step)
{
    this->step = step;
    emit changed();
}

QString ChangeSettingFileDialogState::withExtension(const QString &path, const QString &extension)
{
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
    const std::optional<QString> input = co_await filePicker->openFile(dialog_, title, extensions);
    // A dialog closed meanwhile ends the conversion: nothing more is asked or written.
    if (!self)
        co_return;
    if (!input) {
        setStep(Step::showingErrorNotSelectFile);
        co_return;
    }

    setStep(Step::waiting);
    QFile file(*input);
    QString output;
    if (file.open(QIODevice::ReadOnly)) {
        try {
            output = Configuration::converted(file.readAll(), encrypting_);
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

QCoro::Task<> ChangeSettingFileDialogState::switchToselectOutputFileStep(QString text)
{
    QPointer<ChangeSettingFileDialogState> self(this);
    setStep(Step::selectOutputFile);
    const QStringList extensions{outputExtension()};
    const std::optional<QString> chosen = co_await filePicker->saveFile(
        dialog_, AppLocalizations::current().enterFileNameToSave(), proposedOutputName(), extensions);
    if (!self)
        co_return;
    if (!chosen) {
        setStep(Step::showingErrorNotSelectFile);
        co_return;
    }
    const QString path = withExtension(*chosen, outputExtension());
    qCInfo(lcChangeSettingFile).noquote() << "pathname: " + path;
    // Written whole or not at all: an existing file is replaced only once the new one is complete.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    setStep(written ? Step::finished : Step::showingErrorFileWrite);
}

// ---------------------------------------------------------------------------------------------

ChangeSettingFileDialog::ChangeSettingFileDialog(bool encrypting, QWidget *parent)
    : DialogContent(parent)
    , state_(new ChangeSettingFileDialogState(encrypting, this, this))
    , pages_(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("changeSettingFileDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    for (int step = int(Step::selectInputFile); step <= int(Step::showingErrorFileWrite); ++step)
        pages_->addWidget(makePage(Step(step)));
    connect(state_, &ChangeSettingFileDialogState::changed, this, &ChangeSettingFileDialog::redraw);
    redraw();
}

QString ChangeSettingFileDialog::title() const
{
    const AppLocalizations &texts = AppLocalizations::current();
    return state_->encrypting() ? texts.registrationFileEncryption() : texts.registrationFileDecryption();
}

bool ChangeSettingFileDialog::closeIconEnabled() const
{
    return state_->step == Step::selectInputFile;
}

void ChangeSettingFileDialog::setLargeFrame(bool large)
{
    // The box holds a column of 400 by 300; the page fills the window.
    if (large)
        setFixedSize(400, 300);
    else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

QWidget *ChangeSettingFileDialog::makePage(Step step)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const bool encrypting = state_->encrypting();
    QString text;
    bool busy = false;
    QList<QPair<QString, std::function<void()>>> buttons;
    const auto close = [this] { finish(); };
    switch (step) {
    case Step::selectInputFile:
        text = encrypting ? texts.encryptTheConfigurationFile() : texts.decryptsTheConfigurationFile();
        buttons = {{texts.cancel(), close}, {texts.next(), [this] { state_->switchToWaitingStep(); }}};
        break;
    case Step::fileWaiting:
        text = encrypting ? texts.chooseFileToEncrypt() : texts.chooseFileToDecrypt();
        busy = true;
        break;
    case Step::waiting:
        text = encrypting ? texts.encryptionInProgress() : texts.decryptionInProgress();
        busy = true;
        break;
    case Step::selectOutputFile:
        text = texts.enterFileNameToSave();
        busy = true;
        break;
    case Step::finished:
        text = texts.processFinished();
        buttons = {{texts.finish(), close}};
        break;
    case Step::showingErrorNotSelectFile:
        text = texts.noFileSelected();
        buttons = {{texts.exit(), close}};
        break;
    case Step::showingErrorEncodeDecode:
        text = texts.conversionFailed() + QLatin1Char('\n') + texts.mayNotBeConfigurationFile();
        buttons = {{texts.exit(), close}};
        break;
    case Step::showingErrorFileWrite:
        text = texts.fileCouldNotBeWritten();
        buttons = {{texts.exit(), close}};
        break;
    }

    auto *page = new QWidget(pages_);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    if (busy) {
        auto *indicator = new BusyIndicator(page);
        layout->addWidget(indicator, 0, Qt::AlignHCenter);
    }
    auto *label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("stepText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    if (!buttons.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        for (const auto &[caption, action] : buttons) {
            auto *button = new QPushButton(caption, page);
            connect(button, &QPushButton::clicked, this, action);
            row->addWidget(button);
        }
        layout->addLayout(row);
    }
    return page;
}

void ChangeSettingFileDialog::redraw()
{
    pages_->setCurrentIndex(int(state_->step));
    emit chromeChanged();
}

QString ChangeSettingFileDialog::shownText() const
{
    return pages_->currentWidget()->findChild<QLabel *>(QStringLiteral("stepText"))->text();
}

QStringList ChangeSettingFileDialog::shownButtons() const
{
    QStringList captions;
    for (QPushButton *button : pages_->currentWidget()->findChildren<QPushButton *>())
        captions << button->text();
    return captions;
}

void ChangeSettingFileDialog::clickButton(const QString &text)
{
    for (QPushButton *button : pages_->currentWidget()->findChildren<QPushButton *>())
        if (button->text() == text)
            button->click();
}
