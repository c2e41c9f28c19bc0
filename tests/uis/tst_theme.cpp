/*
 * Checks that the icon font is compiled into the program's resources, that an icon drawn by the
 * theme code leaves ink, and that the sources under src name no system font folder, so the icons
 * do not depend on fonts installed on the machine.
 */
#include "uis/theme.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTest>

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void iconFontComesFromTheResources();
    void iconsAreDrawn();
    void noSourceNamesASystemFontPath();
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
    // More than 100 of the 48 x 48 = 2304 pixels asked for must have some opacity.
    QVERIFY2(inked > 100, "the refresh icon is blank");
}

void TestTheme::noSourceNamesASystemFontPath()
{
    // The program must find its icons on any machine: no font is read from a system folder.
    // (The build finds the packaged font and compiles it into the resources.)
    QDirIterator files(QStringLiteral(ORVANE_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    // Only src is searched, so the folder name spelled out below, in a test, is not counted
    // itself.
    QStringList offenders;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (file.readAll().contains("/usr/share/fonts"))
            offenders << file.fileName();
    }
    QCOMPARE(offenders, QStringList());
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
