#include "network/device_discoverer.h"

#include "models/settings.h"

#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>
#include <QVariant>

#include <stdexcept>

#include <memory>
#include <type_traits>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

// Failures: the finder reports nothing to its owner. A failure while listing the interfaces,
// opening a socket or sending ends the rest of `execute()`; sockets already open keep
// receiving until the search is ended or their receive window runs out.

Q_LOGGING_CATEGORY(lcDeviceDiscoverer, "device_discoverer")

namespace {

const QString probeHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" "
    "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
    "xmlns:tns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
    "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
    "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\"><SOAP-ENV:Header><wsa:MessageID>urn:uuid:");

QString probeTail(const QString &bodyElement)
{
    return QStringLiteral(
               "</wsa:MessageID><wsa:To SOAP-ENV:mustUnderstand=\"true\">"
               "urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
               "<wsa:Action SOAP-ENV:mustUnderstand=\"true\">"
               "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
               "</SOAP-ENV:Header><SOAP-ENV:Body><%1><tns:Types>dn:NetworkVideoTransmitter"
               "</tns:Types></%1></SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(bodyElement);
}

constexpr char namePrefix[] = "onvif://www.onvif.org/name/";
constexpr char hardwarePrefix[] = "onvif://www.onvif.org/hardware/";
constexpr char serialPrefix[] = "onvif://www.onvif.org/serial/";

void fine(const QString &text)
{
    qCDebug(lcDeviceDiscoverer).noquote() << text;
}

// Whether the finder's lines are logged: a reply's lines are only made when they are.
bool logged()
{
    return lcDeviceDiscoverer().isDebugEnabled();
}

QString textOf(QStringView text) { return text.toString(); }
QString textOf(QByteArrayView bytes) { return QString::fromLatin1(bytes); } // byte per character
QLatin1Char spaceIn(QStringView) { return QLatin1Char(' '); }
char spaceIn(QByteArrayView) { return ' '; }

// A scope prefix in the kind of view a payload is searched as.
template<typename View>
auto prefixIn(const char *prefix)
{
    if constexpr (std::is_same_v<View, QByteArrayView>)
        return QByteArrayView(prefix);
    else
        return QLatin1StringView(prefix);
}

// `DeviceDiscoverer::scopeValue` over a payload as text or as bytes: the bytes of a reply are
// searched as they came, without first making a text of a few KB out of them.
template<typename View, typename Prefix>
QString scopeIn(View text, Prefix prefix)
{
    const qsizetype start = text.indexOf(prefix);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(spaceIn(text), start);
    if (end < 0)
        return {};
    return textOf(text.sliced(start + prefix.size(), end - start - prefix.size()));
}

// The broadcast permission of a socket (SO_BROADCAST). Qt has no option for it, so it is read
// and set on the native descriptor.
bool broadcastAllowed(qintptr descriptor)
{
    int value = 0;
#ifdef Q_OS_WIN
    int length = sizeof(value);
    ::getsockopt(SOCKET(descriptor), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char *>(&value), &length);
#else
    socklen_t length = sizeof(value);
    ::getsockopt(int(descriptor), SOL_SOCKET, SO_BROADCAST, &value, &length);
#endif
    return value != 0;
}

void allowBroadcast(qintptr descriptor, bool allow)
{
    int value = allow ? 1 : 0;
#ifdef Q_OS_WIN
    ::setsockopt(SOCKET(descriptor), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&value),
                 sizeof(value));
#else
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_BROADCAST, &value, sizeof(value));
#endif
}

// A burst of replies from many cameras arrives within half a second; the default receive
// buffer (~200 KB on Linux) holds about 60 of them. Ask for a large one; on Linux an
// unprivileged request is capped at net.core.rmem_max, and a privileged process may go beyond.
void enlargeReceiveBuffer(QUdpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                            DeviceDiscoverer::receiveBufferBytes);
#ifdef Q_OS_LINUX
    if (socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt()
        < DeviceDiscoverer::receiveBufferBytes) {
        int value = DeviceDiscoverer::receiveBufferBytes;
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &value, sizeof(value));
    }
#endif
}

} // namespace

#ifdef Q_OS_LINUX
// Room for as many datagrams as one system call takes, each as large as a UDP datagram can be,
// so that no reply is ever cut short. Only the pages written to are ever backed by memory.
struct DeviceDiscoverer::Burst
{
    static constexpr int datagrams = 32;
    static constexpr int datagramBytes = 65536;
    std::unique_ptr<char[]> bytes{new char[std::size_t(datagrams) * datagramBytes]};
    mmsghdr headers[datagrams];
    iovec vectors[datagrams];
    sockaddr_storage senders[datagrams];

