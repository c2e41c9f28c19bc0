#include "models/cloud_cam_api_caller.h"

#include "extensions.h"
#include "models/settings.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>


#include <array>
#include <exception>
#include <limits>

using json = nlohmann::json;

CloudConnection CloudConnection::fromSettings()
{
    return {Settings::cloudHost(), Settings::oauthClientId(), Settings::oauthClientSecret(),
            Settings::extraCaFile()};
}

namespace {

// Four decimal parts of at most 255 each, the first 127 (127.0.0.0/8).
bool isLoopbackIPv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        if (part.toUInt(&ok, 10) > 255 || !ok)
            return false;
    }
    return parts.first().toUInt() == 127;
}

// An IPv6 address in hexadecimal groups (with at most one "::") that is ::1, however written.
bool isLoopbackIPv6(const QString &text)
{
    const QStringList halves = text.split(QStringLiteral("::"));
    if (halves.size() > 2)
        return false;
    QList<quint16> groups;
    int written = 0;
    std::array<QList<quint16>, 2> sides;
    for (int h = 0; h < halves.size(); ++h) {
        if (halves[h].isEmpty())
            continue; // "::" at the start or the end
        for (const QString &group : halves[h].split(QLatin1Char(':'))) {
            bool ok = false;
            const uint value = group.toUInt(&ok, 16);
            if (!ok || group.isEmpty() || group.size() > 4)
                return false;
            sides[h].append(quint16(value));
            ++written;
        }
    }
    if (halves.size() == 1 ? written != 8 : written > 7)
        return false;
    groups = sides[0];
    for (int i = written; i < 8; ++i)
        groups.append(0);
    groups.append(sides[1]);
    for (int i = 0; i < 7; ++i)
        if (groups[i] != 0)
            return false;
    return groups[7] == 1;
}

} // namespace

QString CloudConnection::baseAddress(const QString &host, QString *problem)
{
    const auto refuse = [&](const QString &why) {
        if (problem)
            *problem = QStringLiteral("cloud/host \"%1\" is refused: %2").arg(host, why);
        return QString();
    };
    const qsizetype schemeEnd = host.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return QStringLiteral("https://") + host;
    const QString scheme = host.left(schemeEnd).toLower();
    QString authority = host.mid(schemeEnd + 3);
    if (authority.endsWith(QLatin1Char('/')))
        authority.chop(1);
    if (scheme == QLatin1String("https"))
        return QStringLiteral("https://") + authority;
    if (scheme != QLatin1String("http"))
        return refuse(QStringLiteral("the cloud is reached over https only"));
    // Only a literal address, so that no name lookup can lead the clear text elsewhere; the
    // port is optional.
    static const QRegularExpression literal(
        QStringLiteral("^(?:(\\d{1,3}(?:\\.\\d{1,3}){3})|\\[([0-9A-Fa-f:]+)\\])(?::(\\d{1,5}))?$"));
    const QRegularExpressionMatch match = literal.match(authority);
    const bool loopback = match.hasMatch()
                          && (match.hasCaptured(1) ? isLoopbackIPv4(match.captured(1)) : isLoopbackIPv6(match.captured(2)));
    if (!loopback)
        return refuse(QStringLiteral("http:// is allowed only for a loopback IP address (127.x.x.x or [::1]); "
                                     "every other cloud is reached over https"));
    if (!match.captured(3).isEmpty()) {
        bool ok = false;
        const uint port = match.captured(3).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return refuse(QStringLiteral("the port is not a number from 1 to 65535"));
    }
    return QStringLiteral("http://") + authority;
}

