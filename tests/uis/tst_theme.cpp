#include "uis/theme.h"
#include "uis/theme_style.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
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
        button->setProperty("filled", kind == Button::filled);
        break;
    case Button::icon:
        button = std::make_unique<QToolButton>();
        button->setIcon(MaterialIcons::icon(MaterialIcons::refresh));
        button->setIconSize(QSize(24, 24));
        break;
    case Button::navigation: {
        auto *tool = new QToolButton;
        tool->setProperty("navigation", true);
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
    button->setProperty("keyboardFocus", ring);
    button->setStyle(style);
    return button;
}

QColor leftEdge(QWidget *widget)
{
    widget->resize(widget->sizeHint());
    const QImage image = widget->grab().toImage();
    return image.pixelColor(0, image.height() / 2);
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void iconFontComesFromTheResources();
    void iconsAreDrawn();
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
    QVERIFY(font.size() > 10000);
    QVERIFY(MaterialIcons::fontAvailable());
}

void TestTheme::iconsAreDrawn()
{
    const QImage image = MaterialIcons::icon(MaterialIcons::refresh, Qt::black).pixmap(48, 48).toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    QVERIFY2(inked > 100, "the refresh icon is blank");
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
        option.state.setFlag(QStyle::State_HasFocus, focused);
        QImage image(edit.size(), QImage::Format_ARGB32_Premultiplied);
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
    QCOMPARE(focused.pixelColor(2, middle), Palette::surface);
}

void TestTheme::busyStripRunsWhileShown()
{
    // The strip under the app bar moves while a search runs, and its clock stops once no strip is
    // shown, so that a hidden strip does not repaint the window for ever.
    ThemeStyle style;
    QProgressBar bar;
    bar.setStyle(&style);
    bar.setRange(0, 0);
    bar.setTextVisible(false);
    bar.setFixedSize(200, 3);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QImage first = bar.grab().toImage();
    QCOMPARE(first.pixelColor(0, 1), Palette::primary);
    QCOMPARE(first.pixelColor(150, 1), Palette::primaryContainer);
    QTRY_VERIFY(bar.grab().toImage() != first);
    auto *clock = style.findChild<QTimer *>();
    QVERIFY(clock);
    QVERIFY(clock->isActive());
    bar.hide();
    QTRY_VERIFY(!clock->isActive());
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
