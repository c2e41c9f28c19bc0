#include "uis/theme.h"

#include "extensions.h"
#include "uis/theme_style.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QAbstractButton>
#include <QFocusEvent>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmapCache>
#include <QPointer>
#include <QRawFont>
#include <QResource>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

#include <cstring>

// ---------------------------------------------------------------------------------------------
// Palette

namespace Palette {

void apply(QApplication &application)
{
    Accessibility::nameIconButtons(application);
    // The look is drawn by code (ThemeStyle over Fusion), not by a style sheet.
    application.setStyle(new ThemeStyle);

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
        // Stored uncompressed: the font is read where it lies in the program, only the glyphs
        // drawn are touched, and nothing is unpacked into memory first.
        const QResource resource(QString::fromLatin1(fontResource));
        if (!resource.isValid())
            return QRawFont();
        const QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression
                                    ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                                              resource.size())
                                    : resource.uncompressedData();
        return QRawFont(data, 48);
    }();
    return font;
}

bool fontAvailable()
{
    return iconFont().isValid();
}

namespace {

std::function<void(const QString &, const QImage &)> &drawnIconRecorder()
{
    static std::function<void(const QString &, const QImage &)> recorder;
    return recorder;
}

constexpr char predrawnMagic[] = "ORVANE-ICONS-1\n";

// The program's pre-drawn icons by key, read at the first icon drawn.
const QHash<QString, QImage> &predrawn()
{
    static const QHash<QString, QImage> icons = [] {
        QHash<QString, QImage> byKey;
        const QResource resource(QString::fromLatin1(predrawnResource));
        if (!resource.isValid())
            return byKey;
        const QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression
                                    ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                                              resource.size())
                                    : resource.uncompressedData();
        for (const auto &[key, image] : readPredrawnIcons(data))
            byKey.insert(key, image);
        return byKey;
    }();
    return icons;
}

void appendNumber(QByteArray &data, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        data.append(char((value >> shift) & 0xff));
}

// Reads a number at `offset` and moves past it; false when the data ends first.
bool readNumber(const QByteArray &data, qsizetype &offset, quint32 &value)
{
    if (offset < 0 || data.size() - offset < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(uchar(data[offset + i])) << (8 * i);
    offset += 4;
    return true;
}

} // namespace

void recordDrawnIcons(std::function<void(const QString &key, const QImage &image)> recorder)
{
    drawnIconRecorder() = std::move(recorder);
}

QByteArray predrawnIcons(const QList<QPair<QString, QImage>> &icons)
{
    QByteArray data(predrawnMagic);
    appendNumber(data, quint32(icons.size()));
    for (const auto &[key, drawn] : icons) {
        const QImage image = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QByteArray name = key.toUtf8();
        appendNumber(data, quint32(name.size()));
        data.append(name);
        appendNumber(data, quint32(image.width()));
        appendNumber(data, quint32(image.height()));
        for (int y = 0; y < image.height(); ++y)
            data.append(reinterpret_cast<const char *>(image.constScanLine(y)), qsizetype(image.width()) * 4);
    }
    return data;
}

QList<QPair<QString, QImage>> readPredrawnIcons(const QByteArray &data)
{
    const QByteArray magic(predrawnMagic);
    if (!data.startsWith(magic))
        return {};
    qsizetype offset = magic.size();
    quint32 count = 0;
    if (!readNumber(data, offset, count))
        return {};
    QList<QPair<QString, QImage>> icons;
    for (quint32 i = 0; i < count; ++i) {
        quint32 nameSize = 0, width = 0, height = 0;
        if (!readNumber(data, offset, nameSize) || data.size() - offset < qsizetype(nameSize))
            return {};
        const QString key = QString::fromUtf8(data.constData() + offset, nameSize);
        offset += nameSize;
        if (!readNumber(data, offset, width) || !readNumber(data, offset, height) || width == 0 || height == 0
            || width > 1024 || height > 1024 || data.size() - offset < qsizetype(width) * height * 4)
            return {};
        QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < int(height); ++y) {
            std::memcpy(image.scanLine(y), data.constData() + offset, size_t(width) * 4);
            offset += qsizetype(width) * 4;
        }
        icons.append({key, image});
    }
    return offset == data.size() ? icons : QList<QPair<QString, QImage>>();
}