namespace {

// application/x-www-form-urlencoded, fields in the given order, UTF-8.
QByteArray formEncoded(const QList<QPair<QString, QString>> &fields)
{
    QByteArrayList parts;
    for (const auto &[name, value] : fields)
        parts << QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    return parts.join('&');
}

QByteArray formContentType() { return QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"); }

// A token request: `fields` posted as a form to `address`.
CloudHttpRequest tokenRequest(const QString &address, const QList<QPair<QString, QString>> &fields)
{
    return CloudHttpRequest{QUrl(address), {{QByteArrayLiteral("Content-Type"), formContentType()}},
                            QByteArrayLiteral("POST"), formEncoded(fields)};
}

QString freshState()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// ---- construction ----

QString CloudCamAPICaller::redirectAddress()
{
    return QStringLiteral("http://localhost:%1/oauth/redirect/").arg(redirectPort);
}

CloudCamAPICaller::CloudCamAPICaller(QObject *parent)
    : CloudCamAPICaller(CloudConnection::fromSettings(), parent)
{
}

CloudCamAPICaller::CloudCamAPICaller(CloudConnection connection, QObject *parent)
    : QObject(parent)
    , host_(connection.host)
    , clientId_(connection.clientId)
    , clientSecret_(connection.clientSecret)
    , browser_(systemBrowserOpener())
    , now_([] { return QDateTime::currentMSecsSinceEpoch(); })
    , store_(systemSecureStore())
{
    QString problem;
    if (CloudConnection::baseAddress(host_, &problem).isEmpty())
        qCWarning(lcCloud).noquote() << problem;
    // The certificates are read with the first request, by the network's side.
    extraCaFile_ = connection.extraCaFile;
}

// A request still on its way goes with the network manager; its awaiter learns it from the
// reply's deletion (the caller is half gone by then, so nothing of it is touched).
CloudCamAPICaller::~CloudCamAPICaller() = default;

void CloudCamAPICaller::setLocalizations(std::shared_ptr<const AppLocalizations> localizations)
{
    localizations_ = std::move(localizations);
}

void CloudCamAPICaller::setTokens(QString accessToken, qint64 expires, QString refreshToken)
{
    accessToken_ = std::move(accessToken);
    expires_ = expires;
    refreshToken_ = std::move(refreshToken);
}

void CloudCamAPICaller::setBrowserOpener(std::shared_ptr<BrowserOpener> opener) { browser_ = std::move(opener); }
void CloudCamAPICaller::setClock(std::function<qint64()> nowMillis) { now_ = std::move(nowMillis); }
void CloudCamAPICaller::setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }
void CloudCamAPICaller::setStoreTimeout(std::chrono::milliseconds timeout) { storeTimeout_ = timeout; }

// ---- sign-in ----

QCoro::Task<void> CloudCamAPICaller::authorize(std::function<void()> onRedirect)
{
    cancelAuthorization();
    // Before the port is taken and the browser opened: a refused host gets no sign-in at all.
    const QString authorizeAddress = cloudAddress(QStringLiteral("/oauth/authorize/"));

    std::unique_ptr<LoopbackServer> server(networkBackend().makeLoopbackServer());
    if (!server->listenOnLoopback(redirectPort)) {
        throw SignInException(QStringLiteral("cannot listen on 127.0.0.1:%1 for the sign-in redirect (%2); "
                                             "another program is probably using that port")
                                  .arg(redirectPort)
                                  .arg(server->errorString()));
    }
    server->setHandler([this, from = server.get()](const LoopbackRequestHead &request,
                                                   const LoopbackServer::Send &send) {
        handleLoopbackRequest(from, request, send);
    });
    server->setParent(this);
    server_ = server.release();
    redirectUnconfirmed_ = false;
    state_ = freshState();
    onRedirect_ = std::move(onRedirect);

    const QByteArray address = authorizeAddress.toUtf8() + QByteArrayLiteral("?response_type=code&client_id=")
                               + QUrl::toPercentEncoding(clientId_) + QByteArrayLiteral("&redirect_url=")
                               + QUrl::toPercentEncoding(redirectAddress())
                               + QByteArrayLiteral("&scope=ident+read+write&state=") + state_.toLatin1();
    browser_->openUrl(QUrl::fromEncoded(address)); // whether a browser came up is not known here
    co_return;
}

void CloudCamAPICaller::cancelAuthorization()
{
    onRedirect_ = nullptr;
    state_.clear();
    closeServer();
}

bool CloudCamAPICaller::isAuthorizing() const
{
    return !server_.isNull();
}

void CloudCamAPICaller::closeServer()
{
    if (!server_)
        return;
    LoopbackServer *server = server_;
    server_ = nullptr;
    // Stop listening at once (later requests are refused and the port is free again); the
    // connections already answered finish sending before the server object goes.
    server->close();
    QTimer::singleShot(std::chrono::seconds(5), server, &QObject::deleteLater);
}

QString CloudCamAPICaller::loopbackPage(bool confirmed) const
{
    // Without a catalogue from the sign-in screen the page is English, not the program's
    // language of the moment.
    static const std::shared_ptr<const AppLocalizations> english = lookupAppLocalizations(QStringLiteral("en"));
    const AppLocalizations &catalogue = localizations_ ? *localizations_ : *english;
    return (confirmed ? catalogue.loginComplete() : catalogue.signInNotConfirmed()) + QLatin1Char('\n');
}

void CloudCamAPICaller::handleLoopbackRequest(LoopbackServer *from, const LoopbackRequestHead &request,
                                              const LoopbackServer::Send &send)
{
    const QUrl url = QUrl::fromEncoded(request.target);
    const QString target = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
    // Only the redirect of the sign-in in progress decides anything; other pages (the site
    // icon) and a server whose sign-in already ended just get the page.
    const bool redirect = from == server_ && target.contains(QLatin1String("redirect"));
    const QUrlQuery query(url);
    // Only the redirect of the sign-in we started counts: without its state (another page,
    // another process, a forged link) the sign-in ends unconfirmed and the browser says so.
    const bool confirmed = !redirect
                           || (!state_.isEmpty()
                               && query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == state_);

    // The page first: the browser always gets one.
    send({200,
          {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")},
           {QByteArrayLiteral("Connection"), QByteArrayLiteral("close")}},
          loopbackPage(confirmed).toUtf8()});

    // The path alone: the query holds the code.
    qCInfo(lcCloud).noquote() << QStringLiteral("uri: ") + url.path();

    if (!redirect)
        return;
    if (!confirmed) {
        qCWarning(lcCloud).noquote() << "Redirect without the expected state: the sign-in ends unconfirmed";
        code_.clear();
        redirectError_.clear();
        redirectUnconfirmed_ = true;
    } else {
        code_ = query.hasQueryItem(QStringLiteral("code"))
                    ? query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)
                    : QString();
        redirectError_ = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        if (query.hasQueryItem(QStringLiteral("error")))
            qCInfo(lcCloud).noquote() << QStringLiteral("error: ") + query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    }

