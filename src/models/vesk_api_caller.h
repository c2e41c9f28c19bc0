#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

// An error talking to a camera's cloud-client service. Its text is "VeskAPIException: " and
// the message.
class VeskAPIException : public std::runtime_error
{
public:
    explicit VeskAPIException(const QString &message);
    QString message() const { return message_; }
    QString toString() const;

private:
    QString message_;
};

// The state of a camera's cloud client as it reports it. Every field has a value.
struct ServerInfo
{
    qint64 apiVersion = 0;   // 0 when the camera reports none
    qint64 enabled = 0;      // seconds of listening left
    qint64 clientStatus = 0; // 0 not registered, 1 registered and disabled, 3 registered and enabled
    bool adminRightsHeld = false;

    friend bool operator==(const ServerInfo &, const ServerInfo &) = default;
};

// The answer of a GET: the bytes after the header, possibly none.
struct VeskGetResult
{
    QByteArray body;
};

// Client of a camera's cloud-client service (TCP port 60013, one request per connection, the
// camera closes after answering). Requests are written by hand: the camera expects exactly
// these bytes. Requests of one caller are independent and may overlap.
//
// Every request is bounded: connecting may take at most `connectTimeout()`, and after that the
// exchange fails when nothing moves (no byte written or read) for `idleTimeout()`. A limit
// reached is handled like any socket error. An answer may hold at most `answerLimit()` bytes,
// so that a camera cannot fill the memory with an endless one: a GET stops there with
// "Invalid data received.", a POST stops reading there (the request was delivered all the same).
class VeskAPICaller
{
public:
    static constexpr quint16 defaultPort = 60013;
    static constexpr std::chrono::milliseconds defaultConnectTimeout{5000};
    static constexpr std::chrono::milliseconds defaultIdleTimeout{15000};
    static constexpr qint64 defaultAnswerLimit = qint64(16) * 1024 * 1024;

    explicit VeskAPICaller(QString ipAddress = QStringLiteral("127.0.0.1"));

    // The camera to talk to; each request uses the value current when it starts. A dotted
    // address uses port 60013; "host:port" names another port (tests, simulators).
    QString ipAddress;

    // Throws VeskAPIException: "Could not connect to device.", "Invalid data received." or
    // "GET /ServerInfo is unimplemented." (a body that is not UTF-8).
    QCoro::Task<ServerInfo> getServerInfo();
    // The body as it came: the camera's registration file in its encrypted form.
    QCoro::Task<QByteArray> getConfig();

    // The POSTs never throw on a socket error: they log it and complete. Their result tells the
    // caller whether the request was delivered: true when the connection was made and every
    // byte of the request was handed over to the system; false when no connection could be
    // made, or when it closed, was reset or reached a time limit before the last byte was out.
    // What the camera does after that (answers, closes without answering, resets, stays silent)
    // does not change the result: it may well have acted on a request it did not answer. The
    // answer, if any, is still read and logged; that wait is bounded by the time limits.
    QCoro::Task<bool> setClientEnabled(bool enabled);
    // The record travels in the encrypted registration-file form (AESEncryption). Errors of the
    // encryption step (AESEncryptionException: no key table yet) reach the caller.
    QCoro::Task<bool> setLogInInfo(QString password);
    QCoro::Task<bool> setConnectionInfo(QString connectionInfo);
    // Hands the bytes and the close to the socket without reading an answer, and completes
    // once the last byte is written (or the connection fails, or a time limit is reached,
    // before that). Delivered as for the other POSTs.
    QCoro::Task<bool> setIniFileValues(QByteArray values);

    // The request helpers.
    QCoro::Task<VeskGetResult> requestGet(QString path);
    // Delivered or not, as above.
    QCoro::Task<bool> requestPost(QString path, QString body);
    QCoro::Task<bool> requestPostWithoutListening(QByteArray body);

    // The exact bytes of each request kind.
    static QByteArray getRequest(const QString &path);
    static QByteArray postRequest(const QString &path, const QString &body);
    static QByteArray postRequestWithoutListening(const QByteArray &body);
    // The bytes after the first blank line (CR LF CR LF) of an answer; throws VeskAPIException
    // "Invalid data received." without one.
    static QByteArray answerBody(const QByteArray &answer);
    // The answer's Content-Length: the first such header field holding only decimal digits;
    // nothing without one (or with one that is not a number).
    static std::optional<qint64> announcedLength(const QByteArray &answer);
    // The answer announced more body bytes than it holds. A GET whose connection ended so, or
    // ended in a reset, fails with "Could not connect to device."; without a Content-Length, or
    // with bytes beyond it, the body runs to the close.
    static bool answerCutShort(const QByteArray &answer);
    // A /ServerInfo body read as `getServerInfo` reads it; throws VeskAPIException
    // "GET /ServerInfo is unimplemented." when it is not UTF-8.
    static ServerInfo serverInfoFromBody(const QByteArray &body);
    // The fields of a /ServerInfo body; defaults where a member is missing or of another type.
    static ServerInfo parseServerInfo(const QString &text);
    // The login record {"User":"admin","Password":...}, compact.
    static QString logInRecord(const QString &password);

    // --- Seams for tests. ---
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle);
    std::chrono::milliseconds connectTimeout() const { return connectTimeout_; }
    std::chrono::milliseconds idleTimeout() const { return idleTimeout_; }
    void setAnswerLimit(qint64 bytes) { answerLimit_ = bytes; }
    qint64 answerLimit() const { return answerLimit_; }
    // Exchanges not yet ended (each ends by its own limits): a test waits for none before it
    // ends, so that no read is left suspended when the process exits.
    static int exchangesUnderWay();

private:
    std::chrono::milliseconds connectTimeout_ = defaultConnectTimeout;
    std::chrono::milliseconds idleTimeout_ = defaultIdleTimeout;
    qint64 answerLimit_ = defaultAnswerLimit;
};