namespace {

// Draws one glyph at whatever size and device pixel ratio it is asked for, so an icon is as
// sharp on a high-density screen as on a plain one (never an enlarged small bitmap).
class GlyphIconEngine : public QIconEngine
{
public:
    GlyphIconEngine(char16_t glyph, const QColor &color, bool outlined)
        : glyph_(glyph)
        , color_(color)
        , outlined_(outlined)
    {
    }

    QIconEngine *clone() const override { return new GlyphIconEngine(glyph_, color_, outlined_); }
    QString key() const override { return QStringLiteral("orvane-glyph"); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = qMin(rect.width(), rect.height());
        QPixmap drawn = drawnAt(QSizeF(side * ratio, side * ratio).toSize(), mode);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2,
                                  side, side),
                            drawn);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return drawnAt(size, mode);
    }

    // Qt 6.4 asks with the size in device pixels already (the logical size times `scale`).
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap pixmap = drawnAt(size, mode);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

private:
    // The glyph drawn into `device` pixels, made once per size, colour and mode.
    QPixmap drawnAt(const QSize &device, QIcon::Mode mode) const
    {
        const QString cacheKey = QStringLiteral("orvane-glyph-%1-%2-%3-%4x%5-%6")
                                     .arg(int(glyph_))
                                     .arg(color_.rgba())
                                     .arg(int(outlined_))
                                     .arg(device.width())
                                     .arg(device.height())
                                     .arg(int(mode == QIcon::Disabled));
        QPixmap pixmap;
        if (!QPixmapCache::find(cacheKey, &pixmap)) {
            if (const auto drawn = predrawn().constFind(cacheKey); drawn != predrawn().cend()) {
                pixmap = QPixmap::fromImage(*drawn);
            } else {
                pixmap = render(device, mode == QIcon::Disabled);
                if (drawnIconRecorder())
                    drawnIconRecorder()(cacheKey, pixmap.toImage());
            }
            QPixmapCache::insert(cacheKey, pixmap);
        }
        return pixmap;
    }

    QPixmap render(const QSize &device, bool disabled) const
    {
        QPixmap pixmap(device.isEmpty() ? QSize(1, 1) : device);
        pixmap.fill(Qt::transparent);
        const QList<quint32> indexes = iconFont().glyphIndexesForString(QString(QChar(glyph_)));
        if (device.isEmpty() || !iconFont().isValid() || indexes.isEmpty() || indexes.first() == 0)
            return pixmap;
        // The font's glyphs are drawn for a 48-pixel square; other sizes scale the outline.
        const qreal design = 48;
        const qreal scale = qMin(device.width(), device.height()) / design;
        const QPainterPath path = iconFont().pathForGlyph(indexes.first());
        QColor color = color_;
        if (disabled)
            color.setAlphaF(color.alphaF() * 0.38);
        // Drawn in bands of a few rows: a whole glyph's coverage at once is enough for the raster
        // engine to hand its spans to worker threads, which it would start for a 24-pixel icon
        // (the first paint's threads, stacks and memory pools). The pixels are the same.
        constexpr int band = 4;
        for (int top = 0; top < device.height(); top += band) {
            QPainter painter(&pixmap);
            painter.setClipRect(QRect(0, top, device.width(), band));
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(QPointF(device.width(), device.height()) / 2);
            painter.scale(scale, scale);
            painter.translate(-path.boundingRect().center());
            if (outlined_) {
                painter.setPen(QPen(color, 3.5));
                painter.setBrush(Qt::NoBrush);
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
            }
            painter.drawPath(path);
        }
        return pixmap;
    }

    char16_t glyph_;
    QColor color_;
    bool outlined_;
};

} // namespace

QIcon icon(char16_t glyph, const QColor &color, bool outlined)
{
    return QIcon(new GlyphIconEngine(glyph, color, outlined));
}

QPixmap pixmap(const QIcon &icon, int side, const QWidget *widget)
{
    return icon.pixmap(QSize(side, side), widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio());
}

} // namespace MaterialIcons

// ---------------------------------------------------------------------------------------------
// Accessibility

