#include "models/local_device_connector.h"

#include "models/json_text.h"
#include "models/settings.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringConverter>
#include <QTimer>
#include <QUrl>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcLocalDeviceConnector, "local_device_connector")

using nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------
// Exceptions

LocalDeviceError::LocalDeviceError(const QString &typeName, const QString &message)
    : std::runtime_error((typeName + QStringLiteral(": ") + message).toStdString())
    , message_(message)
{
}

LAPIException::LAPIException(const QString &detail)
    : LocalDeviceError(QStringLiteral("LAPIException"), detail)
{
}

AuthenticationException::AuthenticationException(const QString &message)
    : LocalDeviceError(QStringLiteral("AuthenticationException"), message)
{
}

LAPIConnectionException::LAPIConnectionException(const QString &message)
    : LocalDeviceError(QStringLiteral("LAPIConnectionException"), message)
{
}

LAPIFormatException::LAPIFormatException(const QString &message)
    : LocalDeviceError(QStringLiteral("LAPIFormatException"), message)
{
}

LAPIDataException::LAPIDataException(const QString &message)
    : LocalDeviceError(QStringLiteral("LAPIDataException"), message)
{
}

LAPIEncryptionException::LAPIEncryptionException(const QString &message)
    : LocalDeviceError(QStringLiteral("LAPIEncryptionException"), message)
{
}

namespace {

// A cookie jar that keeps nothing: a camera's cookies are never sent back.
class NoCookies : public QNetworkCookieJar
{
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};


const QString kUserPath = QStringLiteral("/LAPI/V1.1/System/Security/User");
// The most reply bytes the network layer holds that the connector has not yet taken.
constexpr qint64 kReadAhead = 1024 * 1024;

// Runs `f`, turning a JSON access error (a missing member indexed, a member of the wrong type)
// into the data error the dialogs catch like every other failure.
template<typename F>
auto guarded(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const nlohmann::json::exception &e) {
        throw LAPIDataException(QString::fromUtf8(e.what()));
    }
}

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString mapText(const QMap<QString, QString> &map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + it.value();
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

void jsonTextInto(const ordered_json &value, QString &out, int depth)
{
    // A hostile reply nested deeper than any camera document must not exhaust the stack.
    if (depth > 64) {
        out += QStringLiteral("…");
        return;
    }
    switch (value.type()) {
    case ordered_json::value_t::object: {
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &[name, member] : value.items()) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += QString::fromStdString(name) + QStringLiteral(": ");
            jsonTextInto(member, out, depth + 1);
        }
        out += QLatin1Char('}');
        break;
    }
    case ordered_json::value_t::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            jsonTextInto(element, out, depth + 1);
        }
        out += QLatin1Char(']');
        break;
    }
    case ordered_json::value_t::string:
        out += QString::fromStdString(value.get_ref<const std::string &>());
        break;
    default:
        out += QString::fromStdString(value.dump());
    }
}

ordered_json decodeJson(const QString &text)
{
    try {
        return json_text::parse(text);
    } catch (const json_text::JsonTextException &e) {
        throw LAPIFormatException(e.message());
    }
}

// The first three lines of the standard reply log; the body line only when `withBody`.
void logReply(const LAPIResponse &response, bool withBody = true)
{
    qCInfo(lcLocalDeviceConnector).noquote()
        << QStringLiteral("response.statusCode: ") + QString::number(response.statusCode);
    qCInfo(lcLocalDeviceConnector).noquote()
        << QStringLiteral("response.headers: ") + response.headersText();
    if (withBody)
        qCInfo(lcLocalDeviceConnector).noquote()
            << QStringLiteral("response.body: ") + response.body();
}

void logDecoded(const ordered_json &value)
{
    qCInfo(lcLocalDeviceConnector).noquote()
        << QStringLiteral("decoded: ") + LocalDeviceConnector::jsonText(value);
}

// Decodes the body; a body that is not JSON is logged under the operation's name and gives no
// value.
std::optional<ordered_json> decodeLogged(const LAPIResponse &response, const char *operation)
{
    try {
        ordered_json decoded = decodeJson(response.body());
        logDecoded(decoded);
        return decoded;
    } catch (const LAPIFormatException &e) {
        qCInfo(lcLocalDeviceConnector).noquote()
            << QStringLiteral("Error(%1): ").arg(QLatin1String(operation)) + e.text();
        return std::nullopt;
    }
}

bool isZero(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && *it == 0;
}