    // Ready for the next call: the kernel writes the lengths and flags of each.
    void prepare()
    {
        for (int i = 0; i < datagrams; ++i) {
            vectors[i] = iovec{bytes.get() + std::size_t(i) * datagramBytes, datagramBytes};
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_name = &senders[i];
            headers[i].msg_hdr.msg_namelen = sizeof(senders[i]);
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
    }
};
#else
struct DeviceDiscoverer::Burst
{
};
#endif

DeviceDiscoverer::DeviceDiscoverer(QObject *parent)
    : DeviceSearch(parent)
    // The vendor probe's element belongs to the cameras' maker, so a deployment supplies it.
    , vendorProbeElement_(Settings::value(QStringLiteral("discovery/vendorProbeElement")))
{
    // Development and test settings only: they keep a search on loopback. A deployment has
    // neither, and the finder broadcasts from every address of the PC.
    const QString target = Settings::value(QStringLiteral("discovery/probeTarget")).trimmed();
    if (!target.isEmpty()) {
        const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
        bool portOk = false;
        const QHostAddress address(target.left(colon));
        const uint port = colon > 0 ? target.mid(colon + 1).toUInt(&portOk) : 0;
        if (colon > 0 && portOk && port > 0 && port <= 65535 && !address.isNull()) {
            setProbeTarget(address, quint16(port));
        } else {
            // A setting that was meant to keep the probes at home must not turn into a broadcast.
            qCWarning(lcDeviceDiscoverer).noquote()
                << QStringLiteral("discovery/probeTarget is not address:port; probing 127.0.0.1");
            setProbeTarget(QHostAddress::LocalHost, probePort);
        }
    }
    const QString local = Settings::value(QStringLiteral("discovery/localAddresses")).trimmed();
    if (!local.isEmpty())
        setLocalAddresses(local.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

DeviceDiscoverer::~DeviceDiscoverer() = default;

void DeviceDiscoverer::setProbeTarget(const QHostAddress &address, quint16 port)
{
    probeAddress_ = address;
    probePort_ = port;
}

void DeviceDiscoverer::setInterfaceSource(std::function<QList<InterfaceAddresses>()> source)
{
    interfaceSource_ = std::move(source);
    localAddresses_.reset(); // the interfaces given now are the ones to use
}

void DeviceDiscoverer::setLocalAddresses(const QStringList &addresses) { localAddresses_ = addresses; }

void DeviceDiscoverer::setLocalPort(quint16 port) { localPort_ = port; }

void DeviceDiscoverer::setReceiveWindow(std::chrono::milliseconds window) { receiveWindow_ = window; }

void DeviceDiscoverer::setVendorProbeElement(const QString &element) { vendorProbeElement_ = element; }

QCoro::Task<> DeviceDiscoverer::execute()
{
    QPointer<DeviceDiscoverer> self(this);
    QStringList addresses;
    bool opened = false;
    try {
        addresses = co_await ipAddresses();
        if (!self)
            co_return;
        co_await beginReceivingResponses(addresses);
        opened = true;
    } catch (const std::exception &error) {
        fine(QStringLiteral("execute: ") + QString::fromUtf8(error.what()));
    }
    if (!self || !opened)
        co_return;
    try {
        co_await sendRequests();
    } catch (const std::exception &error) {
        fine(QStringLiteral("execute: ") + QString::fromUtf8(error.what()));
    }
}

QStringList DeviceDiscoverer::usableIPv4Addresses(const QList<InterfaceAddresses> &interfaces)
{
    QStringList result;
    for (const InterfaceAddresses &interface : interfaces) {
        QList<QHostAddress> usable;
        for (const QHostAddress &address : interface.addresses)
            if (!address.isLoopback() && !address.isLinkLocal() && !address.isNull())
                usable << address;
        if (usable.isEmpty())
            continue;
        fine(QStringLiteral("name: ") + interface.name);
        for (const QHostAddress &address : usable) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                result << address.toString();
            fine(QStringLiteral("address: ") + address.toString());
        }
    }
    return result;
}

QCoro::Task<QStringList> DeviceDiscoverer::ipAddresses()
{
    if (localAddresses_)
        co_return *localAddresses_;
    QList<InterfaceAddresses> interfaces;
    if (interfaceSource_) {
        interfaces = interfaceSource_();
    } else {
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            InterfaceAddresses entry{interface.name(), {}};
            for (const QNetworkAddressEntry &address : interface.addressEntries())
                entry.addresses << address.ip();
            interfaces << entry;
        }
    }
    co_return usableIPv4Addresses(interfaces);
}

QCoro::Task<> DeviceDiscoverer::beginReceivingResponses(QStringList addresses)
{
    for (const QString &text : addresses) {
        auto *socket = new QUdpSocket(this);
        // Address reuse lets a socket of an earlier search, still within its receive window,
        // share the address and port; on Linux Qt maps ShareAddress to SO_REUSEADDR.
        if (!socket->bind(QHostAddress(text), localPort_, QUdpSocket::ShareAddress)) {
            const QString error = socket->errorString();
            delete socket;
            throw std::runtime_error(
                QStringLiteral("cannot open a socket on %1: %2").arg(text, error).toStdString());
        }
        socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        enlargeReceiveBuffer(socket);
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readPending(socket); });
        QTimer::singleShot(receiveWindow_, socket, [socket] { socket->close(); });
        sockets_ << socket;
    }
    co_return;
}

