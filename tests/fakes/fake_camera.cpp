/*
 * Answers WS-Discovery probes over UDP as network cameras would. A FakeProbeListener receives the
 * probes, drops multicast ones that do not ask for cameras or that repeat a MessageID, and passes
 * the rest to the cameras whose address lies in a subnet of the arrival interface. A FakeCamera
 * builds the ProbeMatch and sends it after its delay from a socket of its own, so the reply's
 * source is the camera's address and not the listener's. It also holds its optional services,
 * which start() brings up after the reply socket. The listener only points to its cameras and does
 * not own them.
 */
#include "fakes/fake_camera.h"

#include "fakes/cloud_reporter.h"

#include <QNetworkDatagram>
#include <QTest>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <chrono>

char *toString(const Device &device)
{
    return QTest::toString(QStringList{device.ipAddress, device.deviceName, device.modelName, device.serialNumber}
                               .join(QLatin1Char('|')));
}

FakeProbeListener::FakeProbeListener(QObject *parent)
    : QObject(parent)
    , socket_(new QUdpSocket(this))
{
    // readPending() empties the socket on each signal: QUdpSocket does not emit readyRead again
    // for datagrams left unread.
    connect(socket_, &QUdpSocket::readyRead, this, [this] { readPending(socket_); });
}

bool FakeProbeListener::listen(const QHostAddress &address, quint16 port)
{
    return socket_->bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
}

quint16 FakeProbeListener::port() const { return socket_->localPort(); }

// The new socket becomes a member only after both the bind and the join have worked, so a failed
// call leaves the listener as it was and may be tried again.
bool FakeProbeListener::joinMulticast(const QString &interfaceName, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QNetworkInterface interface = QNetworkInterface::interfaceFromName(interfaceName);
    // Without a valid interface the system would pick one by its routes: never join blindly.
    if (!interface.isValid() || interface.index() <= 0)
        return fail(QStringLiteral("no interface named %1").arg(interfaceName));
    if (multicastSocket_)
        return fail(QStringLiteral("multicast already joined"));
    auto *socket = new QUdpSocket(this);
    // Bound to the group address, the socket receives the group's datagrams and nothing else
    // (broadcasts and unicast probes stay with the other socket).
    const QHostAddress group(QString::fromLatin1(multicastGroup));
    if (!socket->bind(group, multicastPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        // The reason is copied first, because the socket that holds it is deleted on the next
        // line.
        const QString reason = socket->errorString();
        delete socket;
        return fail(QStringLiteral("cannot bind %1:%2: %3").arg(group.toString()).arg(multicastPort).arg(reason));
    }
    if (!socket->joinMulticastGroup(group, interface)) {
        const QString reason = socket->errorString();
        delete socket;
        return fail(QStringLiteral("cannot join %1 on %2: %3").arg(group.toString(), interfaceName, reason));
    }
    // readPending() recognises the multicast socket by this pointer and its interface by the
    // index, so both are set before the signal is connected.
    multicastSocket_ = socket;
    multicastInterface_ = uint(interface.index());
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readPending(socket); });
    return true;
}

// Held as a QPointer: a camera deleted later turns null in the list and readPending() skips it.
void FakeProbeListener::addCamera(FakeCamera *camera) { cameras_ << camera; }

bool FakeProbeListener::asksForCameras(const QString &probe)
{
    // Matches the element under any prefix or none. The self-closing form leaves the capture
    // empty, which reads below like an element without names.
    static const QRegularExpression types(QStringLiteral(
        R"(<(?:[\w.-]+:)?Types(?:\s[^>]*)?(?:/>|>([^<]*)</(?:[\w.-]+:)?Types\s*>))"));
    const QRegularExpressionMatch match = types.match(probe);
    if (!match.hasMatch())
        return true;
    const QStringList names = match.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return true;
    // Compares the part after the last colon: "dn:NetworkVideoTransmitter" and a bare
    // "NetworkVideoTransmitter" both match, "tds:Device" does not.
    for (const QString &name : names)
        if (name.section(QLatin1Char(':'), -1) == QLatin1String("NetworkVideoTransmitter"))
            return true;
    return false;
}

QString FakeProbeListener::messageId(const QString &probe)
{
    // White space around the id stays outside the capture, so "<a:MessageID> uuid:1
    // </a:MessageID>" gives "uuid:1". Without a match, captured(1) is an empty string.
    static const QRegularExpression id(QStringLiteral(R"(<(?:[\w.-]+:)?MessageID(?:\s[^>]*)?>\s*([^<]*?)\s*<)"));
    return id.match(probe).captured(1);
}

// The set answers the lookup and the queue remembers the order of arrival; both hold the same ids.
// The 4097th new id pushes out the oldest, which would then count as new again.
bool FakeProbeListener::firstTime(const QString &id)
{
    if (answeredIds_.contains(id))
        return false;
    answeredIds_.insert(id);
    answeredOrder_.enqueue(id);
    while (answeredOrder_.size() > 4096)
        answeredIds_.remove(answeredOrder_.dequeue());
    return true;
}

bool FakeProbeListener::onInterface(const FakeCamera *camera, uint interfaceIndex)
{
    if (interfaceIndex == 0)
        return true; // unknown: every camera answers
    // An interface's addresses are read once and kept for the listener's life, so addresses added
    // to it later are not seen. An index without addresses is cached as an empty list and matches
    // no camera.
    auto found = interfaces_.find(interfaceIndex);
    if (found == interfaces_.end())
        found = interfaces_.insert(interfaceIndex,
                                   QNetworkInterface::interfaceFromIndex(int(interfaceIndex)).addressEntries());
    for (const QNetworkAddressEntry &entry : std::as_const(*found))
        if (camera->address().isInSubnet(entry.ip(), entry.prefixLength()))
            return true;
    return false;
}

