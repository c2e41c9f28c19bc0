/*
 * Plays a camera's HTTP service on a plain TCP server, for a client under test. Bytes read from a
 * socket are collected per connection until a whole request is there. That request is recorded and
 * then answered by the first of these that applies: a canned reply, a set failure, a digest
 * challenge, a hold or a delay, or the normal route, which reads and changes the camera state kept
 * in the members. Secrets arrive encrypted with one RSA key that the whole process shares, so a
 * client has to fetch the public half before it can send them.
 */
#include "fakes/fake_lapi_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

using nlohmann::ordered_json;

namespace {

// Holds the private key with its text forms. Nothing frees `key`: the one instance lives in
// `keyPair` until the process ends.
struct KeyPair
{
    EVP_PKEY *key = nullptr;
    QByteArray pem;
    QString modulus;
    QString exponent;
};

// Reads one number of the key as upper-case hex with whole bytes, so the usual exponent 65537
// becomes "010001". Clients must send back this very text, because `keyObjectMatches` compares
// strings and not numbers.
QString bnHex(EVP_PKEY *key, const char *name)
{
    // Has to be null at the call: OpenSSL then allocates the number, and this function owns and
    // frees it.
    BIGNUM *bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    char *hex = BN_bn2hex(bn);
    const QString text = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    BN_free(bn);
    return text;
}

// Makes the key at the first call and returns the same one afterwards. All servers in the process
// share it, so a public key read from one also fits another, and the slow key generation happens
// once.
const KeyPair &keyPair()
{
    static const KeyPair pair = [] {
        KeyPair made;
        made.key = EVP_RSA_gen(2048);
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, made.key, nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        // The pointer is into the BIO's own memory, so the bytes are copied out before the BIO is
        // freed.
        const long length = BIO_get_mem_data(bio, &data);
        made.pem = QByteArray(data, length);
        BIO_free(bio);
        made.modulus = bnHex(made.key, OSSL_PKEY_PARAM_RSA_N);
        made.exponent = bnHex(made.key, OSSL_PKEY_PARAM_RSA_E);
        return made;
    }();
    return pair;
}

QByteArray md5Hex(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// The parameters of a digest `Authorization` value; quoted or bare values, commas inside
// quotes kept.
QMap<QByteArray, QByteArray> digestParameters(QByteArray value)
{
    // For `Digest realm="a,b", qop=auth` the result is realm -> a,b and qop -> auth. Names keep
    // their case, and a repeated name keeps its last value.
    QMap<QByteArray, QByteArray> parameters;
    // Another scheme gives an empty map, which `checkDigest` takes as not authenticated.
    if (!value.startsWith("Digest "))
        return parameters;
    value = value.mid(7);
    qsizetype i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ','))
            ++i;
        // Only the first "=" after the name splits the piece, so a base64 nonce ending in "=="
        // keeps its tail.
        const qsizetype equals = value.indexOf('=', i);
        if (equals < 0)
            break;
        const QByteArray name = value.mid(i, equals - i).trimmed();
        i = equals + 1;
        QByteArray parameter;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // A backslash is dropped and the character after it is taken as it is, so an
                // escaped quote does not end the value.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                parameter += value[i++];
            }
            // Steps over the closing quote. Without one, `i` ends one past the size, and the loop
            // condition still stops there.
            ++i;
        } else {
            while (i < value.size() && value[i] != ',')
                parameter += value[i++];
            parameter = parameter.trimmed();
        }
        parameters.insert(name, parameter);
    }
    return parameters;
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Builds the JSON frame that the route's JSON answers share. `code` 0 means success, and any other
// value marks a failure in both the response and the status members. "Data" is left out entirely
// when `data` is null, and is not written as null.
ordered_json envelope(const QString &path, int code, const ordered_json *data = nullptr)
{
    ordered_json response = ordered_json::object();
    response["ResponseURL"] = path.toStdString();
    response["CreatedID"] = -1;
    response["ResponseCode"] = code;
    response["SubResponseCode"] = 0;
    response["ResponseString"] = code == 0 ? "Succeed" : "Fail";
    response["StatusCode"] = code;
    response["StatusString"] = code == 0 ? "Succeed" : "Fail";
    if (data)
        response["Data"] = *data;
    ordered_json whole = ordered_json::object();
    whole["Response"] = response;
    return whole;
}

