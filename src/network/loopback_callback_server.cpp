#include "network/loopback_callback_server.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcLoopback, "loopback_callback_server")

namespace {

// RFC 9110 token characters (methods, header names).
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isToken(QByteArrayView bytes)
{
    return !bytes.isEmpty() && std::all_of(bytes.begin(), bytes.end(), isTokenChar);
}

// A control byte that may not appear in a request line or header (horizontal tab is allowed in
// header values and handled there).
bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimmedBlanks(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && isBlank(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && isBlank(bytes.back()))
        bytes.chop(1);
    return bytes;
}

LoopbackRequestHead refused(LoopbackRequestHead::Outcome outcome, const char *why)
{
    LoopbackRequestHead head;
    head.outcome = outcome;
    head.problem = why;
    return head;
}

LoopbackRequestHead malformed(const char *why)
{
    return refused(LoopbackRequestHead::Outcome::Malformed, why);
}

// Checks a request line; "" when it is one of HTTP/1.x.
const char *requestLineProblem(QByteArrayView line, LoopbackRequestHead *head)
{
    const qsizetype first = line.indexOf(' ');
    if (first < 0)
        return "not an HTTP/1.x request line";
    const qsizetype second = line.sliced(first + 1).indexOf(' ');
    if (second < 0)
        return "not an HTTP/1.x request line";
    const QByteArrayView method = line.first(first);
    const QByteArrayView target = line.sliced(first + 1, second);
    const QByteArrayView version = line.sliced(first + 1 + second + 1);
    if (!isToken(method))
        return "not an HTTP/1.x request line";
    if (target.isEmpty()
        || std::any_of(target.begin(), target.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return u <= 0x20 || u >= 0x7f;
           }))
        return "not an HTTP/1.x request line";
    if (version.size() != 8 || !version.startsWith("HTTP/1.") || version[7] < '0' || version[7] > '9')
        return "not an HTTP/1.x request";
    if (head) {
        head->method = method.toByteArray();
        head->target = target.toByteArray();
        head->version = version.toByteArray();
    }
    return "";
}

const char *statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Unknown";
    }
}

QByteArray encodedReply(const LoopbackReply &reply)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + statusText(reply.status) + "\r\n";
    for (const auto &header : reply.headers)
        bytes += header.first + ": " + header.second + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    bytes += reply.body;
    return bytes;
}

} // namespace

LoopbackRequestHead LoopbackRequestHead::read(QByteArrayView bytes)
{
    LoopbackRequestHead head;
    qsizetype start = 0;
    int lineNumber = 0;
    for (;;) {
        const auto *lf = start < bytes.size()
                             ? static_cast<const char *>(std::memchr(bytes.data() + start, '\n', size_t(bytes.size() - start)))
                             : nullptr;
        if (!lf) {
            if (bytes.size() > maxSize)
                return refused(Outcome::TooLarge, "the request head is over 16 KiB");
            // Refuse what cannot become a request line as soon as it shows (e.g. a TLS
            // handshake), rather than waiting for the deadline.
            if (lineNumber == 0) {
                const QByteArrayView partial = bytes.sliced(start);
                if (std::any_of(partial.begin(), partial.end(), [](char c) { return isControl(c) && c != '\r'; })
                    || (partial.indexOf('\r') >= 0 && partial.indexOf('\r') != partial.size() - 1))
                    return malformed("not an HTTP/1.x request line");
            }
            head.outcome = Outcome::Incomplete;
            return head;
        }
        const qsizetype end = lf - bytes.data() + 1; // just after the line feed
        if (end > maxSize)
            return refused(Outcome::TooLarge, "the request head is over 16 KiB");
        QByteArrayView line = bytes.sliced(start, end - 1 - start);
        if (line.endsWith('\r'))
            line.chop(1);
        start = end;
        if (lineNumber++ == 0) {
            if (line.isEmpty())
                return malformed("not an HTTP/1.x request line");
            if (std::any_of(line.begin(), line.end(), isControl))
                return malformed("not an HTTP/1.x request line");
            if (const char *problem = requestLineProblem(line, &head); *problem)
                return malformed(problem);
            continue;
        }
        if (line.isEmpty())
            break;
        // A header: a name, a colon, a value; folded lines are obsolete and refused.
        if (isBlank(line.front()))
            return malformed("a folded header line");
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon)))
            return malformed("an invalid header line");
        const QByteArrayView value = trimmedBlanks(line.sliced(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](char c) { return isControl(c) && c != '\t'; }))
            return malformed("an invalid header value");
        head.headers.append({line.first(colon).toByteArray(), value.toByteArray()});
    }

    for (const auto &[name, value] : std::as_const(head.headers)) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            return malformed("a request with a body");
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            if (value.isEmpty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return malformed("an invalid Content-Length");
            if (!std::all_of(value.begin(), value.end(), [](char c) { return c == '0'; }))
                return malformed("a request with a body");
        }
    }
    head.outcome = Outcome::Complete;
    head.length = start;
    return head;
}

// ---------------------------------------------------------------------------------------------

struct LoopbackCallbackServer::Connection
{
    enum class Phase { Head, Answered, Draining };
    QTcpSocket *socket = nullptr;
    QTimer *timer = nullptr; // the head's deadline, then the drain time
    QByteArray received;
    Phase phase = Phase::Head;
};