void FakeProbeListener::readPending(QUdpSocket *socket)
{
    const bool multicast = socket == multicastSocket_;
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            continue;
        if (multicast) {
            if (datagram.interfaceIndex() != multicastInterface_)
                continue; // joined elsewhere in this namespace, not on our interface
            const QString text = QString::fromUtf8(datagram.data());
            static const QRegularExpression probeElement(QStringLiteral(R"(<(?:[\w.-]+:)?Probe[\s/>])"));
            // A probe without a MessageID cannot be told from its repeats, and a reply could not
            // say what it answers: such a probe is left unanswered.
            const QString id = messageId(text);
            // firstTime() comes last because it records the id: a datagram refused by an earlier
            // test must not use up its MessageID.
            if (!probeElement.match(text).hasMatch() || !asksForCameras(text) || id.isEmpty() || !firstTime(id))
                continue;
        } else if (datagram.destinationAddress().isMulticast()) {
            continue; // a wildcard socket sees the group's datagrams too: the multicast socket answers them
        }
        // Counts datagrams that passed the filters above, once each, however many cameras answer
        // them.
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
        // A camera that starts with a nonzero client status also gets a registration file, which
        // the service generates after the setters above have run.
        if (options_.clientStatus != 0)
            vesk_->setRegistrationFile(vesk_->generatedRegistrationFile());
    }
    if (vesk_ && options_.reportToCloud) {
        cloudReporter_ = new CloudReporter(options_.cloudReportDelayMs, options_.cloudCaFile, this);
        // The reporter is the connection's context object, so the lambda is no longer called once
        // the reporter is gone.
        connect(vesk_, &FakeVeskService::connectionInfoReceived, cloudReporter_, [this](const QString &info) {
            cloudReporter_->connectionInfoReceived(info, options_.serialNumber, options_.modelName);
        });
    }
    if (options_.lapi) {
        lapi_ = new FakeLapiServer(this);
        // The same password as the cloud-client service's, so one option sets both.
        lapi_->setPassword(QStringLiteral("admin"), options_.adminPassword);
    }
}

FakeCamera::~FakeCamera() = default;

// Stops at the first failure. What was bound before it stays bound until the camera is destroyed.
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
    // The multi-argument arg() fills the places in one pass, so a "%2" inside a device name is not
    // replaced in turn.
    const QString scopes = !options_.scopes.isEmpty()
        ? options_.scopes
        : QStringLiteral("onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/type/ptz "
                         "onvif://www.onvif.org/name/%1 onvif://www.onvif.org/hardware/%2 "
                         "onvif://www.onvif.org/location/country/japan onvif://www.onvif.org/serial/%3 "
                         "onvif://www.onvif.org/Profile/Streaming")
              .arg(options_.deviceName, options_.modelName, options_.serialNumber);
    const QString address = options_.address.toString();
    // The start tag is left open here and `rest` begins with its ">", so that padding attributes
    // can be appended in between.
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
    // The MessageID is new in each reply, while the endpoint address keeps the UUID drawn in the
    // constructor, which lets a client recognise the same camera across replies.
    const QString rest = QStringLiteral(
        "><SOAP-ENV:Header><wsa:MessageID>urn:uuid:%1</wsa:MessageID>"
        "<wsa:RelatesTo>%2</wsa:RelatesTo>"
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
    // Real replies carry many schema declarations; they make up most of their size. The padded
    // head depends only on the length of the rest: a burst of thousands of replies reuses it.
    if (paddedHeadFor_ != rest.size()) {
        // Whole declarations are added, so the size may pass the target: the first ten are 57
        // characters each, and a reply 1 short ends 56 over. Characters are counted, and UTF-8
        // needs at least one byte for each.
        for (int i = 0; head.size() + rest.size() < options_.replySize; ++i)
            head += QStringLiteral(" xmlns:ns%1=\"http://www.onvif.org/ver20/schema/extension%1\"").arg(i);
        paddedHead_ = head;
        paddedHeadFor_ = rest.size();
    }
    return (paddedHead_ + rest).toUtf8();
}

void FakeCamera::answerProbe(const QByteArray &probe, const QHostAddress &to, quint16 port)
{
    const QString text = QString::fromUtf8(probe);
    // The vendor probe is recognised only under the prefix "tns" and without attributes in the
    // start tag.
    const bool vendor = !options_.vendorProbeElement.isEmpty()
        && text.contains(QStringLiteral("<tns:%1>").arg(options_.vendorProbeElement));
    if (!vendor && !text.contains(QStringLiteral("Probe>")))
        return; // not a probe
    if (vendor && !options_.answerVendorProbe)
        return;
    // Built before the wait, so the delay runs on a finished reply.
    const QByteArray reply = probeMatch(FakeProbeListener::messageId(text));
    // With 100 and 400 the spread is 300 and bounded(301) gives 0 to 300, hence a delay of 100 to
    // 400 ms. When the maximum is not above the minimum, the delay is the minimum.
    const int spread = options_.replyDelayMaxMs - options_.replyDelayMinMs;
    const int delay = options_.replyDelayMinMs + (spread > 0 ? int(QRandomGenerator::global()->bounded(spread + 1)) : 0);
    QPointer<QUdpSocket> socket = replySocket_;
    // With the camera as context, a reply still waiting is dropped when the camera is destroyed.
    QTimer::singleShot(delay, this, [this, socket, reply, to, port] {
        const qint64 sentAtUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
        // A failed send returns -1 and is neither counted nor signalled.
        if (socket && socket->writeDatagram(reply, to, port) == reply.size()) {
            ++replies_;
            emit probeAnswered(to, port, sentAtUs);
        }
    });
}