// Tells whether the client sent back the public key it was given, as the two strings inside
// "RSAPublicKey". A client that encrypted with some other key is thus refused by a clear rule,
// before its decrypted text is used.
bool keyObjectMatches(const ordered_json &body)
{
    const auto it = body.find("RSAPublicKey");
    if (it == body.end() || !it->is_object())
        return false;
    const auto e = it->find("RSAPublicKeyE");
    const auto n = it->find("RSAPublicKeyN");
    return e != it->end() && n != it->end() && e->is_string() && n->is_string()
           && QString::fromStdString(e->get<std::string>()) == FakeLapiServer::exponentHex()
           && QString::fromStdString(n->get<std::string>()) == FakeLapiServer::modulusHex();
}

} // namespace

QByteArray FakeLapiServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool FakeLapiServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

FakeLapiServer::FakeLapiServer(QObject *parent)
    : QObject(parent)
    , server_(new QTcpServer(this))
{
    // The one account at the start: id 0, an empty password, level 0 and every one of the low
    // twelve permission bits (4095).
    accounts.append(Account{0, QStringLiteral("admin"), QString(), 0, 4095});
    connect(server_, &QTcpServer::newConnection, this, &FakeLapiServer::onNewConnection);

    networkInterface = ordered_json::parse(R"({
        "InterfaceName": "eth0", "MTU": 1500, "Speed": 100,
        "IPv4": {"IPGetType": 0, "AddressNum": 1,
                 "AddressList": [{"Address": "192.168.0.20", "Netmask": "255.255.255.0",
                                  "Gateway": "192.168.0.1", "VendorTag": "keep-me"}]},
        "IPv6": {"IPGetType": 1, "AddressNum": 0, "AddressList": []},
        "MACAddress": "48:ea:63:00:00:01"})");
    wifiConfiguration = ordered_json::parse(R"({
        "Enabled": 0, "Mode": 1, "Band": "2.4G",
        "NormalCfg": {"SSID": "office", "EncryptType": 2, "AuthMode": 2, "Channel": 6},
        "APCfg": {"SSID": "camera-ap", "Hidden": 0}})");
    wifiScanInfo = ordered_json::parse(R"({
        "Num": 3,
        "ScanInfos": [
            {"SSID": "office", "AuthMode": 2, "EncryptType": 2, "SignalOnPCT": 80},
            {"SSID": "guest", "AuthMode": 0, "EncryptType": 0, "SignalOnPCT": 55},
            {"SSID": "lab", "AuthMode": 2, "EncryptType": 4, "SignalOnPCT": 30}]})");
    wifiLinkStatus = ordered_json::parse(R"({
        "Connected": 1, "SSID": "office", "Address": "192.168.0.40",
        "Netmask": "255.255.255.0", "Gateway": "192.168.0.1", "SignalOnPCT": 80})");
    wifiIpv4 = ordered_json::parse(R"({
        "IPGetType": 2, "Address": "192.168.0.40", "Netmask": "255.255.255.0",
        "Gateway": "192.168.0.1", "DNS": "192.168.0.1"})");
    recordQuota = totalCapability / 2;
    pictureQuota = totalCapability / 4;
    // Takes what the other two leave, so the three quotas add up to the total whatever the
    // divisions round off.
    aiPictureQuota = totalCapability - recordQuota - pictureQuota;
    // A small archive-like payload with every byte value, so a download that changes bytes shows.
    for (int i = 0; i < 4096; ++i)
        logPackage.append(char((i * 7 + 3) & 0xff));
}

FakeLapiServer::~FakeLapiServer() = default;

bool FakeLapiServer::listen(const QHostAddress &address, quint16 port)
{
    return server_->listen(address, port);
}

quint16 FakeLapiServer::port() const
{
    return server_->serverPort();
}

QString FakeLapiServer::address() const
{
    // On the camera's own port the address alone reaches it, as the program writes it.
    if (port() == 80)
        return server_->serverAddress().toString();
    return server_->serverAddress().toString() + QLatin1Char(':') + QString::number(port());
}

// Finds the first account of that name, or nullptr. The pointer goes into `accounts`, so it must
// not be kept across an append, which may move the elements.
FakeLapiServer::Account *FakeLapiServer::account(const QString &name)
{
    for (Account &a : accounts)
        if (a.name == name)
            return &a;
    return nullptr;
}

