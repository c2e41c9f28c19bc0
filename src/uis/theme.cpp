#include "uis/theme.h"

#include "extensions.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRawFont>
#include <QStyleFactory>
#include <QWidget>

// ---------------------------------------------------------------------------------------------
// Palette

namespace Palette {

static QString hex(const QColor &color)
{
    return color.name(QColor::HexRgb);
}

void apply(QApplication &application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette;
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::WindowText, onSurface);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, surfaceVariant);
    palette.setColor(QPalette::Text, onSurface);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::ButtonText, primary);
    palette.setColor(QPalette::Highlight, primary);
    palette.setColor(QPalette::HighlightedText, onPrimary);
    palette.setColor(QPalette::ToolTipBase, inverseSurface);
    palette.setColor(QPalette::ToolTipText, inverseOnSurface);
    palette.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    palette.setColor(QPalette::Link, primary);
    palette.setColor(QPalette::Light, surface);
    palette.setColor(QPalette::Mid, outlineVariant);
    palette.setColor(QPalette::Dark, outline);
    QColor disabled = onSurface;
    disabled.setAlphaF(0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    application.setPalette(palette);

    application.setStyleSheet(QStringLiteral(R"(
QPushButton { color: %1; background: transparent; border: none; border-radius: 18px;
              padding: 8px 16px; min-height: 20px; }
QPushButton:hover { background: %3; }
QPushButton:disabled { color: %8; }
QPushButton[filled="true"] { color: %2; background: %1; }
QToolButton { border: none; border-radius: 20px; padding: 6px; }
QToolButton:hover { background: %3; }
#appBar { background: %4; }
#appBarTitle { color: %5; font-size: 20px; }
QToolButton[navigation="true"] { border-radius: 16px; padding: 4px 12px; color: %6; }
QToolButton[navigation="true"]:checked { background: %3; color: %5; font-weight: bold; }
QProgressBar { border: none; background: %7; }
QProgressBar::chunk { background: %1; }
#snackBar { background: %9; border-radius: 4px; }
#snackBar QLabel { color: %10; }
#snackBar QToolButton { color: %11; border-radius: 4px; padding: 6px 8px; }
#moreEntry { color: %5; text-align: left; border-radius: 0; padding: 0 16px; font-size: 15px; }
#divider { background: %12; }
#dialogCard { background: %4; border-radius: 28px; }
#dialogTitle { color: %5; font-size: 20px; }
#dialogPage { background: %4; }
#dialogPageBar { background: %4; }
QLineEdit { border: 1px solid %12; border-radius: 4px; padding: 8px; background: %4; }
QLineEdit:focus { border: 2px solid %1; }
)")
                                 .arg(hex(primary), hex(onPrimary), hex(secondaryContainer), hex(surface),
                                      hex(onSurface), hex(onSurfaceVariant), hex(primaryContainer),
                                      QStringLiteral("rgba(32,27,22,97)"), hex(inverseSurface))
                                 .arg(hex(inverseOnSurface), hex(inversePrimary), hex(outline)));
}

} // namespace Palette

// ---------------------------------------------------------------------------------------------
// Material icons

namespace MaterialIcons {

// The glyphs are drawn straight from the font compiled into the resources: no font database
// look-up (which would also find compressed web copies of the same family and decode those).
static const QRawFont &iconFont()
{
    static const QRawFont font = [] {
        initAssets();
        QFile file(QString::fromLatin1(fontResource));
        return file.open(QIODevice::ReadOnly) ? QRawFont(file.readAll(), 48) : QRawFont();
    }();
    return font;
}

bool fontAvailable()
{
    return iconFont().isValid();
}

QIcon icon(char16_t glyph, const QColor &color, bool outlined)
{
    const int size = 48;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    const QList<quint32> indexes = iconFont().glyphIndexesForString(QString(QChar(glyph)));
    if (!iconFont().isValid() || indexes.isEmpty() || indexes.first() == 0)
        return QIcon(pixmap);
    QPainterPath path = iconFont().pathForGlyph(indexes.first());
    path.translate(QPointF(size, size) / 2 - path.boundingRect().center());
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (outlined) {
        painter.setPen(QPen(color, 3.5));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    }
    painter.drawPath(path);
    painter.end();
    return QIcon(pixmap);
}

} // namespace MaterialIcons

void initAssets()
{
    // The images are compiled into a static library, which does not register them by itself.
    static const bool done = [] {
        Q_INIT_RESOURCE(assets);
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(done)
}

bool largeScreen(const QWidget *widget)
{
    return largeScreen(static_cast<double>(widget->window()->width()));
}

