#include "network/vesk_exchange.h"

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

Q_DECLARE_LOGGING_CATEGORY(lcVeskAPICaller)

namespace {


using ExchangeResult = VeskExchangeResult;
using ExchangeMode = VeskExchangeMode;

// Qt reads a reset (ECONNRESET) as an orderly close: both end in RemoteHostClosedError, and the
// socket is closed before anything else can look at it. A second descriptor of the same
// connection keeps it open in the system until the end has been looked at: after an orderly
// close the connection waits for this side's close (CLOSE_WAIT); after a reset it is gone
// (CLOSE). Where this cannot be told, the answer's Content-Length is the only check.
class ResetWatch
{
public:
    ResetWatch() = default;
    ResetWatch(const ResetWatch &) = delete;
    ResetWatch &operator=(const ResetWatch &) = delete;
    ~ResetWatch() { release(); }

    void watch(qintptr descriptor)
    {
        release();
#if defined(Q_OS_LINUX)
        if (descriptor >= 0)
            copy_ = ::dup(int(descriptor));
#else
        Q_UNUSED(descriptor);
#endif
    }

    // Whether the connection ended in a reset; the watch is released afterwards.
    bool endedInReset()
    {
        bool reset = false;
#if defined(Q_OS_LINUX)
        if (copy_ >= 0) {
            tcp_info info{};
            socklen_t size = sizeof info;
            if (::getsockopt(copy_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0)
                reset = info.tcpi_state == TCP_CLOSE;
        }
#endif
        release();
        return reset;
    }

    void release()
    {
#if defined(Q_OS_LINUX)
        if (copy_ >= 0)
            ::close(copy_);
        copy_ = -1;
#endif
    }

private:
#if defined(Q_OS_LINUX)
    int copy_ = -1;
#endif
};

// The most answer bytes the socket holds that the exchange has not yet taken.
constexpr qint64 kReadAhead = 1024 * 1024;
// A POST logs its answer byte by byte after every arrival; past this many bytes that would
// cost time and log space that grow with the square of a hostile answer, so the record then
// shows this many and stops.
constexpr qsizetype kLoggedAnswerBytes = 1024;

// One request on a connection of its own: connect, write, then (except for the POST without
// listening) read until the camera closes. The POST without listening hands over the close
// with the request and is done once the last byte is written; it lives on the heap so that
// the socket can finish closing after its caller has moved on, and deletes itself when the
// socket is done.
class VeskExchange : public QObject
{
    Q_OBJECT

public:
    VeskExchange(ExchangeMode mode, QByteArray request, std::chrono::milliseconds connectTimeout,
                 std::chrono::milliseconds idleTimeout, qint64 answerLimit)
        : mode_(mode)
        , request_(std::move(request))
        , connectTimeout_(connectTimeout)
        , idleTimeout_(idleTimeout)
        , answerLimit_(answerLimit)
    {
        socket_ = new QTcpSocket(this);
        // Without a bound the socket takes in whatever the camera sends before a byte is seen here.
        socket_->setReadBufferSize(kReadAhead);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &VeskExchange::timedOut);
        connect(socket_, &QTcpSocket::connected, this, &VeskExchange::connected);
        connect(socket_, &QTcpSocket::bytesWritten, this, &VeskExchange::progressed);
        connect(socket_, &QTcpSocket::readyRead, this, &VeskExchange::readAvailable);
        connect(socket_, &QTcpSocket::disconnected, this, &VeskExchange::closed);
        connect(socket_, &QTcpSocket::errorOccurred, this, &VeskExchange::failed);
    }

    void start(const QString &host, quint16 port)
    {
        timer_.start(connectTimeout_);
        socket_->connectToHost(host, port);
    }

Q_SIGNALS:
    // Always emitted from the event loop (never inside `start`), exactly once.
    void finished(ExchangeResult result);

private:
    void connected()
    {
        timer_.start(idleTimeout_);
        if (mode_ == ExchangeMode::Get)
            resetWatch_.watch(socket_->socketDescriptor());
        socket_->write(request_);
        // Hand over the close at once: the socket closes once the last byte is out.
        if (mode_ == ExchangeMode::PostWithoutListening)
            socket_->disconnectFromHost();
    }

    void progressed()
    {
        timer_.start(idleTimeout_);
        // Only here, after a write: once the connection has failed the socket has dropped
        // what it still held, and an empty buffer tells nothing.
        if (socket_->bytesToWrite() == 0 && !written_) {
            written_ = true;
            if (mode_ == ExchangeMode::PostWithoutListening && !done_)
                finish({}, true);
        }
    }

    void readAvailable()
    {
        if (stopped_) {
            socket_->readAll();
            return;
        }
        timer_.start(idleTimeout_);
        answer_ += socket_->read(answerLimit_ - answer_.size() + 1);
        const bool tooLarge = answer_.size() > answerLimit_;
        if (tooLarge)
            answer_.truncate(answerLimit_);
        if (mode_ == ExchangeMode::Post)
            logPostAnswer();
        if (tooLarge)
            stopReading();
    }

