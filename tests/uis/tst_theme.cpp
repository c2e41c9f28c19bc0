/*
 * Checks the look that ThemeStyle, Palette and MaterialIcons give the program, mostly by rendering
 * into a QImage and reading single pixels back. Button tests build their widgets through
 * makeButton and sample them with leftEdge, while the icon tests compare whole images. Each test
 * makes its own style and widgets, so none relies on another having run. A style is declared
 * before the widgets that use it, because a widget does not own its style and must be destroyed
 * first.
 */
#include "uis/theme.h"
#include "uis/theme_style.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

enum class Button { text, filled, icon, navigation };

// One button of the look, drawn by `style`, with the keyboard's ring or without it.
std::unique_ptr<QAbstractButton> makeButton(Button kind, QStyle *style, bool ring)
{
    std::unique_ptr<QAbstractButton> button;
    switch (kind) {
    case Button::text:
    case Button::filled:
        button = std::make_unique<QPushButton>(QStringLiteral("Register"));
        // Both push buttons take this path, so a text button carries an explicit false here rather
        // than no property at all.
        button->setProperty("filled", kind == Button::filled);
        break;
    case Button::icon:
        button = std::make_unique<QToolButton>();
        button->setIcon(MaterialIcons::icon(MaterialIcons::refresh));
        button->setIconSize(QSize(24, 24));
        break;
    case Button::navigation: {
        // Held as a QToolButton until it is set up, since setToolButtonStyle is not part of
        // QAbstractButton; reset() then takes ownership.
        auto *tool = new QToolButton;
        tool->setProperty("navigation", true);
        // Must come before setChecked, which does nothing on a button that is not checkable.
        tool->setCheckable(true);
        tool->setChecked(true);
        tool->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tool->setText(QStringLiteral("Local"));
        tool->setIcon(MaterialIcons::icon(MaterialIcons::videocam));
        tool->setIconSize(QSize(24, 24));
        button.reset(tool);
        break;
    }
    }
    // The ring is asked for through a property, not real focus, so the tests need no active
    // window.
    button->setProperty("keyboardFocus", ring);
    button->setStyle(style);
    return button;
}

QColor leftEdge(QWidget *widget)
{
    // No layout sizes the widget here, so it gets its preferred size before grab() renders it,
    // shown or not.
    widget->resize(widget->sizeHint());
    const QImage image = widget->grab().toImage();
    // Half height keeps the sample clear of the corners, where rounding would give another colour.
    return image.pixelColor(0, image.height() / 2);
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data runs before its namesake and
// supplies the rows.
class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void iconFontComesFromTheResources();
    void iconsAreDrawn();
    void predrawnIconsReadBack_data();
    void predrawnIconsReadBack();
    void predrawnIconsAreTheDrawnOnes();
    void noSourceNamesASystemFontPath();
    void keyboardRingKeepsTheSize_data();
    void keyboardRingKeepsTheSize();
    void lineEditShowsWhereTheKeyboardIs();
    void busyStripRunsWhileShown();
};

void TestTheme::iconFontComesFromTheResources()
{
    const QString source = QString::fromLatin1(MaterialIcons::fontResource);
    QVERIFY(source.startsWith(QStringLiteral(":/")));
    initAssets();
    QFile font(source);
    QVERIFY(font.open(QIODevice::ReadOnly));
    // A floor rather than an exact size: it catches an empty or stub resource and still lets the
    // font be updated.
    QVERIFY(font.size() > 10000);
    QVERIFY(MaterialIcons::fontAvailable());
}

void TestTheme::iconsAreDrawn()
{
    // Counts pixels with any opacity, so soft edges count too. More than 100 of the 2304 in a
    // 48x48 image must be touched.
    const QImage image = MaterialIcons::icon(MaterialIcons::refresh, Qt::black).pixmap(48, 48).toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    QVERIFY2(inked > 100, "the refresh icon is blank");
}

