#pragma once

#include "localization/app_localizations.h"
#include "models/browser_opener.h"
#include "models/cloud_replies.h"
#include "models/loopback_server.h"
#include "models/network_backend.h"
#include "models/secure_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// How to reach the cloud. Read from the settings file; never written in the code.
struct CloudConnection
{
    QString host;         // "host" or "host:port"; requests go to `baseAddress(host)`
    QString clientId;     // OAuth client identifier
    QString clientSecret; // OAuth client secret: never logged
    QString extraCaFile;  // PEM file trusted in addition to the system's CAs; "" for none

    static CloudConnection fromSettings();

    // The address every request and the sign-in page begin with, without a trailing slash:
    // "https://" + host for a host written without a scheme or with "https://". Plain
    // "http://" is taken only for a loopback IP literal (127.0.0.0/8 or [::1], with an optional
    // port): a cloud simulator on this computer, reached from the person's own browser without a
    // certificate warning. Any other "http://" host (a name, "localhost", a private or public
    // address) and any other scheme are refused, never sent over HTTPS instead and never sent
    // in the clear: "" is returned and `problem` (when given) says why.
    static QString baseAddress(const QString &host, QString *problem = nullptr);
};

// Why a listing came out as it did. The listings themselves read an answer without the
// records (an error object, an error page) as an empty list; their screens need to tell that
// apart from a project that really is empty.
enum class ListingOutcome {
    listed,         // the cloud answered with its records (perhaps none)
    notSignedIn,    // the cloud refused the access token (HTTP 401): the login no longer works
    unusableAnswer, // any other answer without the records (an error object, not JSON)
};

// A listing's records and how it went. `records` is what the plain listing returns.
template<typename Record>
struct Listing
{
    QList<Record> records;
    ListingOutcome outcome = ListingOutcome::listed;
};

// The program's one client of the cloud service: OAuth sign-in through the system browser
// with a one-shot loopback server, the tokens (in memory and in the secure store), and the
// REST resources. Lives on the UI thread; every waiting operation is a coroutine. Token and REST
// requests never follow a redirect: the answer is read as it is.
class CloudCamAPICaller : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 redirectPort = 3000;
    static constexpr const char *storeService = "Orvane Assistant";
    static constexpr const char *accessTokenKey = "accessTokenProduction";
    static constexpr const char *expiresKey = "expiresProduction";
    static constexpr const char *refreshTokenKey = "refreshTokenProduction";

    // "http://localhost:3000/oauth/redirect/"
    static QString redirectAddress();

    explicit CloudCamAPICaller(QObject *parent = nullptr); // connection from the settings
    explicit CloudCamAPICaller(CloudConnection connection, QObject *parent = nullptr);
    ~CloudCamAPICaller() override;

    // ---- sign-in and tokens ----

    // The catalogue the loopback page answers in; the sign-in screen sets it each time it is
    // built. Without one, the page is in English.
    void setLocalizations(std::shared_ptr<const AppLocalizations> localizations);

    // Binds 127.0.0.1:3000, then asks the browser to open the authorization page (with a fresh
    // `state`), and completes. `onRedirect` runs once, when the genuine redirect has arrived
    // (also one that carries "error" instead of "code"); `code` then holds the code or "".
    // A request to the redirect path without the sign-in's `state` ends the sign-in too: the
    // browser is told it could not be confirmed, `onRedirect` runs with `redirectUnconfirmed()`.
    // Raises SignInException when the port cannot be bound (the browser is then not opened).
    // A sign-in still in progress is cancelled first.
    QCoro::Task<void> authorize(std::function<void()> onRedirect);
    // Ends a sign-in in progress: closes the loopback server; `onRedirect` is not called.
    void cancelAuthorization();
    // True while the loopback server waits for the redirect.
    bool isAuthorizing() const;

    // Exchanges `code` for tokens. False when the answer is not a JSON object with the three
    // token members (tokens in memory then unchanged). Raises CloudTransportException when no
    // answer came, CloudResponseException for a member of the wrong kind.
    QCoro::Task<bool> prepareBearerToken();
    // Obtains new tokens with `refreshToken`; false at once, without a request, when it is "".
    QCoro::Task<bool> refreshBearerToken();
    // True while now (UTC) is strictly before `expires`.
    bool hasAccessToken() const;

    // Secure store (service "Orvane Assistant"). Raise SecureStoreException when the store is
    // missing, locked or does not answer in time.
    QCoro::Task<void> save();
    QCoro::Task<void> load(); // an absent entry leaves the value in memory unchanged
    QCoro::Task<void> removeSaved();
    // Clears the tokens in memory (not `code`).
    void initLogInfo();

    // ---- REST resources ----
    // Each goes with the access token held now. An answer HTTP 401 (the token expired) runs one
    // refresh-token exchange, shared by every call that meets a 401 meanwhile, and the call is
    // then repeated once with the new token; a call sent with a token that has been replaced
    // since is repeated with the current one without another exchange. When the cloud refuses
    // the refresh (HTTP 400 or 401) the session is over: the tokens are dropped in memory and
    // in the store, `sessionEnded` is emitted, and the call comes out as the 401 it met. Any
    // other failure of the exchange fails that call as a transport failure does.

    // The user's e-mail address; CloudCamAPIException("") on any failure or an empty address.
    QCoro::Task<QString> getAuthenticatedUser();
    // Every page of each (100 records a page, at most 100 pages): pages are read while the one
    // before held a full page of results. Empty on an unusable first answer; an unusable later
    // page ends the reading and keeps the records read before it. Transport failures raise
    // CloudTransportException, malformed UTF-8 in the first page raises Utf8DecodeException.
    QCoro::Task<QList<Project>> getProjects();
    QCoro::Task<QList<CameraGroup>> getCameraGroups(QString projectID);
    QCoro::Task<QList<Camera>> getCameras(QString projectID);
    // The same listings, saying also whether the cloud answered with its records; the records
    // are those the plain listings return.
    QCoro::Task<Listing<CameraGroup>> listCameraGroups(QString projectID);
    QCoro::Task<Listing<Camera>> listCameras(QString projectID);
    // The connection information for a camera ("" when the cloud gave none). A secret: the
    // caller must not log it.
    QCoro::Task<QString> startCameraRegistration(QString projectID, QString cameraGroupID, QString name,
                                                 std::optional<QString> replacingCameraID = std::nullopt);
    // Whether `text` is a JSON object, and the parsed value (null when it does not parse).
    static std::pair<bool, nlohmann::json> isJsonString(const QString &text);

    // ---- read access ----
    QString host() const { return host_; }
    QString code() const { return code_; }
    // The "error" the last genuine redirect carried instead of a code ("" when none): the
    // person refused the sign-in in the browser, or the authorization page failed.
    QString redirectError() const { return redirectError_; }
    // True when the sign-in ended on a redirect without its `state` (missing or another one):
    // `code` and `redirectError` are then "", and nothing is to be exchanged.
    bool redirectUnconfirmed() const { return redirectUnconfirmed_; }
    QString accessToken() const { return accessToken_; }
    qint64 expires() const { return expires_; } // ms since the epoch, UTC
    QString refreshToken() const { return refreshToken_; }
    // Replaces the tokens in memory (as a successful exchange would).
    void setTokens(QString accessToken, qint64 expires, QString refreshToken);

    // ---- seams and limits ----
    void setBrowserOpener(std::shared_ptr<BrowserOpener> opener);
    // Milliseconds since the epoch, UTC. Default: the system clock.
    void setClock(std::function<qint64()> nowMillis);
    // Time limit of a token or REST request without progress (default 20 s).
    void setRequestTimeout(std::chrono::milliseconds timeout);
    // Time limit of one secure-store operation (default 60 s: an unlock prompt may be shown).
    void setStoreTimeout(std::chrono::milliseconds timeout);
    // The state value of the sign-in in progress ("" when none).
    QString pendingState() const { return state_; }
    // The secure store the tokens are kept in (default: the desktop's, `systemSecureStore()`).
    void setSecureStore(std::shared_ptr<SecureStore> store);

