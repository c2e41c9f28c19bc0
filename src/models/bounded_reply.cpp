#include "models/bounded_reply.h"

#include <QCoroSignal>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace BoundedReply {

namespace {

// The most reply bytes the network layer holds that have not yet been taken.
constexpr qint64 kReadAhead = 1024 * 1024;

} // namespace

QCoro::Task<Outcome> read(QNetworkReply *reply, Limits limits)
{
    const std::optional<std::chrono::milliseconds> idleLimit = limits.idle;
    const std::optional<std::chrono::milliseconds> connectLimit = limits.connect ? limits.connect : idleLimit;
    const std::optional<std::chrono::milliseconds> totalLimit = limits.total;

    // The body is taken as it arrives, so that its size is known at every moment; one that
    // passes the limit is dropped and the reply aborted (from the event loop, never inside the
    // reply's own signal), without reading the rest.
    QByteArray body;
    bool tooLarge = false;
    if (limits.maxBody) {
        // Keeps the network layer from reading far ahead of what is taken here: without it, a
        // fast endless body piles up inside it before a single byte is seen.
        reply->setReadBufferSize(std::min(*limits.maxBody + 1, kReadAhead));
    }
    const auto refuse = [&tooLarge, &body, reply] {
        if (tooLarge)
            return;
        tooLarge = true;
        body = QByteArray();
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const std::optional<qint64> maxBody = limits.maxBody;
    const auto take = [&tooLarge, &body, maxBody, refuse](const QByteArray &chunk) {
        if (tooLarge)
            return;
        if (maxBody && chunk.size() > *maxBody - body.size())
            refuse();
        else
            body += chunk;
    };

    bool timedOut = false;
    const auto expire = [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    };
    QTimer stall;
    stall.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, reply, expire);
    QTimer whole;
    whole.setSingleShot(true);
    QObject::connect(&whole, &QTimer::timeout, reply, expire);

    const auto progressed = [&stall, idleLimit] {
        if (idleLimit)
            stall.start(*idleLimit);
        else
            stall.stop();
    };
    QObject::connect(reply, &QNetworkReply::requestSent, &stall, progressed);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &stall, progressed);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &stall, progressed);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &stall, progressed);
    QObject::connect(reply, &QNetworkReply::readyRead, &stall, progressed);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &stall, [reply, maxBody, refuse] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (maxBody && declared.isValid() && declared.toLongLong() > *maxBody)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &stall, [reply, take] { take(reply->readAll()); });
    if (connectLimit)
        stall.start(*connectLimit);
    if (totalLimit)
        whole.start(*totalLimit);

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    stall.stop();
    whole.stop();
    // Nothing more is taken once the wait is over.
    QObject::disconnect(reply, nullptr, &stall, nullptr);

    Outcome outcome;
    if (timedOut) {
        outcome.end = End::timedOut;
        co_return outcome;
    }
    if (!tooLarge)
        take(reply->readAll());
    if (tooLarge) {
        outcome.end = End::tooLarge;
        co_return outcome;
    }
    outcome.body = std::move(body);
    co_return outcome;
}

} // namespace BoundedReply
