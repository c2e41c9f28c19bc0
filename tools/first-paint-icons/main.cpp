// Draws the icons of the program's first paint, as the program draws them, into one file that
// the program keeps in its resources (MaterialIcons::predrawnResource): orvane-first-paint-icons
// FILE. The build runs it offscreen. It builds the home page as the program does and quits at
// its first paint; nothing goes over the network (no search starts) and no secure store is
// asked.
#include "models/cloud_cam_api_caller.h"
#include "models/secure_store.h"
#include "uis/app.h"
#include "uis/home_page.h"
#include "uis/local_devices_content.h"
#include "uis/theme.h"

#include <QApplication>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (application.arguments().size() != 2) {
        std::fprintf(stderr, "usage: orvane-first-paint-icons FILE\n");
        return 2;
    }
    QList<QPair<QString, QImage>> drawn;
    MaterialIcons::recordDrawnIcons([&drawn](const QString &key, const QImage &image) { drawn.append({key, image}); });

    LocalDevicesContent::searchWhenShown = false;
    initAssets();
    App::installLocale(application, QStringLiteral("en"));
    Palette::apply(application);
    auto *caller = new CloudCamAPICaller;
    caller->setSecureStore(moduleSecureStore({}));
    HomePage home(caller);
    bool painted = false;
    QObject::connect(&home, &HomePage::firstPainted, &application, [&painted] {
        painted = true;
        QCoreApplication::quit();
    });
    QTimer::singleShot(60000, &application, [] { QCoreApplication::exit(1); });
    home.show();
    application.exec();
    MaterialIcons::recordDrawnIcons({});
    if (!painted || drawn.isEmpty()) {
        std::fprintf(stderr, "orvane-first-paint-icons: %s\n",
                     painted ? "the first paint drew no icon" : "no first paint within 60 s");
        return 1;
    }
    QSaveFile file(application.arguments().at(1));
    if (!file.open(QIODevice::WriteOnly) || file.write(MaterialIcons::predrawnIcons(drawn)) < 0 || !file.commit()) {
        std::fprintf(stderr, "orvane-first-paint-icons: cannot write %s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
