/*
 * Posts a camera's connection information, serial number and model name as a form to a cloud on
 * the loopback interface, after a set delay. The cloud's address is read out of the connection
 * information itself, and anything that does not pass as loopback ends the work there, with no
 * request and no signal. Otherwise a timer starts the post, and its outcome is emitted as a bool.
 */
#include "fakes/cloud_reporter.h"

#include "models/cloud_cam_api_caller.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

CloudReporter::CloudReporter(int delayMs, QString caFile, QObject *parent)
    : QObject(parent)
    , delayMs_(delayMs)
    , caFile_(std::move(caFile))
    , network_(new QNetworkAccessManager(this))
{
}

QString CloudReporter::loopbackCloud(const QString &connectionInfo)
{
    const QJsonDocument document = QJsonDocument::fromJson(connectionInfo.toUtf8());
    if (!document.isObject())
        return QString();
    const QString cloud = document.object().value(QStringLiteral("cloud")).toString();
    // A cloud simulator serving plain HTTP names itself with the scheme; it is reported to under
    // the program's own rule for such a cloud: a loopback IP literal, and here with a port.
    if (cloud.startsWith(QLatin1String("http://"))) {
        const QString base = CloudConnection::baseAddress(cloud);
        return base.startsWith(QLatin1String("http://")) && QUrl(base).port() > 0 ? base : QString();
    }
    const QUrl url(QStringLiteral("https://") + cloud);
    if (!url.isValid() || url.port() <= 0 || !url.path().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return QString();
    // QHostAddress parses literals only and stays null for a name, so "localhost" is compared as
    // text and nothing is looked up.
    const QHostAddress host(url.host());
    const bool loopback = url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
    return loopback ? cloud : QString();
}

void CloudReporter::connectionInfoReceived(const QString &connectionInfo, const QString &serialNumber,
                                           const QString &modelName)
{
    const QString cloud = loopbackCloud(connectionInfo);
    if (cloud.isEmpty())
        return;
    // With this as context, the call is dropped if the reporter is destroyed first; the strings
    // are captured by value to outlive the caller's references.
    QTimer::singleShot(delayMs_, this, [this, cloud, connectionInfo, serialNumber, modelName] {
        send(cloud, connectionInfo, serialNumber, modelName);
    });
}

void CloudReporter::send(const QString &cloud, const QString &connectionInfo, const QString &serialNumber,
                         const QString &modelName)
{
    const QString base = cloud.startsWith(QLatin1String("http://")) ? cloud : QStringLiteral("https://") + cloud;
    QNetworkRequest request(QUrl(base + QStringLiteral("/sim/camera-connected")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    // A transfer that stalls for ten seconds is aborted, which still ends in finished and so
    // reports false.
    request.setTransferTimeout(10000);
    if (!caFile_.isEmpty()) {
        // The file's certificates join the default ones; if it cannot be opened, the defaults
        // alone apply.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        QFile file(caFile_);
        if (file.open(QIODevice::ReadOnly))
            ssl.addCaCertificates(QSslCertificate::fromData(file.readAll(), QSsl::Pem));
        request.setSslConfiguration(ssl);
    }
    // Each value percent-encoded whole: the information is JSON, full of characters a form
    // would otherwise read as its own.
    const auto field = [](const char *name, const QString &value) {
        return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    };
    const QByteArray body = field("connection_info", connectionInfo) + '&' + field("serial_number", serialNumber)
                            + '&' + field("model_name", modelName);
    QNetworkReply *reply = network_->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Deletion waits for the event loop, so the error can still be read below; HTTP statuses
        // from 400 up count as errors too.
        reply->deleteLater();
        emit reported(reply->error() == QNetworkReply::NoError);
    });
}
