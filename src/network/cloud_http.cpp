#include "network/cloud_http.h"

#include "models/cloud_replies.h"
#include "network/bounded_reply.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// Deletes a network client once none of its requests is under way. Qt's client stops its
// network thread when it goes, and the thread it runs on waits (up to 5 s) until that thread has
// ended; a network thread that is handing a request's TLS or authentication news to this thread
// waits for this thread in turn. Deleting it (or clearing its pool) while a request is under way
// would freeze the window for those seconds, and end that request as well.
void deleteWhenIdle(QNetworkAccessManager *manager)
{
    for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
        if (!reply->isFinished()) {
            QObject::connect(reply, &QNetworkReply::finished, manager,
                             [manager] { deleteWhenIdle(manager); }, Qt::QueuedConnection);
            return;
        }
    }
    manager->deleteLater();
}

class NetworkCloudClient : public CloudHttpClient
{
public:
    NetworkCloudClient(QObject *owner, const QString &extraCaFile)
        : owner_(owner)
    {
        if (!extraCaFile.isEmpty()) {
            extraCas_ = QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
            if (extraCas_.isEmpty())
                qCWarning(lcCloud).noquote() << "No certificate read from the extra CA file" << extraCaFile;
        }
    }

    QCoro::Task<CloudHttpAnswer> send(CloudHttpRequest spec, std::chrono::milliseconds idle, qint64 maxBody) override
    {
        QNetworkRequest request(spec.url);
        for (const auto &[name, value] : spec.headers) {
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                request.setHeader(QNetworkRequest::ContentTypeHeader, value);
            else
                request.setRawHeader(name, value);
        }
        // Redirects are never followed: Qt would copy the authorization header to the new address
        // and, on 307/308, resend the token request's body with the client secret. A redirect
        // answer is read like any other answer (and is no usable one).
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!extraCas_.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(extraCas_);
            request.setSslConfiguration(tls);
        }
        if (!network_)
            network_ = new QNetworkAccessManager(owner_);
        QPointer<QNetworkAccessManager> manager = network_;
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
            network_->sendCustomRequest(request, spec.verb, spec.body), [](QNetworkReply *r) { r->deleteLater(); });
        // A request that makes no progress for this long fails (a flowing answer is not cut); the
        // connection's setting up counts as well. An answer beyond the cap (announced or received)
        // is cut off at once, so a hostile or broken peer costs bounded memory.
        QNetworkReply *raw = reply.get();
        BoundedReply::Limits limits;
        if (idle.count() > 0)
            limits.idle = idle;
        limits.maxBody = maxBody;
        const BoundedReply::Outcome outcome = co_await BoundedReply::read(raw, limits);
        if (outcome.end == BoundedReply::End::gone) {
            // The owner went away with its network manager (and this client with it), and is
            // going still: nothing of them (nor of the reply) is touched any more.
            (void)reply.release();
            throw CloudTransportException(QStringLiteral("the cloud client was closed"));
        }
        if (outcome.end == BoundedReply::End::tooLarge)
            throw CloudTransportException(QStringLiteral("the cloud's answer is larger than %1 bytes").arg(maxBody));

        // The HTTP status is not looked at; only failures that left no HTTP answer count here.
        const int error = reply->error();
        const bool httpAnswer = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // Codes below 100 are failures of the connection itself (refused, TLS, time limit, cut off).
        const bool connectionFailure = error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
        if (!httpAnswer || connectionFailure) {
            // A connection that never got through (a peer that accepted it and went silent, even
            // before the TLS handshake) would otherwise stay in the pool and hold the next requests
            // to this host as well, long after the cloud has recovered: the next requests get a new
            // client, with a pool of its own.
            if (manager) {
                if (manager == network_)
                    network_ = nullptr;
                deleteWhenIdle(manager);
            }
            if (error == QNetworkReply::OperationCanceledError)
                throw CloudTransportException(QStringLiteral("no answer from the cloud within %1 s").arg(idle.count() / 1000.0));
            throw CloudTransportException(reply->errorString());
        }
        co_return CloudHttpAnswer{outcome.body, reply->rawHeader(QByteArrayLiteral("Content-Type")),
                                  reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()};
    }

private:
    QObject *owner_;
    // The network client for requests from now on (made when first needed). After a request
    // that got no answer, the next ones go through a new one.
    QNetworkAccessManager *network_ = nullptr;
    QList<QSslCertificate> extraCas_;
};

} // namespace

std::unique_ptr<CloudHttpClient> makeCloudHttpClient(QObject *owner, const QString &extraCaFile)
{
    return std::make_unique<NetworkCloudClient>(owner, extraCaFile);
}
