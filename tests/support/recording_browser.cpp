/*
 * Sends one GET to the loopback sign-in server and waits for the reply in a nested event loop, so
 * a server in this same thread can answer meanwhile.
 */
#include "support/recording_browser.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>

#include <memory>

LoopbackAnswer getLoopback(const QByteArray &target)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl::fromEncoded("http://127.0.0.1:3000" + target));
    request.setTransferTimeout(10000);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(15000))
        return {};
    LoopbackAnswer answer;
    // Qt reports a status such as 404 as an error too, so this is false then, though the body is
    // still read.
    answer.connected = reply->error() == QNetworkReply::NoError;
    answer.body = reply->readAll();
    answer.contentType = reply->rawHeader("Content-Type");
    return answer;
}
