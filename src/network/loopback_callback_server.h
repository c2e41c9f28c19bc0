#pragma once

#include "models/loopback_server.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

// The sign-in's loopback HTTP server: every request whose head is complete goes to one
// function, which answers it; then the connection closes.
//
// Any program on this computer can reach the port, so each connection has limits: one request,
// a head of at most 16 KiB (431 otherwise), no body and HTTP/1.x only (400 otherwise), the head
// complete within 10 s of the connection being accepted (closed without an answer otherwise),
// and at most 8 connections at once (a ninth closes the oldest that is still waiting for its
// head). After a 431 or 400 what still arrives is read and dropped for up to 1 s, so that the
// client sees the answer rather than a reset. The limits end connections, never the server:
// that lives until its owner closes it.
class LoopbackCallbackServer : public LoopbackServer
{
    Q_OBJECT

public:
    static constexpr int maxConnections = 8;
    static constexpr std::chrono::milliseconds headDeadline{10000};
    static constexpr std::chrono::milliseconds drainTime{1000};

    explicit LoopbackCallbackServer(Handler handler = {}, QObject *parent = nullptr);
    ~LoopbackCallbackServer() override;
    void setHandler(Handler handler) override { handler_ = std::move(handler); }

    bool listen(const QHostAddress &address, quint16 port);
    bool listenOnLoopback(quint16 port) override;
    QString errorString() const override;
    bool isListening() const override;
    quint16 serverPort() const override;
    void close() override;
    int connectionCount() const override;

private:
    struct Connection;
    void accept();
    void readFrom(Connection *connection);
    void refuse(Connection *connection, int status, const char *why);
    void drop(Connection *connection, bool graceful);

    Handler handler_;
    QTcpServer *listener_;
    QList<Connection *> connections_; // oldest first
};