    const std::function<void()> callback = std::move(onRedirect_);
    onRedirect_ = nullptr;
    state_.clear();
    closeServer();
    if (callback)
        callback();
}

// ---- tokens ----

QCoro::Task<bool> CloudCamAPICaller::prepareBearerToken()
{
    QList<QPair<QString, QString>> fields;
    fields.append({QString::fromLatin1("grant_type"), QString::fromLatin1("authorization_code")});
    fields.append({QString::fromLatin1("client_id"), clientId_});
    fields.append({QString::fromLatin1("client_secret"), clientSecret_});
    fields.append({QString::fromLatin1("redirect_uri"), redirectAddress()});
    fields.append({QString::fromLatin1("code"), code_});
    co_return co_await requestTokens(std::move(fields), QString::fromLatin1("prepareBearerToken"));
}

QCoro::Task<bool> CloudCamAPICaller::refreshBearerToken()
{
    if (refreshToken_.isEmpty())
        co_return false;
    QList<QPair<QString, QString>> fields;
    fields.append({QString::fromLatin1("grant_type"), QString::fromLatin1("refresh_token")});
    fields.append({QString::fromLatin1("client_id"), clientId_});
    fields.append({QString::fromLatin1("client_secret"), clientSecret_});
    fields.append({QString::fromLatin1("refresh_token"), refreshToken_});
    co_return co_await requestTokens(std::move(fields), QString::fromLatin1("refreshBearerToken"));
}

QCoro::Task<bool> CloudCamAPICaller::requestTokens(QList<QPair<QString, QString>> fields, QString operation)
{
    CloudHttpRequest request = tokenRequest(cloudAddress(QStringLiteral("/api/v1/auth/oauth/token/")), fields);
    const HttpAnswer answer = co_await send(std::move(request));
    co_return takeTokenReply(answer.body, answer.contentType, operation);
}