namespace Accessibility {

namespace {

constexpr const char *givenNameProperty = "orvaneNameFromToolTip";
constexpr const char *rowLabelProperty = "orvaneRowLabel";
constexpr const char *pageTabProperty = "orvanePageTab";
constexpr const char *pageTabListProperty = "orvanePageTabList";

// A tooltip's text without its markup tags (every "<" up to the next ">"). Runs for every
// tooltip set, so a loop, not a regular expression compiled each time.
QString withoutTags(const QString &text)
{
    if (!text.contains(u'<'))
        return text;
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'<') {
            if (const qsizetype close = text.indexOf(u'>', i + 1); close >= 0) {
                i = close;
                continue;
            }
        }
        plain += text.at(i);
    }
    return plain;
}

// Names an icon-only button by its tooltip (and its row, when it has one), unless it was
// given a name on purpose.
void nameFromToolTip(QAbstractButton *button)
{
    const auto *tool = qobject_cast<const QToolButton *>(button);
    const bool iconOnly = button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
    if (!iconOnly)
        return;
    const QString given = button->property(givenNameProperty).toString();
    if (!button->accessibleName().isEmpty() && button->accessibleName() != given)
        return;
    QString name = withoutTags(button->toolTip());
    const QString row = button->property(rowLabelProperty).toString();
    if (!row.isEmpty())
        name = name.isEmpty() ? row : QStringLiteral("%1: %2").arg(name, row);
    button->setAccessibleName(name);
    button->setProperty(givenNameProperty, name);
}

// Gives every button that shows only an icon the text of its tooltip as its accessible name,
// whenever the tooltip is set or changes (a name given on purpose is left alone), and marks
// the button the keyboard is on.
class IconButtonNames : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::ToolTipChange) {
            if (auto *button = qobject_cast<QAbstractButton *>(watched))
                nameFromToolTip(button);
        } else if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            if (auto *button = qobject_cast<QAbstractButton *>(watched))
                ring(button, type == QEvent::FocusIn && keyboardReason(static_cast<QFocusEvent *>(event)->reason()));
        }
        return false;
    }

private:
    static bool keyboardReason(Qt::FocusReason reason)
    {
        return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    }

    // A button the keyboard is on shows a ring (the theme's "keyboardFocus" rule): the flat
    // buttons would otherwise not show where the focus is. A click, or a dialog opening, gives none.
    static void ring(QAbstractButton *button, bool shown)
    {
        if (button->property("keyboardFocus").toBool() == shown)
            return;
        button->setProperty("keyboardFocus", shown);
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
    }
};

// A checkable button that stands for a page: Qt shows such a button as a check box, "checked"
// or "not checked"; a screen reader should hear a tab, and which tab is selected.
class PageTab : public QAccessibleWidget
{
public:
    explicit PageTab(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::PageTab)
    {
    }

    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            // The label without its mnemonic marker: "&x" is a shown "x", "&&" a shown "&".
            const QString text = button()->text();
            QString label;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == QLatin1Char('&') && i + 1 < text.size())
                    ++i;
                label += text[i];
            }
            return label;
        }
        return QAccessibleWidget::text(which);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction()) {
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *pageTabs(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (object->property(pageTabProperty).toBool()) {
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            return new PageTab(button);
    }
    if (object->property(pageTabListProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::PageTabList);
    return nullptr;
}

void installPageTabs()
{
    // Installed after the widgets' own factory, so asked before it.
    static const bool installed = [] {
        QAccessible::installFactory(pageTabs);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace

void nameIconButtons(QCoreApplication &application)
{
    static QPointer<QObject> installed;
    if (installed)
        return;
    installed = new IconButtonNames(&application);
    application.installEventFilter(installed);
}

void nameAfterRow(QAbstractButton *button, const QString &rowLabel)
{
    button->setProperty(rowLabelProperty, rowLabel);
    nameFromToolTip(button);
}

void markAsPageTab(QAbstractButton *button)
{
    installPageTabs();
    button->setProperty(pageTabProperty, true);
    // Qt tells of the checked state's change; a tab's change is its selection.
    QObject::connect(button, &QAbstractButton::toggled, button, [button] {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
    });
}

void markAsPageTabList(QWidget *list)
{
    installPageTabs();
    list->setProperty(pageTabListProperty, true);
}

} // namespace Accessibility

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

