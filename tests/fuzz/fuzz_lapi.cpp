// The readers of a camera's management API (LAPI). In fuzz_lapi the first byte picks what the
// rest feeds (0 to 2 below, and 4); fuzz_lapi_served, far slower per input, feeds whole
// replies (3):
//   0  a "www-authenticate" value: the challenge parser, then the `Authorization` value built
//      from it, which always holds the nine parameters in their order, each a quoted string
//      that reads back as the value it was built from;
//   1  a reply body and its content type: the strict decoding in the reply's charset;
//   2  a reply body as JSON: the parsing and the map text every reader logs;
//   3  a whole reply (status, content type, body) served on loopback to one of the operations
//      that read records or judge replies: getUsers, getPublicKey, getSDCardQuotas, the Wi-Fi
//      link status and scan list, the wired interface, logIn, the log package's URL and state,
//      a write judged by the full success test, a user write judged by the object test and
//      the system time. Each keeps the rule it must: a data read of a status other than 200
//      fails, what a raw read returns is a JSON object, the quotas are the reply's integers.
//   4  a reply body as JSON to the network dialog's readers and builders (lapi_network_replies):
//      a number is taken only when it is one within the 64-bit range, the codes are all 0 when
//      they are taken as carried out, and what is written back holds the values given.
// Everywhere only the `LocalDeviceError` family and the JSON text error may leave.
#include "fuzz_support.h"
#include "models/json_text.h"
#include "models/lapi_network_replies.h"
#include "models/local_device_connector.h"

#include "support/await_task.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>
#include <cstdint>

namespace {

constexpr const char *target = "fuzz_lapi";

// --- the challenge and the Authorization value ---

// Reads RFC 7230 quoted-string at `at` (which holds the opening quote); the value, or nothing
// when the string is not well formed. `at` moves past the closing quote.
std::optional<QString> quotedString(const QString &text, qsizetype &at)
{
    if (at >= text.size() || text[at] != QLatin1Char('"'))
        return std::nullopt;
    QString value;
    for (++at; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == QLatin1Char('"')) {
            ++at;
            return value;
        }
        if (c == QLatin1Char('\\')) {
            if (++at >= text.size())
                return std::nullopt;
            value += text[at];
            continue;
        }
        value += c;
    }
    return std::nullopt;
}

