/*
 * Turns cloud answers into typed values and defines the exceptions raised when that fails. A
 * listing page arrives already parsed and goes through `recordsFrom`, which lets `results` check
 * the list's shape, skips incomplete elements and passes the others to the maker of the record
 * type. Token and registration answers arrive as bytes and are decoded and parsed here first. Two
 * kinds of bad answer are kept apart throughout: a missing member gives an empty result or a
 * skipped element, while a member of the wrong kind raises CloudResponseException.
 */
#include "models/cloud_replies.h"

#include "extensions.h"

#include <QStringDecoder>

#include <limits>

Q_LOGGING_CATEGORY(lcCloud, "cloud_cam_api_caller")

using json = nlohmann::json;

// ---- errors ----

CloudException::CloudException(const char *typeName, const QString &message)
    : std::runtime_error((QString::fromLatin1(typeName) + QStringLiteral(": ") + message).toStdString())
    , message_(message)
{
}

CloudCamAPIException::CloudCamAPIException(const QString &message)
    : CloudException("CloudCamAPIException", message)
{
}

CloudTransportException::CloudTransportException(const QString &message)
    : CloudException("CloudTransportException", message)
{
}

CloudResponseException::CloudResponseException(const QString &message)
    : CloudException("CloudResponseException", message)
{
}

SignInException::SignInException(const QString &message)
    : CloudException("SignInException", message)
{
}

SecureStoreException::SecureStoreException(const QString &message, Reason reason)
    : CloudException("SecureStoreException", message)
    , reason_(reason)
{
}

namespace {


// Requires the member to exist: callers check with `hasAll` or `contains` first, because `at`
// would otherwise raise the JSON library's own exception instead of a CloudException.
QString textMember(const json &object, const char *name)
{
    const json &value = object.at(name);
    if (!value.is_string())
        throw CloudResponseException(QStringLiteral("\"%1\" is not text").arg(QLatin1String(name)));
    return QString::fromStdString(value.get<std::string>());
}


// Tests presence, not kind. A member that is null counts as present, so {"id": "a", "name": null}
// passes here and then raises in `textMember`, whereas {"id": "a"} is skipped quietly.
bool hasAll(const json &element, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (!element.contains(name))
            return false;
    return true;
}

// The records made from the elements of "results" that hold every member in `names`, in the
// cloud's order; none unless `value` is an object with "results".
template<typename Record, typename Make>
QList<Record> recordsFrom(const json &value, std::initializer_list<const char *> names, Make make)
{
    QList<Record> records;
    if (!value.is_object() || !value.contains("results"))
        return records;
    // `results` checks the whole list before the first record is made. An exception from it or
    // from `make` discards the records gathered so far, so a caller gets the page's complete
    // records or none.
    for (const json &element : CloudReplies::results(value))
        if (hasAll(element, names))
            records << make(element);
    return records;
}

Project projectFrom(const json &element)
{
    return {textMember(element, "id"), textMember(element, "name")};
}

CameraGroup cameraGroupFrom(const json &element)
{
    return {textMember(element, "id"), textMember(element, "name")};
}

// The values fill Camera by position, so their order must follow the fields of the struct; all
// five are QString and a swap would still compile.
Camera cameraFrom(const json &element)
{
    return {textMember(element, "id"), textMember(element, "name"), textMember(element, "model_name"),
            textMember(element, "serial_number"), textMember(element, "camera_group")};
}

// The charset parameter of a Content-Type value, "" when none.
QByteArray declaredCharset(const QByteArray &contentType)
{
    for (const QByteArray &parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        // The name is matched without regard to case, but the value is cut from the original text.
        // For `application/json; Charset="utf-8"` the eight characters of `charset=` are dropped
        // and then the quotes, leaving utf-8.
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray charset = trimmed.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
            return charset;
        }
    }
    return {};
}

} // namespace

// ---- readers of the cloud's answers ----

