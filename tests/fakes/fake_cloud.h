#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class CallbackHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

// Makes a throw-away CA and a server certificate for 127.0.0.1/localhost in `folder` with the
// `openssl` command (scripts/make-test-certs). Files: ca.pem, server.pem, server.key.
// Returns "" on success, else what went wrong.
QString makeTestCertificates(const QString &folder);

// An in-process cloud service over HTTPS on loopback: the OAuth authorization page and token
// endpoint, the REST resources with real paging, camera registration requests, and a control
// hook that makes a registered camera appear. Also built as the program orvane-cloud-sim.
class FakeCloud : public QObject
{
    Q_OBJECT

public:
    enum class AuthorizePage {
        Button,     // a page with "Allow" and "Deny" links
        AutoAllow,  // the page forwards the browser at once with a code
        AutoDeny,   // the page forwards the browser at once with error=access_denied
    };
    enum class TokenAnswer {
        Tokens,      // the three members
        ErrorObject, // {"error": "invalid_grant"} with status 400
        Html,        // an HTML error page
        Empty,       // an empty body
    };

    struct RecordedRequest
    {
        QByteArray method;
        QString path;         // decoded path
        QByteArray query;     // the query as sent (encoded)
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
        // The form fields of the body in the order sent (decoded).
        QList<QPair<QString, QString>> formFields() const;
    };

    struct Registration
    {
        QString id;
        QString projectId;
        QString cameraGroupId;
        QString name;
        QString replacingCameraId; // "" for a new camera
        QString connectionInfo;
        QString cameraId; // "" until the camera connected
    };

    explicit FakeCloud(QObject *parent = nullptr);
    ~FakeCloud() override;

    // Serves HTTPS on `address`:`port` (0: the OS chooses) with the given PEM files. The address
    // must be a loopback one. Returns "" on success, else the reason.
    QString start(const QString &certificateFile, const QString &keyFile,
                  const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    // Serves plain HTTP instead, on a loopback `address` only: the demo's cloud, whose sign-in
    // page the person's own browser opens without a certificate warning. Returns "" on success.
    QString startPlain(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const { return port_; }
    // The form of the program's cloud host setting: "127.0.0.1:<port>" over HTTPS,
    // "http://<address>:<port>" after `startPlain` (the address in brackets for IPv6). The
    // connection information handed out names the cloud in the same form.
    QString host() const;

    // ---- OAuth ----
    void setClient(const QString &clientId, const QString &clientSecret);
    void setAuthorizePage(AuthorizePage page) { authorizePage_ = page; }
    void setTokenAnswer(TokenAnswer answer) { tokenAnswer_ = answer; }
    void setExpiresIn(qint64 seconds) { expiresIn_ = seconds; }
    // The query of the last authorization page request (decoded items), empty before one.
    QList<QPair<QString, QString>> lastAuthorizeQuery() const { return lastAuthorizeQuery_; }
    // A code as the authorization page would hand out for `redirectUrl`.
    QString issueCode(const QString &redirectUrl);
    // Tokens as a successful exchange would give: {access, refresh}.
    QPair<QString, QString> issueTokens();
    // Every access token handed out so far expires now: the REST resources answer 401 to it.
    // (A refresh token is good for one exchange: a second exchange with it is refused.)
    void expireAccessTokens();

    // ---- data ----
    void setUserEmail(const QString &email) { email_ = email; }
    QString addProject(const QString &name);
    QString addCameraGroup(const QString &projectId, const QString &name);
    QString addCamera(const QString &projectId, const QString &groupId, const QString &name,
                      const QString &modelName, const QString &serialNumber);
    // How many cameras the project has.
    int cameraCount(const QString &projectId) const;
    QList<Registration> registrations() const { return registrations_; }
    // The camera that received `connectionInfo` connected: it appears in the group of that
    // request (a replacement takes the replaced camera's place). Returns the camera id, or ""
    // when no open request has that connection information.
    QString cameraConnected(const QString &connectionInfo, const QString &serialNumber, const QString &modelName);

    // ---- test hooks ----
    // Answers requests to `path` (exact, decoded) with these bytes instead. A `path` with a
    // query ("/api/v1/projects/?page=2&page_size=100", as sent) answers that request alone and
    // goes before an answer for the bare path.
    void setRawAnswer(const QString &path, const QByteArray &body, const QByteArray &contentType,
                      int status = 200);
    // Answers requests to `path` with a redirect (`status` 301/302/303/307/308) to `location`
    // and a small HTML body. Cleared with the raw answers.
    void setRedirect(const QString &path, int status, const QUrl &location);
    void clearRawAnswers() { rawAnswers_.clear(); }
    // Requests to `path` are never answered (a stalled peer).
    void setStalled(const QString &path) { stalled_ << path; }
    // Holds no more requests; those held so far stay unanswered.
    void clearStalled();
    // Answers every request held since the last `clearStalled` with these bytes (an answer that
    // comes late), and holds no more.
    void answerStalled(const QByteArray &body, int status = 200);
    QList<RecordedRequest> requests() const { return requests_; }
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { requests_.clear(); }
    // Every secret the cloud knows or handed out: client secret, codes, tokens, connection
    // information. For asserting that none reached a log.
    QStringList secrets() const;

Q_SIGNALS:
    void requestReceived(const QString &path);

private:
    struct RawAnswer
    {
        QByteArray body;
        QByteArray contentType;
        int status;
        QByteArray location; // a Location header when not empty
    };
    struct Token
    {
        qint64 expiresAtMs;
    };
    struct Project
    {
        QString id;
        QString name;
    };
    struct Group
    {
        QString id;
        QString projectId;
        QString name;
    };
    struct CameraRecord
    {
        QString id;
        QString projectId;
        QString groupId;
        QString name;
        QString modelName;
        QString serialNumber;
    };

    void handle(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void answerAuthorize(const RecordedRequest &request, QHttpServerResponder &responder);
    void answerToken(const RecordedRequest &request, QHttpServerResponder &responder);
    void answerApi(const RecordedRequest &request, QHttpServerResponder &responder);
    void answerControl(const RecordedRequest &request, QHttpServerResponder &responder);
    bool authorized(const RecordedRequest &request) const;
    QString nextId(const QString &prefix);

    std::unique_ptr<CallbackHttpServer> server_;
    quint16 port_ = 0;
    bool plain_ = false;
    QHostAddress address_;
    QString clientId_;
    QString clientSecret_;
    AuthorizePage authorizePage_ = AuthorizePage::Button;
    TokenAnswer tokenAnswer_ = TokenAnswer::Tokens;
    qint64 expiresIn_ = 3600;
    QList<QPair<QString, QString>> lastAuthorizeQuery_;
    QHash<QString, QString> codes_; // code -> redirect address it was issued for
    QHash<QString, Token> accessTokens_;
    QStringList refreshTokens_;
    QStringList handedOut_;
    QString email_ = QStringLiteral("installer@example.com");
    QList<Project> projects_;
    QList<Group> groups_;
    QList<CameraRecord> cameras_;
    QList<Registration> registrations_;
    QHash<QString, RawAnswer> rawAnswers_;
    QStringList stalled_;
    QList<std::shared_ptr<QHttpServerResponder>> heldResponders_;
    QList<std::shared_ptr<QHttpServerResponder>> formerlyHeld_; // never answered
    QList<RecordedRequest> requests_;
    int lastId_ = 0;
};
