#include "models/aes_encryption.h"
#include "models/logging.h"
#include "uis/app.h"
#include "uis/home_page.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    logging::install();
    QApplication application(argc, argv);
    App app(application);
    // The key table fills in the background, once the window is on the screen (or after a
    // second at the latest): nothing waits for it, and the window comes up without the cipher
    // library's start-up cost in front of it.
    QObject::connect(app.homePage(), &HomePage::firstPainted, &app, [] { AESEncryption::init(); });
    QTimer::singleShot(1000, &app, [] { AESEncryption::init(); });
    // For the start-up benchmark: quit once the home page has been painted.
    if (qEnvironmentVariableIsSet("ORVANE_QUIT_AFTER_FIRST_PAINT"))
        QObject::connect(app.homePage(), &HomePage::firstPainted, &application, &QCoreApplication::quit);
    app.homePage()->show();
    return application.exec();
}
