// The program on a high-density screen (device pixel ratio 2): icons, pictures and the About
// icon are drawn for the ratio, never enlarged from a smaller bitmap.

#include "localization/app_localizations.h"
#include "uis/app.h"
#include "uis/app_states.h"
#include "uis/cloud_devices_content.h"
#include "uis/home_page.h"
#include "uis/more_content.h"
#include "uis/theme.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

namespace {

constexpr qreal ratio = 2.0;

// The share of pixels that are neither clear nor solid: the soft edge of a drawing. An image
// enlarged from a smaller one has edges about twice as wide as one drawn at its size.
double softShare(const QImage &image)
{
    int soft = 0;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            inked += alpha > 0;
            soft += alpha > 24 && alpha < 232;
        }
    return inked ? double(soft) / inked : 1.0;
}

} // namespace

class TestHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void iconsAreDrawnForTheRatio_data();
    void iconsAreDrawnForTheRatio();
    void windowIsDrawnAtTheRatio();
    void labelPicturesFollowTheirWidget();
    void aboutIconIsMadeForTheRatio();
};

void TestHighDpi::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), ratio);
    initAssets();
    Palette::apply(*qApp);
    QVERIFY(MaterialIcons::fontAvailable());
}

void TestHighDpi::iconsAreDrawnForTheRatio_data()
{
    QTest::addColumn<int>("glyph");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("outlined");
    QTest::newRow("refresh, app bar") << int(MaterialIcons::refresh) << 24 << false;
    QTest::newRow("check mark, step page") << int(MaterialIcons::check) << 48 << false;
    QTest::newRow("check mark, finished page") << int(MaterialIcons::check) << 100 << false;
    QTest::newRow("signed out, outlined") << int(MaterialIcons::personOff) << 24 << true;
}

void TestHighDpi::iconsAreDrawnForTheRatio()
{
    QFETCH(int, glyph);
    QFETCH(int, side);
    QFETCH(bool, outlined);
    const QIcon icon = MaterialIcons::icon(char16_t(glyph), Qt::black, outlined);
    const QPixmap sharp = icon.pixmap(QSize(side, side), ratio);
    QCOMPARE(sharp.devicePixelRatio(), ratio);
    QCOMPARE(sharp.size(), QSize(side, side) * ratio);
    // The same picture as the glyph drawn at the full device size.
    QImage direct = icon.pixmap(QSize(side, side) * ratio, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage drawn = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
    drawn.setDevicePixelRatio(1.0);
    QCOMPARE(drawn, direct);
    // And sharper than the plain picture enlarged, which is what a fixed bitmap would give.
    const QImage enlarged = icon.pixmap(QSize(side, side), 1.0)
                                .toImage()
                                .scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(softShare(sharp.toImage()) < softShare(enlarged) * 0.8,
             qPrintable(QStringLiteral("%1 vs %2").arg(softShare(sharp.toImage())).arg(softShare(enlarged))));
}

void TestHighDpi::windowIsDrawnAtTheRatio()
{
    HomePage page;
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QPixmap picture = page.grab();
    QCOMPARE(picture.devicePixelRatio(), ratio);
    QCOMPARE(picture.size(), QSize(900, 600) * ratio);
    QCOMPARE(page.refreshButton()->devicePixelRatioF(), ratio);
}

void TestHighDpi::labelPicturesFollowTheirWidget()
{
    QLabel label;
    label.show();
    label.setPixmap(MaterialIcons::pixmap(MaterialIcons::icon(MaterialIcons::check), 48, &label));
    QCOMPARE(label.pixmap().devicePixelRatio(), ratio);
    QCOMPARE(label.pixmap().size(), QSize(96, 96));
    // The camera rows of the Cloud tab draw their icon for the ratio: as the glyph drawn at the
    // full device size, not the plain picture enlarged.
    CloudDevicesContent content(nullptr);
    content.resize(400, 300);
    content.setItems({Camera{QStringLiteral("c1"), QStringLiteral("Door"), QStringLiteral("M"), QStringLiteral("S"),
                             QStringLiteral("g")}});
    content.show();
    // Signed in after the view is made, so that it lists nothing.
    AppStates::commonStateProvider()->setLoggedIn(true);
    QTRY_COMPARE(content.shownView(), CloudDevicesContent::View::list);
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    QListView *list = content.list();
    const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shot.devicePixelRatio(), ratio);
    const QRect icon = CloudRowDelegate::iconRect(list->visualRect(list->model()->index(0, 0)));
    QImage drawn = shot.copy(QRect(icon.topLeft() * ratio, icon.size() * ratio));
    drawn.setDevicePixelRatio(1.0);
    const QRgb background = shot.pixel(0, int(icon.top() * ratio));
    const auto onBackground = [&](const QPixmap &picture) {
        QImage image(drawn.size(), QImage::Format_ARGB32);
        image.fill(background);
        QPainter painter(&image);
        painter.drawPixmap(image.rect(), picture);
        return image;
    };
    const QIcon glyph = MaterialIcons::icon(MaterialIcons::videocam);
    const QImage sharp = onBackground(glyph.pixmap(icon.size() * ratio, 1.0));
    const QImage enlarged = onBackground(glyph.pixmap(icon.size(), 1.0));
    const auto distance = [&](const QImage &other) {
        qint64 sum = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                sum += qAbs(qGray(drawn.pixel(x, y)) - qGray(other.pixel(x, y)));
        return sum;
    };
    QVERIFY2(distance(sharp) * 2 < distance(enlarged),
             qPrintable(QStringLiteral("%1 vs %2").arg(distance(sharp)).arg(distance(enlarged))));
}

void TestHighDpi::aboutIconIsMadeForTheRatio()
{
    HomePage page;
    page.resize(900, 600);
    page.show();
    page.state()->setCurrentTab(HomePageState::moreTab);
    auto *more = qobject_cast<MoreContent *>(page.content());
    QVERIFY(more);
    more->showAboutDialog();
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = page.findChild<QMessageBox *>(QStringLiteral("aboutBox"))));
    const QPixmap icon = box->iconPixmap();
    QCOMPARE(icon.devicePixelRatio(), ratio);
    QCOMPARE(icon.size(), QSize(64, 64) * ratio);
    box->close();
}

int main(int argc, char *argv[])
{
    // Set before the application exists: the whole program at ratio 2.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    TestHighDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_high_dpi.moc"
