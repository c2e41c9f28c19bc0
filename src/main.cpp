#include "models/aes_encryption.h"
#include "models/logging.h"
#include "uis/app.h"
#include "uis/home_page.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {
// For the start-up benchmark: quits once the home page has been painted the first time.
class QuitAfterFirstPaint : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !quitting_) {
            quitting_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool quitting_ = false;
};
} // namespace

int main(int argc, char *argv[])
{
    logging::install();
    QApplication application(argc, argv);
    // The key table fills in the background; the window does not wait for it.
    AESEncryption::init();
    App app(application);
    if (qEnvironmentVariableIsSet("ORVANE_QUIT_AFTER_FIRST_PAINT"))
        app.homePage()->installEventFilter(new QuitAfterFirstPaint(&app));
    app.homePage()->show();
    return application.exec();
}
