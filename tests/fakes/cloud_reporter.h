#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// What a camera does once it holds connection information: it reports itself to the cloud the
// information names. Here, to the cloud simulator's control hook ("/sim/camera-connected" over
// HTTPS, or plain HTTP for a simulator on a loopback IP literal that serves it), and only when
// that cloud is on a loopback address: the fakes never reach further.
class CloudReporter : public QObject
{
    Q_OBJECT

public:
    // `delayMs`: the wait before the report (a real camera takes a moment to connect).
    // `caFile`: the PEM file of the cloud simulator's CA ("" trusts the system's CAs only).
    CloudReporter(int delayMs, QString caFile, QObject *parent = nullptr);

    // The cloud named by connection information: its "cloud" member when that is a loopback
    // "address:port" (or "localhost:port", both reached over HTTPS), or a plain-HTTP simulator's
    // "http://<loopback IP>:port"; "" otherwise.
    static QString loopbackCloud(const QString &connectionInfo);

    // Reports the camera after the delay when the information names a loopback cloud.
    void connectionInfoReceived(const QString &connectionInfo, const QString &serialNumber,
                                const QString &modelName);

Q_SIGNALS:
    // The cloud answered the report: `accepted` when it placed the camera.
    void reported(bool accepted);

private:
    void send(const QString &cloud, const QString &connectionInfo, const QString &serialNumber,
              const QString &modelName);

    int delayMs_;
    QString caFile_;
    QNetworkAccessManager *network_;
};