// An unknown name becomes a new account with level 1 and no base permissions.
void FakeLapiServer::setPassword(const QString &name, const QString &password)
{
    if (Account *a = account(name))
        a->password = password;
    else
        accounts.append(Account{accounts.size(), name, password, 1, 0});
}

// An empty `path` stands for every path without an entry of its own. An own entry of
// `Failure::None` therefore keeps one path working while the others fail.
void FakeLapiServer::setFailure(const QString &path, Failure failure)
{
    failures_.insert(path, failure);
}

// Goes before a failure set for the same path and, like it, may use the empty path for all. Both
// are answered ahead of the digest check, so the client needs no credentials to get them.
void FakeLapiServer::setCannedReply(const QString &path, const CannedReply &reply)
{
    canned_.insert(path, reply);
}

void FakeLapiServer::clearFailures()
{
    failures_.clear();
    canned_.clear();
}

bool FakeLapiServer::unavailable() const
{
    return !unavailableUntil_.hasExpired();
}

// Lets the deadline expire at once, so the next connection is accepted. Those cut when the time
// began are not restored.
void FakeLapiServer::endUnavailability()
{
    unavailableUntil_.setRemainingTime(0);
}

QByteArray FakeLapiServer::privateKeyPem()
{
    return keyPair().pem;
}

QString FakeLapiServer::modulusHex()
{
    return keyPair().modulus;
}

QString FakeLapiServer::exponentHex()
{
    return keyPair().exponent;
}

// Undoes the client's encryption: base64 outside, RSA with PKCS#1 v1.5 padding inside. Gives
// nullopt when the text is not strict base64 or OpenSSL reports an error.
std::optional<QByteArray> FakeLapiServer::decrypt(const QByteArray &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // `in` points into this array, so it has to live through both decrypt calls.
    const QByteArray cipher = *decoded;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, keyPair().key, nullptr), EVP_PKEY_CTX_free);
    // The first decrypt call has no output buffer and only reports the largest possible size, 256
    // bytes for this 2048-bit key. The second writes the text and sets the real length: a secret
    // of 8 characters brings it from 256 down to 8, and `truncate` cuts the rest, which was never
    // initialized.
    size_t length = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(cipher.constData());
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_decrypt(ctx.get(), nullptr, &length, in, size_t(cipher.size())) <= 0)
        return std::nullopt;
    QByteArray plain(qsizetype(length), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length, in,
                         size_t(cipher.size()))
        <= 0)
        return std::nullopt;
    plain.truncate(qsizetype(length));
    return plain;
}

void FakeLapiServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied here.
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        if (unavailable()) {
            // Rebooting after a format: nobody answers.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The serial is raised for each accepted connection and copied into its requests, so a
        // test can see which requests shared one.
        connections_.insert(socket, Connection{++connectionSerial_, {}});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { feedEndless(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Counts an endless body that ended before its bound, which means the connection
            // closed while data was still to come. This has to look at the entry before it is
            // removed.
            const auto it = connections_.constFind(socket);
            if (it != connections_.cend() && it->streaming && it->streamed < endlessBodyBound)
                ++endlessStreamsCut;
            connections_.remove(socket);
            // Deferred because this runs inside a signal of the same socket, and callers further
            // up may still hold the pointer.
            socket->deleteLater();
        });
    }
}

// Cuts whole requests out of the byte stream. One call may bring part of a request, which then
// stays in the buffer for the next call, or several, which the loop handles in turn.
void FakeLapiServer::onReadyRead(QTcpSocket *socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    it->buffer += socket->readAll();
    for (;;) {
        // Looked up again in each round, since handling a request may change `connections_` and
        // leave an older reference dangling.
        QByteArray &buffer = connections_[socket].buffer;
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // `trimmed` takes off.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.connection = connections_[socket].serial;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        // Stays 0 without a Content-Length header, so such a request ends at its blank line.
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of 20,
        // the request needs 124 bytes. Until then nothing is taken from the buffer, and the head
        // is parsed anew when more arrives.
        if (buffer.size() < end + 4 + contentLength)
            return;
        request.body = buffer.mid(end + 4, contentLength);
        buffer.remove(0, end + 4 + contentLength);
        // Parts "/a?FilePath=x%2Fy" into the path "/a" and the query "FilePath=x/y". The query is
        // percent-decoded, the path is not.
        const qsizetype question = request.target.indexOf('?');
        request.path = QString::fromUtf8(request.target.left(question < 0 ? request.target.size() : question));
        if (question >= 0)
            request.query = QUrl::fromPercentEncoding(request.target.mid(question + 1));
        handle(socket, request);
        // Handling may have dropped this connection. Going on would make `connections_[socket]`
        // create a new, empty entry for a dead socket.
        if (!connections_.contains(socket))
            return;
    }
}