signals:
    // The cloud refused the refresh token during the session: the tokens are gone, in memory
    // and (as far as the store allowed) in the secure store. Emitted after the removal ended.
    void sessionEnded();

private:
    struct HttpAnswer
    {
        QByteArray body;
        QByteArray contentType;
        int status = 0; // the HTTP status; only a listing's outcome looks at it
    };
    QCoro::Task<HttpAnswer> send(CloudHttpRequest request);
    CloudHttpRequest restRequest(const QString &path, bool paged, int page = 1) const;
    // A REST request with the current access token, through the refresh on HTTP 401.
    QCoro::Task<HttpAnswer> sendRest(QString path, bool paged, int page, QByteArray verb, QByteArray body = {});
    // After a 401 to a request sent with `tokenSent`: whether to repeat it with the current token.
    QCoro::Task<bool> renewAfterRejection(QString tokenSent);
    enum class RefreshOutcome { refreshed, rejected, failed };
    QCoro::Task<RefreshOutcome> exchangeRefreshToken();
    QCoro::Task<void> endSession();
    // Reads the usable pages after a full `firstPage` of a listing at `path` (parsed answers
    // whose "results" is a list of objects) and hands each to `takePage` as it arrives;
    // `logLabel` names the bodies in the log ("" logs none). What `takePage` raises is raised
    // after the last page.
    QCoro::Task<void> laterPages(QString path, nlohmann::json firstPage, QString logLabel,
                                 std::function<void(const nlohmann::json &)> takePage);
    QCoro::Task<bool> requestTokens(QList<QPair<QString, QString>> fields, QString operation);
    // `baseAddress()` of the host and `path`; raises CloudTransportException (and logs why) when
    // the host is refused, so that nothing is sent to it.
    QString cloudAddress(const QString &path) const;
    // Takes the tokens of a usable answer over; false when it is none.
    bool takeTokenReply(const QByteArray &body, const QByteArray &contentType, const QString &operation);
    void handleLoopbackRequest(LoopbackServer *from, const LoopbackRequestHead &request,
                               const LoopbackServer::Send &send);
    void closeServer();
    // The page the browser gets: the sign-in confirmed, or not.
    QString loopbackPage(bool confirmed) const;

    // The client's state.
    std::shared_ptr<const AppLocalizations> localizations_;
    QString storage_ = QString::fromLatin1(storeService);
    QPointer<LoopbackServer> server_;
    QString host_;
    QString code_;
    QString redirectError_;
    bool redirectUnconfirmed_ = false;
    QString accessToken_;
    qint64 expires_ = 0;
    QString refreshToken_;

    QString clientId_;
    QString clientSecret_;
    QString state_;
    std::function<void()> onRedirect_;
    std::shared_ptr<BrowserOpener> browser_;
    std::function<qint64()> now_;
    std::chrono::milliseconds requestTimeout_{20000};
    std::chrono::milliseconds storeTimeout_{60000};
    // The HTTP client of the requests (made when first needed).
    std::unique_ptr<CloudHttpClient> http_;
    QString extraCaFile_;
    std::shared_ptr<SecureStore> store_;
    // The refresh-token exchange under way, which every call that meets a 401 meanwhile waits for.
    class RefreshRun;
    std::shared_ptr<RefreshRun> refreshing_;
};
