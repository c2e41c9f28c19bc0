// One tick of the Local tab with 1,000 cameras in the finder's list: the copy, the sort, the
// model update and one paint of a 900 x 600 window. Prints the median, minimum and maximum of
// N ticks (goal: median under 16 ms).
//   orvane-bench-local-list [--ticks N] [--devices N]
#include "network/device_discoverer.h"
#include "uis/app_states.h"
#include "uis/local_devices_content.h"
#include "uis/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QListView>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString reply(const QString &serial, int n)
{
    return QStringLiteral("<tns:Scopes>onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Camera%1 "
                          "onvif://www.onvif.org/hardware/NC-100 onvif://www.onvif.org/serial/%2 "
                          "onvif://www.onvif.org/Profile/Streaming</tns:Scopes>")
        .arg(n)
        .arg(serial);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initAssets();
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption ticksOption("ticks", "Ticks to measure (default 200).", "N", "200");
    const QCommandLineOption devicesOption("devices", "Cameras in the finder's list (default 1000).", "N", "1000");
    parser.addOptions({ticksOption, devicesOption});
    parser.process(app);
    const int ticks = std::clamp(parser.value(ticksOption).toInt(), 1, 10000);
    const int count = std::clamp(parser.value(devicesOption).toInt(), 0, 100000);

    // A finder that never searched, filled the way replies fill it, in arrival (random) order.
    LocalDevicesContent::searchWhenShown = false;
    auto *finder = new DeviceDiscoverer;
    QRandomGenerator random(7);
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (int i : order)
        finder->addDiscoveredDevice(QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1),
                                    reply(QStringLiteral("SN%1").arg(i, 6, 10, QLatin1Char('0')), i));

    // Signed in, with half of the cameras registered in the project: every row needs its mark.
    AppStates::commonStateProvider()->setLoggedIn(true);
    QList<Camera> cameras;
    for (int i = 0; i < count; i += 2) {
        Camera camera;
        camera.serialNumber = QStringLiteral("SN%1").arg(i, 6, 10, QLatin1Char('0'));
        cameras << camera;
    }
    LocalDevicesContent content(nullptr);
    content.setRememberedCameras(cameras);
    content.followFinderForReview(finder);
    content.resize(900, 600);
    content.show();
    app.processEvents();

    std::vector<double> ms;
    ms.reserve(ticks);
    for (int i = 0; i < ticks; ++i) {
        QElapsedTimer clock;
        clock.start();
        content.tick();
        content.view()->viewport()->repaint();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        app.processEvents();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("local list tick, %d devices, %d ticks: median %.2f ms, min %.2f ms, max %.2f ms (goal: median < 16 ms)\n",
                count, ticks, ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
