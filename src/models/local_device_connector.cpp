#include "models/local_device_connector.h"

#include "models/camera_rsa.h"
#include "models/json_text.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLocalDeviceConnector, "local_device_connector")

using nlohmann::ordered_json;

namespace {

const QString kUserPath = QStringLiteral("/LAPI/V1.1/System/Security/User");

// Runs `f`, turning a JSON access error (a missing member indexed, a member of the wrong type)
// into the data error the dialogs catch like every other failure.
template<typename F>
auto guarded(F &&f) -> decltype(f())
{
    // Only what `f` does is covered, so callers await the reply first and pass in the plain
    // reading of it. Other exceptions, LAPIDataException among them, pass through unchanged.
    try {
        return f();
    } catch (const nlohmann::json::exception &e) {
        throw LAPIDataException(QString::fromUtf8(e.what()));
    }
}

// QMap goes through its keys in order, so the text is sorted by name whatever order the header
// had, as in {nonce: 1, realm: x}.
QString mapText(const QMap<QString, QString> &map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + it.value();
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Writes names and texts without quotes or escapes, so {"a": ["b", 1]} becomes {a: [b, 1]}. This
// cannot be parsed back; the text for the camera comes from dumped. All levels append to the same
// string.
void jsonTextInto(const ordered_json &value, QString &out, int depth)
{
    // A hostile reply nested deeper than any camera document must not exhaust the stack.
    if (depth > 64) {
        // The outermost value has depth 0, so 65 levels are written and each value below them is
        // replaced by this mark. The parser lets through nesting up to json_text::maxDepth, so
        // such values can get here.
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
        // Numbers, booleans and null end up here and are written as in JSON.
        out += QString::fromStdString(value.dump());
    }
}

// Gives a body that is not JSON the exception type used in this class: decodeLogged and
// getSystemTime log it, getPublicKey replaces it, and fullSuccess, rawRead and dataRead let it
// through to their callers.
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
    // getLogsFileValues leaves the body out, as a log package may run up to logPackageLimit bytes.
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
        // arg() fills in the name before the message is appended, so a "%1" inside the message
        // stays as it is.
        qCInfo(lcLocalDeviceConnector).noquote()
            << QStringLiteral("Error(%1): ").arg(QLatin1String(operation)) + e.text();
        return std::nullopt;
    }
}

// A missing member does not count as zero, and neither does the text "0", since a JSON text and a
// JSON number do not compare equal.
bool isZero(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && *it == 0;
}

// The full success test of a write.
bool fullSuccess(const LAPIResponse &response)
{
    logReply(response);
    // Decoding comes before the status test, so a body that is not JSON throws LAPIFormatException
    // whatever the status. A JSON body with a status such as 500 gives false.
    const ordered_json decoded = decodeJson(response.body());
    logDecoded(decoded);
    if (response.statusCode != 200)
        return false;
    return guarded([&] {
        // at() throws when "Response" is missing or the reply is not an object, and guarded turns
        // that into LAPIDataException. False is left for a well-formed envelope in which a code is
        // missing or not 0.
        const ordered_json &envelope = decoded.at("Response");
        if (!envelope.is_object())
            throw LAPIDataException(QStringLiteral("\"Response\" is not an object"));
        return isZero(envelope, "ResponseCode") && isZero(envelope, "SubResponseCode")
               && isZero(envelope, "StatusCode");
    });
}

// Member order is kept and texts are quoted, unlike in jsonText, so this is the form to put into a
// request body.
QString dumped(const ordered_json &value)
{
    return json_text::compact(value);
}

} // namespace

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