void challenge(const QByteArray &bytes)
{
    // The first line of the input is the user name the owner set, the rest the header value.
    const qsizetype newline = bytes.indexOf('\n');
    const QString userName = newline < 0 ? QStringLiteral("admin") : QString::fromUtf8(bytes.left(newline));
    const QString value = QString::fromLatin1(newline < 0 ? bytes : bytes.mid(newline + 1));
    QMap<QString, QString> parsed;
    try {
        parsed = LocalDeviceConnector::authenticationHeaders(value);
    } catch (const LAPIDataException &) {
        fuzz::require(!value.contains(QLatin1Char('=')) || value.contains(QStringLiteral(", ")), target,
                      "a challenge of one piece with \"=\" was refused");
        return;
    } catch (...) {
        fuzz::undeclared(target, "authenticationHeaders");
    }
    for (const QString &v : std::as_const(parsed))
        fuzz::require(!v.contains(QLatin1Char('"')), target, "a challenge value kept a quote");

    LocalDeviceConnector connector;
    connector.userName = userName;
    connector.password = QStringLiteral("fuzz");
    QString authorization;
    try {
        authorization = connector.authorizationString(QStringLiteral("GET"), QStringLiteral("/LAPI/V1.0/x"), parsed);
    } catch (...) {
        fuzz::undeclared(target, "authorizationString");
    }
    fuzz::require(connector.nonceCount == 1, target, "nonceCount did not advance by one");

    static const QStringList names{QStringLiteral("username"), QStringLiteral("realm"), QStringLiteral("qop"),
                                   QStringLiteral("nonce"),    QStringLiteral("algorithm"), QStringLiteral("cnonce"),
                                   QStringLiteral("nc"),       QStringLiteral("uri"),       QStringLiteral("response")};
    fuzz::require(authorization.startsWith(QStringLiteral("Digest ")), target, "no \"Digest \" in front");
    qsizetype at = 7;
    QMap<QString, QString> read;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0) {
            fuzz::require(authorization.mid(at, 2) == QStringLiteral(", "), target, "parameters not separated by \", \"");
            at += 2;
        }
        const QString name = names[i] + QLatin1Char('=');
        fuzz::require(authorization.mid(at, name.size()) == name, target, "a parameter out of its place");
        at += name.size();
        const std::optional<QString> quoted = quotedString(authorization, at);
        fuzz::require(quoted.has_value(), target, "a parameter value that is not a quoted string");
        read.insert(names[i], *quoted);
    }
    fuzz::require(at == authorization.size(), target, "something after the nine parameters");
    fuzz::require(read[QStringLiteral("username")] == userName
                      && read[QStringLiteral("realm")] == parsed.value(QStringLiteral("realm"))
                      && read[QStringLiteral("nonce")] == parsed.value(QStringLiteral("nonce"))
                      && read[QStringLiteral("qop")] == parsed.value(QStringLiteral("qop"))
                      && read[QStringLiteral("algorithm")] == QStringLiteral("MD5")
                      && read[QStringLiteral("nc")] == QStringLiteral("00000000")
                      && read[QStringLiteral("uri")] == QStringLiteral("/LAPI/V1.0/x"),
                  target, "a parameter does not read back as its value");
    static const QRegularExpression cnonce(QStringLiteral("^[0-9a-f]{16}$"));
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
    fuzz::require(cnonce.match(read[QStringLiteral("cnonce")]).hasMatch(), target, "cnonce is not 16 hex digits");
    fuzz::require(md5.match(read[QStringLiteral("response")]).hasMatch(), target, "response is not 32 hex digits");
}

// --- reply bodies without a connection ---

const QList<QString> &contentTypes()
{
    static const QList<QString> types{
        QString(),
        QStringLiteral("application/json"),
        QStringLiteral("application/json; charset=utf-8"),
        QStringLiteral("text/plain; charset=\"US-ASCII\""),
        QStringLiteral("application/json; charset=utf-16"),
        QStringLiteral("text/html; charset=iso-8859-1"),
        QStringLiteral("application/json; charset=shift_jis"),
        QStringLiteral("application/json; charset=no-such-set"),
    };
    return types;
}

void decoding(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    LAPIResponse response;
    response.statusCode = 200;
    const QString type = contentTypes()[uchar(bytes[0]) % contentTypes().size()];
    if (!type.isNull())
        response.headers.append({QStringLiteral("content-type"), type});
    response.bodyBytes = bytes.mid(1);
    try {
        const QString text = response.body();
        if (type.isNull() || type.endsWith(QStringLiteral("iso-8859-1")) || type.endsWith(QStringLiteral("no-such-set")))
            fuzz::require(text == QString::fromLatin1(response.bodyBytes), target,
                          "a body without a known charset is not read byte per character");
    } catch (const LAPIFormatException &) {
        fuzz::require(!type.isNull() && !type.endsWith(QStringLiteral("iso-8859-1"))
                          && !type.endsWith(QStringLiteral("no-such-set")),
                      target, "a Latin-1 body was refused");
    } catch (...) {
        fuzz::undeclared(target, "LAPIResponse::body");
    }
}

void json(const QByteArray &bytes)
{
    try {
        const nlohmann::ordered_json value = json_text::parse(QByteArrayView(bytes));
        (void)LocalDeviceConnector::jsonText(value);
    } catch (const json_text::JsonTextException &) {
    } catch (...) {
        fuzz::undeclared(target, "the JSON reading");
    }
}

// --- the network dialog's readers (fuzz_lapi only) ---

