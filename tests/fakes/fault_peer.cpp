/*
 * Listens on one port and treats each client according to the current fault, so that client code
 * can meet a peer that breaks and later recovers. Server builds a plain or TLS socket for an
 * incoming connection, accept() fixes the fault for it and waits for the first bytes, and
 * misbehave() sends what that fault calls for. Under Relay, accept() hands the socket to relay()
 * instead, which joins it to the healthy peer. After listen(), setFault() closes or reopens that
 * same port.
 */
#include "fakes/fault_peer.h"

#include "support/native_socket.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <utility>
#include <memory>

namespace {

void resetConnection(QTcpSocket *socket) { native_socket::resetConnection(socket); }

// Hands out plain sockets, or TLS sockets that start their handshake at once.
class Server : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    // Asked for each connection, so a change of fault switches between plain and TLS without a new
    // server. It must be set before the server listens, as an empty function throws when called.
    std::function<bool()> wantsTls;
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!wantsTls()) {
            auto *socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
            addPendingConnection(socket);
            return;
        }
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->ignoreSslErrors(); });
        // The certificate and key have to be in place before the handshake starts. The socket is
        // queued while that still runs; readyRead later brings decrypted bytes.
        socket->startServerEncryption();
        addPendingConnection(socket);
    }
};

} // namespace

FaultPeer::FaultPeer(QObject *parent)
    : QObject(parent)
{
}

FaultPeer::~FaultPeer() = default;

bool FaultPeer::listen(const QHostAddress &address)
{
    address_ = address;
    auto *server = new Server(this);
    // Silent must not even shake hands, and Relay needs the raw bytes, since the TLS is then
    // between the client and the healthy peer.
    server->wantsTls = [this] {
        return !certificate_.isNull() && fault_ != Fault::Silent && fault_ != Fault::Relay;
    };
    server->certificate = certificate_;
    server->key = key_;
    server_ = server;
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server_->nextPendingConnection())
            accept(socket);
    });
    if (!server_->listen(address, port_))
        return false;
    port_ = server_->serverPort();
    return true;
}

void FaultPeer::useTls(const QSslCertificate &certificate, const QSslKey &key)
{
    certificate_ = certificate;
    key_ = key;
    // Before listen() there is no server yet, and listen() picks up the stored pair; afterwards
    // new connections use the new one.
    if (auto *server = static_cast<Server *>(server_)) {
        server->certificate = certificate;
        server->key = key;
    }
}

QString FaultPeer::hostPort() const
{
    return QStringLiteral("%1:%2").arg(address_.toString()).arg(port_);
}

void FaultPeer::setFault(Fault fault)
{
    fault_ = fault;
    if (fault == Fault::Relay) {
        // Whatever the fault left open (a connection the client keeps alive, or one it opened
        // ahead and has not used yet) is closed: it would still misbehave, and only new
        // connections are relayed.
        const QList<QPointer<QTcpSocket>> open = std::exchange(faulty_, {});
        for (const QPointer<QTcpSocket> &socket : open)
            if (socket)
                socket->disconnectFromHost();
    }
    if (!server_)
        return;
    if (fault == Fault::Refuse) {
        server_->close();
        // The server has to release the port before hold_ can bind it. A repeated Refuse keeps the
        // existing hold.
        if (!hold_) {
            hold_ = new QTcpSocket(this);
            hold_->bind(address_, port_, QAbstractSocket::DontShareAddress);
        }
    } else if (!server_->isListening()) {
        // hold_ still occupies the port, so it goes first or the server could not listen there.
        delete std::exchange(hold_, nullptr);
        server_->listen(address_, port_);
    }
}

void FaultPeer::accept(QTcpSocket *socket)
{
    ++connections_;
    if (fault_ == Fault::Relay) {
        relay(socket);
        return;
    }
    // Whatever arrives is read (and dropped): the peer is not stuck on a full buffer.
    auto request = std::make_shared<QByteArray>();
    // A connection keeps the fault it was accepted under, even if its request comes later.
    const Fault fault = fault_;
    faulty_.append(QPointer<QTcpSocket>(socket));
    connect(socket, &QIODevice::readyRead, socket, [this, socket, request, fault] {
        // Taken before the append, so that only the first bytes set off the fault: without
        // keepAlive, a request that comes in three pieces is answered once.
        const bool first = request->isEmpty();
        const QByteArray bytes = socket->readAll();
        *request += bytes;
        if (bytes.isEmpty() || fault == Fault::Silent)
            return;
        if (first)
            misbehave(socket, fault);
        else if (fault == Fault::Answer && keepAlive)
            socket->write(answer); // the next request on a kept-alive connection (small requests come whole)
    });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
}

void FaultPeer::misbehave(QTcpSocket *socket, Fault fault)
{
    const QByteArray half = answer.left(answer.size() / 2);
    switch (fault) {
    case Fault::HalfAndStall:
        socket->write(half);
        socket->flush();
        break;
    case Fault::ResetMidAnswer:
        socket->write(half);
        socket->flush();
        // Once the half is on its way.
        QTimer::singleShot(200, socket, [socket] { resetConnection(socket); });
        break;
    case Fault::Garbage: {
        QByteArray noise;
        // Each byte lies between 0x80 and 0xfe, so none is ASCII: i = 1 gives 0x80 + 37 = 0xa5,
        // and i = 4 gives 148 % 127 = 21, so 0x95.
        for (int i = 0; i < 512; ++i)
            noise += char(0x80 + (i * 37) % 0x7f);
        socket->write("\x16\xff\x00" + noise);
        socket->disconnectFromHost();
        break;
    }
    case Fault::Answer:
        socket->write(answer);
        if (!keepAlive)
            socket->disconnectFromHost();
        break;
    default:
        break;
    }
}

void FaultPeer::relay(QTcpSocket *socket)
{
    // The client's socket owns it and deletes it along with itself. Relayed sockets are not put in
    // faulty_, so a later setFault() leaves them running.
    auto *upstream = new QTcpSocket(socket);
    auto pending = std::make_shared<QByteArray>();
    QPointer<QTcpSocket> up(upstream);
    connect(socket, &QIODevice::readyRead, socket, [socket, up, pending] {
        const QByteArray bytes = socket->readAll();
        // Bytes that come before the upstream connection is up wait in pending; the connected
        // handler sends them first, which keeps the order.
        if (up && up->state() == QAbstractSocket::ConnectedState)
            up->write(bytes);
        else
            *pending += bytes;
    });
    connect(upstream, &QAbstractSocket::connected, socket, [upstream, pending] {
        upstream->write(*pending);
        pending->clear();
    });
    connect(upstream, &QIODevice::readyRead, socket, [socket, upstream] { socket->write(upstream->readAll()); });
    // When the upstream ends or cannot be reached, the client is closed too instead of being left
    // waiting.
    connect(upstream, &QAbstractSocket::disconnected, socket, [socket] { socket->disconnectFromHost(); });
    connect(upstream, &QAbstractSocket::errorOccurred, socket, [socket] { socket->disconnectFromHost(); });
    connect(socket, &QAbstractSocket::disconnected, socket, [socket, up] {
        if (up)
            up->disconnectFromHost();
        socket->deleteLater();
    });
    upstream->connectToHost(relayAddress, relayPort);
}
