/*
 * Hands each incoming request to one stored function, together with a responder for the connection
 * it came on, and offers a helper that writes a complete answer through such a responder.
 */
#include "fakes/callback_http_server.h"

#include <QTcpSocket>

CallbackHttpServer::CallbackHttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent)
    , handler_(std::move(handler))
{
}

bool CallbackHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    handler_(request, makeResponder(request, socket));
    // True marks the request as taken, so the base class does not go on to missingHandler.
    return true;
}

void CallbackHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // Never reached: every request is handled above.
    socket->abort();
}

void writeHttpAnswer(QHttpServerResponder &responder, QHttpServerResponder::StatusCode status,
                     const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    responder.writeStatusLine(status);
    for (const auto &header : headers)
        responder.writeHeader(header.first, header.second);
    // Counted from the body in bytes, so callers leave this header out of their own list.
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    responder.writeBody(body);
}