    void logPostAnswer()
    {
        if (postLogEnded_)
            return;
        const bool whole = answer_.size() <= kLoggedAnswerBytes;
        const QByteArray shown = answer_.left(kLoggedAnswerBytes);
        QStringList values;
        values.reserve(shown.size() + 1);
        for (char byte : shown)
            values << QString::number(quint8(byte));
        if (!whole) {
            values << QStringLiteral("…");
            postLogEnded_ = true;
        }
        qCInfo(lcVeskAPICaller).noquote()
            << QStringLiteral("POST ret:[") + values.join(QStringLiteral(", ")) + QLatin1Char(']');
    }

    // The answer passed its limit: a GET fails, a POST ends as delivered when its request was
    // all written. The rest of the answer is never read.
    void stopReading()
    {
        stopped_ = true;
        const bool written = written_ || socket_->bytesToWrite() == 0;
        qCWarning(lcVeskAPICaller).noquote()
            << QStringLiteral("answer larger than %1 bytes: not read further").arg(answerLimit_);
        if (!done_) {
            done_ = true;
            ExchangeResult result{QString(), answer_, written, mode_ == ExchangeMode::Get};
            QMetaObject::invokeMethod(
                this, [this, result] { Q_EMIT finished(result); }, Qt::QueuedConnection);
        }
        // Not from inside the socket's own signal.
        QMetaObject::invokeMethod(socket_, &QTcpSocket::abort, Qt::QueuedConnection);
        release();
    }

    void closed()
    {
        if (socket_->bytesAvailable() > 0)
            readAvailable();
        const bool reset = resetWatch_.endedInReset();
        if (!done_)
            finish({}, written_, reset);
        release();
    }

    void failed(QAbstractSocket::SocketError error)
    {
        // The camera closing its side is how every answer ends, not a failure.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        fail(socket_->errorString());
    }

    void timedOut()
    {
        if (socket_->state() == QAbstractSocket::ConnectedState
            || socket_->state() == QAbstractSocket::ClosingState)
            fail(QStringLiteral("No progress within %1 ms").arg(idleTimeout_.count()));
        else
            fail(QStringLiteral("Connection timed out after %1 ms").arg(connectTimeout_.count()));
    }

    void fail(const QString &error)
    {
        if (!done_)
            finish(error.isEmpty() ? QStringLiteral("socket error") : error, written_);
        else if (mode_ == ExchangeMode::PostWithoutListening)
            logFailure(error); // the caller has moved on; the failure is still recorded
        socket_->abort();
        release();
    }

    void finish(const QString &error, bool written, bool reset = false)
    {
        done_ = true;
        ExchangeResult result{error, answer_, written, false, reset};
        QMetaObject::invokeMethod(
            this, [this, result] { Q_EMIT finished(result); }, Qt::QueuedConnection);
    }

    // Gone once the caller has its result and the socket has nothing left to do.
    void release()
    {
        timer_.stop();
        resetWatch_.release();
        if (!released_) {
            released_ = true;
            if (callerDone_)
                QMetaObject::invokeMethod(
                    this, [this] { deleteLater(); }, Qt::QueuedConnection);
        }
    }

public:
    // The caller has resumed with its result. Only then may the exchange go: its `finished`
    // reaches the caller through a queued call to this object, and a flush of deferred
    // deletions (a nested event loop, QTest::qWait) could otherwise delete it in between and
    // leave the caller waiting for ever.
    void callerDone()
    {
        callerDone_ = true;
        if (released_)
            deleteLater();
    }

    static void logFailure(const QString &error)
    {
        qCWarning(lcVeskAPICaller).noquote() << QStringLiteral("_requestGet uri:/QR_coad");
        qCWarning(lcVeskAPICaller).noquote() << QStringLiteral("_requestGet ex:") + error;
    }

private:
    ExchangeMode mode_;
    QByteArray request_;
    std::chrono::milliseconds connectTimeout_;
    std::chrono::milliseconds idleTimeout_;
    qint64 answerLimit_;
    QTcpSocket *socket_;
    QTimer timer_;
    ResetWatch resetWatch_;
    QByteArray answer_;
    bool written_ = false;
    bool done_ = false;
    bool released_ = false;
    bool callerDone_ = false;
    bool stopped_ = false;
    bool postLogEnded_ = false;
};

} // namespace

QCoro::Task<VeskExchangeResult> veskExchangeOnNetwork(VeskExchangeMode mode, QString host, quint16 port,
                                                      QByteArray request, std::chrono::milliseconds connectTimeout,
                                                      std::chrono::milliseconds idleTimeout, qint64 answerLimit)
{
    auto *job = new VeskExchange(mode, std::move(request), connectTimeout, idleTimeout, answerLimit);
    // The exchange is deleted only after this wait has resumed (callerDone), so it always
    // resumes.
    auto waiting = qCoro(job, &VeskExchange::finished);
    job->start(host, port);
    auto result = co_await std::move(waiting);
    job->callerDone();
    co_return result;
}

#include "vesk_exchange.moc"