// Sends the request once or, after a 401, twice. `request` is taken by value so that it lives in
// the coroutine's frame, because `wire` refers to it across both waits. A status other than 401 is
// returned as it came, errors included, and judged by the callers.
QCoro::Task<LAPIResponse> LocalDeviceConnector::exchange(Request request)
{
    // The log package download may pause while the camera reads a large package; the SD card
    // format brings its own bound.
    const CameraTransport::Limits limits{
        connectTimeLimit,
        request.idleLimit ? *request.idleLimit : request.download ? downloadIdleTimeLimit : idleTimeLimit};
    const CameraTransport::Request &wire = request;
    const std::optional<QString> none;
    LAPIResponse first = co_await CameraTransport::send(this, network_, wire, none, limits);
    if (first.statusCode != 401)
        co_return first;

    // The authorization is computed from the values in this header, so without it there is nothing
    // to base a second try on.
    const std::optional<QString> value = first.header(QStringLiteral("www-authenticate"));
    if (!value)
        throw LAPIDataException(QStringLiteral("401 without a www-authenticate header"));
    const QMap<QString, QString> challenge = authenticationHeaders(*value);
    qCInfo(lcLocalDeviceConnector).noquote() << QStringLiteral("headers: ") + mapText(challenge);
    // Built from this request's method and path as well as the challenge, so it belongs to this
    // request and cannot serve another one.
    const std::optional<QString> authorization =
        authorizationString(QString::fromLatin1(request.method), request.path, challenge);

    // The same request and limits, now with the authorization. There is no third try: another 401
    // is taken as a wrong password.
    LAPIResponse second = co_await CameraTransport::send(this, network_, wire, authorization, limits);
    if (second.statusCode == 401)
        throw AuthenticationException(QStringLiteral("Password error."));
    co_return second;
}

QCoro::Task<LAPIResponse> LocalDeviceConnector::requestHTTPGet(QString address, QString path,
                                                               std::optional<QString> query)
{
    const Request request{{"GET", address, path, query, std::nullopt, replyBodyLimit}};
    co_return co_await exchange(request);
}

QCoro::Task<LAPIResponse> LocalDeviceConnector::requestHTTPPut(QString address, QString path,
                                                               QString body)
{
    // An empty `body` still fills the optional, so logIn hands over a body of length 0, which is
    // not the same as the std::nullopt of a GET.
    const Request request{{"PUT", address, path, std::nullopt, body.toUtf8(), replyBodyLimit}};
    co_return co_await exchange(request);
}

// There is no path parameter: a POST from here goes to the user path.
QCoro::Task<LAPIResponse> LocalDeviceConnector::requestHTTPPost(QString address, QString body)
{
    const Request request{{"POST", address, kUserPath, std::nullopt, body.toUtf8(), replyBodyLimit}};
    co_return co_await exchange(request);
}

QMap<QString, QString> LocalDeviceConnector::authenticationHeaders(const QString &value)
{
    return CameraTransport::digestChallenge(value);
}

// Joins the challenge with the credentials held in this object. nonceCount and nonceSource are
// members as well, so all requests of one connector share them.
QString LocalDeviceConnector::authorizationString(const QString &method, const QString &path,
                                                  const QMap<QString, QString> &challenge)
{
    return CameraTransport::digestAuthorization(method, path, challenge, userName, password, nonceCount,
                                                *nonceSource);
}