std::optional<CloudReplies::TokenReply> CloudReplies::tokenReply(const QByteArray &body, const QByteArray &contentType,
                                                                 const QString &operation)
{
    const QString failure = QStringLiteral("Error(%1): ").arg(operation);
    QString text;
    const QByteArray charset = declaredCharset(contentType);
    if (charset.isEmpty()) {
        text = QString::fromLatin1(body);
    } else {
        // Stateless makes a sequence cut off at the end of the body count as an error, where a
        // stateful decoder would hold it back and wait for more bytes.
        QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
        if (!decoder.isValid()) {
            qCInfo(lcCloud).noquote() << failure + QStringLiteral("unsupported charset ") + QString::fromLatin1(charset);
            return std::nullopt;
        }
        text = decoder.decode(body);
        // `decode` does its work when its result is assigned to `text`, so the error flag means
        // something only after that assignment.
        if (decoder.hasError()) {
            qCInfo(lcCloud).noquote() << failure + QStringLiteral("malformed ") + QString::fromLatin1(charset);
            return std::nullopt;
        }
    }

    json value;
    try {
        value = json::parse(text.toStdString());
    } catch (const json::exception &error) {
        qCInfo(lcCloud).noquote() << failure + parseErrorText(error);
        return std::nullopt;
    }
    // Checking presence before any member is read separates "no token answer" (nullopt) from a
    // token answer with a bad member (an exception below).
    if (!value.is_object() || !hasAll(value, {"access_token", "expires_in", "refresh_token"}))
        return std::nullopt;

    TokenReply reply;
    reply.accessToken = textMember(value, "access_token");
    reply.refreshToken = textMember(value, "refresh_token");
    const json &expiresIn = value.at("expires_in");
    // True for signed and unsigned integers alike. 3600.0 or "3600" is refused, and so is a number
    // too large for 64 bits, which the parser stores as floating point.
    if (!expiresIn.is_number_integer())
        throw CloudResponseException(QStringLiteral("\"expires_in\" is not an integer"));
    constexpr qint64 maxMillis = std::numeric_limits<qint64>::max();
    // The parser stores non-negative integers as unsigned and negative ones as signed, hence two
    // branches. Comparing before the cast keeps a huge unsigned value from turning negative.
    if (expiresIn.is_number_unsigned()) {
        // Bounds the seconds so that multiplying them by 1000 still fits qint64: 9223372036854775
        // is the largest value accepted.
        if (expiresIn.get<std::uint64_t>() > std::uint64_t(maxMillis / 1000))
            throw CloudResponseException(QStringLiteral("\"expires_in\" is out of range"));
        reply.expiresInSeconds = qint64(expiresIn.get<std::uint64_t>());
    } else {
        reply.expiresInSeconds = expiresIn.get<std::int64_t>();
        // The same bound on the negative side. Division truncates toward zero, so
        // -9223372036854775 is the smallest value accepted; an expiry already in the past is not
        // refused here.
        if (reply.expiresInSeconds < std::numeric_limits<qint64>::min() / 1000)
            throw CloudResponseException(QStringLiteral("\"expires_in\" is out of range"));
    }
    return reply;
}

QList<Project> CloudReplies::projects(const json &page)
{
    return recordsFrom<Project>(page, {"id", "name"}, projectFrom);
}

QList<CameraGroup> CloudReplies::cameraGroups(const json &page)
{
    return recordsFrom<CameraGroup>(page, {"id", "name"}, cameraGroupFrom);
}

QList<Camera> CloudReplies::cameras(const json &page)
{
    return recordsFrom<Camera>(page, {"id", "name", "model_name", "serial_number", "camera_group"}, cameraFrom);
}

// The elements are counted as they came, before incomplete ones are skipped.
bool CloudReplies::fullPage(const json &page)
{
    // With 100 elements of which 3 lack a member, `projects` yields 97 records, yet this is true
    // and reading goes on. Unlike `results`, it answers false for a "results" that is no list
    // instead of raising.
    return page.is_object() && page.contains("results") && page.at("results").is_array()
           && page.at("results").size() >= pageSize;
}

QString CloudReplies::connectionInfo(const QByteArray &body)
{
    // Not logged: it carries the camera's connection information.
    const QString text = decodedBody(body);
    json value;
    try {
        value = json::parse(text.toStdString());
    } catch (const json::exception &error) {
        qCInfo(lcCloud).noquote() << QStringLiteral("Error(startCameraRegistration): ") + parseErrorText(error);
        return QString();
    }
    if (!value.is_object() || !value.contains("connection_info"))
        return QString();
    return textMember(value, "connection_info");
}

// The reference points into `page`, which must outlive its use. "results" must be present, as
// `recordsFrom` makes sure beforehand.
const json &CloudReplies::results(const json &page)
{
    const json &elements = page.at("results");
    if (!elements.is_array())
        throw CloudResponseException(QStringLiteral("\"results\" is not a list"));
    for (const json &element : elements)
        if (!element.is_object())
            throw CloudResponseException(QStringLiteral("an element of \"results\" is not an object"));
    return elements;
}

QString CloudReplies::parseErrorText(const json::exception &error)
{
    QString text = QString::fromUtf8(error.what());
    // The library's syntax errors end in "; last read: '...'" with a piece of the input, so
    // everything from there on is cut. Messages without that part stay whole.
    const qsizetype quoted = text.indexOf(QStringLiteral("; last read"));
    if (quoted >= 0)
        text.truncate(quoted);
    return text;
}
