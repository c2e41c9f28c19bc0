#pragma once

#include "models/cloud_cam_api_caller.h"
#include "uis/dialog_presenter.h"

#include <functional>

class QAction;
class QToolButton;

// One cloud camera's name, model name and serial number, each with a copy button; "Choose"
// when a chooser opened it.
class CloudDeviceInformationDialog : public DialogContent
{
    Q_OBJECT

public:
    CloudDeviceInformationDialog(Camera camera, std::function<void(Camera)> onChosen = {},
                                 QWidget *parent = nullptr);

    QString title() const override;
    QString closeIconTooltip() const override;
    QList<QAction *> pageBarActions() const override;
    void setLargeFrame(bool large) override;

    // The copy button of row 0 (name), 1 (model name) or 2 (serial number).
    QToolButton *copyButton(int row) const { return copyButtons_.value(row); }
    // "Close" and "Choose" of the box (the large frame); "Choose" is null without `onChosen`.
    QWidget *closeButton() const { return closeButton_; }
    QWidget *chooseButton() const { return chooseButton_; }
    // Calls `onChosen` with the camera (the box's "Choose" and the page's check mark).
    void choose();

private:
    void copy(const QString &title, const QString &value);

    Camera camera_;
    std::function<void(Camera)> onChosen_;
    QList<QToolButton *> copyButtons_;
    QWidget *buttonRow_ = nullptr;
    QWidget *closeButton_ = nullptr;
    QWidget *chooseButton_ = nullptr;
    QAction *chooseAction_ = nullptr;
};