bool CloudCamAPICaller::takeTokenReply(const QByteArray &body, const QByteArray &contentType,
                                       const QString &operation)
{
    const std::optional<CloudReplies::TokenReply> reply = CloudReplies::tokenReply(body, contentType, operation);
    if (!reply)
        return false;
    // Every member is checked before anything changes.
    const qint64 now = now_();
    constexpr qint64 maxMillis = std::numeric_limits<qint64>::max();
    const qint64 seconds = reply->expiresInSeconds;
    if (seconds > 0 && seconds * 1000 > maxMillis - now)
        throw CloudResponseException(QStringLiteral("\"expires_in\" is out of range"));

    accessToken_ = reply->accessToken;
    expires_ = now + seconds * 1000;
    refreshToken_ = reply->refreshToken;
    qCInfo(lcCloud).noquote() << QStringLiteral("_expires: ") + QString::number(expires_);
    return true;
}

bool CloudCamAPICaller::hasAccessToken() const
{
    return now_() < expires_;
}

void CloudCamAPICaller::initLogInfo()
{
    accessToken_.clear();
    expires_ = 0;
    refreshToken_.clear();
}

// ---- secure store ----

namespace {

using StoreStatus = SecureStore::Result::Status;

// Runs one store operation and waits for it within `limit`; a missing, locked or refusing
// store, or one that does not answer in time, is raised as SecureStoreException with its
// reason. An entry that is not there comes back as `notFound`.
QCoro::Task<SecureStore::Result> runStoreOperation(std::shared_ptr<SecureStore> store, SecureStore::Operation operation,
                                                   QString service, QString key, QString value,
                                                   std::chrono::milliseconds limit, QString what)
{
    // The wait's own state: an operation that ends after the wait gave up reaches nothing.
    struct Wait
    {
        std::optional<SecureStore::Result> result;
        QTimer wake;
    };
    auto wait = std::make_shared<Wait>();
    wait->wake.setSingleShot(true);
    wait->wake.start(limit);
    const std::weak_ptr<Wait> weak = wait;
    store->start(operation, service, key, value, [weak](SecureStore::Result result) {
        const std::shared_ptr<Wait> waiting = weak.lock();
        if (!waiting || waiting->result)
            return;
        waiting->result = std::move(result);
        waiting->wake.start(0);
    });
    if (!wait->result)
        co_await wait->wake;
    if (!wait->result)
        throw SecureStoreException(QStringLiteral("the secure store did not answer within %1 s (%2)")
                                       .arg(limit.count() / 1000.0)
                                       .arg(what),
                                   SecureStoreException::Reason::timedOut);
    const SecureStore::Result result = *wait->result;
    SecureStoreException::Reason reason = SecureStoreException::Reason::failed;
    QString kind;
    switch (result.status) {
    case StoreStatus::done:
    case StoreStatus::notFound: co_return result;
    case StoreStatus::noStore:
        kind = QStringLiteral("no secure store is available");
        reason = SecureStoreException::Reason::noStore;
        break;
    case StoreStatus::refused:
        kind = QStringLiteral("the secure store is locked or refused access");
        reason = SecureStoreException::Reason::refused;
        break;
    case StoreStatus::failed: kind = QStringLiteral("the secure store failed"); break;
    }
    throw SecureStoreException(QStringLiteral("%1 while %2: %3").arg(kind, what, result.errorString), reason);
}

} // namespace

void CloudCamAPICaller::setSecureStore(std::shared_ptr<SecureStore> store)
{
    store_ = store ? std::move(store) : systemSecureStore();
}

QCoro::Task<void> CloudCamAPICaller::save()
{
    // Everything is taken now: the writes go on to the end even if the client goes away
    // meanwhile (a screen closed while its login is being saved), and never touch it again.
    const QList<QPair<QString, QString>> entries = {
        {QString::fromLatin1(accessTokenKey), accessToken_},
        {QString::fromLatin1(expiresKey), QString::number(expires_)},
        {QString::fromLatin1(refreshTokenKey), refreshToken_},
    };
    const QString storage = storage_;
    const std::shared_ptr<SecureStore> store = store_;
    const std::chrono::milliseconds limit = storeTimeout_;
    for (const auto &[key, value] : entries) {
        const QString what = QStringLiteral("writing \"%1\"").arg(key);
        co_await runStoreOperation(store, SecureStore::Operation::write, storage, key, value, limit, what);
    }
}

