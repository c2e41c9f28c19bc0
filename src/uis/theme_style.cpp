/*
 * Draws the program's look on top of Qt's Fusion style, without a style sheet. A widget's kind,
 * name, dynamic properties and state are turned into a Box, and that same Box then gives the
 * widget's size, its inner rectangles and its painting, so the three agree as long as they all ask
 * the same function. Widgets that get no Box fall through to Fusion. What can be set once, such as
 * fonts, palettes and the hover attribute, is set when a widget is polished. Busy progress bars
 * share one clock, one timer and one table of start times: painting a bar enters it in the table,
 * and the timer asks for the next painting.
 */
#include "uis/theme_style.h"

#include "uis/theme.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>

namespace {

// What the look says of one widget in one state: the CSS box model the program's look was first
// written in (padding inside a uniform solid border, corner radius, background, text colour).
struct Box
{
    // Space between the border and the contents; the full inset on a side is this plus `border`.
    QMargins padding;
    // Width in pixels, the same on each side; 0 draws no border.
    int border = 0;
    QColor borderColor;
    // Measured at the outer edge of the border. `fittedRadius` turns it into 0 where the rectangle
    // is too small for it.
    int radius = 0;
    QBrush background; // Qt::NoBrush: nothing is drawn
    QColor color;      // the text colour; invalid: the palette's own
    bool bold = false;
    // Least height of the contents before padding and border are added; -1 sets no limit, since it
    // loses every `qMax` against a real height.
    int minContentHeight = -1;
    bool alignLeft = false;
};

// The onSurface colour, (32, 27, 22), at alpha 97 of 255, about 38 % opaque, so the background
// shows through the text.
QColor disabledText()
{
    return QColor(32, 27, 22, 97);
}

// Reads a dynamic property rather than State_HasFocus, so the ring follows whoever sets the
// property and not plain focus. An unset property reads as false.
bool keyboardFocus(const QWidget *widget)
{
    return widget && widget->property("keyboardFocus").toBool();
}

bool navigation(const QWidget *widget)
{
    return widget && widget->property("navigation").toBool();
}

// The search starts at the parent, so the snack bar itself does not count as being inside one. A
// null widget gives false.
bool insideSnackBar(const QWidget *widget)
{
    for (const QWidget *up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget())
        if (up->objectName() == QLatin1String("snackBar"))
            return true;
    return false;
}

bool named(const QWidget *widget, const char *name)
{
    return widget && widget->objectName() == QLatin1String(name);
}

const QPushButton *themedPushButton(const QWidget *widget)
{
    return qobject_cast<const QPushButton *>(widget);
}

const QToolButton *themedToolButton(const QWidget *widget)
{
    return qobject_cast<const QToolButton *>(widget);
}

// The line edits of the look: not the editor inside a combo box or a spin box, which their
// container draws.
const QLineEdit *themedLineEdit(const QWidget *widget)
{
    // qobject_cast accepts null and returns null, so callers may pass a missing widget. Only the
    // direct parent is looked at below.
    const auto *edit = qobject_cast<const QLineEdit *>(widget);
    if (!edit)
        return nullptr;
    const QWidget *parent = edit->parentWidget();
    if (qobject_cast<const QComboBox *>(parent) || qobject_cast<const QAbstractSpinBox *>(parent))
        return nullptr;
    return edit;
}

bool enabled(QStyle::State state)
{
    return state & QStyle::State_Enabled;
}

// The mouse-over flag counts only together with the enabled one, so a disabled button gets no
// hover fill.
bool hovered(QStyle::State state)
{
    return enabled(state) && (state & QStyle::State_MouseOver);
}

// The steps run from general to special and later ones overwrite earlier ones: state colours, then
// "filled", then the focus ring, then the row of the More tab. Changing the order changes which
// look wins.
Box pushButtonBox(const QWidget *button, QStyle::State state)
{
    Box box;
    box.padding = QMargins(16, 8, 16, 8);
    box.radius = 18;
    // With the padding this makes 20 + 8 + 8 = 36 pixels, exactly twice the radius of 18, so a
    // button of least height has fully round ends. One pixel less and `fittedRadius` would make
    // its corners square.
    box.minContentHeight = 20;
    // A solid brush with alpha 0, not Qt::NoBrush: `drawBackground` does run its fill, but nothing
    // shows.
    box.background = QBrush(Qt::transparent);
    box.color = enabled(state) ? Palette::primary : disabledText();
    if (hovered(state))
        box.background = Palette::secondaryContainer;
    // Placed after the state's colours, so it replaces both the disabled text colour and the hover
    // fill.
    if (button && button->property("filled").toBool()) {
        box.color = Palette::onPrimary;
        box.background = Palette::primary;
    }
    // The ring takes its room from the padding: 2 + 14 = 16 and 2 + 6 = 8, the same insets as
    // without it. Size and text therefore stay put when the ring comes and goes.
    if (keyboardFocus(button)) {
        box.border = 2;
        box.borderColor = Palette::primary;
        box.padding = QMargins(14, 6, 14, 6);
    }
    if (named(button, "moreEntry")) {
        // A row of the More tab: the whole width, its text at the left, whatever the state.
        box.color = Palette::onSurface;
        box.alignLeft = true;
        box.radius = 0;
        box.padding = QMargins(16, 0, 16, 0);
    }
    return box;
}

// Works by overwriting, like `pushButtonBox`: the plain button first, then focus, navigation and
// snack bar. Without hover or a checked state the background stays Qt::NoBrush and nothing is
// filled.
Box toolButtonBox(const QWidget *button, QStyle::State state)
{
    Box box;
    box.padding = QMargins(6, 6, 6, 6);
    box.radius = 20;
    if (hovered(state))
        box.background = Palette::secondaryContainer;
    // As with push buttons, 2 + 4 gives the usual inset of 6.
    if (keyboardFocus(button)) {
        box.border = 2;
        box.borderColor = Palette::primary;
        box.padding = QMargins(4, 4, 4, 4);
    }
    if (navigation(button)) {
        box.radius = 16;
        // The padding set above is for plain buttons, so the trade of border against padding is
        // made again here: 2 + 10 = 12 and 2 + 2 = 4.
        box.padding = keyboardFocus(button) ? QMargins(10, 2, 10, 2) : QMargins(12, 4, 12, 4);
        box.color = Palette::onSurfaceVariant;
        // State_On is the checked state. Its fill is the same colour as the hover fill, so the
        // text colour and the bold font are what set a checked entry apart from a hovered one.
        if (state & QStyle::State_On) {
            box.background = Palette::secondaryContainer;
            box.color = Palette::onSurface;
            box.bold = true;
        }
    }
    // The bar behind these buttons is filled with inverseSurface, which calls for a text colour
    // from the inverse set. The radius matches the bar's own 4.
    if (insideSnackBar(button)) {
        box.color = Palette::inversePrimary;
        box.radius = 4;
        box.padding = QMargins(8, 6, 8, 6);
    }
    return box;
}

// Uses State_HasFocus, so a click shows the thicker border too. The padding stays 8, which makes
// the inset 9 without focus and 10 with it.
Box lineEditBox(QStyle::State state)
{
    Box box;
    box.padding = QMargins(8, 8, 8, 8);
    box.radius = 4;
    box.background = Palette::surface;
    box.border = (state & QStyle::State_HasFocus) ? 2 : 1;
    box.borderColor = (state & QStyle::State_HasFocus) ? Palette::primary : Palette::outline;
    return box;
}

// The plain backgrounds of the look, by the widget's name (nullopt: none).
std::optional<Box> backgroundBox(const QWidget *widget)
{
    if (!widget)
        return std::nullopt;
    // Names are compared exactly. The result serves twice: `polish` takes the palette from it and
    // `drawPrimitive` paints it.
    const QString name = widget->objectName();
    Box box;
    if (name == QLatin1String("appBar") || name == QLatin1String("dialogPage")
        || name == QLatin1String("dialogPageBar")) {
        box.background = Palette::surface;
    } else if (name == QLatin1String("dialogCard")) {
        box.background = Palette::surface;
        box.radius = 28;
    } else if (name == QLatin1String("snackBar")) {
        box.background = Palette::inverseSurface;
        box.radius = 4;
    } else if (name == QLatin1String("divider")) {
        box.background = Palette::outline;
    } else {
        // No box means that the widget keeps Fusion's background.
        return std::nullopt;
    }
    return box;
}

// The inverse of `boxSize`: a focused push button of 100 x 36 loses 2 + 14 on the left and right
// and 2 + 6 above and below, leaving 68 x 20.
QRect contentsRect(const Box &box, const QRect &rect)
{
    const int b = box.border;
    return rect.adjusted(b + box.padding.left(), b + box.padding.top(), -b - box.padding.right(),
                         -b - box.padding.bottom());
}

// Adds the insets to a contents size, 68 x 20 giving 100 x 36. A negative width or height means
// "not set" in Qt and is passed on unchanged.
QSize boxSize(const Box &box, const QSize &contents)
{
    QSize size = contents;
    if (size.width() >= 0)
        size.rwidth() += box.padding.left() + box.padding.right() + 2 * box.border;
    if (size.height() >= 0)
        size.rheight() += box.padding.top() + box.padding.bottom() + 2 * box.border;
    return size;
}

// The corner radius that fits `rect`: a radius whose two corners do not fit a side is dropped,
// and that corner is square.
int fittedRadius(const Box &box, const QRect &rect)
{
    // Radius 18 in a rectangle 36 high is kept, as 36 > 36 is false; at a height of 35 it becomes
    // 0.
    const int radius = qMax(box.radius, 0);
    return (2 * radius > rect.width() || 2 * radius > rect.height()) ? 0 : radius;
}

// The outline of the area inside the border's middle, rounded at the corners.
QPainterPath roundedOutline(const QRect &rect, int border, int radius)
{
    // As a QRectF the right and bottom edges are left + width and top + height; QRect's own
    // right() and bottom() lie one pixel short of that.
    const QRectF r(rect);
    const qreal half = border / 2.0;
    // Side of the square each corner arc is cut from. For radius 18 and border 2 it is 34: an arc
    // of radius 17 that runs along the middle of the border. With no border the path follows the
    // rectangle's edge.
    const qreal side = 2.0 * radius - border;
    QPainterPath path;
    qreal y = r.top() + half;
    path.moveTo(r.left() + radius, y);
    path.lineTo(r.right() - radius, y);
    qreal x = r.right() - half;
    // The path goes clockwise from the top left. Qt counts angles counter-clockwise from three
    // o'clock, so each corner sweeps -90 degrees; this one goes from the top (90) to the right
    // (0).
    path.arcTo(x - 2.0 * radius + border, y, side, side, 90, -90);
    path.lineTo(x, r.bottom() - radius);
    y = r.bottom() - half;
    path.arcTo(x - 2.0 * radius + border, y - 2.0 * radius + border, side, side, 0, -90);
    path.lineTo(r.left() + radius, y);
    x = r.left() + half;
    path.arcTo(x, r.bottom() - 2.0 * radius + half, side, side, 270, -90);
    path.lineTo(x, r.top() + radius);
    path.arcTo(x, r.top() + half, side, side, 180, -90);
    path.closeSubpath();
    return path;
}

void drawBackground(QPainter *painter, const Box &box, const QRect &rect)
{
    // The default brush of a Box, so a box that sets no background costs nothing here.
    if (box.background.style() == Qt::NoBrush)
        return;
    const int radius = fittedRadius(box, rect);
    // Square corners need no path or smoothing. The fill covers the whole rectangle, and the
    // border is drawn over its edge afterwards.
    if (radius == 0) {
        painter->fillRect(rect, box.background);
        return;
    }
    // Only this one hint is changed, so it is remembered and put back by hand instead of saving
    // the whole painter.
    const bool antialiased = painter->renderHints() & QPainter::Antialiasing;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(roundedOutline(rect, box.border, radius), box.background);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

// A uniform solid border: four straight edges as filled strips (bottom, right, left, top) and,
// at rounded corners, two arcs of 45 degrees each drawn with a pen as wide as the border.
void drawBorder(QPainter *painter, const Box &box, const QRect &rect)
{
    if (box.border <= 0)
        return;
    const QRectF r(rect);
    const qreal b = box.border;
    const qreal radius = fittedRadius(box, rect);
    // Same arc square as in `roundedOutline`, so the border lies over the edge of the fill. For
    // radius 0 the value is negative, but `arcs` returns before using it.
    const qreal side = 2 * radius - b;
    const bool antialiased = painter->renderHints() & QPainter::Antialiasing;
    painter->setRenderHint(QPainter::Antialiasing);
    const auto strip = [&](qreal x1, qreal y1, qreal x2, qreal y2) {
        painter->save();
        // Without a pen the rectangle covers exactly the strip; an outline would widen it.
        painter->setPen(Qt::NoPen);
        painter->setBrush(box.borderColor);
        painter->drawRect(QRectF(x1, y1, x2 - x1, y2 - y1));
        painter->restore();
    };
    // Draws the half corners at both ends of one edge. Each corner is shared by two edges, so the
    // four calls together make eight arcs of 45 degrees.
    const auto arcs = [&](const QRectF &first, int firstStart, int firstSpan, const QRectF &second, int secondStart,
                          int secondSpan) {
        if (radius <= 0)
            return;
        painter->save();
        painter->setBrush(Qt::NoBrush);
        // The square cap carries the stroke half its width past each end, so the arcs overlap
        // their neighbours and the strips and leave no gap.
        QPen pen(box.borderColor, b, Qt::SolidLine, Qt::SquareCap);
        painter->setPen(pen);
        // QPainter::drawArc takes angles in sixteenths of a degree.
        painter->drawArc(first, firstStart * 16, firstSpan * 16);
        painter->drawArc(second, secondStart * 16, secondSpan * 16);
        painter->restore();
    };
    const qreal left = r.x(), top = r.y(), width = r.width(), height = r.height();
    const qreal half = b / 2;

    // Bottom.
    {
        const qreal x1 = left + radius, y1 = top + height - b, x2 = left + width - radius, y2 = top + height;
        strip(x1, y1, x2, y2);
        // The left arc runs from -90 (the lowest point) by -45 towards the left edge, the right
        // one by +45 towards the right edge. The edges below follow the same pattern from their
        // own corners.
        arcs(QRectF(x1 - radius + half, y2 - 2 * radius + half, side, side), -90, -45,
             QRectF(x2 - radius + half, y2 - 2 * radius + half, side, side), -90, 45);
    }
    // Right.
    {
        const qreal x1 = left + width - b, y1 = top + radius, x2 = left + width, y2 = top + height - radius;
        strip(x1, y1, x2, y2);
        arcs(QRectF(x2 - 2 * radius + half, y1 - radius + half, side, side), 45, -45,
             QRectF(x2 - 2 * radius + half, y2 - radius + half, side, side), 315, 45);
    }
    // Left.
    {
        const qreal x1 = left, y1 = top + radius, x2 = left + b, y2 = top + height - radius;
        strip(x1, y1, x2, y2);
        arcs(QRectF(x1 + half, y1 - radius + half, side, side), 135, 45,
             QRectF(x1 + half, y2 - radius + half, side, side), 180, 45);
    }
    // Top.
    {
        const qreal x1 = left + radius, y1 = top, x2 = left + width - radius, y2 = top + b;
        strip(x1, y1, x2, y2);
        arcs(QRectF(x1 - radius + half, y1 + half, side, side), 135, -45,
             QRectF(x2 - radius + half, y1 + half, side, side), 45, 45);
    }
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

// The background goes first, as it reaches under the border.
void drawBox(QPainter *painter, const Box &box, const QRect &rect)
{
    drawBackground(painter, box, rect);
    drawBorder(painter, box, rect);
}

// Gives `palette` the box's text colour in every group, for the roles text is drawn in.
void setTextColor(QPalette &palette, const QColor &color)
{
    // An invalid colour means that the box has no opinion, and the palette is left as it was.
    if (!color.isValid())
        return;
    // Setting a role without a group sets it for disabled widgets as well, so a paler disabled
    // colour has to be chosen in the box beforehand.
    for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        palette.setBrush(role, color);
}

// The colour and size of the look's labels, by their name and place (nullopt: none).
struct LabelLook
{
    QColor color;
    // In pixels; -1 keeps the size the widget already has.
    int pixelSize = -1;
};

std::optional<LabelLook> labelLook(const QWidget *widget)
{
    // The two titles are found by name whatever their class, while inside a snack bar only a
    // QLabel is coloured; buttons there get their colour from `toolButtonBox`.
    if (named(widget, "appBarTitle") || named(widget, "dialogTitle"))
        return LabelLook{Palette::onSurface, 20};
    if (qobject_cast<const QLabel *>(widget) && insideSnackBar(widget))
        return LabelLook{Palette::inverseOnSurface, -1};
    return std::nullopt;
}

// Sets both the timer's interval and the conversion from time to steps in `animationStep`.
constexpr int animationFps = 30;

} // namespace

// The proxy takes ownership of the Fusion style it is given.
ThemeStyle::ThemeStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

// Applies what lasts for the widget's life rather than for one painting. Names are read here, so a
// name given later has no effect on these settings until the widget is polished again.
void ThemeStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (const QPushButton *button = themedPushButton(widget)) {
        // The least height of a button: its text's least height plus the box around it, as
        // sized when it was first shown.
        const Box box = pushButtonBox(button, QStyle::State_Enabled);
        // 20 + 8 + 8 = 36 for a usual button, and 20 for "moreEntry", which has no vertical
        // padding. The width of 0 is not used.
        widget->setMinimumHeight(boxSize(box, QSize(0, box.minContentHeight)).height());
        // Makes Qt repaint the button when the mouse enters or leaves, which the hover fill
        // depends on.
        widget->setAttribute(Qt::WA_Hover);
        if (named(widget, "moreEntry")) {
            QFont font = widget->font();
            font.setPixelSize(15);
            widget->setFont(font);
        }
    } else if (themedToolButton(widget)) {
        widget->setAttribute(Qt::WA_Hover);
    }
    if (const std::optional<LabelLook> look = labelLook(widget)) {
        QPalette palette = widget->palette();
        setTextColor(palette, look->color);
        widget->setPalette(palette);
        if (look->pixelSize > 0) {
            QFont font = widget->font();
            font.setPixelSize(look->pixelSize);
            widget->setFont(font);
        }
    }
    if (const std::optional<Box> box = backgroundBox(widget)) {
        // With this attribute Qt asks the style for PE_Widget before a widget paints itself, and
        // `drawPrimitive` answers with the same box.
        widget->setAttribute(Qt::WA_StyledBackground);
        QPalette palette = widget->palette();
        // Children that inherit the palette and fill themselves from it then match the painted
        // background.
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setBrush(role, box->background);
        widget->setPalette(palette);
    }
}

void ThemeStyle::unpolish(QWidget *widget)
{
    QProxyStyle::unpolish(widget);
    // Drops the bar's start time, so the timer stops repainting it and a later busy strip begins
    // anew.
    animated_.remove(widget);
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    switch (element) {
    // Paints the border together with the background, which is why PE_FrameLineEdit returns
    // without drawing.
    case PE_PanelLineEdit:
        if (themedLineEdit(widget)) {
            drawBox(painter, lineEditBox(option->state), option->rect);
            return;
        }
        break;
    case PE_FrameLineEdit:
        if (themedLineEdit(widget))
            return; // drawn with the panel
        break;
    case PE_Widget:
        if (const std::optional<Box> box = backgroundBox(widget)) {
            drawBox(painter, *box, option->rect);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    switch (element) {
    case CE_PushButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
            button && themedPushButton(widget)) {
            // Going through proxy() gives the outermost style its say; if that is this one, the
            // call comes back to the bevel case below.
            proxy()->drawControl(CE_PushButtonBevel, button, painter, widget);
            QStyleOptionButton label(*button);
            // The label is confined to the area inside border and padding; the label case does not
            // inset it again.
            label.rect = subElementRect(SE_PushButtonContents, button, widget);
            proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
            if (button->state & State_HasFocus) {
                QStyleOptionFocusRect focus;
                // The explicit base assignment copies the common fields, such as state, rectangle
                // and palette, and leaves the option's type as a focus rectangle.
                focus.QStyleOption::operator=(*button);
                focus.rect = subElementRect(SE_PushButtonFocusRect, button, widget);
                proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            }
            return;
        }
        break;
    case CE_PushButtonBevel:
        if (themedPushButton(widget)) {
            drawBox(painter, pushButtonBox(widget, option->state), option->rect);
            return;
        }
        break;
    case CE_PushButtonLabel:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
            button && themedPushButton(widget)) {
            const Box box = pushButtonBox(widget, option->state);
            QStyleOptionButton label(*button);
            setTextColor(label.palette, box.color);
            // The base style centres a button's text, so left-aligned text is drawn here directly.
            if (box.alignLeft) {
                uint flags = Qt::TextShowMnemonic | Qt::AlignVCenter | Qt::AlignLeft;
                // Unless the style wants shortcuts underlined, the "&" marks are removed without
                // drawing the line.
                if (!proxy()->styleHint(SH_UnderlineShortcut, button, widget))
                    flags |= Qt::TextHideMnemonic;
                proxy()->drawItemText(painter, label.rect, int(flags), label.palette, button->state & State_Enabled,
                                      button->text, QPalette::ButtonText);
                return;
            }
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
        break;
    case CE_ProgressBarGroove:
        if (qobject_cast<const QProgressBar *>(widget)) {
            painter->fillRect(option->rect, Palette::primaryContainer);
            return;
        }
        break;
    case CE_ProgressBarContents:
        if (qobject_cast<const QProgressBar *>(widget)) {
            drawProgressBarContents(option, painter, widget);
            return;
        }
        break;
    case CE_ProgressBarLabel:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
            bar && qobject_cast<const QProgressBar *>(widget)) {
            // Laid out over the whole bar, on top of the groove and the chunk, which have been
            // given the same rectangle.
            proxy()->drawItemText(painter, bar->rect, int(bar->textAlignment | Qt::TextSingleLine), bar->palette,
                                  bar->state & State_Enabled, bar->text, QPalette::Text);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                    const QWidget *widget) const
{
    if (control == CC_ToolButton && themedToolButton(widget)) {
        if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            const Box box = toolButtonBox(widget, option->state);
            drawBox(painter, box, option->rect);
            // The option is const, so colour, rectangle and font are changed on a copy.
            QStyleOptionToolButton label(*tool);
            setTextColor(label.palette, box.color);
            label.rect = contentsRect(box, option->rect);
            if (box.bold)
                label.font.setBold(true);
            // Only the label comes from the base style; the box above stands in for its button
            // panel.
            QProxyStyle::drawControl(CE_ToolButtonLabel, &label, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QSize ThemeStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                   const QWidget *widget) const
{
    switch (type) {
    case CT_PushButton:
        if (themedPushButton(widget)) {
            const Box box = pushButtonBox(widget, option->state);
            QSize contents = size;
            // An unset height stays unset. Otherwise contents of 60 x 17 become 60 x 20, and with
            // the usual padding 92 x 36.
            if (contents.height() >= 0)
                contents.setHeight(qMax(contents.height(), box.minContentHeight));
            return boxSize(box, contents);
        }
        break;
    case CT_ToolButton:
        if (themedToolButton(widget))
            return boxSize(toolButtonBox(widget, option->state), size + QSize(3, 3));
        break;
    case CT_LineEdit:
        if (themedLineEdit(widget))
            return boxSize(lineEditBox(option->state), size);
        break;
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

// Must use the same boxes as `sizeFromContents` and the drawing, or text would be placed outside
// the room made for it.
QRect ThemeStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    switch (element) {
    case SE_PushButtonContents:
    case SE_PushButtonFocusRect:
        // visualRect mirrors the area for right-to-left text. With the equal left and right
        // paddings used now this changes nothing, but uneven ones would be swapped correctly.
        if (themedPushButton(widget))
            return visualRect(option->direction, option->rect, contentsRect(pushButtonBox(widget, option->state), option->rect));
        break;
    case SE_PushButtonBevel:
        if (themedPushButton(widget))
            return option->rect;
        break;
    case SE_LineEditContents:
        if (themedLineEdit(widget))
            return visualRect(option->direction, option->rect, contentsRect(lineEditBox(option->state), option->rect));
        break;
    // The groove and the chunk take the full bar, with no strip set aside for the text.
    case SE_ProgressBarGroove:
    case SE_ProgressBarContents:
        if (qobject_cast<const QProgressBar *>(widget))
            return option->rect;
        break;
    case SE_ProgressBarLabel:
        // The direction is fixed to left-to-right, so the bar's alignment is not mirrored.
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
            bar && qobject_cast<const QProgressBar *>(widget))
            return alignedRect(Qt::LeftToRight, bar->textAlignment, bar->fontMetrics.size(0, bar->text), bar->rect);
        break;
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect ThemeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                 const QWidget *widget) const
{
    // The button part takes the whole rectangle, leaving no separate share for a menu arrow.
    if (control == CC_ToolButton && subControl == SC_ToolButton && themedToolButton(widget))
        return option->rect;
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
    case PM_ButtonMargin:
    case PM_ButtonDefaultIndicator:
        // The box already holds all the spacing; Fusion's margins would come on top of it, and its
        // shift would move the label of a pressed button.
        if (themedPushButton(widget) || themedToolButton(widget))
            return 0;
        break;
    case PM_MenuButtonIndicator:
        if (themedToolButton(widget))
            return 0;
        break;
    case PM_DefaultFrameWidth:
        if (themedLineEdit(widget))
            return lineEditBox(option ? option->state : State_None).border;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// The busy strip: a chunk half the strip wide that runs from left to right, 8 pixels every
// 1/30 s, and comes round again from the left; a determinate bar fills from the left.
void ThemeStyle::drawProgressBarContents(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
    if (!bar)
        return;
    const QRect rect = bar->rect;
    if (rect.width() <= 0)
        return;
    painter->save();
    // The busy chunk is drawn past the ends of the bar on purpose; the clip cuts it off.
    painter->setClipRect(rect);
    // Right-to-left layout and inverted appearance cancel each other out: the bar runs from the
    // right when exactly one of them holds.
    const bool reverse = bar->direction == Qt::RightToLeft ? !bar->invertedAppearance : bar->invertedAppearance;
    const bool indeterminate = bar->minimum == bar->maximum;
    // The 64-bit differences keep wide ranges from overflowing, and equal ends take the 0.5, so
    // there is no division by zero. Progress 25 in 0 to 100 on a bar 200 wide gives a chunk of 50;
    // progress below the minimum gives none.
    const double fill = indeterminate ? 0.5
                                      : double(qint64(bar->progress) - bar->minimum) / (qint64(bar->maximum) - bar->minimum);
    const int chunk = int(rect.width() * fill);
    if (indeterminate && bar->minimum == 0) {
        if (chunk > 0) {
            // The remainder wraps the run at the bar's width: 200 pixels are crossed in 25 steps,
            // and step 20 gives an offset of 160.
            const int offset = int(animationStep(widget) * 8 % rect.width());
            int x = reverse ? rect.left() + rect.width() - offset - chunk : rect.x() + offset;
            painter->fillRect(QRect(x, rect.y(), chunk, rect.height()), Palette::primary);
            // The part that has run off one end comes in again at the other.
            x += reverse ? -chunk : chunk;
            // On a bar 200 wide starting at 0, offset 160 puts the first chunk of 100 at 160 and
            // this one at -39, so it shows at the left end. At offset 80 it lies at -119, wholly
            // outside the clip.
            x = reverse ? rect.right() - (rect.left() - x - chunk) : rect.left() + (x - rect.right() - chunk);
            painter->fillRect(QRect(x, rect.y(), chunk, rect.height()), Palette::primary);
        }
    } else {
        // A bar that is no longer busy loses its start time, so its next busy spell begins from
        // the edge again.
        animated_.remove(widget);
        if (chunk > 0) {
            const int x = reverse ? rect.left() + rect.width() - chunk : rect.x();
            painter->fillRect(QRect(x, rect.y(), chunk, rect.height()), Palette::primary);
        }
    }
    painter->restore();
}

// Called while painting, it also registers the bar and keeps the timer running, so a busy bar
// needs no other call to start moving.
qint64 ThemeStyle::animationStep(const QWidget *bar) const
{
    if (!clock_.isValid())
        clock_.start();
    auto found = animated_.find(bar);
    // A strip that went and a new one at the same address: the new one starts from the left.
    if (found == animated_.end() || !found->bar)
        found = animated_.insert(bar, Animation{const_cast<QWidget *>(bar), clock_.elapsed()});
    // Made on first use and owned by the style. The cast is needed because painting methods are
    // const.
    if (!animationTimer_) {
        auto *self = const_cast<ThemeStyle *>(this);
        animationTimer_ = new QTimer(self);
        animationTimer_->setInterval(1000 / animationFps);
        connect(animationTimer_, &QTimer::timeout, self, &ThemeStyle::stepAnimations);
    }
    if (!animationTimer_->isActive())
        animationTimer_->start();
    // Counted from elapsed time and not from timer ticks, so late ticks make the strip jump ahead
    // instead of slowing it: 500 ms is step 15, whatever was painted in between.
    return (clock_.elapsed() - found->start) * animationFps / 1000;
}

// Runs on each tick and only asks for repaints; the new position is worked out in `animationStep`
// when the bar is painted.
void ThemeStyle::stepAnimations()
{
    bool shown = false;
    for (auto it = animated_.begin(); it != animated_.end();) {
        if (!it->bar) {
            // erase returns the next entry, so the loop must not advance once more.
            it = animated_.erase(it);
            continue;
        }
        // A hidden bar keeps its entry and start time without being repainted, and does not keep
        // the timer alive. When it is painted again, `animationStep` restarts the timer.
        if (it->bar->isVisible()) {
            shown = true;
            it->bar->update();
        }
        ++it;
    }
    // Nothing to move: the clock stops until a busy strip is drawn again.
    if (!shown)
        animationTimer_->stop();
}
