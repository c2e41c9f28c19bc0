#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcCloud)

// A project of the signed-in user.
struct Project
{
    QString id;
    QString name;
    bool operator==(const Project &) const = default;
};

// A camera group of a project.
struct CameraGroup
{
    QString id;
    QString name;
    bool operator==(const CameraGroup &) const = default;
};

// A camera registered in the cloud.
struct Camera
{
    QString id;
    QString name;
    QString modelName;
    QString serialNumber;
    QString cameraGroup; // id of the camera group it belongs to
    bool operator==(const Camera &) const = default;
};


// The errors of the cloud client. Each one's text is its class name, ": " and its message.
class CloudException : public std::runtime_error
{
public:
    CloudException(const char *typeName, const QString &message);
    QString message() const { return message_; }

private:
    QString message_;
};

// Raised by `getAuthenticatedUser` when the tokens do not work (always an empty message).
class CloudCamAPIException : public CloudException
{
public:
    explicit CloudCamAPIException(const QString &message = QString());
};

// The cloud could not be reached or did not answer in time (no network, refused, TLS
// failure, time limit): the request never produced an HTTP answer.
class CloudTransportException : public CloudException
{
public:
    explicit CloudTransportException(const QString &message);
};

// An answer member of an unexpected kind (a token that is not text, "expires_in" not an
// integer, an element of "results" that is not an object).
class CloudResponseException : public CloudException
{
public:
    explicit CloudResponseException(const QString &message);
};

// The loopback sign-in could not start (port 3000 taken) or was cancelled.
class SignInException : public CloudException
{
public:
    explicit SignInException(const QString &message);
};

// The secure store is missing, locked, refused or did not answer in time. Nothing is then
// written anywhere else.
class SecureStoreException : public CloudException
{
public:
    enum class Reason {
        noStore,  // there is no secure store on this computer: nothing was ever kept
        refused,  // locked, or access refused
        timedOut, // no answer within the time limit
        failed,   // any other failure
    };
    explicit SecureStoreException(const QString &message, Reason reason = Reason::failed);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Readers of the cloud's answers: pure functions without network or state, so that they can
// be exercised on their own with any bytes. Each raises only the cloud client's exceptions
// below, or Utf8DecodeException where it decodes a body.
namespace CloudReplies {
// The members of a usable token answer; the expiry is still relative.
struct TokenReply
{
    QString accessToken;
    qint64 expiresInSeconds = 0;
    QString refreshToken;
};
// The token answer in `body`, decoded with the charset of `contentType` (Latin-1 without one).
// None when it is not a JSON object with the three members; CloudResponseException when one
// of them is of the wrong kind or the expiry is out of range. `operation` names the log lines.
std::optional<TokenReply> tokenReply(const QByteArray &body, const QByteArray &contentType,
                                     const QString &operation);
// The records of one listing page (a parsed answer): the elements of "results" holding every
// member the record needs, in the cloud's order. None unless it is an object with "results";
// CloudResponseException when "results" is no list of objects or a member is not text.
QList<Project> projects(const nlohmann::json &page);
QList<CameraGroup> cameraGroups(const nlohmann::json &page);
QList<Camera> cameras(const nlohmann::json &page);
// Whether a page holds a full page of results (counted as they came), so another may follow.
bool fullPage(const nlohmann::json &page);
// The connection information of a registration answer, "" when it holds none.
QString connectionInfo(const QByteArray &body);
// The elements of a page's "results"; CloudResponseException unless it is a list of objects.
const nlohmann::json &results(const nlohmann::json &page);
// A JSON parse error for the log, without the quoted text around the fault (which may be part
// of a token or of connection information).
QString parseErrorText(const nlohmann::json::exception &error);
// A listing's page size, and how many pages are read at most.
inline constexpr std::size_t pageSize = 100;
inline constexpr int maxPages = 100;
// The largest answer the cloud client reads; a longer one is a transport failure.
inline constexpr qint64 maxAnswerBytes = 16 * 1024 * 1024;
} // namespace CloudReplies