void TestTheme::predrawnIconsReadBack_data()
{
    QTest::addColumn<int>("cut");        // bytes dropped from the end
    QTest::addColumn<QByteArray>("tail"); // bytes added at the end
    QTest::addColumn<bool>("readable");
    QTest::newRow("whole") << 0 << QByteArray() << true;
    QTest::newRow("one byte short") << 1 << QByteArray() << false;
    QTest::newRow("without its last icon's pixels") << 24 * 4 << QByteArray() << false;
    // Surplus bytes must be refused as well, so the reader has to account for the data to its very
    // end.
    QTest::newRow("a byte too many") << 0 << QByteArray("x") << false;
}

void TestTheme::predrawnIconsReadBack()
{
    QFETCH(int, cut);
    QFETCH(QByteArray, tail);
    QFETCH(bool, readable);
    const QImage add = MaterialIcons::icon(MaterialIcons::refresh, Qt::black).pixmap(24, 24).toImage();
    // Differs from the first icon in size, opacity, outline and mode, so a reader that assumed one
    // size or full opacity would fail.
    const QImage off = MaterialIcons::icon(MaterialIcons::personOff, QColor(10, 20, 30, 200), true)
                           .pixmap(QSize(16, 16), QIcon::Disabled)
                           .toImage();
    // The second name has a character outside Latin-1, which a one-byte text encoding would lose.
    const QList<QPair<QString, QImage>> icons{{QStringLiteral("first"), add}, {QStringLiteral("zweite ②"), off}};
    QByteArray data = MaterialIcons::predrawnIcons(icons);
    // With a cut of 0 and an empty tail both steps leave the data as it was, which is the "whole"
    // row.
    data.chop(cut);
    data.append(tail);
    const QList<QPair<QString, QImage>> read = MaterialIcons::readPredrawnIcons(data);
    if (!readable) {
        // Damage must give an empty list, not the icons that came before it.
        QVERIFY(read.isEmpty());
        return;
    }
    QCOMPARE(read.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(read[i].first, icons[i].first);
        // QImage equality also compares the format, so the original is brought to the format that
        // is read back.
        QCOMPARE(read[i].second, icons[i].second.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    QVERIFY(MaterialIcons::readPredrawnIcons("not the icons").isEmpty());
}

void TestTheme::predrawnIconsAreTheDrawnOnes()
{
#ifndef ORVANE_PREDRAWN_ICONS
    QSKIP("this build draws no icons in advance (a cross build)");
#else
    // The program's icons for its first paint, as the build drew them: each is what the program
    // would draw for its key (glyph, colour, outline, size in device pixels, disabled).
    QFile file(QStringLiteral(ORVANE_PREDRAWN_ICONS));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QList<QPair<QString, QImage>> icons = MaterialIcons::readPredrawnIcons(file.readAll());
    // Without this an unreadable file, which reads as an empty list, would pass because the loop
    // has nothing to check.
    QVERIFY(!icons.isEmpty());
    // For example, "orvane-glyph-57344-4278190080-0-24x24-1" gives code point 57344, colour
    // 0xFF000000 (opaque black), no outline, 24 by 24 pixels, disabled.
    static const QRegularExpression keyPattern(
        QStringLiteral("^orvane-glyph-(\\d+)-(\\d+)-([01])-(\\d+)x(\\d+)-([01])$"));
    for (const auto &[key, image] : icons) {
        const QRegularExpressionMatch match = keyPattern.match(key);
        QVERIFY2(match.hasMatch(), qPrintable(key));
        // fromRgba keeps the alpha in the number; the plain QColor constructor from a QRgb would
        // make the colour opaque.
        const QIcon icon = MaterialIcons::icon(char16_t(match.captured(1).toUInt()),
                                               QColor::fromRgba(match.captured(2).toUInt()), match.captured(3) == u'1');
        const QImage drawn = icon.pixmap(QSize(match.captured(4).toInt(), match.captured(5).toInt()),
                                         match.captured(6) == u'1' ? QIcon::Disabled : QIcon::Normal)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The match is exact: one differing pixel fails, and the message names the key.
        QVERIFY2(drawn == image, qPrintable(key));
    }
#endif
}

void TestTheme::noSourceNamesASystemFontPath()
{
    // The program must find its icons on any machine: no font is read from a system folder.
    // (The build finds the packaged font and compiles it into the resources.)
    QDirIterator files(QStringLiteral(ORVANE_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    QStringList offenders;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A plain byte search, so a mention in a comment counts too. Searching only src keeps this
        // test's own string out.
        if (file.readAll().contains("/usr/share/fonts"))
            offenders << file.fileName();
    }
    QCOMPARE(offenders, QStringList());
}

void TestTheme::keyboardRingKeepsTheSize_data()
{
    QTest::addColumn<Button>("kind");
    QTest::newRow("text button") << Button::text;
    QTest::newRow("filled button") << Button::filled;
    QTest::newRow("icon button") << Button::icon;
    QTest::newRow("navigation destination") << Button::navigation;
}

void TestTheme::keyboardRingKeepsTheSize()
{
    // The ring takes the room of the padding: a button the keyboard reaches does not push its
    // neighbours aside, and the ring is drawn at its edge.
    QFETCH(Button, kind);
    ThemeStyle style;
    const auto plain = makeButton(kind, &style, false);
    const auto ringed = makeButton(kind, &style, true);
    QCOMPARE(ringed->sizeHint(), plain->sizeHint());
    QCOMPARE(leftEdge(ringed.get()), Palette::primary);
    // Shows that the primary colour at the edge comes from the ring and not from the button's own
    // fill.
    QVERIFY(leftEdge(plain.get()) != Palette::primary);
}

void TestTheme::lineEditShowsWhereTheKeyboardIs()
{
    // A field shows a one-pixel outline, and a two-pixel one in the primary colour while it has
    // the focus.
    ThemeStyle style;
    QLineEdit edit;
    edit.setStyle(&style);
    edit.resize(200, edit.sizeHint().height());
    const auto drawn = [&](bool focused) {
        QStyleOptionFrame option;
        option.initFrom(&edit);
        // Set after initFrom, which copies the widget's real state and would overwrite the flag.
        option.state.setFlag(QStyle::State_HasFocus, focused);
        QImage image(edit.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; a known ground also makes the inner edge of the
        // outline measurable.
        image.fill(Palette::surface);
        QPainter painter(&image);
        style.drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, &edit);
        return image;
    };
    const QImage plain = drawn(false), focused = drawn(true);
    const int middle = plain.height() / 2;
    QCOMPARE(plain.pixelColor(0, middle), Palette::outline);
    QCOMPARE(plain.pixelColor(1, middle), Palette::surface);
    QCOMPARE(focused.pixelColor(0, middle), Palette::primary);
    QCOMPARE(focused.pixelColor(1, middle), Palette::primary);
    // Columns 0 and 1 are primary and column 2 is not, so the focused outline is exactly two
    // pixels wide.
    QCOMPARE(focused.pixelColor(2, middle), Palette::surface);
}

void TestTheme::busyStripRunsWhileShown()
{
    // The strip under the app bar moves while a search runs, and its clock stops once no strip is
    // shown, so that a hidden strip does not repaint the window for ever.
    ThemeStyle style;
    QProgressBar bar;
    bar.setStyle(&style);
    // An equal minimum and maximum of 0 makes the bar indeterminate, which is what sets it moving.
    bar.setRange(0, 0);
    bar.setTextVisible(false);
    bar.setFixedSize(200, 3);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QImage first = bar.grab().toImage();
    QCOMPARE(first.pixelColor(0, 1), Palette::primary);
    // The bar is 200 wide, so x = 150 lies well beyond the moving part, which starts at the left;
    // y = 1 is the middle of its three rows.
    QCOMPARE(first.pixelColor(150, 1), Palette::primaryContainer);
    QTRY_VERIFY(bar.grab().toImage() != first);
    // Found as a child of the style, so the timer must keep the style as its QObject ancestor.
    auto *clock = style.findChild<QTimer *>();
    QVERIFY(clock);
    // Proves the clock was running, without which the stop checked below would mean nothing.
    QVERIFY(clock->isActive());
    bar.hide();
    // Polled, since the clock may stop only at a later tick and not within hide().
    QTRY_VERIFY(!clock->isActive());
}

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