QCoro::Task<> DeviceDiscoverer::sendRequests()
{
    const bool withVendorProbe = !vendorProbeElement_.isEmpty();
    if (!withVendorProbe)
        qCInfo(lcDeviceDiscoverer).noquote()
            << QStringLiteral("No vendor probe element configured: sending the standard probe only");
    const QList<QUdpSocket *> sockets = sockets_;
    for (QUdpSocket *socket : sockets) {
        if (socket->state() != QAbstractSocket::BoundState)
            continue; // ended before the probes went out
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QList<QByteArray> probes{standardProbe(uuid)};
        if (withVendorProbe)
            probes << vendorProbe(uuid, vendorProbeElement_);
        for (const QByteArray &probe : std::as_const(probes)) {
            const qintptr descriptor = socket->socketDescriptor();
            const bool wasAllowed = broadcastAllowed(descriptor);
            allowBroadcast(descriptor, true);
            const qint64 sent = socket->writeDatagram(probe, probeAddress_, probePort_);
            allowBroadcast(descriptor, wasAllowed);
            if (sent != probe.size())
                throw std::runtime_error(
                    QStringLiteral("probe not sent: %1").arg(socket->errorString()).toStdString());
        }
    }
    co_return;
}

void DeviceDiscoverer::readPending(QUdpSocket *socket)
{
    while (!ended_ && socket->hasPendingDatagrams()) {
        // One datagram through Qt each time: its read notification stays off until a datagram
        // has been read through it.
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (datagram.isValid())
            takeReply(datagram.senderAddress(), datagram.data());
        readBurst(socket);
    }
}

#ifdef Q_OS_LINUX
void DeviceDiscoverer::readBurst(QUdpSocket *socket)
{
    if (!burst_)
        burst_ = std::make_unique<Burst>();
    const int descriptor = int(socket->socketDescriptor());
    while (!ended_ && descriptor >= 0) {
        burst_->prepare();
        // Never waits: an empty socket (or an error, which Qt's next read reports) ends it.
        const int count = ::recvmmsg(descriptor, burst_->headers, Burst::datagrams, MSG_DONTWAIT, nullptr);
        if (count <= 0)
            return;
        for (int i = 0; i < count && !ended_; ++i) {
            const msghdr &header = burst_->headers[i].msg_hdr;
            if (header.msg_flags & MSG_TRUNC)
                continue; // a part of a reply is no reply (a UDP datagram always fits)
            takeReply(QHostAddress(reinterpret_cast<const sockaddr *>(header.msg_name)),
                      QByteArrayView(static_cast<const char *>(header.msg_iov->iov_base),
                                     qsizetype(burst_->headers[i].msg_len)));
        }
        if (count < Burst::datagrams)
            return; // the socket is empty
    }
}
#else
void DeviceDiscoverer::readBurst(QUdpSocket *)
{
}
#endif

void DeviceDiscoverer::takeReply(const QHostAddress &sender, QByteArrayView payload)
{
    const QString ipAddress = sender.toString();
    if (logged()) {
        fine(QStringLiteral("ipAddress: ") + ipAddress);
        // Byte per character: the payload is not decoded and not checked for being XML.
        fine(QStringLiteral("data: ") + QString::fromLatin1(payload));
    }
    addReply(ipAddress, payload);
}

void DeviceDiscoverer::endReceivingResponses()
{
    ended_ = true;
    for (QUdpSocket *socket : std::as_const(sockets_))
        socket->close();
}

QByteArray DeviceDiscoverer::standardProbe(const QString &uuid)
{
    return (probeHead + uuid + probeTail(QStringLiteral("tns:Probe"))).toLatin1();
}

QByteArray DeviceDiscoverer::vendorProbe(const QString &uuid, const QString &element)
{
    return (probeHead + uuid + probeTail(QStringLiteral("tns:") + element)).toLatin1();
}

QString DeviceDiscoverer::scopeValue(const QString &text, const QString &prefix)
{
    return scopeIn(QStringView(text), QStringView(prefix));
}

void DeviceDiscoverer::addDiscoveredDevice(const QString &ipAddress, const QString &payload)
{
    addReply(ipAddress, QStringView(payload));
}

template<typename View>
void DeviceDiscoverer::addReply(const QString &ipAddress, View payload)
{
    if (ended_)
        return;
    // Thousands of replies come from cameras already found (each answers every probe): unless
    // their scopes are logged, they are not even read.
    if (!logged() && discoveredAddresses_.contains(ipAddress))
        return;
    const QString deviceName = scopeIn(payload, prefixIn<View>(namePrefix));
    const QString modelName = scopeIn(payload, prefixIn<View>(hardwarePrefix));
    const QString serialNumber = scopeIn(payload, prefixIn<View>(serialPrefix));
    if (logged()) {
        fine(QStringLiteral("deviceName: ") + deviceName);
        fine(QStringLiteral("modelName: ") + modelName);
        fine(QStringLiteral("serialNumber: ") + serialNumber);
    }

    if (discoveredAddresses_.contains(ipAddress))
        return;
    if (serialNumber.isEmpty()) {
        fine(QStringLiteral("no serialNumber device ip: ") + ipAddress);
        return;
    }
    discoveredDevices_.append(Device{ipAddress, deviceName, modelName, serialNumber});
    discoveredAddresses_.insert(ipAddress);
}