LoopbackCallbackServer::LoopbackCallbackServer(Handler handler, QObject *parent)
    : LoopbackServer(parent)
    , handler_(std::move(handler))
    , listener_(new QTcpServer(this))
{
    connect(listener_, &QTcpServer::newConnection, this, &LoopbackCallbackServer::accept);
}

LoopbackCallbackServer::~LoopbackCallbackServer()
{
    while (!connections_.isEmpty())
        drop(connections_.first(), false);
}

bool LoopbackCallbackServer::listen(const QHostAddress &address, quint16 port)
{
    return listener_->listen(address, port);
}

bool LoopbackCallbackServer::listenOnLoopback(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

QString LoopbackCallbackServer::errorString() const { return listener_->errorString(); }
bool LoopbackCallbackServer::isListening() const { return listener_->isListening(); }
quint16 LoopbackCallbackServer::serverPort() const { return listener_->serverPort(); }
void LoopbackCallbackServer::close() { listener_->close(); }
int LoopbackCallbackServer::connectionCount() const { return int(connections_.size()); }

void LoopbackCallbackServer::accept()
{
    while (QTcpSocket *socket = listener_->nextPendingConnection()) {
        // Silent connections must not keep the browser out: make room by closing the oldest
        // one still waiting for its head (or the oldest of all when none waits).
        while (connections_.size() >= maxConnections) {
            auto waiting = std::find_if(connections_.begin(), connections_.end(),
                                        [](const Connection *c) { return c->phase == Connection::Phase::Head; });
            Connection *oldest = waiting != connections_.end() ? *waiting : connections_.first();
            qCWarning(lcLoopback).noquote() << QStringLiteral(
                "Loopback connection closed without an answer: more than %1 connections at once").arg(maxConnections);
            drop(oldest, false);
        }
        auto *connection = new Connection;
        connection->socket = socket;
        connection->timer = new QTimer(socket);
        connection->timer->setSingleShot(true);
        connections_.append(connection);
        // A deadline from the moment of acceptance, not an idle timer: a byte now and then
        // does not keep the connection open.
        connect(connection->timer, &QTimer::timeout, socket, [this, connection] {
            if (connection->phase == Connection::Phase::Head) {
                qCWarning(lcLoopback).noquote()
                    << QStringLiteral("Loopback connection closed without an answer: no complete request within %1 s")
                           .arg(headDeadline.count() / 1000);
                drop(connection, false);
            } else {
                drop(connection, true);
            }
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { drop(connection, false); });
        connection->timer->start(headDeadline);
        readFrom(connection);
    }
}

void LoopbackCallbackServer::readFrom(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (connection->phase != Connection::Phase::Head) {
        socket->readAll(); // one request per connection: the rest is dropped
        return;
    }
    // Never more than one byte over the limit: enough to tell that the head is too large.
    connection->received += socket->read(LoopbackRequestHead::maxSize + 1 - connection->received.size());
    const LoopbackRequestHead head = LoopbackRequestHead::read(connection->received);
    switch (head.outcome) {
    case LoopbackRequestHead::Outcome::Incomplete:
        return;
    case LoopbackRequestHead::Outcome::TooLarge:
        refuse(connection, 431, head.problem);
        return;
    case LoopbackRequestHead::Outcome::Malformed:
        refuse(connection, 400, head.problem);
        return;
    case LoopbackRequestHead::Outcome::Complete:
        break;
    }
    connection->phase = Connection::Phase::Answered;
    connection->timer->stop();
    connection->received.clear();
    bool sent = false;
    // The handler may close or even delete this server; the socket is then gone with it.
    QPointer<QTcpSocket> alive(socket);
    const Handler handler = handler_; // the handler may replace itself
    if (handler)
        handler(head, [&](const LoopbackReply &reply) {
            if (sent || !alive)
                return;
            sent = true;
            socket->write(encodedReply(reply));
            socket->flush();
        });
    if (!alive)
        return;
    // Closes once the answer is written (at once when there is none).
    drop(connection, sent);
}

void LoopbackCallbackServer::refuse(Connection *connection, int status, const char *why)
{
    qCWarning(lcLoopback).noquote() << QStringLiteral("Loopback request refused with %1: %2")
                                           .arg(status)
                                           .arg(QString::fromLatin1(why));
    connection->phase = Connection::Phase::Draining;
    connection->received.clear();
    const QByteArray text = QByteArray(statusText(status)) + '\n';
    connection->socket->write(encodedReply({status,
                                            {{"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}},
                                            text}));
    connection->socket->flush();
    connection->socket->readAll();
    // Closing with unread bytes would reset the connection and lose the answer on the way:
    // read and drop for a while first.
    connection->timer->start(drainTime);
}

void LoopbackCallbackServer::drop(Connection *connection, bool graceful)
{
    if (!connections_.removeOne(connection))
        return;
    QTcpSocket *socket = connection->socket;
    // The timer may be the caller (its time-out): stopped and cut off, it goes with the socket.
    connection->timer->stop();
    connection->timer->disconnect();
    delete connection;
    socket->disconnect(this);
    if (graceful) {
        socket->readAll();
        // Closes after the pending bytes are written; the socket goes once it has closed.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(headDeadline, socket, [socket] { socket->abort(); });
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}
