/*
 * Plays out a sign-in with plain HTTP requests. A call to openUrl records the address and queues
 * follow, which fetches the page, takes the "Allow" link from its HTML and fetches that as well.
 * Both fetches go through get, which blocks in a nested event loop.
 */
#include "link_following_browser.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

LinkFollowingBrowser::LinkFollowingBrowser(QString caFile)
    : caFile_(std::move(caFile))
{
}

bool LinkFollowingBrowser::openUrl(const QUrl &url)
{
    opened << url;
    // Deferred to the event loop, so the caller gets its answer before anything is fetched; `page`
    // and `landing` fill in later.
    QTimer::singleShot(0, [this, url] { follow(url); });
    return true;
}

QByteArray LinkFollowingBrowser::get(const QUrl &url)
{
    QNetworkRequest request(url);
    if (!caFile_.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(caFile_));
        request.setSslConfiguration(tls);
    }
    request.setTransferTimeout(10000);
    std::unique_ptr<QNetworkReply> reply(network_.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A reply that sends nothing is aborted after 10 s, which also emits finished, before this
    // wait runs out.
    finished.wait(15000);
    return reply->readAll();
}

void LinkFollowingBrowser::follow(const QUrl &url)
{
    page = get(url);
    static const QRegularExpression allow(QStringLiteral("id=\"allow\" href=\"([^\"]+)\""));
    const QRegularExpressionMatch match = allow.match(QString::fromUtf8(page));
    // Without an "Allow" link `landing` keeps its earlier value.
    if (!match.hasMatch())
        return;
    QString target = match.captured(1);
    // The link is HTML text: `?a=1&amp;b=2` has to become `?a=1&b=2` before it is parsed.
    target.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QUrl redirect = QUrl::fromEncoded(target.toUtf8());
    redirect.setHost(QStringLiteral("127.0.0.1")); // the loopback server listens on IPv4 only
    landing = get(redirect);
}
