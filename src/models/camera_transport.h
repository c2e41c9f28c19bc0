#pragma once

#include "models/local_device_error.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRandomGenerator>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QObject;

// One HTTP reply as the operations see it.
struct LAPIResponse
{
    int statusCode = 0;
    // Header names in lower case, in arrival order; repeated names joined with ", ".
    QList<QPair<QString, QString>> headers;
    QByteArray bodyBytes;

    // The header's value by a name compared without regard to case; empty when absent.
    std::optional<QString> header(const QString &name) const;
    // The body decoded in the charset of the reply's content type (ISO-8859-1 without one or
    // with one that is not known), strictly: raises `LAPIFormatException` on invalid bytes.
    QString body() const;
    // The header map as a text, "{name: value, …}".
    QString headersText() const;
};


// One HTTP request to a camera and the digest authentication it may need: how a request goes on
// the wire and how its answer is bounded, apart from what the operations ask and make of it.
namespace CameraTransport {

struct Request
{
    QByteArray method;
    QString address;
    QString path;
    std::optional<QString> query;
    std::optional<QByteArray> body;
    qint64 bodyLimit = 0; // the most body bytes taken from each reply
};

struct Limits
{
    std::chrono::milliseconds connect; // no connection within this fails the request
    std::chrono::milliseconds idle;    // no progress (bytes sent or received) for this fails it
};

// A reply body over the request's size limit. A format failure to every JSON reader; the log
// download tells it apart.
class ReplyTooLarge : public LAPIFormatException
{
public:
    explicit ReplyTooLarge(qint64 limit);
};

// Sends `request` once, with `authorization` as its `Authorization` header when given, and
// reads the whole answer within `limits`. `network` is the owner's client, made here at the
// first request (and only then looked at: the request holds its own share of it, so it outlives
// an owner that goes away meanwhile). An owner that is destroyed while the request waits ends
// it with `LAPIConnectionException`.
QCoro::Task<LAPIResponse> send(QObject *owner, std::shared_ptr<QNetworkAccessManager> &network, Request request,
                               std::optional<QString> authorization, Limits limits);

// The challenge of a "www-authenticate" value: names to values without their quotes.
// A piece without "=" raises `LAPIDataException`.
QMap<QString, QString> digestChallenge(const QString &value);

// The `Authorization` value for `method` and `path` (no query); advances `nonceCount`, and draws
// the client nonce from `nonceSource`.
QString digestAuthorization(const QString &method, const QString &path, const QMap<QString, QString> &challenge,
                            const QString &userName, const QString &password, qint64 &nonceCount,
                            QRandomGenerator &nonceSource);

} // namespace CameraTransport