// Recomputes the digest response from the stored password and compares it with the one sent. The
// user must exist, and the nonce must be one in `acceptedNonces`, where `challenge` puts those it
// makes up.
bool FakeLapiServer::checkDigest(const Request &request) const
{
    const QMap<QByteArray, QByteArray> p = digestParameters(request.header("Authorization"));
    if (p.isEmpty())
        return false;
    const QString name = QString::fromUtf8(p.value("username"));
    // Searched by hand because this method is const and `account` is not.
    const Account *found = nullptr;
    for (const Account &a : accounts)
        if (a.name == name)
            found = &a;
    if (!found || !acceptedNonces.contains(QString::fromUtf8(p.value("nonce"))))
        return false;
    // The cameras take the bare path as the uri, also for requests that carry a query.
    if (QString::fromUtf8(p.value("uri")) != request.path)
        return false;
    // The MD5 digest with qop: HA1 covers user, realm and password, HA2 covers method and uri. HA1
    // uses the realm the client sent, and the last line also requires it to be the server's own.
    const QByteArray ha1 = md5Hex(name.toUtf8() + ':' + p.value("realm") + ':' + found->password.toUtf8());
    const QByteArray ha2 = md5Hex(request.method + ':' + p.value("uri"));
    const QByteArray expected = md5Hex(ha1 + ':' + p.value("nonce") + ':' + p.value("nc") + ':'
                                       + p.value("cnonce") + ':' + p.value("qop") + ':' + ha2);
    return p.value("realm") == realm.toUtf8() && p.value("response") == expected;
}

void FakeLapiServer::reply(QTcpSocket *socket, int status, const QByteArray &contentType,
                           const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Server: fake-lapi\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    // The connection stays open after the answer, so this length is what tells the client where
    // the body ends, also when it is 0.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + body);
}

void FakeLapiServer::replyChunked(QTcpSocket *socket, int status, const QByteArray &contentType,
                                  const QByteArray &body,
                                  const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Server: fake-lapi\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n";
    constexpr qsizetype piece = 4096;
    // Sizes are written in hex: a body of 5000 bytes goes out as chunks "1000" (4096) and "388"
    // (904). An empty body skips the loop and sends the closing zero chunk alone.
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray chunk = body.mid(at, piece);
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    out += "0\r\n\r\n";
    socket->write(out);
}

// Starts a 200 answer whose body is only blanks and is sent as the client reads. The chunked form
// never gets its closing zero chunk, so such a client sees no regular end.
void FakeLapiServer::startEndless(QTcpSocket *socket, bool chunked)
{
    Connection &connection = connections_[socket];
    // Must be set before `feedEndless`, which ignores connections that are not streaming.
    connection.streaming = true;
    connection.chunked = chunked;
    connection.streamed = 0;
    QByteArray head = "HTTP/1.1 200 OK\r\nServer: fake-lapi\r\nContent-Type: application/json\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(endlessDeclaredLength) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head);
    feedEndless(socket);
    // A client that stops reading and closes leaves this side with a full send buffer and
    // nothing to wake it: Wine then reports the close only when a send is tried. Try one now and
    // then, so that the cut is seen on every system.
    auto *probe = new QTimer(socket);
    connect(probe, &QTimer::timeout, socket, [socket] { socket->flush(); });
    probe->start(50);
}

// Called once at the start and then whenever the socket has written something. Ordinary replies
// trigger it too, and the streaming check sends those away.
void FakeLapiServer::feedEndless(QTcpSocket *socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end() || !it->streaming)
        return;
    // A little ahead of the client, never the whole bound at once: what the client does not
    // take stays unsent.
    constexpr qint64 piece = 64 * 1024;
    static const QByteArray filler(piece, ' '); // JSON whitespace that never ends a value
    // Refills while less than 256 KiB waits in the socket, one piece of 64 KiB at a time. When the
    // client stops reading, the waiting bytes stay and the loop no longer adds to them.
    while (socket->bytesToWrite() < 4 * piece && it->streamed < endlessBodyBound) {
        // The last piece is cut so that the total lands exactly on the bound.
        const qint64 size = std::min(piece, endlessBodyBound - it->streamed);
        const QByteArray data = filler.left(size);
        if (it->chunked)
            socket->write(QByteArray::number(size, 16) + "\r\n" + data + "\r\n");
        else
            socket->write(data);
        // Counts body bytes without the chunk framing. `streamed` belongs to this connection,
        // `endlessBytesSent` adds up over all of them.
        it->streamed += size;
        endlessBytesSent += size;
    }
}

