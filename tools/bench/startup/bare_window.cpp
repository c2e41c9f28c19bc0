// A bare Qt Widgets window that quits once it has been painted: the yardstick for start-up.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

class QuitOnPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Hello"));
    window.resize(900, 640);
    QuitOnPaint quit;
    window.installEventFilter(&quit);
    window.show();
    return application.exec();
}