// The full success test of a write.
bool fullSuccess(const LAPIResponse &response)
{
    logReply(response);
    const ordered_json decoded = decodeJson(response.body());
    logDecoded(decoded);
    if (response.statusCode != 200)
        return false;
    return guarded([&] {
        const ordered_json &envelope = decoded.at("Response");
        if (!envelope.is_object())
            throw LAPIDataException(QStringLiteral("\"Response\" is not an object"));
        return isZero(envelope, "ResponseCode") && isZero(envelope, "SubResponseCode")
               && isZero(envelope, "StatusCode");
    });
}

// Hexadecimal digits only, decided without <cctype>: its functions are undefined for values
// outside unsigned char, and the camera's texts can hold any character.
bool isHex(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool digit = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')
                           || (u >= u'A' && u <= u'F');
        if (!digit)
            return false;
    }
    return true;
}

// RSAES-PKCS1-v1_5 with the public key (n, e) given as hexadecimal texts.
QByteArray rsaEncrypt(const QString &modulusHex, const QString &exponentHex,
                      const QByteArray &plain)
{
    if (!isHex(modulusHex) || !isHex(exponentHex))
        throw LAPIEncryptionException(QStringLiteral("the camera's key is not hexadecimal"));
    const auto bnFree = [](BIGNUM *b) { BN_free(b); };
    BIGNUM *rawN = nullptr;
    BIGNUM *rawE = nullptr;
    BN_hex2bn(&rawN, modulusHex.toLatin1().constData());
    BN_hex2bn(&rawE, exponentHex.toLatin1().constData());
    std::unique_ptr<BIGNUM, decltype(bnFree)> n(rawN, bnFree);
    std::unique_ptr<BIGNUM, decltype(bnFree)> e(rawE, bnFree);
    if (!n || !e)
        throw LAPIEncryptionException(QStringLiteral("the camera's key cannot be read"));
    const int modulusBytes = BN_num_bytes(n.get());
    if (plain.size() > modulusBytes - 11)
        throw LAPIEncryptionException(QStringLiteral("the secret is too long for the camera's key"));

    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(),
                                                                           OSSL_PARAM_BLD_free);
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        throw LAPIEncryptionException(QStringLiteral("the camera's key cannot be used"));
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> fromCtx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY *rawKey = nullptr;
    if (!params || !fromCtx || EVP_PKEY_fromdata_init(fromCtx.get()) <= 0
        || EVP_PKEY_fromdata(fromCtx.get(), &rawKey, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        throw LAPIEncryptionException(QStringLiteral("the camera's key cannot be used"));
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(rawKey, EVP_PKEY_free);

    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), EVP_PKEY_CTX_free);
    size_t length = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(plain.constData());
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_encrypt(ctx.get(), nullptr, &length, in, size_t(plain.size())) <= 0)
        throw LAPIEncryptionException(QStringLiteral("the secret cannot be encrypted"));
    QByteArray cipher(qsizetype(length), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &length, in,
                         size_t(plain.size()))
        <= 0)
        throw LAPIEncryptionException(QStringLiteral("the secret cannot be encrypted"));
    cipher.truncate(qsizetype(length));
    return cipher;
}

// A reply body over the request's size limit. A format failure to every JSON reader; the log
// download tells it apart.
class ReplyTooLarge : public LAPIFormatException
{
public:
    explicit ReplyTooLarge(qint64 limit)
        : LAPIFormatException(QStringLiteral("the reply is larger than %1 bytes").arg(limit))
    {
    }
};

