#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include <functional>

// An HTTP server that hands every request, whatever its path or method, to one function
// together with its responder (which also gives the connection's socket). QHttpServer's own
// router only offers the socket to its "missing" handler without a way to answer there.
class CallbackHttpServer : public QAbstractHttpServer
{
public:
    using Handler = std::function<void(const QHttpServerRequest &, QHttpServerResponder &&)>;

    explicit CallbackHttpServer(Handler handler, QObject *parent = nullptr);
    void setHandler(Handler handler) { handler_ = std::move(handler); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler handler_;
};

// Writes a whole answer: status line, the given headers, Content-Length and the body.
void writeHttpAnswer(QHttpServerResponder &responder, QHttpServerResponder::StatusCode status,
                     const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body);