void FakeLapiServer::replyJson(QTcpSocket *socket, int status, const ordered_json &value)
{
    reply(socket, status, "application/json; charset=utf-8", QByteArray::fromStdString(value.dump()));
}

// Answers 401 in one of three ways: with the override as it stands, without any WWW-Authenticate
// header, or with a fresh nonce. The nonce inside an override is not added to `acceptedNonces`
// here.
void FakeLapiServer::challenge(QTcpSocket *socket)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (challengeOverride) {
        headers.append({"WWW-Authenticate", *challengeOverride});
    } else if (!omitChallengeHeader) {
        // 16 random bytes in base64 end in "==": a nonce with "=" inside its piece.
        QByteArray raw(16, Qt::Uninitialized);
        // Four 32-bit numbers fill the 16 bytes.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 4);
        const QString nonce = QString::fromLatin1(raw.toBase64());
        // Without this entry `checkDigest` would refuse the client's answer to this very
        // challenge.
        acceptedNonces.insert(nonce);
        headers.append({"WWW-Authenticate", "Digest realm=\"" + realm.toUtf8() + "\", nonce=\""
                                                + nonce.toLatin1() + "\", qop=\"auth\""});
    }
    reply(socket, 401, "text/html", "<html><body>401 Unauthorized</body></html>", headers);
}

void FakeLapiServer::handle(QTcpSocket *socket, Request request)
{
    // The entry for this path, else the one for every path; nullptr without either.
    const auto lookup = [&](const auto &map) {
        auto it = map.constFind(request.path);
        if (it == map.cend())
            it = map.constFind(QString());
        return it == map.cend() ? nullptr : &it.value();
    };
    // Worked out for each request, even when no sign-in is required, so that the record shows
    // whether the client sent valid credentials.
    request.authenticated = request.hasHeader("Authorization") && checkDigest(request);
    requests_.append(request);
    // Comes before the answer is chosen: a directly connected slot can still set a reply or
    // failure that applies to this request.
    Q_EMIT requestReceived();

    if (const CannedReply *canned = lookup(canned_)) {
        if (canned->chunked)
            replyChunked(socket, canned->status, canned->contentType, canned->body, canned->headers);
        else
            reply(socket, canned->status, canned->contentType, canned->body, canned->headers);
        return;
    }
    const Failure *failure = lookup(failures_);
    switch (failure ? *failure : Failure::None) {
    case Failure::None:
        break;
    case Failure::NotJson:
        reply(socket, 200, "text/plain", "this is not JSON");
        return;
    case Failure::Forbidden:
        replyJson(socket, 403, envelope(request.path, 3));
        return;
    case Failure::ServerErrorHtml:
        reply(socket, 500, "text/html",
              "<html><head><title>500 Internal Server Error</title></head>"
              "<body><h1>Internal Server Error</h1></body></html>");
        return;
    case Failure::UnauthorizedLoop:
        // Reached before the credentials are looked at, so even a correct digest gets a new
        // challenge.
        challenge(socket);
        return;
    case Failure::MissingMembers: {
        // Reports success in the codes but lacks "Data" and the other usual members.
        ordered_json codes = ordered_json::object();
        codes["Response"] = {{"ResponseCode", 0}, {"SubResponseCode", 0}, {"StatusCode", 0}};
        replyJson(socket, 200, codes);
        return;
    }
    case Failure::Silent:
        // The connection stays open and no byte is sent, so the client has to rely on its own
        // timeout.
        return;
    case Failure::Drop:
        // Removed before the abort, so that the disconnect handler finds no entry and
        // `onReadyRead` stops its loop.
        connections_.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    case Failure::EndlessDeclared:
    case Failure::EndlessChunked:
        startEndless(socket, *failure == Failure::EndlessChunked);
        return;
    }

    if (authRequired && !request.authenticated) {
        challenge(socket);
        return;
    }
    // Holds back the first matching request and no later one, since `holdStarted` stays set. Only
    // requests that passed the sign-in check get here.
    if (hold && !holdStarted && request.method == hold->method && request.path == hold->path) {
        holdStarted = true;
        // Keeps copies of the network state as it is now, for `answerHeld` to answer from.
        held_ = HeldRequest{socket, request, networkInterface, wifiConfiguration, wifiScanInfo, wifiLinkStatus, wifiIpv4};
        return;
    }
    // The socket is the timer's context, so nothing runs if it is deleted first. Unlike a held
    // request, a delayed one sees the state at the time of its answer, and it does not release a
    // held one.
    if (const auto delay = answerDelayMs.constFind(request.path); delay != answerDelayMs.cend()) {
        QTimer::singleShot(*delay, socket, [this, socket, request] { route(socket, request); });
        return;
    }
    // The releasing request is carried out and answered first, and only then the held one, so the
    // two answers leave in the reverse order of arrival.
    route(socket, request);
    if (held_ && hold && request.method == hold->releaseMethod && request.path == hold->releasePath)
        answerHeld();
}