QString dumped(const ordered_json &value)
{
    return json_text::compact(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Replies

std::optional<QString> LAPIResponse::header(const QString &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

QString LAPIResponse::body() const
{
    QString charset;
    if (const auto type = header(QStringLiteral("content-type"))) {
        const QStringList parameters = type->split(QLatin1Char(';'));
        for (qsizetype i = 1; i < parameters.size(); ++i) {
            const QString parameter = parameters[i].trimmed();
            const qsizetype equals = parameter.indexOf(QLatin1Char('='));
            if (equals > 0
                && parameter.left(equals).trimmed().compare(QStringLiteral("charset"),
                                                            Qt::CaseInsensitive)
                       == 0) {
                charset = parameter.mid(equals + 1).trimmed().remove(QLatin1Char('"')).toLower();
            }
        }
    }
    if (charset == QStringLiteral("us-ascii") || charset == QStringLiteral("ascii")) {
        for (const char c : bodyBytes)
            if (uchar(c) > 0x7f)
                throw LAPIFormatException(QStringLiteral("the body is not valid US-ASCII"));
        return QString::fromLatin1(bodyBytes);
    }
    std::optional<QStringConverter::Encoding> encoding;
    if (!charset.isEmpty())
        encoding = QStringConverter::encodingForName(charset.toLatin1().constData());
    if (!encoding || *encoding == QStringConverter::Latin1 || *encoding == QStringConverter::System)
        return QString::fromLatin1(bodyBytes);
    QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bodyBytes);
    if (decoder.hasError())
        throw LAPIFormatException(QStringLiteral("the body is not valid %1").arg(charset));
    return text;
}

QString LAPIResponse::headersText() const
{
    QStringList parts;
    for (const auto &[name, value] : headers)
        parts << name + QStringLiteral(": ") + value;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// ---------------------------------------------------------------------------------------------
// Core

LocalDeviceConnector::LocalDeviceConnector(QObject *parent)
    : QObject(parent)
{
}

LocalDeviceConnector::~LocalDeviceConnector() = default;

QString LocalDeviceConnector::jsonText(const ordered_json &value)
{
    QString out;
    jsonTextInto(value, out, 0);
    return out;
}

QCoro::Task<LAPIResponse> LocalDeviceConnector::send(Request request,
                                                     std::optional<QString> authorization)
{
    QPointer<LocalDeviceConnector> self(this);

    // The address is a host with an optional port; anything that would change the request's
    // path, add credentials or point elsewhere is not an address.
    QUrl url(QStringLiteral("http://") + request.address + request.path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.path() != request.path || url.hasQuery() || url.hasFragment())
        throw LAPIConnectionException(QStringLiteral("not a camera address"));
    if (request.query)
        url.setQuery(*request.query, QUrl::TolerantMode);
    if (url.port() == -1) {
        // Development and test settings only: a simulated camera serves on a port that needs no
        // root. A deployment has no such key, and the camera is reached on port 80.
        bool ok = false;
        const int port = Settings::value(QStringLiteral("camera/lapiPort")).toInt(&ok);
        if (ok && port > 0 && port <= 65535)
            url.setPort(port);
    }

    QNetworkRequest networkRequest(url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    if (request.body)
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                                 QStringLiteral("text/plain; charset=utf-8"));
    if (authorization)
        networkRequest.setRawHeader("Authorization", authorization->toUtf8());

    // No connection outlives its request: it closes as soon as the answer has been read, and no
    // credentials or cookies are remembered (the digest is written by hand, and the client has
    // no cookie jar of use). One client serves all the connector's requests: a client per
    // request would start a network thread for each, and stop it again on this thread, which
    // waits (up to seconds on a busy machine) until that thread has ended, and the window with it.
    networkRequest.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    // The client pools connections by their address and this name (which plain HTTP uses for
    // nothing else): a name of its own keeps each request off every earlier request's connection.
    static quint64 requestSerial = 0;
    networkRequest.setPeerVerifyName(QStringLiteral("lapi-request-%1").arg(++requestSerial));
    // The coroutine resumes inside the reply's `finished` emission, so the reply (and a client
    // whose connector went meanwhile) is deleted later, once the event loop is back, never
    // under its own feet.
    const auto later = [](QObject *object) { object->deleteLater(); };
    if (!network_) {
        network_.reset(new QNetworkAccessManager, later);
        network_->setProxy(QNetworkProxy::NoProxy);
        network_->setCookieJar(new NoCookies);
    }
    const std::shared_ptr<QNetworkAccessManager> manager = network_;
    std::unique_ptr<QNetworkReply, decltype(later)> reply(
        request.body ? manager->sendCustomRequest(networkRequest, request.method, *request.body)
                     : manager->get(networkRequest),
        later);

    // The body is taken as it arrives, so that its size is known at every moment; one that
    // passes the limit is dropped and the request aborted (from the event loop, never inside
    // the reply's own signal), without reading the rest.
    QByteArray body;
    bool tooLarge = false;
    const qint64 bodyLimit = request.bodyLimit;
    QNetworkReply *const pending = reply.get();
    // Keeps the network layer from reading far ahead of what this loop has taken: without it,
    // a fast endless body piles up inside it before a single byte is seen here.
    pending->setReadBufferSize(std::min(bodyLimit + 1, kReadAhead));
    const auto refuse = [&tooLarge, &body, pending] {
        if (tooLarge)
            return;
        tooLarge = true;
        body = QByteArray();
        QMetaObject::invokeMethod(pending, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto take = [&tooLarge, &body, bodyLimit, refuse](const QByteArray &chunk) {
        if (tooLarge)
            return;
        if (chunk.size() > bodyLimit - body.size())
            refuse();
        else
            body += chunk;
    };

    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    const auto idle = request.idleLimit ? *request.idleLimit : request.download ? downloadIdleTimeLimit : idleTimeLimit;
    QObject::connect(&limit, &QTimer::timeout, pending, [&timedOut, pending] {
        timedOut = true;
        pending->abort();
    });
    const auto progressed = [&limit, idle] { limit.start(idle); };
    QObject::connect(pending, &QNetworkReply::requestSent, &limit, progressed);
    QObject::connect(pending, &QNetworkReply::metaDataChanged, &limit, progressed);
    QObject::connect(pending, &QNetworkReply::uploadProgress, &limit, progressed);
    QObject::connect(pending, &QNetworkReply::downloadProgress, &limit, progressed);
    QObject::connect(pending, &QNetworkReply::readyRead, &limit, progressed);
    QObject::connect(pending, &QNetworkReply::metaDataChanged, &limit, [pending, bodyLimit, refuse] {
        const QVariant declared = pending->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > bodyLimit)
            refuse();
    });
    QObject::connect(pending, &QNetworkReply::readyRead, &limit,
                     [pending, take] { take(pending->readAll()); });
    // A connector that goes away ends its requests; the operation then fails below.
    QObject::connect(this, &QObject::destroyed, pending, [pending] { pending->abort(); },
                     Qt::QueuedConnection);
    limit.start(connectTimeLimit);

    if (!pending->isFinished())
        co_await qCoro(pending, &QNetworkReply::finished);
    limit.stop();

    if (!self)
        throw LAPIConnectionException(QStringLiteral("the connector was closed"));
    if (timedOut)
        throw LAPIConnectionException(QStringLiteral("the camera did not answer in time"));
    if (!tooLarge)
        take(pending->readAll());
    if (tooLarge)
        throw ReplyTooLarge(bodyLimit);
    const QVariant status = pending->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = pending->error();
    // Codes below 200 are failures of the connection itself (and of proxies); above them the
    // camera answered and its status speaks.
    if (!status.isValid() || (error != QNetworkReply::NoError && int(error) < 200))
        throw LAPIConnectionException(pending->errorString());

    LAPIResponse response;
    response.statusCode = status.toInt();
    for (const auto &[name, value] : pending->rawHeaderPairs())
        response.headers.append({QString::fromLatin1(name).toLower(), QString::fromLatin1(value)});
    response.bodyBytes = std::move(body);
    co_return response;
}

QCoro::Task<LAPIResponse> LocalDeviceConnector::exchange(Request request)
{
    const std::optional<QString> none;
    LAPIResponse first = co_await send(request, none);
    if (first.statusCode != 401)
        co_return first;

    const std::optional<QString> value = first.header(QStringLiteral("www-authenticate"));
    if (!value)
        throw LAPIDataException(QStringLiteral("401 without a www-authenticate header"));
    const QMap<QString, QString> challenge = authenticationHeaders(*value);
    qCInfo(lcLocalDeviceConnector).noquote() << QStringLiteral("headers: ") + mapText(challenge);
    const std::optional<QString> authorization =
        authorizationString(QString::fromLatin1(request.method), request.path, challenge);

    LAPIResponse second = co_await send(request, authorization);
    if (second.statusCode == 401)
        throw AuthenticationException(QStringLiteral("Password error."));
    co_return second;
}

QCoro::Task<LAPIResponse> LocalDeviceConnector::requestHTTPGet(QString address, QString path,
                                                               std::optional<QString> query)
{
    const Request request{"GET", address, path, query, std::nullopt, replyBodyLimit};
    co_return co_await exchange(request);
}

QCoro::Task<LAPIResponse> LocalDeviceConnector::requestHTTPPut(QString address, QString path,
                                                               QString body)
{
    const Request request{"PUT", address, path, std::nullopt, body.toUtf8(), replyBodyLimit};
    co_return co_await exchange(request);
}

QCoro::Task<LAPIResponse> LocalDeviceConnector::requestHTTPPost(QString address, QString body)
{
    const Request request{"POST", address, kUserPath, std::nullopt, body.toUtf8(), replyBodyLimit};
    co_return co_await exchange(request);
}

QMap<QString, QString> LocalDeviceConnector::authenticationHeaders(const QString &value)
{
    QString rest = value;
    if (rest.startsWith(QStringLiteral("Digest ")))
        rest = rest.mid(7);
    QMap<QString, QString> challenge;
    const QStringList pieces = rest.split(QStringLiteral(", "));
    for (const QString &piece : pieces) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0)
            throw LAPIDataException(QStringLiteral("a challenge piece without \"=\""));
        challenge.insert(piece.left(equals), piece.mid(equals + 1).remove(QLatin1Char('"')));
    }
    return challenge;
}

QString LocalDeviceConnector::authorizationString(const QString &method, const QString &path,
                                                  const QMap<QString, QString> &challenge)
{
    const QString realm = challenge.value(QStringLiteral("realm"));
    const QString nonce = challenge.value(QStringLiteral("nonce"));
    const QString qop = challenge.value(QStringLiteral("qop"));

    const QString nc = QString::number(nonceCount, 16).rightJustified(8, QLatin1Char('0'));
    ++nonceCount;
    const quint64 high = nonceSource->bounded(0xFFFFFFFFu);
    const quint64 low = nonceSource->bounded(0xFFFFFFFFu);
    const QString cnonce = QString::number((high << 32) | low, 16).rightJustified(16, QLatin1Char('0'));

    const QString ha1 = md5Hex(userName + QLatin1Char(':') + realm + QLatin1Char(':') + password);
    const QString ha2 = md5Hex(method + QLatin1Char(':') + path);
    const QString response =
        md5Hex(QStringList{ha1, nonce, nc, cnonce, qop, ha2}.join(QLatin1Char(':')));

    const QList<QPair<QString, QString>> parameters{
        {QStringLiteral("username"), userName}, {QStringLiteral("realm"), realm},
        {QStringLiteral("qop"), qop},           {QStringLiteral("nonce"), nonce},
        {QStringLiteral("algorithm"), QStringLiteral("MD5")},
        {QStringLiteral("cnonce"), cnonce},     {QStringLiteral("nc"), nc},
        {QStringLiteral("uri"), path},          {QStringLiteral("response"), response},
    };
    // Quoted strings: a backslash or a double quote inside a value (a user name, a camera's
    // realm) is escaped, so that the value reads back whole and cannot end its quotes early.
    QStringList parts;
    for (const auto &[name, value] : parameters) {
        QString quoted = value;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        parts << name + QStringLiteral("=\"") + quoted + QLatin1Char('"');
    }
    return QStringLiteral("Digest ") + parts.join(QStringLiteral(", "));
}

QCoro::Task<bool> LocalDeviceConnector::logIn()
{
    const QString path = QStringLiteral("/LAPI/V1.0/System/Security/Login");
    const QString empty;
    const LAPIResponse response = co_await requestHTTPPut(ipAddress, path, empty);
    logReply(response);
    const std::optional<ordered_json> decoded = decodeLogged(response, "logIn");
    const bool accepted = decoded && decoded->is_object() && decoded->contains("Response")
                          && (*decoded)["Response"].is_object()
                          && isZero((*decoded)["Response"], "ResponseCode");
    if (accepted)
        qCInfo(lcLocalDeviceConnector).noquote() << QStringLiteral("login: succeed!");
    co_return accepted;
}

// ---------------------------------------------------------------------------------------------
// Reply rules shared by the operations

QCoro::Task<bool> LocalDeviceConnector::putFullSuccess(QString path, QString body)
{
    const LAPIResponse response = co_await requestHTTPPut(ipAddress, path, body);
    co_return fullSuccess(response);
}

QCoro::Task<ordered_json> LocalDeviceConnector::rawRead(QString path)
{
    const std::optional<QString> noQuery;
    const LAPIResponse response = co_await requestHTTPGet(ipAddress, path, noQuery);
    logReply(response);
    ordered_json decoded = decodeJson(response.body());
    if (!decoded.is_object())
        throw LAPIDataException(QStringLiteral("the reply is not a JSON object"));
    co_return decoded;
}

QCoro::Task<ordered_json> LocalDeviceConnector::dataRead(QString path,
                                                         std::optional<QString> query,
                                                         std::vector<const char *> members)
{
    const LAPIResponse response = co_await requestHTTPGet(ipAddress, path, query);
    logReply(response);
    const ordered_json decoded = decodeJson(response.body());
    logDecoded(decoded);
    const auto present = [](const ordered_json &object, const char *name) {
        if (!object.is_object())
            throw LAPIDataException(QStringLiteral("not a JSON object where one is needed"));
        const auto it = object.find(name);
        return it != object.end() && !it->is_null();
    };
    if (response.statusCode != 200 || !present(decoded, "Response")
        || !present(decoded["Response"], "Data"))
        throw LAPIException();
    const ordered_json &data = decoded["Response"]["Data"];
    for (const char *member : members)
        if (!present(data, member))
            throw LAPIException();
    co_return data;
}

QCoro::Task<bool> LocalDeviceConnector::userWrite(const char *operation, QString path, QString body,
                                                  bool post)
{
    LAPIResponse response;
    if (post)
        response = co_await requestHTTPPost(ipAddress, body);
    else
        response = co_await requestHTTPPut(ipAddress, path, body);
    logReply(response);
    const std::optional<ordered_json> decoded = decodeLogged(response, operation);
    co_return decoded && decoded->is_object();
}

QCoro::Task<LocalDeviceConnector::SealedSecret> LocalDeviceConnector::sealedSecret(QString secret)
{
    const PublicKey key = co_await getPublicKey();
    SealedSecret sealed;
    sealed.base64 = QString::fromLatin1(rsaEncrypt(key.modulus, key.exponent, secret.toUtf8()).toBase64());
    sealed.keyObject = ordered_json::object();
    sealed.keyObject["RSAPublicKeyE"] = key.exponent.toStdString();
    sealed.keyObject["RSAPublicKeyN"] = key.modulus.toStdString();
    co_return sealed;
}

// ---------------------------------------------------------------------------------------------
// Users

QCoro::Task<QList<User>> LocalDeviceConnector::getUsers()
{
    const std::optional<QString> noQuery;
    const LAPIResponse response = co_await requestHTTPGet(ipAddress, kUserPath, noQuery);
    logReply(response);
    const std::optional<ordered_json> decoded = decodeLogged(response, "getUsers");
    co_return guarded([&] {
        QList<User> users;
        if (!decoded || !decoded->is_object() || !decoded->contains("Response"))
            return users;
        const ordered_json &envelope = decoded->at("Response");
        if (!envelope.is_object() || !envelope.contains("Data"))
            return users;
        const ordered_json &data = envelope.at("Data");
        if (!data.is_object() || !data.contains("Num") || !data.contains("UserDetailInfoList"))
            return users;
        const ordered_json &count = data.at("Num");
        const ordered_json &list = data.at("UserDetailInfoList");
        if (!count.is_number() || !list.is_array())
            throw LAPIDataException(QStringLiteral("the user list is malformed"));
        for (std::size_t index = 0; double(index) < count.get<double>(); ++index) {
            const ordered_json &entry = list.at(index);
            if (entry.is_null())
                continue;
            if (!entry.is_object())
                throw LAPIDataException(QStringLiteral("a user entry is not an object"));
            if (!entry.contains("UerID") || !entry.contains("UserName") || !entry.contains("Level"))
                continue;
            const ordered_json &id = entry.at("UerID");
            const ordered_json &name = entry.at("UserName");
            const ordered_json &level = entry.at("Level");
            if (!id.is_number_integer() || !name.is_string() || !level.is_number_integer())
                throw LAPIDataException(QStringLiteral("a user entry has a member of the wrong type"));
            users.append(User{id.get<qint64>(), QString::fromStdString(name.get<std::string>()),
                              level.get<qint64>()});
        }
        return users;
    });
}

QCoro::Task<PublicKey> LocalDeviceConnector::getPublicKey()
{
    const QString path = QStringLiteral("/LAPI/V1.1/System/Security/RSA");
    const std::optional<QString> noQuery;
    const LAPIResponse response = co_await requestHTTPGet(ipAddress, path, noQuery);
    logReply(response);
    ordered_json decoded;
    try {
        decoded = decodeJson(response.body());
    } catch (const LAPIFormatException &) {
        throw LAPIException();
    }
    logDecoded(decoded);
    PublicKey key;
    if (decoded.is_object() && decoded.contains("Response") && decoded["Response"].is_object()
        && decoded["Response"].contains("Data")) {
        const ordered_json &data = decoded["Response"]["Data"];
        if (data.is_object() && data.contains("RSAPublicKeyE") && data.contains("RSAPublicKeyN")) {
            if (!data["RSAPublicKeyE"].is_string() || !data["RSAPublicKeyN"].is_string())
                throw LAPIDataException(QStringLiteral("the key members are not texts"));
            key.exponent = QString::fromStdString(data["RSAPublicKeyE"].get<std::string>());
            key.modulus = QString::fromStdString(data["RSAPublicKeyN"].get<std::string>());
        }
    }
    if (key.exponent.isEmpty())
        throw LAPIException();
    co_return key;
}

QCoro::Task<bool> LocalDeviceConnector::addUser(QString name, QString userPassword, qint64 level)
{
    const SealedSecret sealed = co_await sealedSecret(userPassword);
    qCInfo(lcLocalDeviceConnector).noquote() << QStringLiteral("encrypted.base64: ") + sealed.base64;
    ordered_json body = ordered_json::object();
    body["RSAPublicKey"] = sealed.keyObject;
    body["PIN"] = sealed.base64.toStdString();
    body["ID"] = -1;
    body["UserName"] = name.toStdString();
    body["Level"] = level;
    const QString text = dumped(body);
    co_return co_await userWrite("addUser", kUserPath, text, true);
}

QCoro::Task<bool> LocalDeviceConnector::setUserPassword(QString id, QString name,
                                                        QString userPassword, QString level)
{
    const SealedSecret sealed = co_await sealedSecret(userPassword);
    ordered_json body = ordered_json::object();
    body["RSAPublicKey"] = sealed.keyObject;
    body["PIN"] = sealed.base64.toStdString();
    body["ID"] = id.toStdString();
    body["UserName"] = name.toStdString();
    body["Level"] = level.toStdString();
    const QString text = dumped(body);
    co_return co_await userWrite("setUserPassword", kUserPath, text, true);
}

QCoro::Task<bool> LocalDeviceConnector::setUserPermission(QString name, qint64 permission)
{
    ordered_json body = ordered_json::object();
    body["UserName"] = name.toStdString();
    body["BasePermission"] = permission;
    const QString path = QStringLiteral("/LAPI/V1.0/System/Security/User/BasePermission");
    const QString text = dumped(body);
    co_return co_await userWrite("setUserPermission", path, text, false);
}

// ---------------------------------------------------------------------------------------------
// Network and Wi-Fi

namespace {
const QString kInterfacePath = QStringLiteral("/LAPI/V1.0/Network/Interfaces/1");
const QString kWiFiConfigurationPath = QStringLiteral("/LAPI/V1.0/NetWork/WiFi/Configuration");
const QString kWiFiIPV4Path = QStringLiteral("/LAPI/V1.0/Channels/0/NetWork/WiFi/IPV4");
const QString kQuotaPath = QStringLiteral("/LAPI/V1.0/Channels/0/Storage/Quota");

std::vector<const char *> quotaMembers()
{
    return {"TotalCapability", "RecordQuota", "PictureQuota", "AIPictureQuota"};
}

QString loggedBody(const ordered_json &value)
{
    const QString body = dumped(value);
    qCInfo(lcLocalDeviceConnector).noquote() << QStringLiteral("body: ") + body;
    return body;
}
} // namespace

QCoro::Task<ordered_json> LocalDeviceConnector::getNetworkInterface()
{
    co_return co_await rawRead(kInterfacePath);
}

QCoro::Task<bool> LocalDeviceConnector::setNetworkInterface(ordered_json networkInterface)
{
    const QString text = loggedBody(networkInterface);
    co_return co_await putFullSuccess(kInterfacePath, text);
}

QCoro::Task<ordered_json> LocalDeviceConnector::getWiFiConfiguration()
{
    co_return co_await rawRead(kWiFiConfigurationPath);
}

QCoro::Task<bool> LocalDeviceConnector::putWiFiConfiguration(ordered_json configuration)
{
    const QString text = loggedBody(configuration);
    co_return co_await putFullSuccess(kWiFiConfigurationPath, text);
}

QCoro::Task<bool> LocalDeviceConnector::setWiFiConfiguration(ordered_json configuration,
                                                             QString ssid, qint64 authMode,
                                                             qint64 encryptType, QString key)
{
    if (!configuration.is_object())
        throw LAPIDataException(QStringLiteral("the Wi-Fi configuration is not an object"));
    guarded([&] {
        configuration["Enabled"] = 1;
        configuration["Mode"] = 0;
        ordered_json &normal = configuration["NormalCfg"];
        if (normal.is_null())
            normal = ordered_json::object();
        if (!normal.is_object())
            throw LAPIDataException(QStringLiteral("\"NormalCfg\" is not an object"));
        normal["SSID"] = ssid.toStdString();
        normal["EncryptType"] = encryptType;
        normal["AuthMode"] = authMode;
    });
    const SealedSecret sealed = co_await sealedSecret(key);
    configuration["NormalCfg"]["Key"] = sealed.base64.toStdString();
    configuration["RSAPublicKey"] = sealed.keyObject;
    co_return co_await putWiFiConfiguration(configuration);
}

QCoro::Task<ordered_json> LocalDeviceConnector::getWiFiScanInfo()
{
    const QString path = QStringLiteral("/LAPI/V1.0/NetWork/WiFi/ScanInfo");
    co_return co_await rawRead(path);
}

QCoro::Task<ordered_json> LocalDeviceConnector::getWiFiLinkStatus()
{
    const QString path = QStringLiteral("/LAPI/V1.0/NetWork/WiFi/LinkStatus");
    co_return co_await rawRead(path);
}

QCoro::Task<ordered_json> LocalDeviceConnector::getWiFiIPV4()
{
    co_return co_await rawRead(kWiFiIPV4Path);
}

QCoro::Task<bool> LocalDeviceConnector::putWiFiIPV4(ordered_json ipv4)
{
    const QString text = loggedBody(ipv4);
    co_return co_await putFullSuccess(kWiFiIPV4Path, text);
}

// ---------------------------------------------------------------------------------------------
// SD card

QCoro::Task<bool> LocalDeviceConnector::formatSDCard()
{
    // Many cameras answer only when the card is formatted: no progress for a long while is
    // normal here.
    Request request{"PUT", ipAddress, QStringLiteral("/LAPI/V1.0/Channel/0/Media/SDFormat"), std::nullopt,
                    QByteArray(), replyBodyLimit};
    request.idleLimit = formatTimeLimit;
    const LAPIResponse response = co_await exchange(request);
    co_return fullSuccess(response);
}

QCoro::Task<SDCardQuotas> LocalDeviceConnector::getSDCardQuotas()
{
    const std::vector<const char *> members = quotaMembers();
    const std::optional<QString> noQuery;
    const ordered_json data = co_await dataRead(kQuotaPath, noQuery, members);
    for (const char *member : members)
        if (!data[member].is_number_integer())
            throw LAPIDataException(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(member)));
    co_return guarded([&] { return SDCardQuotas{data["TotalCapability"].get<qint64>()}; });
}

QCoro::Task<bool> LocalDeviceConnector::setSDCardQuotas(qint64 total, qint64 recordQuota,
                                                        qint64 pictureQuota, qint64 aiPictureQuota)
{
    ordered_json body = ordered_json::object();
    body["StoreCapacityUnit"] = 1;
    body["RecordUsedCapability"] = 0;
    body["PictureUsedCapability"] = 0;
    body["AIPictureUsedCapacity"] = 0;
    body["UsedCapacity"] = 0;
    body["TotalCapability"] = total;
    body["RecordQuota"] = recordQuota;
    body["PictureQuota"] = pictureQuota;
    body["AIPictureQuota"] = aiPictureQuota;
    const QString text = loggedBody(body);
    co_return co_await putFullSuccess(kQuotaPath, text);
}

// ---------------------------------------------------------------------------------------------
// System and logs

QCoro::Task<> LocalDeviceConnector::getSystemTime()
{
    const QString path = QStringLiteral("/LAPI/V1.0/System/Time");
    const std::optional<QString> noQuery;
    std::optional<LAPIResponse> response;
    bool oversized = false;
    try {
        response = co_await requestHTTPGet(ipAddress, path, noQuery);
    } catch (const LAPIConnectionException &) {
        // Not reachable yet: the caller waits and asks again.
    } catch (const ReplyTooLarge &e) {
        // An answer too large to read is an answer all the same.
        oversized = true;
        qCInfo(lcLocalDeviceConnector).noquote() << QStringLiteral("Error(getSystemTime): ") + e.text();
    }
    if (oversized)
        co_return;
    if (!response)
        throw LAPIException();
    // Any answer at all means the camera is up; a body we cannot read is only logged.
    try {
        logReply(*response);
        logDecoded(decodeJson(response->body()));
    } catch (const LAPIFormatException &e) {
        qCInfo(lcLocalDeviceConnector).noquote() << QStringLiteral("Error(getSystemTime): ") + e.text();
    }
}

QCoro::Task<QString> LocalDeviceConnector::getLogsFileURL()
{
    const std::vector<const char *> members(1, "URL");
    const QString path = QStringLiteral("/LAPI/V1.0/System/Diagnosis/FileURL");
    const std::optional<QString> noQuery;
    const ordered_json data = co_await dataRead(path, noQuery, members);
    if (!data["URL"].is_string())
        throw LAPIDataException(QStringLiteral("\"URL\" is not a text"));
    co_return QString::fromStdString(data["URL"].get<std::string>());
}

QCoro::Task<bool> LocalDeviceConnector::getLogsFilePacked(QString filePath)
{
    const std::vector<const char *> members(1, "Status");
    const QString path = QStringLiteral("/LAPI/V1.0/System/Diagnosis/PackStatus");
    const std::optional<QString> query = QStringLiteral("FilePath=") + filePath;
    const ordered_json data = co_await dataRead(path, query, members);
    co_return data["Status"] == 2;
}

QCoro::Task<QByteArray> LocalDeviceConnector::getLogsFileValues(QString filePath)
{
    const QString path = QStringLiteral("/LAPI/V1.0/System/FileDownload/FileStream");
    const std::optional<QString> query = QStringLiteral("FilePath=") + filePath;
    const Request request{"GET", ipAddress, path, query, std::nullopt, logPackageLimit, true};
    LAPIResponse response;
    bool tooLarge = false;
    try {
        response = co_await exchange(request);
    } catch (const ReplyTooLarge &) {
        tooLarge = true;
    }
    if (tooLarge)
        throw LAPIException(QStringLiteral("the log package is larger than %1 bytes").arg(logPackageLimit));
    logReply(response, false);
    if (response.statusCode != 200)
        throw LAPIException();
    co_return response.bodyBytes;
}
