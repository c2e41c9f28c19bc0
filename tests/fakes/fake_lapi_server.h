#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

class QTcpServer;
class QTcpSocket;

// A camera's management service (LAPI) on loopback, written by hand over QTcpServer so that a
// test sees every byte the client sends and can make the camera misbehave.
//
// It checks digest authentication for real (its own nonces, realm and qop "auth"; the uri is
// the bare path, as the cameras expect), keeps user accounts, an RSA key pair whose private
// half opens the "PIN" and "Key" secrets, the wired and Wi-Fi objects (with members of the
// camera's own that a client must send back untouched), the Wi-Fi scan list and link, the SD
// card with its quotas and a format after which the camera is away for a while, the system
// time, and a diagnostic log package that is ready after a few polls.
//
// Connections stay open between requests (keep-alive), so a test can see whether a client
// reuses one.
class FakeLapiServer : public QObject
{
    Q_OBJECT

public:
    struct Account
    {
        qint64 id = 0;
        QString name;
        QString password;
        qint64 level = 0;
        qint64 basePermission = 0;
    };

    // One request as it arrived.
    struct Request
    {
        int connection = 0;   // serial number of the TCP connection it came on
        QByteArray method;
        QByteArray target;    // path and query as sent on the request line
        QString path;         // without the query
        QString query;        // percent-decoded, empty without one
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool authenticated = false; // carried a valid digest answer

        QByteArray header(const QByteArray &name) const; // case-insensitive; empty if absent
        bool hasHeader(const QByteArray &name) const;
    };

    enum class Failure {
        None,
        NotJson,          // 200, text that is not JSON
        Forbidden,        // 403 with a JSON error envelope
        ServerErrorHtml,  // 500 with an HTML page
        UnauthorizedLoop, // 401 with a fresh challenge, whatever the credentials
        MissingMembers,   // 200, an envelope with codes 0 but no "Data"
        Silent,           // reads the request and never answers
        Drop,             // resets the connection without answering
        // 200 with an endless body, streamed as fast as the client takes it, up to
        // `endlessBodyBound` bytes; then the connection stays open and silent.
        EndlessDeclared,  // declares `endlessDeclaredLength` bytes in Content-Length
        EndlessChunked,   // chunked, without Content-Length
    };

