// Reading a reply within bounds against a loopback peer that stalls, trickles or sends too much:
// each bound ends the reply it should, and only that one. A reply deleted while it is read ends
// the read.
#include "network/bounded_reply.h"

#include "support/await_task.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;
using BoundedReply::End;

Q_DECLARE_METATYPE(End)

// One of the reply's own signals without arguments (`requestSent`, `finished`).
using ReplySignal = void (QNetworkReply::*)();
Q_DECLARE_METATYPE(ReplySignal)

namespace {

enum class Peer {
    stalls,          // reads the request and never answers
    answers,         // a whole answer of `size` body bytes at once
    trickles,        // declares `size` body bytes and sends one every few milliseconds
    sendsWithoutEnd, // no length, body bytes for as long as the connection is open
    declaresTooMuch, // declares `size` body bytes and sends none
};

// A loopback HTTP peer that answers every request as `peer` says.
class LoopbackPeer : public QObject
{
public:
    LoopbackPeer(Peer peer, qint64 size)
        : peer_(peer)
        , size_(size)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                serve(socket);
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server_.serverPort())); }

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(this);
        auto *request = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            answer(socket);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void answer(QTcpSocket *socket)
    {
        const QByteArray declared = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size_) + "\r\n\r\n";
        switch (peer_) {
        case Peer::stalls:
            return;
        case Peer::answers:
            socket->write(declared + QByteArray(size_, 'a'));
            return;
        case Peer::declaresTooMuch:
            socket->write(declared);
            return;
        case Peer::trickles:
            socket->write(declared);
            every(socket, 20ms, [socket, left = size_]() mutable {
                if (left-- > 0)
                    socket->write("t");
            });
            return;
        case Peer::sendsWithoutEnd:
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            every(socket, 5ms, [socket] {
                if (socket->bytesToWrite() < 256 * 1024)
                    socket->write(QByteArray(64 * 1024, 'e'));
            });
            return;
        }
    }

    template<typename F>
    static void every(QTcpSocket *socket, std::chrono::milliseconds interval, F step)
    {
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, step);
        timer->start(interval);
    }

    QTcpServer server_;
    Peer peer_;
    qint64 size_;
};

} // namespace

class TestBoundedReply : public QObject
{
    Q_OBJECT

private slots:
    void boundsEndTheReply_data();
    void boundsEndTheReply();
    void deletedReplyEndsTheRead_data();
    void deletedReplyEndsTheRead();
};

void TestBoundedReply::boundsEndTheReply_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<qint64>("maxBody");
    QTest::addColumn<End>("end");
    QTest::addColumn<qint64>("bodySize");
    // Limits that are to end nothing are far beyond what a busy machine takes.
    const int never = 60000;
    QTest::newRow("stall: the idle limit ends it") << Peer::stalls << qint64(0) << 300 << never << qint64(1000) << End::timedOut << qint64(0);
    QTest::newRow("stall: the total limit ends it") << Peer::stalls << qint64(0) << never << 300 << qint64(1000) << End::timedOut << qint64(0);
    QTest::newRow("answer at the cap") << Peer::answers << qint64(1000) << never << never << qint64(1000) << End::finished << qint64(1000);
    QTest::newRow("answer one byte over the cap") << Peer::answers << qint64(1001) << never << never << qint64(1000) << End::tooLarge << qint64(0);
    QTest::newRow("declared over the cap, nothing sent") << Peer::declaresTooMuch << qint64(1001) << never << never << qint64(1000) << End::tooLarge << qint64(0);
    QTest::newRow("endless body past the cap") << Peer::sendsWithoutEnd << qint64(0) << never << never << qint64(4 * 1024 * 1024) << End::tooLarge << qint64(0);
    QTest::newRow("trickle is progress") << Peer::trickles << qint64(20) << never << never << qint64(1000) << End::finished << qint64(20);
    QTest::newRow("trickle past the total limit") << Peer::trickles << qint64(1000000) << never << 500 << qint64(2000000) << End::timedOut << qint64(0);
}

void TestBoundedReply::boundsEndTheReply()
{
    QFETCH(Peer, peer);
    QFETCH(qint64, size);
    QFETCH(int, idleMs);
    QFETCH(int, totalMs);
    QFETCH(qint64, maxBody);
    QFETCH(End, end);
    QFETCH(qint64, bodySize);

    LoopbackPeer server(peer, size);
    QVERIFY(server.listen());
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(server.url())));
    const BoundedReply::Limits limits{std::nullopt, std::chrono::milliseconds(idleMs),
                                      std::chrono::milliseconds(totalMs), maxBody};
    const BoundedReply::Outcome outcome = awaitTask(BoundedReply::read(reply.get(), limits));
    QCOMPARE(outcome.end, end);
    QCOMPARE(qint64(outcome.body.size()), bodySize);
    if (end == End::finished)
        QCOMPARE(outcome.body, QByteArray(bodySize, peer == Peer::trickles ? 't' : 'a'));
    // A reply a bound ended was aborted: nothing of it is left running.
    QVERIFY(reply->isFinished());
}

void TestBoundedReply::deletedReplyEndsTheRead_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<ReplySignal>("clientGoesAt");
    QTest::newRow("while it waits for the answer") << Peer::stalls << ReplySignal(&QNetworkReply::requestSent);
    QTest::newRow("finished, before the read goes on") << Peer::answers << ReplySignal(&QNetworkReply::finished);
}

// A client that goes away takes its network manager, and the manager its replies, finished or
// not: whoever reads one must not wait for ever (its coroutines would never end nor be freed).
void TestBoundedReply::deletedReplyEndsTheRead()
{
    QFETCH(Peer, peer);
    QFETCH(ReplySignal, clientGoesAt);
    LoopbackPeer server(peer, 10);
    QVERIFY(server.listen());
    auto *network = new QNetworkAccessManager;
    network->setProxy(QNetworkProxy::NoProxy);
    QNetworkReply *reply = network->get(QNetworkRequest(server.url()));
    // Connected before the read's own wait, so the manager goes before the read would go on.
    QObject::connect(reply, clientGoesAt, network, [network] { network->deleteLater(); });
    const BoundedReply::Limits limits{std::nullopt, std::nullopt, std::nullopt, qint64(1000)};
    const BoundedReply::Outcome outcome = awaitTask(BoundedReply::read(reply, limits), 20000);
    QCOMPARE(outcome.end, End::gone);
    QVERIFY(outcome.body.isEmpty());
}

QTEST_GUILESS_MAIN(TestBoundedReply)
#include "tst_bounded_reply.moc"
