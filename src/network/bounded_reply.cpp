#include "network/bounded_reply.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <coroutine>

namespace BoundedReply {

namespace {

// The most reply bytes the network layer holds that have not yet been taken.
constexpr qint64 kReadAhead = 1024 * 1024;

// Waits until the reply has finished, or until it is deleted. A wait on `finished` alone never
// ends for a reply deleted first (a manager takes its replies with it, finished or not), and
// the coroutines awaiting it would stay suspended for ever.
class EndOfReply
{
public:
    explicit EndOfReply(QNetworkReply *reply)
        : reply_(reply)
    {
    }
    // Moved only before the wait begins (the connections point at the awaiter itself).
    EndOfReply(EndOfReply &&) = default;
    EndOfReply &operator=(EndOfReply &&) = delete;
    ~EndOfReply() { stop(); }

    bool await_ready() const { return reply_->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The wait goes on from the event loop, never inside the reply's own emission.
        finished_ = QObject::connect(
            reply_, &QNetworkReply::finished, reply_,
            [this, waiting] {
                stop();
                waiting.resume();
            },
            Qt::QueuedConnection);
        // A deletion can only be seen while it happens: whoever awaits learns it there.
        destroyed_ = QObject::connect(reply_, &QObject::destroyed, [this, waiting] {
            gone_ = true;
            stop();
            waiting.resume();
        });
    }
    // Whether the reply is still there.
    bool await_resume() const { return !gone_; }

private:
    void stop()
    {
        QObject::disconnect(finished_);
        QObject::disconnect(destroyed_);
    }

    QNetworkReply *reply_;
    QMetaObject::Connection finished_;
    QMetaObject::Connection destroyed_;
    bool gone_ = false;
};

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

    const bool there = co_await EndOfReply(reply);
    stall.stop();
    whole.stop();
    Outcome outcome;
    if (!there) {
        outcome.end = End::gone;
        co_return outcome;
    }
    // Nothing more is taken once the wait is over.
    QObject::disconnect(reply, nullptr, &stall, nullptr);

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
