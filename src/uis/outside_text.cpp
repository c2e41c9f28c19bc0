/*
 * Keeps outside text literal in Qt widgets; plainLabel() goes through setPlain().
 */
#include "uis/outside_text.h"

#include <QLabel>

namespace OutsideText {

void setPlain(QLabel *label, const QString &value)
{
    // Set before the text, so markup in it isn't parsed.
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
}

QLabel *plainLabel(const QString &value, QWidget *parent)
{
    auto *label = new QLabel(parent);
    setPlain(label, value);
    return label;
}

QString forMnemonicText(const QString &value)
{
    QString out = value;
    // "A&B" becomes "A&&B".
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

} // namespace OutsideText