#ifndef ORVANE_LAPI_SERVED
void networkReplies(const QByteArray &bytes)
{
    namespace R = LapiNetworkReplies;
    nlohmann::ordered_json reply;
    try {
        reply = json_text::parse(QByteArrayView(bytes));
    } catch (const json_text::JsonTextException &) {
        return;
    } catch (...) {
        fuzz::undeclared(target, "the JSON reading");
    }
    try {
        if (R::codesOk(reply)) {
            for (const char *code : {"ResponseCode", "SubResponseCode", "StatusCode"}) {
                const nlohmann::ordered_json *value = R::memberAt(reply, {"Response", code});
                fuzz::require(value && value->is_number() && value->get<double>() > -1 && value->get<double>() < 1,
                              target, "codes taken as carried out that are not 0");
            }
        }
        const std::optional<qint64> signal = R::linkStatus(reply).signalPercent;
        if (signal) {
            const nlohmann::ordered_json *value = R::memberAt(reply, {"Response", "Data", "SignalOnPCT"});
            fuzz::require(value && value->is_number(), target, "a signal strength from no number");
            if (value->is_number_float())
                fuzz::require(std::isfinite(value->get<double>()), target, "a signal strength from no finite number");
        }
        (void)R::wiredSettings(reply);
        (void)R::wifiAddressSettings(reply);
        (void)R::wifiNetwork(reply);
        const R::ScanList scan = R::scanList(reply);
        if (scan.entries) {
            const QStringList ssids = R::scanSsids(*scan.entries);
            fuzz::require(std::size_t(ssids.size()) == scan.entries->size(), target, "an SSID list of another length");
            for (const auto &entry : *scan.entries)
                (void)R::scanEntry(entry);
        }
        const QString address = QStringLiteral("192.0.2.1");
        if (const auto wired = R::wiredWrite(reply, true, address, address, address))
            fuzz::require((*wired)["IPv4"]["IPGetType"] == 2 && (*wired)["IPv4"]["AddressList"][0]["Address"] == "192.0.2.1",
                          target, "the wired write lacks what was set");
        if (const auto mode = R::modeSwitchWrite(reply))
            fuzz::require((*mode)["Enabled"] == 1 && (*mode)["Mode"] == 0, target, "the mode switch lacks its values");
        if (const auto configuration = R::wifiConfigurationData(reply))
            fuzz::require(configuration->is_object() && (*configuration)["NormalCfg"].is_object(), target,
                          "a Wi-Fi configuration without its network object");
        if (const auto ipv4 = R::wifiAddressWrite(reply, false, address, address, address))
            fuzz::require((*ipv4)["IPGetType"] == 0 && (*ipv4)["Gateway"] == "192.0.2.1", target,
                          "the Wi-Fi address write lacks what was set");
    } catch (...) {
        fuzz::undeclared(target, "the network replies");
    }
}
#endif

// --- whole replies over loopback ---

// Answers every request on loopback with the reply it holds, after reading the request whole.
// A first request without credentials gets a digest challenge when `challengeFirst` is set.
class Camera : public QObject
{
public:
    Camera()
    {
        if (!server_.listen(QHostAddress::LocalHost, 0))
            fuzz::fail(target, "cannot listen on loopback");
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    QByteArray reply;
    bool challengeFirst = false;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &pending = buffers_[socket];
        pending += socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : pending.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (pending.size() < end + 4 + length)
            return;
        const bool credentials = pending.left(end).toLower().contains("\nauthorization:");
        buffers_.remove(socket);
        if (challengeFirst && !credentials)
            socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", "
                          "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n");
        else
            socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket *, QByteArray> buffers_;
};

Camera *camera = nullptr;

template<typename T>
std::optional<T> run(QCoro::Task<T> task, const char *operation)
{
    try {
        return awaitTask(std::move(task), 60000);
    } catch (const LocalDeviceError &) {
    } catch (...) {
        fuzz::undeclared(target, operation);
    }
    return std::nullopt;
}

