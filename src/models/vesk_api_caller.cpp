#include "models/vesk_api_caller.h"

#include "extensions.h"
#include "models/aes_encryption.h"

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <limits>

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcVeskAPICaller, "vesk_api_caller")

namespace {

int exchangeCount = 0; // the UI thread's exchanges that have not yet ended

// How one exchange ended. `error` is empty when the camera closed the connection normally.
// `requestWritten`: every byte of the request was handed over to the system, whatever came
// after it (an answer, a close, a reset, silence).
struct ExchangeResult
{
    QString error;
    QByteArray answer;
    bool requestWritten = false;
    bool tooLarge = false; // the answer passed the size limit; `answer` holds what came before
    bool reset = false;    // the camera ended the connection with a reset, not an orderly close
};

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

enum class ExchangeMode { Get, Post, PostWithoutListening };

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
        ++exchangeCount;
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

// "host:port" names a port; anything else is a host on the service's own port.
std::pair<QString, quint16> hostAndPort(const QString &address)
{
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && address.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const uint port = address.mid(colon + 1).toUInt(&ok);
        if (ok && port > 0 && port <= 65535)
            return {address.left(colon), quint16(port)};
    }
    return {address, VeskAPICaller::defaultPort};
}

QCoro::Task<ExchangeResult> exchange(ExchangeMode mode, QString address, QByteArray request,
                                     std::chrono::milliseconds connectTimeout,
                                     std::chrono::milliseconds idleTimeout, qint64 answerLimit)
{
    auto *job = new VeskExchange(mode, std::move(request), connectTimeout, idleTimeout, answerLimit);
    // The exchange is deleted only after this wait has resumed (callerDone), so it always
    // resumes.
    auto waiting = qCoro(job, &VeskExchange::finished);
    const auto [host, port] = hostAndPort(address);
    job->start(host, port);
    auto result = co_await std::move(waiting);
    --exchangeCount;
    job->callerDone();
    co_return result;
}

void logRequestFailure(const QString &path, const QString &error)
{
    qCWarning(lcVeskAPICaller).noquote() << QStringLiteral("_requestGet uri:") + path;
    qCWarning(lcVeskAPICaller).noquote() << QStringLiteral("_requestGet ex:") + error;
}

} // namespace

int VeskAPICaller::exchangesUnderWay() { return exchangeCount; }

VeskAPIException::VeskAPIException(const QString &message)
    : std::runtime_error(("VeskAPIException: " + message).toStdString())
    , message_(message)
{
}

QString VeskAPIException::toString() const { return QStringLiteral("VeskAPIException: ") + message_; }

VeskAPICaller::VeskAPICaller(QString ipAddress)
    : ipAddress(std::move(ipAddress))
{
}

void VeskAPICaller::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle)
{
    connectTimeout_ = connect;
    idleTimeout_ = idle;
}