// Answers the held request from the copied state. If the SSID was "office" when a read was held
// and the releasing write made it "lab", the late answer still says "office", and the swap back
// leaves "lab" in place.
void FakeLapiServer::answerHeld()
{
    HeldRequest held = std::move(*held_);
    // The socket may already be deleted here, so it serves only as a key for the lookup until an
    // entry is found.
    held_.reset();
    if (!connections_.contains(held.socket))
        return; // the client gave up on it
    holdOverlapped = true;
    // The answer the read would have had when it arrived.
    std::swap(networkInterface, held.networkInterface);
    std::swap(wifiConfiguration, held.wifiConfiguration);
    std::swap(wifiScanInfo, held.wifiScanInfo);
    std::swap(wifiLinkStatus, held.wifiLinkStatus);
    std::swap(wifiIpv4, held.wifiIpv4);
    route(held.socket, held.request);
    // Puts the current state back. What a held write stored in these five members would go away
    // with the copies, so holding suits reads.
    std::swap(networkInterface, held.networkInterface);
    std::swap(wifiConfiguration, held.wifiConfiguration);
    std::swap(wifiScanInfo, held.wifiScanInfo);
    std::swap(wifiLinkStatus, held.wifiLinkStatus);
    std::swap(wifiIpv4, held.wifiIpv4);
}

