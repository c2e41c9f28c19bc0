/*
 * Runs simulated cameras and points the program's settings at them. The order matters: listen
 * binds the probe port, add starts a camera and registers it with the listener, and useInSettings
 * writes the bound port into a settings copy, so it comes after listen.
 */
#include "loopback_cameras.h"

#include "models/vesk_api_caller.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

QString useSettingsCopy(const QString &path, const QList<QPair<QString, QString>> &values)
{
    QFile original(QString::fromLocal8Bit(qgetenv("ORVANE_SETTINGS")));
    if (!original.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the settings %1: %2").arg(original.fileName(), original.errorString());
    QString text = QString::fromUtf8(original.readAll());
    for (const auto &[key, value] : values)
        text.replace(QRegularExpression(QStringLiteral("(?m)^%1=.*$").arg(QRegularExpression::escape(key))),
                     key + QLatin1Char('=') + value);
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(text.toUtf8()) < 0 || !copy.flush())
        return QStringLiteral("cannot write %1: %2").arg(path, copy.errorString());
    copy.close();
    // Changed only after the copy is written, so a failure leaves the old settings in use. A later
    // call starts from this copy and keeps its changes.
    qputenv("ORVANE_SETTINGS", path.toLocal8Bit());
    return {};
}

quint16 freePort(const QHostAddress &address)
{
    QTcpServer server;
    // Port 0 lets the system choose. The server closes on return, so the port is free again but
    // not reserved.
    server.listen(address, 0);
    return server.serverPort();
}

QString LoopbackCameras::listen()
{
    if (!listener_.listen(QHostAddress::LocalHost, 0))
        return QStringLiteral("the probe listener cannot bind to 127.0.0.1");
    return {};
}

FakeCameraOptions LoopbackCameras::options(const char *address, const char *serial, quint16 lapiPort,
                                           const QString &cloudCaFile)
{
    FakeCameraOptions options;
    options.address = QHostAddress(QString::fromLatin1(address));
    options.serialNumber = QString::fromLatin1(serial);
    options.deviceName = QStringLiteral("Cam-") + QString::fromLatin1(address).section(QLatin1Char('.'), 3);
    options.veskPort = VeskAPICaller::defaultPort;
    options.lapiPort = lapiPort;
    options.cloudReportDelayMs = 300;
    options.cloudCaFile = cloudCaFile;
    return options;
}

FakeCamera *LoopbackCameras::add(const FakeCameraOptions &options, QString *error)
{
    auto camera = std::make_unique<FakeCamera>(options);
    // A camera that fails to start is destroyed here, before the listener or the list knows of it.
    if (!camera->start(error))
        return nullptr;
    listener_.addCamera(camera.get());
    cameras_.push_back(std::move(camera));
    // The list holds pointers, so this one stays valid as more cameras are added, until clear.
    return cameras_.back().get();
}

FakeCamera *LoopbackCameras::camera(const QHostAddress &address) const
{
    for (const auto &camera : cameras_)
        if (camera->address() == address)
            return camera.get();
    return nullptr;
}

QString LoopbackCameras::useInSettings(const QString &path, const QString &localAddress,
                                       QList<QPair<QString, QString>> more) const
{
    // Put in front of the caller's keys: replacements run in order, so an entry in `more` for the
    // same key wins.
    more.prepend({QStringLiteral("localAddresses"), localAddress});
    more.prepend({QStringLiteral("probeTarget"), QStringLiteral("127.0.0.1:%1").arg(probePort())});
    return useSettingsCopy(path, more);
}
