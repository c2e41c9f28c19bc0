#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

// A client that writes raw bytes to a loopback port and records what comes back, whether and
// how the connection ended, and when (from the moment it was made).
class RawHttpClient
{
public:
    explicit RawHttpClient(quint16 port)
    {
        QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { received += socket_.readAll(); });
        QObject::connect(&socket_, &QTcpSocket::errorOccurred, &socket_, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                reset = true;
            end();
        });
        QObject::connect(&socket_, &QTcpSocket::disconnected, &socket_, [this] { end(); });
        since_.start();
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }

    void write(const QByteArray &bytes) { socket_.write(bytes); }
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // The status line's code, or 0 when none came.
    int status() const
    {
        if (!received.startsWith("HTTP/1.1 ") || received.size() < 12)
            return 0;
        return received.mid(9, 3).toInt();
    }

    QByteArray received;
    bool closed = false;
    bool reset = false;     // ended by an error other than an orderly close
    qint64 closedAfter = -1; // ms from the connection's start

private:
    void end()
    {
        if (closed)
            return;
        received += socket_.readAll();
        closed = true;
        closedAfter = since_.elapsed();
    }

    QTcpSocket socket_;
    QElapsedTimer since_;
};
