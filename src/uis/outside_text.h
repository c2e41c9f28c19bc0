#pragma once

// Values that come from outside the program (a camera, any host on the network, the cloud) are
// shown exactly as they are: a label never reads them as rich text, and a menu entry or button
// never turns an '&' in them into a keyboard shortcut.

#include <QString>

class QLabel;
class QWidget;

namespace OutsideText {

// Shows `value` in `label` as plain text.
void setPlain(QLabel *label, const QString &value);

// A new label that shows `value` as plain text.
QLabel *plainLabel(const QString &value, QWidget *parent = nullptr);

// `value` for a menu entry, button or tab text: each '&' doubled, so it shows as itself.
QString forMnemonicText(const QString &value);

} // namespace OutsideText