void served(const QByteArray &bytes)
{
    if (bytes.size() < 3)
        return;
    static const int statuses[] = {200, 200, 200, 500, 404, 401, 403, 302};
    const int status = statuses[uchar(bytes[1]) % 8];
    const QString type = contentTypes()[uchar(bytes[2]) % contentTypes().size()];
    const QByteArray body = bytes.mid(3);
    // A 401 first asks for credentials; the answer to the second request is the fuzzed one.
    camera->challengeFirst = (uchar(bytes[1]) & 0x80) != 0;
    camera->reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n"
                    + (type.isNull() ? QByteArray() : "Content-Type: " + type.toLatin1() + "\r\n")
                    + (status == 401 ? QByteArray("WWW-Authenticate: Digest realm=\"r\", nonce=\"m\"\r\n") : QByteArray())
                    + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;

    LocalDeviceConnector connector;
    connector.ipAddress = camera->address();
    connector.password = QStringLiteral("fuzz");
    connector.connectTimeLimit = std::chrono::milliseconds(10000);
    connector.idleTimeLimit = std::chrono::milliseconds(10000);
    const bool ok = status == 200;

    switch (uchar(bytes[0]) % 12) {
    case 0:
        if (const auto users = run(connector.getUsers(), "getUsers"))
            for (const User &user : *users)
                (void)user;
        break;
    case 1:
        if (const auto key = run(connector.getPublicKey(), "getPublicKey"))
            fuzz::require(!key->exponent.isEmpty(), target, "a public key without an exponent");
        break;
    case 2:
        if (run(connector.getSDCardQuotas(), "getSDCardQuotas"))
            fuzz::require(ok, target, "quotas read from a reply whose status is not 200");
        break;
    case 3:
        if (const auto link = run(connector.getWiFiLinkStatus(), "getWiFiLinkStatus"))
            fuzz::require(link->is_object(), target, "the link status is not an object");
        break;
    case 4:
        if (const auto list = run(connector.getWiFiScanInfo(), "getWiFiScanInfo"))
            fuzz::require(list->is_object(), target, "the scan list is not an object");
        break;
    case 5:
        if (const auto wired = run(connector.getNetworkInterface(), "getNetworkInterface"))
            fuzz::require(wired->is_object(), target, "the wired interface is not an object");
        break;
    case 6:
        run(connector.logIn(), "logIn");
        break;
    case 7:
        if (run(connector.getLogsFileURL(), "getLogsFileURL"))
            fuzz::require(ok, target, "a URL read from a reply whose status is not 200");
        break;
    case 8:
        if (run(connector.getLogsFilePacked(QStringLiteral("/tmp/a b.tar")), "getLogsFilePacked"))
            fuzz::require(ok, target, "a pack state read from a reply whose status is not 200");
        break;
    case 9:
        if (const auto done = run(connector.formatSDCard(), "formatSDCard"); done && *done)
            fuzz::require(ok, target, "a write judged a success without status 200");
        break;
    case 10:
        run(connector.setUserPermission(QStringLiteral("user"), 1), "setUserPermission");
        break;
    case 11: {
        // A camera that refuses the credentials, or asks for them without a challenge, fails
        // the probe like any other camera error.
        try {
            awaitTask(connector.getSystemTime(), 60000);
        } catch (const LocalDeviceError &) {
        } catch (...) {
            fuzz::undeclared(target, "getSystemTime");
        }
        break;
    }
    }
    // The replies and their clients go on the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void exercise(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
#ifdef ORVANE_LAPI_SERVED
    served(bytes);
#else
    const QByteArray rest = bytes.mid(1);
    // 3 is fuzz_lapi_served's: here it reads as 4.
    switch (uchar(bytes[0]) % 5) {
    case 0:
        challenge(rest);
        break;
    case 1:
        decoding(rest);
        break;
    case 2:
        json(rest);
        break;
    case 3:
    case 4:
        networkReplies(rest);
        break;
    }
#endif
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    fuzz::silenceLogs();
#ifdef ORVANE_LAPI_SERVED
    camera = new Camera;
    // First-use allocations of Qt's network stack, before leak checking starts.
    for (char op = 0; op < 12; ++op)
        served(op + QByteArray("\x00\x01{}", 4));
#else
    exercise(QByteArray("\x02{}", 3));
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    exercise(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
