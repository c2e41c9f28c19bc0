#pragma once

#include "models/camera_transport.h"
#include "models/local_device_error.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QRandomGenerator>
#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

struct User
{
    qint64 userId = 0;
    QString name;
    qint64 userLevel = 0;
};

struct PublicKey
{
    QString modulus;  // hexadecimal digits, no prefix
    QString exponent; // hexadecimal digits, no prefix
};

struct SDCardQuotas
{
    qint64 totalSize = 0; // megabytes
};

// The client of a camera's management API (LAPI): JSON over plain HTTP with digest
// authentication. The owner writes the address and the credentials into the public fields
// before calling an operation; the connector keeps no challenge, nonce or connection between
// operations.
//
// Every operation is a coroutine on the calling (UI) thread. Each request first goes out
// without credentials; a 401 is answered once with a digest `Authorization` header. Failures
// leave as subclasses of `LocalDeviceError`. If the connector is destroyed while an operation
// waits, the request is aborted and the operation ends with `LAPIConnectionException`.
class QNetworkAccessManager;

class LocalDeviceConnector : public QObject
{
    Q_OBJECT

public:
    explicit LocalDeviceConnector(QObject *parent = nullptr);
    ~LocalDeviceConnector() override;

    // An IPv4 address as text; "host:port" reaches a camera on another port than 80 (so does the
    // development and test setting `camera/lapiPort`, for an address without a port).
    QString ipAddress = QStringLiteral("127.0.0.1");
    QString userName = QStringLiteral("admin");
    QString password;
    // Draws the client nonces. Not owned.
    QRandomGenerator *nonceSource = QRandomGenerator::system();
    // Number of `Authorization` values built so far; only grows.
    qint64 nonceCount = 0;

    // Bounds on every request: no connection within `connectTimeLimit`, or no progress (sent or
    // received bytes) for `idleTimeLimit` (the log package download: `downloadIdleTimeLimit`,
    // as a camera may pause while it reads a large package), fails it as a connection failure.
    // A download that keeps flowing is never cut. A hung camera thus ends within half a
    // minute of a person's click.
    std::chrono::milliseconds connectTimeLimit{10000};
    std::chrono::milliseconds idleTimeLimit{20000};
    std::chrono::milliseconds downloadIdleTimeLimit{60000};
    // The SD card format: a camera may answer only once the card is formatted, sending nothing
    // meanwhile, so the request has no no-progress limit of its own; it ends at this bound.
    std::chrono::milliseconds formatTimeLimit{std::chrono::minutes(10)};

    // Bounds on the size of a reply body, so that a camera cannot fill the memory with an
    // endless reply. A body that declares more (Content-Length) or delivers more ends its
    // request at once: `LAPIFormatException` for the JSON replies, `LAPIException` for the log
    // package download, which has a limit of its own. Tests lower them.
    static constexpr qint64 defaultReplyBodyLimit = qint64(16) * 1024 * 1024;
    static constexpr qint64 defaultLogPackageLimit = qint64(512) * 1024 * 1024;
    qint64 replyBodyLimit = defaultReplyBodyLimit;
    qint64 logPackageLimit = defaultLogPackageLimit;

    // --- request primitives, each with the single digest exchange ---
    QCoro::Task<LAPIResponse> requestHTTPGet(QString address, QString path,
                                             std::optional<QString> query = std::nullopt);
    QCoro::Task<LAPIResponse> requestHTTPPut(QString address, QString path, QString body);
    // POST to the user list; serves only `addUser` and `setUserPassword`.
    QCoro::Task<LAPIResponse> requestHTTPPost(QString address, QString body);

    // The challenge of a "www-authenticate" value: names to values without their quotes.
    // A piece without "=" raises `LAPIDataException`.
    static QMap<QString, QString> authenticationHeaders(const QString &value);
    // The `Authorization` value for `method` and `path` (no query); advances `nonceCount`.
    QString authorizationString(const QString &method, const QString &path,
                                const QMap<QString, QString> &challenge);