QByteArray VeskAPICaller::getRequest(const QString &path)
{
    return "GET " + path.toUtf8() + " HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

QByteArray VeskAPICaller::postRequest(const QString &path, const QString &body)
{
    const QByteArray bytes = body.toUtf8();
    return "POST " + path.toUtf8() + " HTTP/1.1\r\nConnection: close\r\nContent-Length: "
           + QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes;
}

QByteArray VeskAPICaller::postRequestWithoutListening(const QByteArray &body)
{
    return "POST /QR_coad HTTP/1.1\r\nConnection: close\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QCoro::Task<VeskGetResult> VeskAPICaller::requestGet(QString path)
{
    const ExchangeResult result = co_await exchange(ExchangeMode::Get, ipAddress, getRequest(path),
                                                    connectTimeout_, idleTimeout_, answerLimit_);
    if (!result.error.isEmpty()) {
        logRequestFailure(path, result.error);
        throw VeskAPIException(QStringLiteral("Could not connect to device."));
    }
    if (result.tooLarge)
        throw VeskAPIException(QStringLiteral("Invalid data received."));
    // A camera that resets the connection, or closes it before the length it announced, has not
    // given its whole answer: a part of a registration file or of its state is no answer.
    if (result.reset || answerCutShort(result.answer)) {
        logRequestFailure(path, result.reset ? QStringLiteral("connection reset by the camera")
                                             : QStringLiteral("answer shorter than its Content-Length"));
        throw VeskAPIException(QStringLiteral("Could not connect to device."));
    }
    co_return VeskGetResult{answerBody(result.answer)};
}

QByteArray VeskAPICaller::answerBody(const QByteArray &answer)
{
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        throw VeskAPIException(QStringLiteral("Invalid data received."));
    return answer.mid(headerEnd + 4);
}

std::optional<qint64> VeskAPICaller::announcedLength(const QByteArray &answer)
{
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    // The header fields after the status line; the first Content-Length counts.
    const QList<QByteArray> lines = answer.left(headerEnd).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
            continue;
        const QByteArray digits = line.mid(colon + 1).trimmed();
        if (digits.isEmpty() || digits.size() > 18)
            return std::nullopt;
        for (char c : digits)
            if (c < '0' || c > '9')
                return std::nullopt;
        return digits.toLongLong();
    }
    return std::nullopt;
}

bool VeskAPICaller::answerCutShort(const QByteArray &answer)
{
    const std::optional<qint64> length = announcedLength(answer);
    if (!length)
        return false;
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    return answer.size() - (headerEnd + 4) < *length;
}

QCoro::Task<bool> VeskAPICaller::requestPost(QString path, QString body)
{
    const ExchangeResult result = co_await exchange(
        ExchangeMode::Post, ipAddress, postRequest(path, body), connectTimeout_, idleTimeout_, answerLimit_);
    if (!result.error.isEmpty())
        logRequestFailure(path, result.error);
    else if (!result.requestWritten)
        logRequestFailure(path, QStringLiteral("closed before the request was written"));
    // The camera may act on a request it never answers: what counts is that it got all of it.
    co_return result.requestWritten;
}

QCoro::Task<bool> VeskAPICaller::requestPostWithoutListening(QByteArray body)
{
    const ExchangeResult result =
        co_await exchange(ExchangeMode::PostWithoutListening, ipAddress,
                          postRequestWithoutListening(body), connectTimeout_, idleTimeout_, answerLimit_);
    if (!result.error.isEmpty())
        logRequestFailure(QStringLiteral("/QR_coad"), result.error);
    else if (!result.requestWritten)
        logRequestFailure(QStringLiteral("/QR_coad"), QStringLiteral("closed before the request was written"));
    co_return result.requestWritten;
}

ServerInfo VeskAPICaller::parseServerInfo(const QString &text)
{
    using nlohmann::json;
    json value;
    try {
        value = json::parse(text.toStdString());
    } catch (const json::exception &error) {
        qCInfo(lcVeskAPICaller).noquote()
            << QStringLiteral("Error(getServerInfo): ") + QString::fromUtf8(error.what());
        return {};
    }
    qCInfo(lcVeskAPICaller).noquote() << QStringLiteral("body.length: ") + QString::number(text.length());
    qCInfo(lcVeskAPICaller).noquote() << QStringLiteral("body: ") + text;

    ServerInfo info;
    if (!value.is_object())
        return info;
    // A JSON number written without fraction or exponent; one too large for 64 bits is not one.
    const auto integer = [&value](const char *name, qint64 &field) {
        const auto member = value.find(name);
        if (member == value.end() || !member->is_number_integer())
            return;
        if (member->is_number_unsigned()) {
            const auto unsignedValue = member->get<std::uint64_t>();
            if (unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max()))
                return;
            field = qint64(unsignedValue);
        } else {
            field = member->get<std::int64_t>();
        }
    };
    integer("APIVersion", info.apiVersion);
    integer("Enabled", info.enabled);
    integer("ClientStatus", info.clientStatus);
    const auto rights = value.find("AdminRightsHeld");
    if (rights != value.end() && rights->is_boolean())
        info.adminRightsHeld = rights->get<bool>();
    return info;
}

QCoro::Task<ServerInfo> VeskAPICaller::getServerInfo()
{
    const VeskGetResult result = co_await requestGet(QStringLiteral("/ServerInfo"));
    co_return serverInfoFromBody(result.body);
}

ServerInfo VeskAPICaller::serverInfoFromBody(const QByteArray &body)
{
    QString text;
    try {
        text = decodedBody(body);
    } catch (const Utf8DecodeException &) {
        throw VeskAPIException(QStringLiteral("GET /ServerInfo is unimplemented."));
    }
    return parseServerInfo(text);
}

QCoro::Task<QByteArray> VeskAPICaller::getConfig()
{
    const VeskGetResult result = co_await requestGet(QStringLiteral("/Config"));
    co_return result.body;
}

QCoro::Task<bool> VeskAPICaller::setClientEnabled(bool enabled)
{
    co_return co_await requestPost(QStringLiteral("/Enabled"),
                                   enabled ? QStringLiteral("{\"Enabled\":true}")
                                           : QStringLiteral("{\"Enabled\":false}"));
}

QString VeskAPICaller::logInRecord(const QString &password)
{
    nlohmann::ordered_json record;
    record["User"] = "admin";
    record["Password"] = password.toStdString();
    return QString::fromStdString(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QCoro::Task<bool> VeskAPICaller::setLogInInfo(QString password)
{
    const QString encrypted = AESEncryption::encryptCloudRecIni(logInRecord(password));
    co_return co_await requestPost(QStringLiteral("/LogIn"), encrypted);
}

QCoro::Task<bool> VeskAPICaller::setConnectionInfo(QString connectionInfo)
{
    co_return co_await requestPost(QStringLiteral("/QR_coad"), connectionInfo);
}

QCoro::Task<bool> VeskAPICaller::setIniFileValues(QByteArray values)
{
    co_return co_await requestPostWithoutListening(values);
}

#include "vesk_api_caller.moc"
