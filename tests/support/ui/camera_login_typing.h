#pragma once

#include "uis/step_dialog.h"

#include <QLineEdit>
#include <QTest>

// Types the user name "admin" and `password` into a camera dialog's login step and presses
// "Next", as a person would. False when the login's fields are not on the shown step or there
// is no "Next".
inline bool typeCameraLogin(StepDialog *dialog, const QString &password)
{
    auto *userName = dialog->findChild<QLineEdit *>(QStringLiteral("userNameField"));
    auto *passwordInput = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    if (!userName || !passwordInput || !userName->isVisibleTo(dialog) || !passwordInput->isVisibleTo(dialog))
        return false;
    userName->clear();
    QTest::keyClicks(userName, QStringLiteral("admin"));
    passwordInput->clear();
    QTest::keyClicks(passwordInput, password);
    return dialog->clickButton(QStringLiteral("Next"));
}
