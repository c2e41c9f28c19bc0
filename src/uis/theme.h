#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QPair>
#include <QString>

#include <functional>

class QAbstractButton;
class QApplication;
class QCoreApplication;
class QPixmap;
class QWidget;

// The light colour scheme derived from the seed colour (255, 152, 0).
namespace Palette {
inline const QColor primary{0x8b, 0x50, 0x00};
inline const QColor onPrimary{0xff, 0xff, 0xff};
inline const QColor primaryContainer{0xff, 0xdc, 0xbe};
inline const QColor onPrimaryContainer{0x2c, 0x16, 0x00};
inline const QColor secondary{0x72, 0x5a, 0x42};
inline const QColor onSecondary{0xff, 0xff, 0xff};
inline const QColor secondaryContainer{0xff, 0xdc, 0xbe};
inline const QColor onSecondaryContainer{0x29, 0x18, 0x06};
inline const QColor tertiary{0x58, 0x63, 0x3a};
inline const QColor tertiaryContainer{0xdc, 0xe8, 0xb4};
inline const QColor error{0xba, 0x1a, 0x1a};
inline const QColor errorContainer{0xff, 0xda, 0xd6};
inline const QColor surface{0xff, 0xfb, 0xff};
inline const QColor onSurface{0x20, 0x1b, 0x16};
inline const QColor surfaceVariant{0xf2, 0xdf, 0xd1};
inline const QColor onSurfaceVariant{0x51, 0x45, 0x3a};
inline const QColor outline{0x83, 0x74, 0x68};
inline const QColor outlineVariant{0xd5, 0xc3, 0xb5};
inline const QColor inverseSurface{0x35, 0x2f, 0x2b};
inline const QColor inverseOnSurface{0xfa, 0xef, 0xe7};
inline const QColor inversePrimary{0xff, 0xb8, 0x70};

// Sets the palette, the style and the few style rules of the whole program.
void apply(QApplication &application);
} // namespace Palette

// Fixed insets, in logical pixels.
namespace Paddings {
inline const QMargins fullScreenDialog{24, 24, 24, 24};
inline const QMargins menuUserEmail{8, 10, 8, 10};
inline const QMargins menuGroup{5, 0, 0, 0};
} // namespace Paddings

// Glyphs of the Material Icons font, by codepoint.
namespace MaterialIcons {
inline constexpr char16_t videocam = 0xe04b;
inline constexpr char16_t cloud = 0xe2bd;
inline constexpr char16_t moreHoriz = 0xe5d3;
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t contentCopy = 0xe14d;
inline constexpr char16_t errorIcon = 0xe000;
inline constexpr char16_t info = 0xe88e;
// The cloud account and the cloud device dialog.
inline constexpr char16_t personOff = 0xe510;
inline constexpr char16_t badge = 0xea67;
inline constexpr char16_t numbers = 0xeac7;

// An icon of one glyph. `outlined` draws only the glyph's outline (the font has no outlined
// set of its own).
QIcon icon(char16_t glyph, const QColor &color = Palette::onSurfaceVariant, bool outlined = false);
// `icon` at `side` logical pixels, drawn for `widget`'s device pixel ratio (a label's picture).
QPixmap pixmap(const QIcon &icon, int side, const QWidget *widget);
bool fontAvailable();
// Where the icon font is read from: the program's own resources.
inline constexpr const char *fontResource = ":/fonts/MaterialIcons-Regular.ttf";
// The icons of the program's first paint, drawn when the program was built
// (tools/first-paint-icons) and kept in its resources: the first paint shows them without
// loading the font and drawing each glyph. An icon asked for in another size, colour or mode is
// drawn as usual. The tests and tools have none.
inline constexpr const char *predrawnResource = ":/predrawn/first-paint-icons";
// Hands every icon drawn from now on to `recorder`, with the key it is looked up by (the
// builder of the pre-drawn icons); an empty function stops it.
void recordDrawnIcons(std::function<void(const QString &key, const QImage &image)> recorder);
// The pre-drawn icons as stored: for each, its key, its size and format, and its pixels.
QByteArray predrawnIcons(const QList<QPair<QString, QImage>> &icons);
// Reads what `predrawnIcons` wrote (without copying the pixels); empty for anything else.
QList<QPair<QString, QImage>> readPredrawnIcons(const QByteArray &data);
} // namespace MaterialIcons

namespace Accessibility {
// From now on every button that shows only an icon is named, for screen readers, by its
// tooltip (a catalogue text in the user's language), and a button reached with the keyboard
// shows a focus ring. `Palette::apply` calls it.
void nameIconButtons(QCoreApplication &application);
// Names the icon-only `button` of a row by its tooltip and the row's label ("Copy: Serial
// number"), so that the same button on several rows is told apart; the tooltip stays as it is.
void nameAfterRow(QAbstractButton *button, const QString &rowLabel);
// Shows the checkable `button` to screen readers as a page tab, selected while it is checked,
// instead of as a check box; `list` is the row or column that holds such tabs.
void markAsPageTab(QAbstractButton *button);
void markAsPageTabList(QWidget *list);
} // namespace Accessibility

// Registers the shipped images (":/images/...") and the icon font before their first use.
void initAssets();

// The logical width used for the large-screen rule: the window's width.
bool largeScreen(const QWidget *widget);
