#pragma once

#include "fakes/fake_lapi_server.h"
#include "fakes/fake_vesk_service.h"
#include "models/device.h"
#include "support/secret_marker.h"
#include "models/settings.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>

class QUdpSocket;
class FakeCamera;
class CloudReporter;

// How QTest prints a Device in a failed comparison.
char *toString(const Device &device);

// What one fake camera is.
struct FakeCameraOptions
{
    // The camera's own address: replies come from it and its services listen on it.
    QHostAddress address{QHostAddress::LocalHost};
    // Port of the socket the WS-Discovery replies are sent from (3702 on a real camera,
    // 0 lets the system choose).
    quint16 discoveryPort = 0;
    // The cloud-client service's port (60013 on a real camera, 0 lets the system choose).
    quint16 veskPort = 0;
    bool vesk = true;
    // The management API (LAPI, plain HTTP; port 80 on a real camera, 0 lets the system choose).
    quint16 lapiPort = 0;
    bool lapi = true;

    QString deviceName = QStringLiteral("Camera");
    QString modelName = QStringLiteral("NC-100");
    QString serialNumber = QStringLiteral("SN0000001");
    // When set, replaces the generated scope list of the replies (the text inside tns:Scopes).
    QString scopes;
    // Each reply waits a random time in [min, max] ms, as real devices spread their answers.
    int replyDelayMinMs = 0;
    int replyDelayMaxMs = 0;
    // Pads the ProbeMatch to at least this many bytes (real ones are around 3 KB).
    int replySize = 0;
    // The body element that marks the vendor probe, from the same setting as the finder's;
    // empty: every probe is taken for the standard one.
    QString vendorProbeElement = Settings::value(QStringLiteral("discovery/vendorProbeElement"));
    bool answerVendorProbe = true;

    // Initial state of the cloud client.
    qint64 apiVersion = 1;
    int listeningSeconds = 600;
    int clientStatus = 0;
    bool adminRightsHeld = false;
    QString adminPassword = markedSecret(QStringLiteral("camera-admin"));

    // Once the cloud client holds connection information naming a cloud on loopback (the cloud
    // simulator), the camera reports itself there after this many milliseconds, as a camera
    // connecting to its cloud; the simulator's CA is read from `cloudCaFile`.
    bool reportToCloud = true;
    int cloudReportDelayMs = 1000;
    QString cloudCaFile;
};

// Receives WS-Discovery probes on one socket (a loopback port in tests, 0.0.0.0:3702 inside a
// network namespace, where the real broadcast arrives) and hands each probe to the cameras that
// sit on the interface it arrived on, so a camera answers only on its own network. On request it
// also receives the multicast probes other clients send, on one named interface.
class FakeProbeListener : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *multicastGroup = "239.255.255.250";
    static constexpr quint16 multicastPort = 3702;

    explicit FakeProbeListener(QObject *parent = nullptr);
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    // Joins 239.255.255.250:3702 on the interface named `interfaceName` and on no other. A
    // multicast probe is answered when its Types are empty or name NetworkVideoTransmitter, once
    // per MessageID. False with `error` set when the interface is unknown or the join fails.
    bool joinMulticast(const QString &interfaceName, QString *error = nullptr);
    void addCamera(FakeCamera *camera);
    int probesReceived() const { return probes_; }

    // Whether a probe asks for cameras: its Types are absent or empty, or one of them is
    // NetworkVideoTransmitter under any prefix.
    static bool asksForCameras(const QString &probe);
    // The probe's MessageID as it wrote it ("urn:uuid:…", "uuid:…"); empty without one.
    static QString messageId(const QString &probe);

private:
    void readPending(QUdpSocket *socket);
    bool onInterface(const FakeCamera *camera, uint interfaceIndex);
    // False for a MessageID answered before (a bounded number of them is remembered).
    bool firstTime(const QString &id);

    QUdpSocket *socket_;
    QUdpSocket *multicastSocket_ = nullptr;
    uint multicastInterface_ = 0;
    QSet<QString> answeredIds_;
    QQueue<QString> answeredOrder_;
    QList<QPointer<FakeCamera>> cameras_;
    QHash<uint, QList<QNetworkAddressEntry>> interfaces_;
    int probes_ = 0;
};

// A network camera as the program meets it: a WS-Discovery responder and the cloud-client
// service and the management API (LAPI) on its own address. Each service is a member object of its own, so more can be added
// beside them (the management API).
class FakeCamera : public QObject
{
    Q_OBJECT

public:
    explicit FakeCamera(FakeCameraOptions options, QObject *parent = nullptr);
    ~FakeCamera() override;

    // Binds the reply socket and starts the cloud-client service; false with `error` set when a
    // bind fails.
    bool start(QString *error = nullptr);

    const FakeCameraOptions &options() const { return options_; }
    QHostAddress address() const { return options_.address; }
    // The record the finder should make of this camera.
    Device device() const;
    // The text to give `VeskAPICaller::ipAddress`.
    QString veskAddress() const;
    FakeVeskService *vesk() const { return vesk_; }
    // The management API; its "admin" account has `adminPassword`.
    FakeLapiServer *lapi() const { return lapi_; }
    // The text to give `LocalDeviceConnector::ipAddress`.
    QString lapiAddress() const;
    // Reports the camera to the cloud named in the connection information (null when off).
    CloudReporter *cloudReporter() const { return cloudReporter_; }

    // Answers one probe (after the configured delay) to the sender.
    void answerProbe(const QByteArray &probe, const QHostAddress &to, quint16 port);
    int repliesSent() const { return replies_; }

    // A ProbeMatch answering the message whose MessageID is `relatesTo` (as the probe wrote it),
    // as this camera writes it.
    QByteArray probeMatch(const QString &relatesTo) const;

signals:
    // A reply has been handed to the system, addressed to `to`:`port`. `sentAtUs`: the wall
    // clock (microseconds since the epoch) just before it was handed over, so that a benchmark
    // never takes the reply for later than it was sent.
    void probeAnswered(const QHostAddress &to, quint16 port, qint64 sentAtUs);

private:
    FakeCameraOptions options_;
    QUdpSocket *replySocket_;
    FakeVeskService *vesk_ = nullptr;
    FakeLapiServer *lapi_ = nullptr;
    CloudReporter *cloudReporter_ = nullptr;
    QString endpointUuid_;
    mutable QString paddedHead_;
    mutable qsizetype paddedHeadFor_ = -1;
    int replies_ = 0;
};
