#pragma once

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

// The head of one HTTP/1.x request (request line and headers), read from the bytes a loopback
// connection has sent so far.
struct LoopbackRequestHead
{
    enum class Outcome {
        Incomplete, // no blank line yet, and nothing wrong so far
        Complete,   // a whole head without a body: method, target, version and headers are set
        TooLarge,   // no end of the head within maxSize bytes
        Malformed,  // not an HTTP/1.x request, or one with a body
    };
    // The largest head read: request line, headers and the blank line.
    static constexpr qsizetype maxSize = 16 * 1024;

    Outcome outcome = Outcome::Incomplete;
    QByteArray method;
    QByteArray target;  // as sent (origin form, or absolute form)
    QByteArray version; // "HTTP/1.0", "HTTP/1.1"…
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent, values without the blanks around
    qsizetype length = 0;     // bytes of the head with its blank line (Complete only)
    const char *problem = ""; // why it is refused, in words that quote nothing of the request

    static LoopbackRequestHead read(QByteArrayView bytes);
};

// What the server sends back; Content-Length is added.
struct LoopbackReply
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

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
class LoopbackCallbackServer : public QObject
{
    Q_OBJECT

public:
    using Send = std::function<void(const LoopbackReply &)>;
    // Called with a complete head and the function that sends the answer. An answer should be
    // sent before returning; a connection left without one is closed.
    using Handler = std::function<void(const LoopbackRequestHead &, const Send &)>;

    static constexpr int maxConnections = 8;
    static constexpr std::chrono::milliseconds headDeadline{10000};
    static constexpr std::chrono::milliseconds drainTime{1000};

    explicit LoopbackCallbackServer(Handler handler = {}, QObject *parent = nullptr);
    ~LoopbackCallbackServer() override;
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const;
    bool isListening() const;
    quint16 serverPort() const;
    // Stops listening: the port is free again and later connections are refused. Connections
    // already accepted carry on with their limits.
    void close();
    // Connections accepted and not yet closed.
    int connectionCount() const;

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
