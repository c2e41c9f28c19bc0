#pragma once

#include "uis/custom_uis.h"

#include <QPointer>

class QStackedWidget;

// The steps of converting one registration file, in either direction.
class ChangeSettingFileDialogState : public QObject
{
    Q_OBJECT

public:
    enum class Step {
        selectInputFile,
        fileWaiting,
        waiting,
        selectOutputFile,
        finished,
        showingErrorNotSelectFile,
        showingErrorEncodeDecode,
        showingErrorFileWrite,
    };
    Q_ENUM(Step)

    // `encrypting`: plain content in, encrypted file out; otherwise the reverse. `dialog` is the
    // widget the file dialogs belong to.
    ChangeSettingFileDialogState(bool encrypting, QWidget *dialog, QObject *parent = nullptr);

    Step step = Step::selectInputFile;
    FilePicker *filePicker;

    bool encrypting() const { return encrypting_; }
    // What differs between the two directions.
    QString inputExtension() const;
    QString outputExtension() const;
    QString proposedOutputName() const;

    // "Next": asks for the input file, converts it, then asks where to save the result.
    QCoro::Task<> switchToWaitingStep();
    // Asks for the output file and writes `text` to it.
    QCoro::Task<> switchToselectOutputFileStep(QString text);

    // The path with the direction's extension added when its file name has no dot.
    static QString withExtension(const QString &path, const QString &extension);

signals:
    void changed();

private:
    void setStep(Step step);

    bool encrypting_;
    QPointer<QWidget> dialog_;
};

// The registration file conversion dialog, for both directions.
class ChangeSettingFileDialog : public DialogContent
{
    Q_OBJECT

public:
    explicit ChangeSettingFileDialog(bool encrypting, QWidget *parent = nullptr);

    ChangeSettingFileDialogState *state() const { return state_; }

    QString title() const override;
    bool closeIconEnabled() const override;
    void setLargeFrame(bool large) override;

    // The text and the buttons of the step shown (for tests and the gallery).
    QString shownText() const;
    QStringList shownButtons() const;
    void clickButton(const QString &text);

private:
    void redraw();
    QWidget *makePage(ChangeSettingFileDialogState::Step step);

    ChangeSettingFileDialogState *state_;
    QStackedWidget *pages_;
};