// Carries out one request against the camera state. A refusal usually comes as HTTP 200 with a
// nonzero code in the envelope, so a client has to look at the code and not just the HTTP status.
void FakeLapiServer::route(QTcpSocket *socket, const Request &request)
{
    const QString &path = request.path;
    const QByteArray &method = request.method;
    const auto ok = [&](const ordered_json *data = nullptr) {
        replyJson(socket, 200, envelope(path, 0, data));
    };
    const auto refused = [&](int code) { replyJson(socket, 200, envelope(path, code)); };
    if (method == "PUT" && refusedWrites.contains(path)) {
        refused(20);
        return;
    }
    // Stays null when the request has no body, which the object checks below then refuse where a
    // body is needed.
    ordered_json body;
    if (!request.body.isEmpty()) {
        try {
            body = ordered_json::parse(request.body.toStdString());
        } catch (const nlohmann::json::exception &) {
            refused(4);
            return;
        }
    }
    // Gives the member only when it is there and is a string, so a number in its place counts as
    // missing.
    const auto text = [](const ordered_json &object, const char *name) -> std::optional<QString> {
        const auto it = object.find(name);
        if (it == object.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };

    if (path == QStringLiteral("/LAPI/V1.0/System/Security/Login") && method == "PUT") {
        ok();
    } else if (path == QStringLiteral("/LAPI/V1.1/System/Security/User") && method == "GET") {
        ordered_json list = ordered_json::array();
        for (const Account &a : accounts)
            list.push_back({{"UerID", a.id}, {"UserName", a.name.toStdString()}, {"Level", a.level}});
        ordered_json data = {{"Num", accounts.size()}, {"UserDetailInfoList", list}};
        ok(&data);
    } else if (path == QStringLiteral("/LAPI/V1.1/System/Security/RSA") && method == "GET") {
        ordered_json data = {{"RSAPublicKeyN", modulusHex().toStdString()},
                             {"RSAPublicKeyE", exponentHex().toStdString()}};
        ok(&data);
    } else if (path == QStringLiteral("/LAPI/V1.1/System/Security/User") && method == "POST") {
        const auto pin = body.is_object() ? text(body, "PIN") : std::nullopt;
        const auto name = body.is_object() ? text(body, "UserName") : std::nullopt;
        if (!pin || !name || !keyObjectMatches(body)) {
            refused(5);
            return;
        }
        const std::optional<QByteArray> secret = decrypt(pin->toLatin1());
        if (!secret) {
            refused(6);
            return;
        }
        // Noted before the account checks below, so the list also holds secrets of requests that
        // are then refused.
        decryptedSecrets << QString::fromUtf8(*secret);
        const ordered_json &id = body["ID"];
        // An integer ID of -1 with an integer Level asks for a new account, and its name must not
        // be taken.
        if (id.is_number_integer() && id.get<qint64>() == -1 && body["Level"].is_number_integer()) {
            if (account(*name)) {
                refused(7);
                return;
            }
            // One above the highest id in use: with ids 0 and 4 the new account gets 5.
            qint64 next = 0;
            for (const Account &a : accounts)
                next = std::max(next, a.id + 1);
            accounts.append(Account{next, *name, QString::fromUtf8(*secret),
                                    body["Level"].get<qint64>(), 0});
        } else if (id.is_string() && body["Level"].is_string()) {
            // ID and Level as strings ask for a new password on an existing account: "0" with the
            // name "admin" fits the first one. Id and name must belong together, and the level
            // sent is not stored.
            Account *target = nullptr;
            for (Account &a : accounts)
                if (QString::number(a.id) == QString::fromStdString(id.get<std::string>()))
                    target = &a;
            if (!target || target->name != *name) {
                refused(8);
                return;
            }
            target->password = QString::fromUtf8(*secret);
        } else {
            refused(9);
            return;
        }
        ok();
    } else if (path == QStringLiteral("/LAPI/V1.0/System/Security/User/BasePermission")
               && method == "PUT") {
        const auto name = body.is_object() ? text(body, "UserName") : std::nullopt;
        Account *target = name ? account(*name) : nullptr;
        if (!target || !body["BasePermission"].is_number_integer()) {
            refused(10);
            return;
        }
        target->basePermission = body["BasePermission"].get<qint64>();
        ok();
    } else if (path == QStringLiteral("/LAPI/V1.0/Network/Interfaces/1")) {
        if (method == "PUT") {
            if (!body.is_object()) {
                refused(11);
                return;
            }
            // Replaces the whole object and merges nothing. A client that leaves out a member it
            // did not know, such as "VendorTag", loses it, and the next read shows that.
            networkInterface = body;
            ok();
        } else {
            ok(&networkInterface);
        }
    } else if (path == QStringLiteral("/LAPI/V1.0/NetWork/WiFi/Configuration")) {
        if (method == "PUT") {
            if (!body.is_object() || !body["NormalCfg"].is_object()) {
                refused(12);
                return;
            }
            ordered_json stored = body;
            // The key is optional: without one the other settings are stored and `wifiKey` keeps
            // its value.
            if (const auto key = text(body["NormalCfg"], "Key")) {
                const std::optional<QByteArray> secret = decrypt(key->toLatin1());
                if (!keyObjectMatches(body) || !secret) {
                    refused(13);
                    return;
                }
                wifiKey = QString::fromUtf8(*secret);
                decryptedSecrets << wifiKey;
                // The camera keeps the key to itself.
                stored["NormalCfg"].erase("Key");
            }
            // The public key belongs to the transfer and not to the settings, so a later read does
            // not return it.
            stored.erase("RSAPublicKey");
            wifiConfiguration = stored;
            // The link status follows the new SSID at once, as if the camera had joined that
            // network. Its other members stay as they were.
            if (const auto ssid = text(stored["NormalCfg"], "SSID"))
                wifiLinkStatus["SSID"] = ssid->toStdString();
            ok();
        } else {
            ok(&wifiConfiguration);
        }
    } else if (path == QStringLiteral("/LAPI/V1.0/NetWork/WiFi/ScanInfo") && method == "GET") {
        ok(&wifiScanInfo);
    } else if (path == QStringLiteral("/LAPI/V1.0/NetWork/WiFi/LinkStatus") && method == "GET") {
        ok(&wifiLinkStatus);
    } else if (path == QStringLiteral("/LAPI/V1.0/Channels/0/NetWork/WiFi/IPV4")) {
        if (method == "PUT") {
            if (!body.is_object()) {
                refused(14);
                return;
            }
            wifiIpv4 = body;
            ok();
        } else {
            ok(&wifiIpv4);
        }
    } else if (path == QStringLiteral("/LAPI/V1.0/Channel/0/Media/SDFormat") && method == "PUT") {
        if (!formatSucceeds) {
            refused(15);
            return;
        }
        ++formatCount;
        // Formatting wipes the division of the card, so the client has to write the quotas again.
        recordQuota = pictureQuota = aiPictureQuota = 0;
        ok();
        if (unavailableAfterFormatMs > 0) {
            // From here on `onNewConnection` aborts newcomers until the time is over.
            unavailableUntil_.setRemainingTime(unavailableAfterFormatMs);
            // Connections already open go too, as on a camera that restarts its service.
            socket->flush();
            // A copy of the keys, because disconnecting may remove entries from `connections_`
            // during the loop. The socket that asked for the format is among them, which is why
            // its answer is flushed first.
            const auto open = connections_.keys();
            for (QTcpSocket *other : open) {
                other->disconnectFromHost();
            }
        }
    } else if (path == QStringLiteral("/LAPI/V1.0/Channels/0/Storage/Quota")) {
        if (method == "PUT") {
            if (!quotaWritesSucceed) {
                refused(20);
                return;
            }
            const char *members[] = {"TotalCapability", "RecordQuota", "PictureQuota", "AIPictureQuota"};
            // The object check has to come first: `body[member]` throws on an array and would turn
            // a null body into an object. "TotalCapability" must be sent as well, but it is not
            // stored.
            for (const char *member : members)
                if (!body.is_object() || !body[member].is_number_integer()) {
                    refused(16);
                    return;
                }
            recordQuota = body["RecordQuota"].get<qint64>();
            pictureQuota = body["PictureQuota"].get<qint64>();
            aiPictureQuota = body["AIPictureQuota"].get<qint64>();
            ok();
        } else {
            ordered_json data = {{"StoreCapacityUnit", 1},    {"TotalCapability", totalCapability},
                                 {"UsedCapacity", 0},         {"RecordQuota", recordQuota},
                                 {"PictureQuota", pictureQuota}, {"AIPictureQuota", aiPictureQuota}};
            ok(&data);
        }
    } else if (path == QStringLiteral("/LAPI/V1.0/System/Time") && method == "GET") {
        ordered_json data = {{"DateTimeFormat", "YYYY-MM-DD HH:MM:SS"},
                             {"HourFormat", 1},
                             {"TimeZone", "UTC+09:00"},
                             {"DeviceTime", QDateTime::currentSecsSinceEpoch()}};
        ok(&data);
    } else if (path == QStringLiteral("/LAPI/V1.0/System/Diagnosis/FileURL") && method == "GET") {
        // Asking for the URL starts the packing anew, so the polls have to be made again before a
        // download.
        packPolls = 0;
        ordered_json data = {{"URL", (QStringLiteral("http://") + address()
                                      + QStringLiteral("/LAPI/V1.0/System/FileDownload/FileStream?FilePath=")
                                      + logFilePath)
                                         .toStdString()}};
        ok(&data);
    } else if (path == QStringLiteral("/LAPI/V1.0/System/Diagnosis/PackStatus") && method == "GET") {
        // Compared with the decoded query, so the client may percent-encode the path. A poll with
        // another path does not count.
        if (request.query != QStringLiteral("FilePath=") + logFilePath) {
            refused(17);
            return;
        }
        ++packPolls;
        // Status 2 means ready and 1 means still packing. With `packPollsUntilReady` at 3, the
        // first two polls give 1 and the third gives 2.
        ordered_json data = {{"Status", packPolls >= packPollsUntilReady ? 2 : 1}};
        ok(&data);
    } else if (path == QStringLiteral("/LAPI/V1.0/System/FileDownload/FileStream") && method == "GET") {
        // The file is given out only after enough polls, so a client that skips the waiting gets a
        // 404 in place of the package.
        if (request.query != QStringLiteral("FilePath=") + logFilePath || packPolls < packPollsUntilReady) {
            replyJson(socket, 404, envelope(path, 18));
            return;
        }
        reply(socket, 200, "application/octet-stream", logPackage);
    } else {
        // Also reached by a known path with a method that its branches above do not take.
        replyJson(socket, 404, envelope(path, 19));
    }
}