// Tells whether the camera accepts the credentials. No session value is taken from the reply;
// later requests authenticate for themselves in exchange. A refused password arrives as
// AuthenticationException from there, not as false.
QCoro::Task<bool> LocalDeviceConnector::logIn()
{
    const QString path = QStringLiteral("/LAPI/V1.0/System/Security/Login");
    const QString empty;
    const LAPIResponse response = co_await requestHTTPPut(ipAddress, path, empty);
    logReply(response);
    const std::optional<ordered_json> decoded = decodeLogged(response, "logIn");
    // The tests keep this order because operator[] on a const JSON object needs the member to
    // exist. Only "ResponseCode" is looked at, unlike in fullSuccess.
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

// Returns the whole envelope. Its codes are not tested here but stay in the result for the caller,
// who can use LapiNetworkReplies::codesOk. The HTTP status is logged and not passed on.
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

// Returns the "Data" object once it is known to hold each of `members` with a value other than
// null. Callers may then index these members but still have to test their types. The vector holds
// bare pointers, so the names must outlive the wait, as string literals do.
QCoro::Task<ordered_json> LocalDeviceConnector::dataRead(QString path,
                                                         std::optional<QString> query,
                                                         std::vector<const char *> members)
{
    const LAPIResponse response = co_await requestHTTPGet(ipAddress, path, query);
    logReply(response);
    const ordered_json decoded = decodeJson(response.body());
    logDecoded(decoded);
    // Keeps two failures apart: something that is not an object throws LAPIDataException, while a
    // missing or null member gives false, which becomes a plain LAPIException below.
    const auto present = [](const ordered_json &object, const char *name) {
        if (!object.is_object())
            throw LAPIDataException(QStringLiteral("not a JSON object where one is needed"));
        const auto it = object.find(name);
        return it != object.end() && !it->is_null();
    };
    // || stops at the first failure, so "Response" is indexed only after it is known to be there.
    if (response.statusCode != 200 || !present(decoded, "Response")
        || !present(decoded["Response"], "Data"))
        throw LAPIException();
    const ordered_json &data = decoded["Response"]["Data"];
    for (const char *member : members)
        if (!present(data, member))
            throw LAPIException();
    // `data` refers into the local `decoded`, so the caller receives a copy.
    co_return data;
}

// True means that the camera answered with a JSON object; the codes in it and the HTTP status are
// not weighed. `operation` only names the call in the log. `path` matters for a PUT only, since
// requestHTTPPost brings its own.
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

// Reads the public key anew for each secret and returns the sealed text along with the key that
// sealed it. The two belong together, so callers put both into the same body.
QCoro::Task<LocalDeviceConnector::SealedSecret> LocalDeviceConnector::sealedSecret(QString secret)
{
    const PublicKey key = co_await getPublicKey();
    SealedSecret sealed;
    // The secret is encrypted as UTF-8 bytes. Base64 is plain ASCII, so fromLatin1 loses nothing.
    sealed.base64 = QString::fromLatin1(CameraRsa::encrypt(key.modulus, key.exponent, secret.toUtf8()).toBase64());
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
    // A body that is not JSON gives no value here and an empty list further down, as does a reply
    // without the expected members. An empty result therefore does not prove that the camera has
    // no users.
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
        // The camera's "Num" sets the number of rounds, not the length of the list. With "Num" 3
        // and two entries, at(2) throws and guarded turns that into LAPIDataException; with "Num"
        // 1 a second entry is not read.
        for (std::size_t index = 0; double(index) < count.get<double>(); ++index) {
            const ordered_json &entry = list.at(index);
            if (entry.is_null())
                continue;
            if (!entry.is_object())
                throw LAPIDataException(QStringLiteral("a user entry is not an object"));
            // An entry lacking one of these members is skipped, while one with a member of the
            // wrong type fails the whole call. "UerID" is the spelling looked up in the reply;
            // changing it would skip the entries that carry it.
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
        // A body that is not JSON is reported like a missing key, so callers meet one kind of
        // failure for both.
        throw LAPIException();
    }
    logDecoded(decoded);
    PublicKey key;
    // `decoded` is not const, so operator[] would add a missing member as null; contains() is
    // therefore asked first.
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
    // Both texts are set together above, so an empty exponent covers missing members as well as an
    // exponent that was sent empty.
    if (key.exponent.isEmpty())
        throw LAPIException();
    co_return key;
}

// Runs two exchanges in turn, the key read inside sealedSecret and then the POST. If the key
// cannot be read, the exception leaves before any user data is sent.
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

// Posts to the same path as addUser, with the given ID where addUser sends -1. Here "ID" and
// "Level" go as JSON texts, whereas addUser sends both as numbers, so the two bodies are not
// interchangeable.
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

// No secret is sent, so no key is read first, and the change goes as a PUT to a path of its own.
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

// dataRead demands all four, although getSDCardQuotas returns only the total. The pointers lead to
// string literals and so stay valid while a coroutine waits.
std::vector<const char *> quotaMembers()
{
    return {"TotalCapability", "RecordQuota", "PictureQuota", "AIPictureQuota"};
}

// Makes the text once and returns the same one it logs, so the log shows exactly what is sent.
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

// The object is sent as given, without a check, so it should already be the complete "Data" with
// the changes made, as LapiNetworkReplies::wiredWrite returns it.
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

// Fills in its own copy of the configuration, seals the key and sends the whole. The checks and
// the plain members come before the first request, so a malformed configuration throws without
// reaching the camera.
QCoro::Task<bool> LocalDeviceConnector::setWiFiConfiguration(ordered_json configuration,
                                                             QString ssid, qint64 authMode,
                                                             qint64 encryptType, QString key)
{
    if (!configuration.is_object())
        throw LAPIDataException(QStringLiteral("the Wi-Fi configuration is not an object"));
    guarded([&] {
        configuration["Enabled"] = 1;
        configuration["Mode"] = 0;
        // operator[] adds a missing "NormalCfg" as null, which then becomes an object; any other
        // kind is refused. Do not keep `normal` beyond this block: ordered_json holds members in a
        // vector, so adding "RSAPublicKey" later may move them.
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
    // This has to wait until sealedSecret has returned. "NormalCfg" is known to be an object by
    // now, so indexing it cannot fail on its type.
    configuration["NormalCfg"]["Key"] = sealed.base64.toStdString();
    configuration["RSAPublicKey"] = sealed.keyObject;
    co_return co_await putWiFiConfiguration(configuration);
}

// A camera that did not carry out the scan still gives a result here, with the failure in its
// codes, which LapiNetworkReplies::scanList reads.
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
    Request request{{"PUT", ipAddress, QStringLiteral("/LAPI/V1.0/Channel/0/Media/SDFormat"), std::nullopt,
                     QByteArray(), replyBodyLimit}};
    // idleLimit takes precedence over both usual idle limits in exchange. requestHTTPPut offers no
    // way to set it, which is why the request is built here.
    request.idleLimit = formatTimeLimit;
    const LAPIResponse response = co_await exchange(request);
    co_return fullSuccess(response);
}

QCoro::Task<SDCardQuotas> LocalDeviceConnector::getSDCardQuotas()
{
    const std::vector<const char *> members = quotaMembers();
    const std::optional<QString> noQuery;
    const ordered_json data = co_await dataRead(kQuotaPath, noQuery, members);
    // dataRead has shown only that the members exist. A text or a fraction in any of the four
    // fails the read, even in those that are not returned.
    for (const char *member : members)
        if (!data[member].is_number_integer())
            throw LAPIDataException(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(member)));
    co_return guarded([&] { return SDCardQuotas{data["TotalCapability"].get<qint64>()}; });
}

// Sends the used amounts as 0 and takes only the total and the three quotas from the caller.
// Whether the quotas fit into `total` is not checked here.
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
    // The time is logged but not returned. What counts is how the call ends: a normal return means
    // the camera answered, and a failed connection ends in LAPIException.
    const QString path = QStringLiteral("/LAPI/V1.0/System/Time");
    const std::optional<QString> noQuery;
    std::optional<LAPIResponse> response;
    bool oversized = false;
    try {
        response = co_await requestHTTPGet(ipAddress, path, noQuery);
    } catch (const LAPIConnectionException &) {
        // Not reachable yet: the caller waits and asks again.
    } catch (const CameraTransport::ReplyTooLarge &e) {
        // An answer too large to read is an answer all the same.
        oversized = true;
        qCInfo(lcLocalDeviceConnector).noquote() << QStringLiteral("Error(getSystemTime): ") + e.text();
    }
    // Tested before `response`, which is empty in this case too. The other way round, a camera
    // that did answer would be reported as not reachable.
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
    // dataRead leaves the type open, and get<std::string>() on another kind would throw the JSON
    // library's own exception instead of LAPIDataException.
    if (!data["URL"].is_string())
        throw LAPIDataException(QStringLiteral("\"URL\" is not a text"));
    co_return QString::fromStdString(data["URL"].get<std::string>());
}

// Asks once and does not wait, so a caller that needs the finished package has to ask again after
// false. Only the number 2 in "Status" counts as packed; 1 or the text "2" gives false.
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
    // The last value sets `download`, which makes exchange use downloadIdleTimeLimit, and
    // logPackageLimit stands where other requests have replyBodyLimit.
    const Request request{{"GET", ipAddress, path, query, std::nullopt, logPackageLimit}, true};
    LAPIResponse response;
    bool tooLarge = false;
    try {
        response = co_await exchange(request);
    } catch (const CameraTransport::ReplyTooLarge &) {
        tooLarge = true;
    }
    // Replaces the transport's ReplyTooLarge with a LAPIException that names the limit.
    if (tooLarge)
        throw LAPIException(QStringLiteral("the log package is larger than %1 bytes").arg(logPackageLimit));
    logReply(response, false);
    if (response.statusCode != 200)
        throw LAPIException();
    // The bytes go back as received; unlike the other reads, nothing is decoded as JSON.
    co_return response.bodyBytes;
}
