#pragma once

#include "uis/file_picker.h"
#include "uis/step_dialog.h"

#include <QPointer>

// The steps of `ChangeSettingFileDialogState`, declared before it so that its base can hold the
// typed step.
struct ChangeSettingFileDialogSteps
{
    Q_GADGET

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
};

// The steps of converting one registration file, in either direction.
class ChangeSettingFileDialogState : public StepState<ChangeSettingFileDialogSteps::Step>
{
    Q_OBJECT

public:
    using Step = ChangeSettingFileDialogSteps::Step;

    // `encrypting`: plain content in, encrypted file out; otherwise the reverse. The file dialogs
    // belong to the parent widget (the dialog).
    explicit ChangeSettingFileDialogState(bool encrypting, QObject *parent = nullptr);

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

protected:
    // A failure nobody expected ends in the error step of the work under way.
    void unexpectedFailure(const QString &what) override;

private:
    QWidget *dialog() const { return qobject_cast<QWidget *>(parent()); }

    bool encrypting_;
};

// The registration file conversion dialog, for both directions.
class ChangeSettingFileDialog : public StepDialog
{
    Q_OBJECT

public:
    explicit ChangeSettingFileDialog(bool encrypting, QWidget *parent = nullptr);

    ChangeSettingFileDialogState *state() const { return state_; }

    QString title() const override;

protected:
    StepPage makePage(int step) override;

private:
    ChangeSettingFileDialogState *state_;
};
