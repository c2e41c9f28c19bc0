#include "models/vesk_api_caller.h"

#include "extensions.h"
#include "models/aes_encryption.h"
#include "models/network_backend.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

Q_LOGGING_CATEGORY(lcVeskAPICaller, "vesk_api_caller")

namespace {

int exchangeCount = 0; // the UI thread's exchanges that have not yet ended

using ExchangeResult = VeskExchangeResult;
using ExchangeMode = VeskExchangeMode;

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
    const auto [host, port] = hostAndPort(address);
    NetworkBackend &network = networkBackend();
    ++exchangeCount;
    auto result = co_await network.veskExchange(mode, host, port, std::move(request), connectTimeout, idleTimeout,
                                                answerLimit);
    --exchangeCount;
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