QCoro::Task<void> CloudCamAPICaller::load()
{
    QPointer<CloudCamAPICaller> self(this);
    const QString storage = storage_;
    const std::shared_ptr<SecureStore> store = store_;
    const std::chrono::milliseconds limit = storeTimeout_;
    for (const char *key : {accessTokenKey, expiresKey, refreshTokenKey}) {
        const QString what = QStringLiteral("reading \"%1\"").arg(QLatin1String(key));
        const SecureStore::Result done = co_await runStoreOperation(store, SecureStore::Operation::read, storage,
                                                                    QString::fromLatin1(key), QString(), limit, what);
        if (!self)
            co_return; // the client went away: nothing left to fill
        if (done.status == StoreStatus::notFound)
            continue;
        const QString value = done.text;
        if (key == accessTokenKey) {
            accessToken_ = value;
        } else if (key == expiresKey) {
            bool ok = false;
            const qint64 parsed = value.toLongLong(&ok, 10);
            if (ok)
                expires_ = parsed;
        } else {
            refreshToken_ = value;
        }
    }
}

QCoro::Task<void> CloudCamAPICaller::removeSaved()
{
    // As `save`: to the end, without the client.
    const QString storage = storage_;
    const std::shared_ptr<SecureStore> store = store_;
    const std::chrono::milliseconds limit = storeTimeout_;
    for (const char *key : {accessTokenKey, expiresKey, refreshTokenKey}) {
        const QString what = QStringLiteral("deleting \"%1\"").arg(QLatin1String(key));
        co_await runStoreOperation(store, SecureStore::Operation::remove, storage, QString::fromLatin1(key), QString(),
                                   limit, what);
    }
}

// ---- HTTP ----

QString CloudCamAPICaller::cloudAddress(const QString &path) const
{
    QString problem;
    const QString base = CloudConnection::baseAddress(host_, &problem);
    if (base.isEmpty()) {
        qCWarning(lcCloud).noquote() << QStringLiteral("Nothing sent: ") + problem;
        throw CloudTransportException(problem);
    }
    return base + path;
}

