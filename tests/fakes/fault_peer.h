#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A broken peer on loopback for any TCP protocol (the camera's cloud-client service, its LAPI,
// the cloud over TLS): it misbehaves in one of the ways a hung or broken peer does, or, once the
// test says the peer has recovered, relays every connection to a healthy peer byte for byte
// (TLS included, end to end). Loopback only.
class FaultPeer : public QObject
{
    Q_OBJECT

public:
    enum class Fault {
        Refuse,        // nothing listens on the port: connections are refused
        Silent,        // accepts, reads, never answers, never closes (no TLS handshake either)
        HalfAndStall,  // answers the first half of `answer`, then stays open and silent
        ResetMidAnswer,// answers the first half of `answer`, then resets the connection
        Garbage,       // answers bytes that are no protocol at all, then closes
        Answer,        // answers `answer` whole, then closes (a 401 forever, an error page)
        Relay,         // relays to the healthy peer at `relayPort` (the peer has recovered)
    };

    explicit FaultPeer(QObject *parent = nullptr);
    ~FaultPeer() override;

    // Listens on `address` (a loopback one), port chosen by the system. With a certificate, the
    // faults after `Silent` speak over TLS with it (the relay passes TLS through untouched).
    bool listen(const QHostAddress &address = QHostAddress::LocalHost);
    void useTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 port() const { return port_; }
    QHostAddress address() const { return address_; }
    // "127.0.0.1:<port>"
    QString hostPort() const;

    // Takes effect for connections made from now on; `Refuse` stops listening, any other fault
    // listens again on the same port. `Relay` (the peer has recovered) also closes every
    // connection still open from the fault, as a server that comes back closes the kept-alive
    // connections it will not serve: a client must not fail its next request on them.
    void setFault(Fault fault);
    Fault fault() const { return fault_; }
    QByteArray answer; // what the half answers and `Answer` send
    // `Answer` keeps the connection open after the answer (an answer meant to be kept alive)
    // instead of closing it.
    bool keepAlive = false;
    quint16 relayPort = 0;
    QHostAddress relayAddress = QHostAddress::LocalHost;

    int connections() const { return connections_; }

private:
    void accept(QTcpSocket *socket);
    void misbehave(QTcpSocket *socket, Fault fault);
    void relay(QTcpSocket *socket);

    QTcpServer *server_ = nullptr;
    // Under `Refuse`: the port bound, not listening, so that no other socket of the machine is
    // given it meanwhile and answers in the peer's place.
    QTcpSocket *hold_ = nullptr;
    QHostAddress address_;
    quint16 port_ = 0;
    Fault fault_ = Fault::Silent;
    QSslCertificate certificate_;
    QSslKey key_;
    int connections_ = 0;
    QList<QPointer<QTcpSocket>> faulty_; // connections accepted under a fault
};
