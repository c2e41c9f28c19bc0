#include "network/camera_http.h"

#include "models/settings.h"
#include "network/bounded_reply.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace {

// A cookie jar that keeps nothing: a camera's cookies are never sent back.
class NoCookies : public QNetworkCookieJar
{
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

} // namespace

namespace CameraTransport {

QCoro::Task<LAPIResponse> sendOnNetwork(QObject *owner, std::shared_ptr<QNetworkAccessManager> &network, Request request,
                               std::optional<QString> authorization, Limits limits)
{
    QPointer<QObject> self(owner);

    // The address is a host with an optional port; anything that would change the request's
    // path, add credentials or point elsewhere is not an address.
    QUrl url(QStringLiteral("http://") + request.address + request.path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.path() != request.path || url.hasQuery() || url.hasFragment())
        throw LAPIConnectionException(QStringLiteral("not a camera address"));
    if (request.query)
        url.setQuery(*request.query, QUrl::TolerantMode);
    if (url.port() == -1) {
        // Development and test settings only: a simulated camera serves on a port that needs no
        // root. A deployment has no such key, and the camera is reached on port 80.
        bool ok = false;
        const int port = Settings::value(QStringLiteral("camera/lapiPort")).toInt(&ok);
        if (ok && port > 0 && port <= 65535)
            url.setPort(port);
    }

    QNetworkRequest networkRequest(url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    if (request.body)
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                                 QStringLiteral("text/plain; charset=utf-8"));
    if (authorization)
        networkRequest.setRawHeader("Authorization", authorization->toUtf8());

    // No connection outlives its request: it closes as soon as the answer has been read, and no
    // credentials or cookies are remembered (the digest is written by hand, and the client has
    // no cookie jar of use). One client serves all the connector's requests: a client per
    // request would start a network thread for each, and stop it again on this thread, which
    // waits (up to seconds on a busy machine) until that thread has ended, and the window with it.
    networkRequest.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    // The client pools connections by their address and this name (which plain HTTP uses for
    // nothing else): a name of its own keeps each request off every earlier request's connection.
    static quint64 requestSerial = 0;
    networkRequest.setPeerVerifyName(QStringLiteral("lapi-request-%1").arg(++requestSerial));
    // The coroutine can go on from inside one of the reply's own signals, so the reply (and a
    // client whose connector went meanwhile) is deleted later, once the event loop is back,
    // never under its own feet.
    const auto later = [](QObject *object) { object->deleteLater(); };
    if (!network) {
        network.reset(new QNetworkAccessManager, later);
        network->setProxy(QNetworkProxy::NoProxy);
        network->setCookieJar(new NoCookies);
    }
    const std::shared_ptr<QNetworkAccessManager> manager = network;
    std::unique_ptr<QNetworkReply, decltype(later)> reply(
        request.body ? manager->sendCustomRequest(networkRequest, request.method, *request.body)
                     : manager->get(networkRequest),
        later);

    QNetworkReply *const pending = reply.get();
    // A connector that goes away ends its requests; the operation then fails below.
    QObject::connect(owner, &QObject::destroyed, pending, [pending] { pending->abort(); },
                     Qt::QueuedConnection);
    // No connection within the connect limit, or no progress for the idle limit, ends the
    // request; so does a body that declares or delivers more than its limit.
    const BoundedReply::Outcome outcome
        = co_await BoundedReply::read(pending, {limits.connect, limits.idle, std::nullopt, request.bodyLimit});

    if (outcome.end == BoundedReply::End::gone) {
        (void)reply.release(); // deleted already
        throw LAPIConnectionException(QStringLiteral("the connector was closed"));
    }
    if (!self)
        throw LAPIConnectionException(QStringLiteral("the connector was closed"));
    if (outcome.end == BoundedReply::End::timedOut)
        throw LAPIConnectionException(QStringLiteral("the camera did not answer in time"));
    if (outcome.end == BoundedReply::End::tooLarge)
        throw ReplyTooLarge(request.bodyLimit);
    const QVariant status = pending->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = pending->error();
    // Codes below 200 are failures of the connection itself (and of proxies); above them the
    // camera answered and its status speaks.
    if (!status.isValid() || (error != QNetworkReply::NoError && int(error) < 200))
        throw LAPIConnectionException(pending->errorString());

    LAPIResponse response;
    response.statusCode = status.toInt();
    for (const auto &[name, value] : pending->rawHeaderPairs())
        response.headers.append({QString::fromLatin1(name).toLower(), QString::fromLatin1(value)});
    response.bodyBytes = outcome.body;
    co_return response;
}

} // namespace CameraTransport