CloudHttpRequest CloudCamAPICaller::restRequest(const QString &path, bool paged, int page) const
{
    QUrl url(cloudAddress(path));
    if (paged) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
        query.addQueryItem(QStringLiteral("page_size"), QStringLiteral("100"));
        url.setQuery(query);
    }
    CloudHttpRequest request;
    request.url = url;
    request.headers.append({QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + accessToken_.toUtf8()});
    request.headers.append({QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")});
    return request;
}

namespace {

// Tells the calls waiting for a refresh that it has ended, from the event loop rather than
// from inside the code that ended it. (A signal of its own: awaiting QTimer::timeout hands its
// private-signal tag on as a null reference.)
class RefreshSignal : public QObject
{
    Q_OBJECT

public:
    RefreshSignal() { QObject::connect(&delay_, &QTimer::timeout, this, [this] { emit settled(); }); }
    void fireSoon()
    {
        delay_.setSingleShot(true);
        delay_.start(0);
    }

signals:
    void settled();

private:
    QTimer delay_;
};

} // namespace

// One refresh-token exchange and its end, for the calls that wait for it.
class CloudCamAPICaller::RefreshRun
{
public:
    bool finished = false;
    RefreshOutcome outcome = RefreshOutcome::failed;
    RefreshSignal signal; // settles once the exchange has ended
    void finish(RefreshOutcome result)
    {
        finished = true;
        outcome = result;
        signal.fireSoon();
    }
};

QCoro::Task<CloudCamAPICaller::HttpAnswer> CloudCamAPICaller::sendRest(QString path, bool paged, int page,
                                                                        QByteArray verb, QByteArray body)
{
    const auto request = [&] {
        CloudHttpRequest built = restRequest(path, paged, page);
        if (!body.isEmpty())
            built.headers.append({QByteArrayLiteral("Content-Type"), formContentType()});
        built.verb = verb;
        built.body = body;
        return built;
    };
    const QString tokenSent = accessToken_;
    HttpAnswer answer = co_await send(request());
    // (`send` raises when the client goes away while it waits, so `this` is still here.)
    if (answer.status != 401)
        co_return answer;
    if (!co_await renewAfterRejection(tokenSent))
        co_return answer;
    co_return co_await send(request());
}

QCoro::Task<bool> CloudCamAPICaller::renewAfterRejection(QString tokenSent)
{
    if (accessToken_.isEmpty())
        co_return false; // signed out meanwhile, or never signed in: nothing to renew
    if (accessToken_ != tokenSent)
        co_return true; // renewed since this request left
    QPointer<CloudCamAPICaller> self(this);
    if (std::shared_ptr<RefreshRun> run = refreshing_) {
        if (!run->finished)
            co_await qCoro(&run->signal, &RefreshSignal::settled);
        // A client that went away meanwhile sends nothing more.
        co_return self && run->outcome == RefreshOutcome::refreshed;
    }
    auto run = std::make_shared<RefreshRun>();
    refreshing_ = run;
    const RefreshOutcome outcome = co_await exchangeRefreshToken();
    if (!self) {
        run->finish(RefreshOutcome::failed);
        co_return false;
    }
    if (outcome == RefreshOutcome::rejected)
        co_await endSession();
    if (self && refreshing_ == run)
        refreshing_.reset();
    // The calls waiting for this exchange go on now (after the session end, if it ended).
    run->finish(self ? outcome : RefreshOutcome::failed);
    if (!self || outcome != RefreshOutcome::refreshed)
        co_return false;
    try {
        co_await save();
    } catch (const SecureStoreException &error) {
        qCWarning(lcCloud).noquote() << QStringLiteral("The refreshed login could not be saved: ") + error.message();
    }
    co_return !self.isNull();
}

QCoro::Task<CloudCamAPICaller::RefreshOutcome> CloudCamAPICaller::exchangeRefreshToken()
{
    if (refreshToken_.isEmpty())
        co_return RefreshOutcome::rejected;
    QList<QPair<QString, QString>> fields;
    fields.append({QString::fromLatin1("grant_type"), QString::fromLatin1("refresh_token")});
    fields.append({QString::fromLatin1("client_id"), clientId_});
    fields.append({QString::fromLatin1("client_secret"), clientSecret_});
    fields.append({QString::fromLatin1("refresh_token"), refreshToken_});
    QPointer<CloudCamAPICaller> self(this);
    QString problem;
    try {
        CloudHttpRequest request = tokenRequest(cloudAddress(QStringLiteral("/api/v1/auth/oauth/token/")), fields);
        const HttpAnswer answer = co_await send(std::move(request));
        if (!self)
            co_return RefreshOutcome::failed;
        if (answer.status == 400 || answer.status == 401) {
            qCInfo(lcCloud).noquote() << QStringLiteral("The cloud refused the refresh token (HTTP %1).").arg(answer.status);
            co_return RefreshOutcome::rejected;
        }
        if (takeTokenReply(answer.body, answer.contentType, QStringLiteral("refreshBearerToken"))) {
            qCInfo(lcCloud) << "Access token refreshed during the session.";
            co_return RefreshOutcome::refreshed;
        }
        problem = QStringLiteral("an answer without the tokens (HTTP %1)").arg(answer.status);
    } catch (const CloudException &error) {
        problem = error.message();
    } catch (const std::exception &) {
        problem = QStringLiteral("an unusable answer");
    }
    qCWarning(lcCloud).noquote() << QStringLiteral("Refreshing the access token failed: ") + problem;
    co_return RefreshOutcome::failed;
}

QCoro::Task<void> CloudCamAPICaller::endSession()
{
    QPointer<CloudCamAPICaller> self(this);
    initLogInfo();
    try {
        co_await removeSaved();
    } catch (const SecureStoreException &error) {
        qCWarning(lcCloud).noquote() << QStringLiteral("The expired login could not be removed from the secure store: ")
                                            + error.message();
    }
    if (self)
        emit sessionEnded();
}

QCoro::Task<CloudCamAPICaller::HttpAnswer> CloudCamAPICaller::send(CloudHttpRequest request)
{
    if (!http_)
        http_ = networkBackend().makeCloudClient(this, extraCaFile_);
    const CloudHttpAnswer answer = co_await http_->send(std::move(request), requestTimeout_, CloudReplies::maxAnswerBytes);
    // (`send` raises when the client goes away while it waits, so `this` is still here.)
    co_return HttpAnswer{answer.body, answer.contentType, answer.status};
}

// ---- REST resources ----

QCoro::Task<QString> CloudCamAPICaller::getAuthenticatedUser()
{
    QString body;
    bool failed = false;
    try {
        const HttpAnswer answer = co_await sendRest(QStringLiteral("/api/v1/auth/"), false, 1, "GET");
        body = decodedBody(answer.body);
    } catch (const std::exception &) {
        failed = true;
    }
    if (failed)
        throw CloudCamAPIException();
    qCInfo(lcCloud).noquote() << QStringLiteral("body(auth): ") + body;

    json value;
    try {
        value = json::parse(body.toStdString());
    } catch (const json::exception &) {
        throw CloudCamAPIException();
    }
    QString email;
    if (value.is_object() && value.contains("user") && value.at("user").is_object()
        && value.at("user").contains("email")) {
        const json &member = value.at("user").at("email");
        // The home page treats this error as "tokens do not work"; another kind would stop it.
        if (!member.is_string())
            throw CloudCamAPIException();
        email = QString::fromStdString(member.get<std::string>());
    }
    if (email.isEmpty())
        throw CloudCamAPIException();
    co_return email;
}

QCoro::Task<QList<Project>> CloudCamAPICaller::getProjects()
{
    const HttpAnswer answer = co_await sendRest(QStringLiteral("/api/v1/projects/"), true, 1, "GET");
    const QString body = decodedBody(answer.body);
    qCInfo(lcCloud).noquote() << QStringLiteral("body(project): ") + body;

    json value;
    try {
        value = json::parse(body.toStdString());
    } catch (const json::exception &error) {
        qCInfo(lcCloud).noquote() << QStringLiteral("Error(getProjects): ") + CloudReplies::parseErrorText(error);
        co_return {};
    }
    QList<Project> records = CloudReplies::projects(value);
    const QString path = QStringLiteral("/api/v1/projects/");
    const QString label = QStringLiteral("project");
    co_await laterPages(path, std::move(value), label, [&records](const json &page) {
        records += CloudReplies::projects(page);
    });
    co_return records;
}

QCoro::Task<QList<CameraGroup>> CloudCamAPICaller::getCameraGroups(QString projectID)
{
    const Listing<CameraGroup> listing = co_await listCameraGroups(std::move(projectID));
    co_return listing.records;
}

QCoro::Task<QList<Camera>> CloudCamAPICaller::getCameras(QString projectID)
{
    const Listing<Camera> listing = co_await listCameras(std::move(projectID));
    co_return listing.records;
}

namespace {

// Whether a listing's first page held the records, and if not, why.
ListingOutcome outcomeOf(const json &firstPage, int status)
{
    if (firstPage.is_object() && firstPage.contains("results"))
        return ListingOutcome::listed;
    return status == 401 ? ListingOutcome::notSignedIn : ListingOutcome::unusableAnswer;
}

} // namespace

QCoro::Task<Listing<CameraGroup>> CloudCamAPICaller::listCameraGroups(QString projectID)
{
    const QString path = QStringLiteral("/api/v1/projects/") + projectID + QStringLiteral("/camera_groups/");
    const HttpAnswer answer = co_await sendRest(path, true, 1, "GET");
    const QString body = decodedBody(answer.body);
    qCInfo(lcCloud).noquote() << QStringLiteral("body(group): ") + body;

    json value = isJsonString(body).second;
    Listing<CameraGroup> listing;
    listing.outcome = outcomeOf(value, answer.status);
    listing.records = CloudReplies::cameraGroups(value);
    const QString label = QStringLiteral("group");
    co_await laterPages(path, std::move(value), label, [&listing](const json &page) {
        listing.records += CloudReplies::cameraGroups(page);
    });
    co_return listing;
}

QCoro::Task<Listing<Camera>> CloudCamAPICaller::listCameras(QString projectID)
{
    const QString path = QStringLiteral("/api/v1/projects/") + projectID + QStringLiteral("/cameras/");
    const HttpAnswer answer = co_await sendRest(path, true, 1, "GET");
    const QString body = decodedBody(answer.body); // not logged

    json value = isJsonString(body).second;
    Listing<Camera> listing;
    listing.outcome = outcomeOf(value, answer.status);
    listing.records = CloudReplies::cameras(value);
    const QString label; // camera listings are not logged
    co_await laterPages(path, std::move(value), label, [&listing](const json &page) {
        listing.records += CloudReplies::cameras(page);
    });
    co_return listing;
}

QCoro::Task<void> CloudCamAPICaller::laterPages(QString path, json firstPage, QString logLabel,
                                               std::function<void(const json &)> takePage)
{
    // Each page becomes records as soon as it is read, so that a long listing never turns into
    // one long pause of the window after its last page. A page whose records are unusable is
    // raised only once every page has been read: a failure to reach the cloud on a later page
    // still comes first.
    std::exception_ptr unusable;
    bool more = CloudReplies::fullPage(firstPage);
    for (int number = 2; more && number <= CloudReplies::maxPages; ++number) {
        // A failure to reach the cloud is raised as for the first page; an unusable answer
        // ends the listing with what was read.
        const HttpAnswer answer = co_await sendRest(path, true, number, "GET");
        QString body;
        try {
            body = decodedBody(answer.body);
        } catch (const std::exception &) {
            qCInfo(lcCloud).noquote() << QStringLiteral("Page %1 of a listing is not UTF-8; the listing ends.").arg(number);
            break;
        }
        if (!logLabel.isEmpty())
            qCInfo(lcCloud).noquote() << QStringLiteral("body(%1): ").arg(logLabel) + body;
        json value;
        try {
            value = json::parse(body.toStdString());
        } catch (const json::exception &error) {
            qCInfo(lcCloud).noquote() << QStringLiteral("Error(page %1): ").arg(number) + CloudReplies::parseErrorText(error);
            break;
        }
        if (!value.is_object() || !value.contains("results"))
            break;
        try {
            CloudReplies::results(value);
        } catch (const CloudResponseException &) {
            break;
        }
        more = CloudReplies::fullPage(value);
        if (!unusable) {
            try {
                takePage(value);
            } catch (...) {
                unusable = std::current_exception();
            }
        }
    }
    if (unusable)
        std::rethrow_exception(unusable);
}

QCoro::Task<QString> CloudCamAPICaller::startCameraRegistration(QString projectID, QString cameraGroupID, QString name,
                                                                std::optional<QString> replacingCameraID)
{
    QList<QPair<QString, QString>> fields = {{QStringLiteral("name"), name},
                                             {QStringLiteral("camera_group"), cameraGroupID}};
    if (replacingCameraID)
        fields.append({QStringLiteral("replacing_camera"), *replacingCameraID});
    const QString path =
        QStringLiteral("/api/v1/projects/") + projectID + QStringLiteral("/cameraregistrationrequests_v2/");
    const HttpAnswer answer = co_await sendRest(path, false, 1, "POST", formEncoded(fields));
    co_return CloudReplies::connectionInfo(answer.body);
}

std::pair<bool, json> CloudCamAPICaller::isJsonString(const QString &text)
{
    try {
        json value = json::parse(text.toStdString());
        const bool isObject = value.is_object();
        return {isObject, std::move(value)};
    } catch (const json::exception &error) {
        qCInfo(lcCloud).noquote() << QStringLiteral("Error(isJsonString): ") + CloudReplies::parseErrorText(error);
        return {false, json()};
    }
}

#include "cloud_cam_api_caller.moc"