    struct CannedReply
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool chunked = false; // sent in chunks, without Content-Length
    };

    explicit FakeLapiServer(QObject *parent = nullptr);
    ~FakeLapiServer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    // "host:port" (the host alone on port 80), the form a `LocalDeviceConnector` takes as its
    // address.
    QString address() const;

    // --- authentication ---
    bool authRequired = true;
    QString realm = QStringLiteral("orvane-camera");
    // When set, sent verbatim as the "WWW-Authenticate" value instead of the fake's own
    // challenge (nonces must then be accepted from `acceptedNonces`).
    std::optional<QByteArray> challengeOverride;
    bool omitChallengeHeader = false; // 401 without "WWW-Authenticate"
    QSet<QString> acceptedNonces;     // nonces issued (or accepted) so far
    QList<Account> accounts;          // starts with "admin", id 0, level 0, no password
    Account *account(const QString &name);
    void setPassword(const QString &name, const QString &password);

    // --- misbehaviour, per path ("" for every path); a canned reply wins over a failure ---
    void setFailure(const QString &path, Failure failure);
    void setCannedReply(const QString &path, const CannedReply &reply);
    void clearFailures();
    // After an accepted SD format, new connections are reset for this long.
    int unavailableAfterFormatMs = 0;
    bool formatSucceeds = true;
    // When false, quota writes are refused (codes not 0); reads still answer.
    bool quotaWritesSucceed = true;
    // PUTs to these paths are refused (200 with a code other than 0) and change nothing.
    QSet<QString> refusedWrites;
    bool unavailable() const;
    // Ends the time away after a format now (a test that holds the camera away until it says).
    void endUnavailability();
    // The endless bodies: where they stop (so that a client without a size limit cannot make a
    // test run away), the length the declaring one announces, the body bytes they have handed
    // to their sockets, and how many were cut off by the client before reaching the bound.
    qint64 endlessBodyBound = qint64(64) * 1024 * 1024;
    qint64 endlessDeclaredLength = qint64(1) << 30;
    qint64 endlessBytesSent = 0;
    int endlessStreamsCut = 0;

    // --- holding and delaying answers (a camera busy with another client, or with its work) ---
    // The first authenticated `method` request of `path` after this is set is held unanswered
    // until a `releaseMethod` request of `releasePath` has been answered; then it is answered
    // with the Wi-Fi and network objects as they were when it arrived (a read that landed before
    // the other client's write). `holdOverlapped` tells that this happened.
    struct Hold
    {
        QByteArray method;
        QString path;
        QByteArray releaseMethod;
        QString releasePath;
    };
    std::optional<Hold> hold;
    bool holdStarted = false;
    bool holdOverlapped = false;
    // Authenticated requests of these paths are answered only after this many milliseconds.
    QMap<QString, int> answerDelayMs;

    // --- device state (the "Data" objects the camera serves) ---
    nlohmann::ordered_json networkInterface;
    nlohmann::ordered_json wifiConfiguration;
    nlohmann::ordered_json wifiScanInfo;
    nlohmann::ordered_json wifiLinkStatus;
    nlohmann::ordered_json wifiIpv4;
    qint64 totalCapability = 30 * 1024; // megabytes
    qint64 recordQuota = 0;
    qint64 pictureQuota = 0;
    qint64 aiPictureQuota = 0;
    int formatCount = 0;
    QString wifiKey; // the last Wi-Fi key received, decrypted

    QString logFilePath = QStringLiteral("/mnt/log/diagnosis/log_package.tar.gz");
    int packPollsUntilReady = 3; // the poll that reports 2
    int packPolls = 0;
    QByteArray logPackage;

    // Every secret ("PIN" or "Key") received, decrypted, in order.
    QStringList decryptedSecrets;

    // --- the key pair (one per process, made on first use) ---
    static QByteArray privateKeyPem();
    static QString modulusHex();
    static QString exponentHex();
    // RSAES-PKCS1-v1_5 decryption of base64 ciphertext; nullopt when it does not open.
    static std::optional<QByteArray> decrypt(const QByteArray &base64);

    QList<Request> requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    int connectionCount() const { return connectionSerial_; }

Q_SIGNALS:
    void requestReceived();

private:
    struct Connection
    {
        int serial = 0;
        QByteArray buffer;
        bool streaming = false; // an endless body is going out
        bool chunked = false;
        qint64 streamed = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, Request request);
    bool checkDigest(const Request &request) const;
    void reply(QTcpSocket *socket, int status, const QByteArray &contentType,
               const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers = {});
    void replyChunked(QTcpSocket *socket, int status, const QByteArray &contentType,
                      const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers);
    void replyJson(QTcpSocket *socket, int status, const nlohmann::ordered_json &value);
    void startEndless(QTcpSocket *socket, bool chunked);
    void feedEndless(QTcpSocket *socket);
    void challenge(QTcpSocket *socket);
    void route(QTcpSocket *socket, const Request &request);

    struct HeldRequest
    {
        QTcpSocket *socket = nullptr;
        Request request;
        nlohmann::ordered_json networkInterface, wifiConfiguration, wifiScanInfo, wifiLinkStatus, wifiIpv4;
    };
    void answerHeld();

    QTcpServer *server_;
    std::optional<HeldRequest> held_;
    QHash<QTcpSocket *, Connection> connections_;
    int connectionSerial_ = 0;
    QList<Request> requests_;
    QMap<QString, Failure> failures_;
    QMap<QString, CannedReply> canned_;
    QDeadlineTimer unavailableUntil_;
};