    // True when the camera accepts `userName` and `password`.
    QCoro::Task<bool> logIn();

    // --- users ---
    QCoro::Task<QList<User>> getUsers();
    QCoro::Task<PublicKey> getPublicKey();
    QCoro::Task<bool> addUser(QString name, QString userPassword, qint64 level);
    QCoro::Task<bool> setUserPassword(QString id, QString name, QString userPassword, QString level);
    QCoro::Task<bool> setUserPermission(QString name, qint64 permission);

    // --- wired network and Wi-Fi; the raw reads return the whole reply, envelope included ---
    QCoro::Task<nlohmann::ordered_json> getNetworkInterface();
    QCoro::Task<bool> setNetworkInterface(nlohmann::ordered_json networkInterface);
    QCoro::Task<nlohmann::ordered_json> getWiFiConfiguration();
    QCoro::Task<bool> putWiFiConfiguration(nlohmann::ordered_json configuration);
    // Wi-Fi on in mode 0 with the given network; the key travels encrypted.
    QCoro::Task<bool> setWiFiConfiguration(nlohmann::ordered_json configuration, QString ssid,
                                           qint64 authMode, qint64 encryptType, QString key);
    QCoro::Task<nlohmann::ordered_json> getWiFiScanInfo();
    QCoro::Task<nlohmann::ordered_json> getWiFiLinkStatus();
    QCoro::Task<nlohmann::ordered_json> getWiFiIPV4();
    QCoro::Task<bool> putWiFiIPV4(nlohmann::ordered_json ipv4);

    // --- SD card; capacities in megabytes ---
    QCoro::Task<bool> formatSDCard();
    QCoro::Task<SDCardQuotas> getSDCardQuotas();
    QCoro::Task<bool> setSDCardQuotas(qint64 total, qint64 recordQuota, qint64 pictureQuota,
                                      qint64 aiPictureQuota);

    // --- system and logs ---
    // Returns once the camera answers at all (even with a body over the size limit); no
    // connection raises `LAPIException`.
    QCoro::Task<> getSystemTime();
    QCoro::Task<QString> getLogsFileURL();
    QCoro::Task<bool> getLogsFilePacked(QString filePath);
    // The log package's bytes; a status other than 200, or a package over `logPackageLimit`,
    // raises `LAPIException`.
    QCoro::Task<QByteArray> getLogsFileValues(QString filePath);

    // A JSON value as a map text: {name: value, …}, [a, b], texts without quotes.
    static QString jsonText(const nlohmann::ordered_json &value);

private:
    // What goes on the wire, and which of the connector's limits bounds it.
    struct Request : CameraTransport::Request
    {
        bool download = false; // bounded by `downloadIdleTimeLimit` instead of `idleTimeLimit`
        // The no-progress limit instead of the two above (the format's whole bound).
        std::optional<std::chrono::milliseconds> idleLimit = std::nullopt;
    };
    // The request, and once more with the digest answer when the camera asks for it.
    QCoro::Task<LAPIResponse> exchange(Request request);
    // A secret sealed with the camera's key: the base64 ciphertext and the "RSAPublicKey" object
    // that goes beside it.
    struct SealedSecret
    {
        QString base64;
        nlohmann::ordered_json keyObject;
    };
    QCoro::Task<SealedSecret> sealedSecret(QString secret);
    QCoro::Task<bool> putFullSuccess(QString path, QString body);
    QCoro::Task<nlohmann::ordered_json> rawRead(QString path);
    QCoro::Task<nlohmann::ordered_json> dataRead(QString path, std::optional<QString> query,
                                                 std::vector<const char *> members);
    QCoro::Task<bool> userWrite(const char *operation, QString path, QString body, bool post);

    // The HTTP client of this connector's requests, made at the first one. Every request's
    // connection closes as soon as its answer has been read. Each request holds the client
    // while it runs, so it outlives a connector that goes away under a request.
    std::shared_ptr<QNetworkAccessManager> network_;
};
