#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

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

// The sign-in's one-shot server on 127.0.0.1, as the cloud client drives it (the network
// backend makes it).
class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    using Send = std::function<void(const LoopbackReply &)>;
    // Called with a complete head and the function that sends the answer. An answer should be
    // sent before returning; a connection left without one is closed.
    using Handler = std::function<void(const LoopbackRequestHead &, const Send &)>;

    using QObject::QObject;

    virtual void setHandler(Handler handler) = 0;
    // Listens on 127.0.0.1:`port`; false (with `errorString`) when the port cannot be taken.
    virtual bool listenOnLoopback(quint16 port) = 0;
    virtual QString errorString() const = 0;
    virtual bool isListening() const = 0;
    virtual quint16 serverPort() const = 0;
    // Stops listening: the port is free again and later connections are refused. Connections
    // already accepted carry on with their limits.
    virtual void close() = 0;
    // Connections accepted and not yet closed.
    virtual int connectionCount() const = 0;
};
