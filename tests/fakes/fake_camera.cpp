#include "fakes/fake_camera.h"

#include "fakes/cloud_reporter.h"

#include <QNetworkDatagram>
#include <QTest>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

namespace {

QString between(const QString &text, const QString &open, const QString &close)
{
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(close, start + open.size());
    return end < 0 ? QString() : text.mid(start + open.size(), end - start - open.size());
}

} // namespace

char *toString(const Device &device)
{
    return QTest::toString(QStringList{device.ipAddress, device.deviceName, device.modelName, device.serialNumber}
                               .join(QLatin1Char('|')));
}

FakeProbeListener::FakeProbeListener(QObject *parent)
    : QObject(parent)
    , socket_(new QUdpSocket(this))
{
    connect(socket_, &QUdpSocket::readyRead, this, &FakeProbeListener::readPending);
}

bool FakeProbeListener::listen(const QHostAddress &address, quint16 port)
{
    return socket_->bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
}

quint16 FakeProbeListener::port() const { return socket_->localPort(); }

void FakeProbeListener::addCamera(FakeCamera *camera) { cameras_ << camera; }

bool FakeProbeListener::onInterface(const FakeCamera *camera, uint interfaceIndex)
{
    if (interfaceIndex == 0)
        return true; // unknown: every camera answers
    auto found = interfaces_.find(interfaceIndex);
    if (found == interfaces_.end())
        found = interfaces_.insert(interfaceIndex,
                                   QNetworkInterface::interfaceFromIndex(int(interfaceIndex)).addressEntries());
    for (const QNetworkAddressEntry &entry : std::as_const(*found))
        if (camera->address().isInSubnet(entry.ip(), entry.prefixLength()))
            return true;
    return false;
}

void FakeProbeListener::readPending()
{
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        if (!datagram.isValid())
            continue;
        ++probes_;
        for (const QPointer<FakeCamera> &camera : std::as_const(cameras_))
            if (camera && onInterface(camera, datagram.interfaceIndex()))
                camera->answerProbe(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

FakeCamera::FakeCamera(FakeCameraOptions options, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , replySocket_(new QUdpSocket(this))
    , endpointUuid_(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (options_.vesk) {
        vesk_ = new FakeVeskService(this);
        vesk_->setSerialNumber(options_.serialNumber);
        vesk_->setApiVersion(options_.apiVersion);
        vesk_->setListening(options_.listeningSeconds);
        vesk_->setClientStatus(options_.clientStatus);
        vesk_->setAdminRightsHeld(options_.adminRightsHeld);
        vesk_->setAdminPassword(options_.adminPassword);
        if (options_.clientStatus != 0)
            vesk_->setRegistrationFile(vesk_->generatedRegistrationFile());
    }
    if (vesk_ && options_.reportToCloud) {
        cloudReporter_ = new CloudReporter(options_.cloudReportDelayMs, options_.cloudCaFile, this);
        connect(vesk_, &FakeVeskService::connectionInfoReceived, cloudReporter_, [this](const QString &info) {
            cloudReporter_->connectionInfoReceived(info, options_.serialNumber, options_.modelName);
        });
    }
    if (options_.lapi) {
        lapi_ = new FakeLapiServer(this);
        lapi_->setPassword(QStringLiteral("admin"), options_.adminPassword);
    }
}

FakeCamera::~FakeCamera() = default;

bool FakeCamera::start(QString *error)
{
    if (!replySocket_->bind(options_.address, options_.discoveryPort,
                            QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        if (error)
            *error = QStringLiteral("discovery %1: %2").arg(options_.address.toString(), replySocket_->errorString());
        return false;
    }
    if (vesk_ && !vesk_->listen(options_.address, options_.veskPort)) {
        if (error)
            *error = QStringLiteral("vesk %1:%2: cannot listen")
                         .arg(options_.address.toString())
                         .arg(options_.veskPort);
        return false;
    }
    if (lapi_ && !lapi_->listen(options_.address, options_.lapiPort)) {
        if (error)
            *error = QStringLiteral("lapi %1:%2: cannot listen")
                         .arg(options_.address.toString())
                         .arg(options_.lapiPort);
        return false;
    }
    return true;
}

Device FakeCamera::device() const
{
    return Device{options_.address.toString(), options_.deviceName, options_.modelName, options_.serialNumber};
}

QString FakeCamera::veskAddress() const { return vesk_ ? vesk_->callerAddress() : QString(); }

QString FakeCamera::lapiAddress() const { return lapi_ ? lapi_->address() : QString(); }

QByteArray FakeCamera::probeMatch(const QString &relatesTo) const
{
    const QString scopes = !options_.scopes.isEmpty()
        ? options_.scopes
        : QStringLiteral("onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/type/ptz "
                         "onvif://www.onvif.org/name/%1 onvif://www.onvif.org/hardware/%2 "
                         "onvif://www.onvif.org/location/country/japan onvif://www.onvif.org/serial/%3 "
                         "onvif://www.onvif.org/Profile/Streaming")
              .arg(options_.deviceName, options_.modelName, options_.serialNumber);
    const QString address = options_.address.toString();
    QString head = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
        "xmlns:tns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
        "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"");
    const QString rest = QStringLiteral(
        "><SOAP-ENV:Header><wsa:MessageID>urn:uuid:%1</wsa:MessageID>"
        "<wsa:RelatesTo>urn:uuid:%2</wsa:RelatesTo>"
        "<wsa:To SOAP-ENV:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
        "<wsa:Action SOAP-ENV:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
        "</SOAP-ENV:Header><SOAP-ENV:Body><tns:ProbeMatches><tns:ProbeMatch><wsa:EndpointReference>"
        "<wsa:Address>urn:uuid:%3</wsa:Address></wsa:EndpointReference>"
        "<tns:Types>dn:NetworkVideoTransmitter tds:Device</tns:Types>"
        "<tns:Scopes>%4</tns:Scopes>"
        "<tns:XAddrs>http://%5/onvif/device_service</tns:XAddrs>"
        "<tns:MetadataVersion>1</tns:MetadataVersion></tns:ProbeMatch></tns:ProbeMatches>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), relatesTo,
                                  endpointUuid_, scopes, address);
    // Real replies carry many schema declarations; they make up most of their size.
    for (int i = 0; head.size() + rest.size() < options_.replySize; ++i)
        head += QStringLiteral(" xmlns:ns%1=\"http://www.onvif.org/ver20/schema/extension%1\"").arg(i);
    return (head + rest).toUtf8();
}

void FakeCamera::answerProbe(const QByteArray &probe, const QHostAddress &to, quint16 port)
{
    const QString text = QString::fromUtf8(probe);
    const bool vendor = !options_.vendorProbeElement.isEmpty()
        && text.contains(QStringLiteral("<tns:%1>").arg(options_.vendorProbeElement));
    if (!vendor && !text.contains(QStringLiteral("Probe>")))
        return; // not a probe
    if (vendor && !options_.answerVendorProbe)
        return;
    const QByteArray reply =
        probeMatch(between(text, QStringLiteral("<wsa:MessageID>urn:uuid:"), QStringLiteral("</wsa:MessageID>")));
    const int spread = options_.replyDelayMaxMs - options_.replyDelayMinMs;
    const int delay = options_.replyDelayMinMs + (spread > 0 ? int(QRandomGenerator::global()->bounded(spread + 1)) : 0);
    QPointer<QUdpSocket> socket = replySocket_;
    QTimer::singleShot(delay, this, [this, socket, reply, to, port] {
        if (socket && socket->writeDatagram(reply, to, port) == reply.size())
            ++replies_;
    });
}
