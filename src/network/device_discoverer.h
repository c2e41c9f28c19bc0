#pragma once

#include "models/device.h"
#include "models/device_search.h"

#include <QCoro/QCoroTask>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUdpSocket;

// One network interface as the finder sees it: its name and its addresses in the system's order.
struct InterfaceAddresses
{
    QString name;
    QList<QHostAddress> addresses;
};

// Finds the cameras on the local network with WS-Discovery: one UDP socket per IPv4 address of
// the PC, two probes from each to the broadcast address (the standard one and the vendor one, or
// the standard one alone when no vendor probe element is configured), every reply with a serial
// scope becomes a `Device`. One finder serves one search; the owner polls `discoveredDevices()`
// and ends the search with `endReceivingResponses()`.
class DeviceDiscoverer : public DeviceSearch
{
    Q_OBJECT

public:
    static constexpr quint16 localPort = 3705;
    static constexpr quint16 probePort = 3702;
    static constexpr std::chrono::milliseconds defaultReceiveWindow{20000};
    // Large enough for a burst of 1,000 replies of ~3 KB while the event loop is busy.
    static constexpr int receiveBufferBytes = 8 * 1024 * 1024;

    explicit DeviceDiscoverer(QObject *parent = nullptr);
    ~DeviceDiscoverer() override;

    // Lists the addresses, opens a receiving socket on each, then sends the probes. Completes
    // when the last probe has been handed to its socket; receiving goes on after that. Never
    // throws: a failure ends the rest of the run (see the class comment in the .cpp).
    QCoro::Task<> execute() override;

    // The devices found so far, in the order of the first reply from each address.
    const QList<Device> &discoveredDevices() const override { return discoveredDevices_; }
    // The sockets of this search in the order they were opened (never emptied).
    const QList<QUdpSocket *> &sockets() const { return sockets_; }

    // Closes every socket; afterwards nothing is added. Safe to call again.
    void endReceivingResponses() override;

    // --- The steps of `execute()`, public so that tests can drive them one by one. ---
    QCoro::Task<QStringList> ipAddresses();
    // Throws std::runtime_error when a socket cannot be opened (the sockets opened before it
    // stay open and keep receiving).
    QCoro::Task<> beginReceivingResponses(QStringList addresses);
    QCoro::Task<> sendRequests();
    void addDiscoveredDevice(const QString &ipAddress, const QString &payload);

    // --- Pure pieces of the protocol. ---
    // The usable IPv4 addresses of these interfaces (no loopback, no link-local), logging each
    // interface and address as the finder does.
    static QStringList usableIPv4Addresses(const QList<InterfaceAddresses> &interfaces);
    static QByteArray standardProbe(const QString &uuid);
    // The standard probe with `element` (a name in the discovery namespace) as its body element.
    static QByteArray vendorProbe(const QString &uuid, const QString &element);
    // The value after `prefix` up to the next space in the rest of the text; empty without the
    // prefix or without a space after it.
    static QString scopeValue(const QString &text, const QString &prefix);

    // --- Seams for tests and the simulator. The defaults are the real values. ---
    // The seams start from the settings `discovery/probeTarget` ("address:port") and
    // `discovery/localAddresses` (addresses separated by spaces) when the settings file has them:
    // development and test files only, so that a search stays on loopback.
    // Where the probes go (default 255.255.255.255:3702).
    void setProbeTarget(const QHostAddress &address, quint16 port);
    QHostAddress probeAddress() const { return probeAddress_; }
    quint16 probeTargetPort() const { return probePort_; }
    // The interfaces to use instead of the system's (their addresses are filtered as usual);
    // replaces an address list set before.
    void setInterfaceSource(std::function<QList<InterfaceAddresses>()> source);
    // The address list to use as it is, instead of asking for interfaces (loopback tests).
    void setLocalAddresses(const QStringList &addresses);
    // The local port of every socket (default 3705; 0 lets the system choose).
    void setLocalPort(quint16 port);
    // How long each socket stays open after it started receiving (default 20 s).
    void setReceiveWindow(std::chrono::milliseconds window);
    // The body element of the vendor probe (default: the setting `discovery/vendorProbeElement`);
    // empty sends the standard probe alone.
    void setVendorProbeElement(const QString &element);

private:
    void readPending(QUdpSocket *socket);
    // Takes the datagrams a burst of replies has left in `socket`, many per system call. Linux
    // only; elsewhere Qt's reads take them one by one.
    void readBurst(QUdpSocket *socket);
    // One reply: its sender and its bytes, checked and kept as `addDiscoveredDevice` does.
    void takeReply(const QHostAddress &sender, QByteArrayView payload);
    // `addDiscoveredDevice` for a payload as text (QStringView) or as bytes (QByteArrayView),
    // byte per character either way.
    template<typename View>
    void addReply(const QString &ipAddress, View payload);

    QList<QUdpSocket *> sockets_;
    QList<Device> discoveredDevices_;
    // The addresses of `discoveredDevices_`: thousands of replies each look up their sender.
    QSet<QString> discoveredAddresses_;
    bool ended_ = false;

    QHostAddress probeAddress_{QHostAddress::Broadcast};
    quint16 probePort_ = probePort;
    quint16 localPort_ = localPort;
    std::chrono::milliseconds receiveWindow_ = defaultReceiveWindow;
    std::function<QList<InterfaceAddresses>()> interfaceSource_;
    std::optional<QStringList> localAddresses_;
    QString vendorProbeElement_;
    // The buffers of `readBurst`, made at its first use.
    struct Burst;
    std::unique_ptr<Burst> burst_;
};
