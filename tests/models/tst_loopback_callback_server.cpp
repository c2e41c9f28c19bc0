// The sign-in's loopback HTTP server on its own: the request-head reader, and the limits each
// connection has (one request, 16 KiB head, no body, a deadline, at most 8 at once).

#include "support/log_capture.h"
#include "support/raw_http_client.h"
#include "network/loopback_callback_server.h"

#include <QHostAddress>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using Outcome = LoopbackRequestHead::Outcome;
// Registered at global scope because the test tables below keep their column values by meta type,
// and Outcome is one of those columns.
Q_DECLARE_METATYPE(LoopbackRequestHead::Outcome)

namespace {

// A request head of exactly `size` bytes: the request line, a filler header, the blank line.
QByteArray headOfSize(qsizetype size)
{
    // Start and end take 57 + 4 = 61 bytes, so a size of 16384 gets 16323 filler bytes. A size
    // below 61 cannot be met.
    const QByteArray start = "GET /oauth/redirect/?code=TARGETMARK HTTP/1.1\r\nX-Filler: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'a') + end;
}

// At 66 bytes this takes over a minute to send at one byte a second, which headDeadline relies on.
const QByteArray plainRequest = "GET /oauth/redirect/?code=TARGETMARK HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

} // namespace

// The tests send real requests over TCP to a fresh server per data row, and judge it by what the
// client receives, by handled_ and by the captured log. The readHead rows call the parser directly
// and need no connection.
class TestLoopbackCallbackServer : public QObject
{
    Q_OBJECT

private:
    // Declared before server_, so it is destroyed after it even when cleanup() has not run.
    std::unique_ptr<LogCapture> log_;
    std::unique_ptr<LoopbackCallbackServer> server_;
    // How often the server called the handler in the current row. A refused or expired request
    // must leave it at 0.
    int handled_ = 0;

    // TARGETMARK stands in the query of the requests sent over the socket, where a real redirect
    // carries its code. A failed check returns from this helper, not from the calling test, but
    // the test still counts as failed.
    void noTargetInTheLog()
    {
        for (const QString &line : log_->lines())
            QVERIFY2(!line.contains(QLatin1String("TARGETMARK")), qPrintable(line));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so neither the
    // count nor the log carries over.
    void init()
    {
        log_ = std::make_unique<LogCapture>();
        handled_ = 0;
        // Answers at once with a five-byte body. It sets no Content-Length, so the one
        // oneRequestPerConnection expects has to come from the server.
        server_ = std::make_unique<LoopbackCallbackServer>([this](const LoopbackRequestHead &, const auto &send) {
            ++handled_;
            send({200, {{"Content-Type", "text/plain"}}, "page\n"});
        });
        // Port 0 lets the system pick a free port; the tests ask serverPort() for it.
        QVERIFY(server_->listen(QHostAddress::LocalHost, 0));
    }

    void cleanup()
    {
        // The server goes first, so that whatever it logs while closing still finds the capture in
        // place.
        server_.reset();
        log_.reset();
    }

    // The rows are grouped by outcome: complete, incomplete, too large, malformed. Outside the
    // first group the target and length are placeholders that readHead() does not compare.
    void readHead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QByteArray>("target"); // of a complete head
        QTest::addColumn<qsizetype>("length");  // of a complete head

        QTest::newRow("browser request") << plainRequest << Outcome::Complete
                                         << QByteArray("/oauth/redirect/?code=TARGETMARK") << plainRequest.size();
        // Lines may end in a bare LF: 16 + 8 + 1 = 25 bytes, the blank line included.
        QTest::newRow("bare line feeds") << QByteArray("GET /x HTTP/1.0\nHost: a\n\n") << Outcome::Complete
                                         << QByteArray("/x") << qsizetype(25);
        // The length stops after the first blank line: 17 + 2 = 19. The second request stays
        // outside it.
        QTest::newRow("bytes after the head are not part of it")
            << QByteArray("GET /x HTTP/1.1\r\n\r\nGET /y HTTP/1.1\r\n\r\n") << Outcome::Complete << QByteArray("/x")
            << qsizetype(19);
        // A declared length of 0 is no body, so even a POST passes: 18 + 19 + 2 = 39 bytes.
        QTest::newRow("empty Content-Length body")
            << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << Outcome::Complete << QByteArray("/x")
            << qsizetype(39);
        // The limit is inclusive: 16384 bytes pass here, and 16385 are too large below.
        QTest::newRow("head of exactly 16 KiB") << headOfSize(16384) << Outcome::Complete
                                                << QByteArray("/oauth/redirect/?code=TARGETMARK") << qsizetype(16384);

        QTest::newRow("nothing yet") << QByteArray() << Outcome::Incomplete << QByteArray() << qsizetype(0);
        QTest::newRow("request line arriving") << QByteArray("GET /oauth/red") << Outcome::Incomplete
                                               << QByteArray() << qsizetype(0);
        QTest::newRow("headers arriving") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << Outcome::Incomplete
                                          << QByteArray() << qsizetype(0);

        QTest::newRow("head one byte over 16 KiB") << headOfSize(16385) << Outcome::TooLarge << QByteArray()
                                                   << qsizetype(0);
        // 17005 bytes without a line end. The size limit has to apply before a request line is
        // complete, or such input would count as incomplete for ever.
        QTest::newRow("no line end within 16 KiB") << QByteArray("GET /" + QByteArray(17000, 'a'))
                                                   << Outcome::TooLarge << QByteArray() << qsizetype(0);

        const auto bad = [](const char *name, const QByteArray &bytes) {
            QTest::newRow(name) << bytes << Outcome::Malformed << QByteArray() << qsizetype(0);
        };
        bad("a body", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
        bad("a chunked body", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
        bad("Content-Length not a number", "GET /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n");
        bad("HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
        bad("HTTP/0.9", "GET /\r\n\r\n");
        // The explicit 9 is needed because the bytes include NULs; a plain literal would end after
        // the fourth byte. Unlike "GET /oauth/red", this start can already be refused without
        // waiting for a line end.
        bad("TLS handshake, refused before any line end", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc", 9));
        // A blank line before the request line is refused, not skipped.
        bad("empty request line", "\r\nGET / HTTP/1.1\r\n\r\n");
        bad("folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n");
        bad("header without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n");
        bad("space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n");
        bad("control byte in a value", QByteArray("GET / HTTP/1.1\r\nA: b\x01\r\n\r\n"));
    }

    void readHead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Outcome, outcome);
        QFETCH(QByteArray, target);
        QFETCH(qsizetype, length);
        const LoopbackRequestHead head = LoopbackRequestHead::read(bytes);
        QCOMPARE(head.outcome, outcome);
        // An incomplete head has neither a target nor a problem to check, so for it the outcome is
        // the whole test.
        if (outcome == Outcome::Complete) {
            QCOMPARE(head.target, target);
            QCOMPARE(head.length, length);
            QVERIFY(head.version.startsWith("HTTP/1."));
        } else if (outcome != Outcome::Incomplete) {
            // qstrlen() gives 0 for a null pointer too, so a refusal without a text fails here
            // either way.
            QVERIFY(qstrlen(head.problem) > 0);
            // The 16385-byte row carries the mark, so a problem text that quoted its request line
            // would fail.
            QVERIFY(!QByteArray(head.problem).contains("TARGETMARK"));
        }
    }

    // One request per connection: answered, then closed; a second request on it is not read.
    void oneRequestPerConnection()
    {
        RawHttpClient client(server_->serverPort());
        // Both requests go out in one write, so the second may already be waiting when the first
        // is answered.
        client.write(plainRequest + plainRequest);
        QTRY_VERIFY_WITH_TIMEOUT(client.closed, 20000);
        QCOMPARE(client.status(), 200);
        // Content-Length has to be the last header, and its 5 matches the bytes of "page\n".
        QVERIFY(client.received.endsWith("Content-Length: 5\r\n\r\npage\n"));
        QCOMPARE(client.received.count("HTTP/1.1"), 1);
        QCOMPARE(handled_, 1);
        // The client can see the close before the server has dropped the connection from its
        // count, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(server_->connectionCount(), 0, 20000);
    }

    // A refused request gets its status, not a reset, even while the client is still sending;
    // the handler never sees it and the log gets one warning without the target.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        // 17408 + 65536 = 82944 bytes, so the limit is passed long before the client has finished
        // sending.
        QTest::newRow("17 KiB head, and more coming") << headOfSize(17 * 1024) + QByteArray(64 * 1024, 'b') << 431;
        QTest::newRow("POST with a body")
            << QByteArray("POST /oauth/redirect/?code=TARGETMARK HTTP/1.1\r\nContent-Length: 4000\r\n\r\n")
                   + QByteArray(4000, 'c')
            << 400;
        QTest::newRow("not HTTP/1.x") << QByteArray("GET /oauth/redirect/?code=TARGETMARK HTTP/2.0\r\n\r\n") << 400;
    }

    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        RawHttpClient client(server_->serverPort());
        client.write(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(client.closed, 20000);
        QCOMPARE(client.status(), status);
        // Closing a TCP socket with unread input can send a reset, which may discard the answer
        // before the client reads it.
        QVERIFY(!client.reset);
        QCOMPARE(handled_, 0);
        QCOMPARE(log_->lines().filter(QLatin1String("WARNING")).size(), 1);
        noTargetInTheLog();
        // A refusal ends that one connection; the server goes on accepting others.
        QVERIFY(server_->isListening());
    }

    // A deadline, not an idle timer: a byte a second does not keep the connection open beyond
    // 10 s, and it is closed without an answer.
    void headDeadline()
    {
        RawHttpClient client(server_->serverPort());
        QByteArray request = plainRequest;
        // Declared last and so destroyed first, before the client and the request its lambda
        // refers to.
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, &drip, [&] {
            if (!request.isEmpty() && client.isConnected()) {
                client.write(request.first(1));
                request.remove(0, 1);
            }
        });
        drip.start(1000);
        // An idle timer would restart with each byte and still be waiting when these 30 s run out.
        QTRY_VERIFY_WITH_TIMEOUT(client.closed, 30000);
        // In milliseconds: a second of tolerance below the 10 s deadline, and ample room above it
        // for a busy machine.
        QVERIFY2(client.closedAfter >= 9000 && client.closedAfter < 20000, qPrintable(QString::number(client.closedAfter)));
        QVERIFY(client.received.isEmpty());
        QCOMPARE(handled_, 0);
        QCOMPARE(log_->lines().filter(QLatin1String("WARNING")).size(), 1);
        noTargetInTheLog();
    }

    // A ninth connection closes the oldest one still waiting for its head; the newcomer is
    // served.
    void ninthConnectionClosesTheOldestWaiting()
    {
        std::vector<std::unique_ptr<RawHttpClient>> silent;
        for (int i = 0; i < LoopbackCallbackServer::maxConnections; ++i) {
            silent.push_back(std::make_unique<RawHttpClient>(server_->serverPort()));
            // One after the other, so that "oldest" is well defined.
            QTRY_COMPARE_WITH_TIMEOUT(server_->connectionCount(), i + 1, 20000);
        }
        // It sends nothing yet, so the oldest connection has to give way on the new connection
        // alone, not on a request.
        RawHttpClient browser(server_->serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(silent.front()->closed, 20000);
        QVERIFY(silent.front()->received.isEmpty());
        // One out and one in, so the count is back at the maximum.
        QCOMPARE(server_->connectionCount(), LoopbackCallbackServer::maxConnections);
        browser.write(plainRequest);
        QTRY_VERIFY_WITH_TIMEOUT(browser.closed, 20000);
        QCOMPARE(browser.status(), 200);
        // From index 1, as the front one was closed: the other silent connections must survive.
        for (std::size_t i = 1; i < silent.size(); ++i)
            QVERIFY(!silent[i]->closed);
    }

    // Closing stops listening only; a connection already accepted is still answered.
    void closeKeepsAcceptedConnections()
    {
        RawHttpClient client(server_->serverPort());
        // Wait until the server has accepted it; a connection still queued in the system is not
        // what this test is about.
        QTRY_COMPARE_WITH_TIMEOUT(server_->connectionCount(), 1, 20000);
        // Read while the server still listens, because the late client needs the port after the
        // close.
        const quint16 port = server_->serverPort();
        server_->close();
        QVERIFY(!server_->isListening());
        RawHttpClient late(port);
        QTRY_VERIFY_WITH_TIMEOUT(late.closed, 20000);
        // Status 0: the late client was closed without an answer.
        QCOMPARE(late.status(), 0);
        client.write(plainRequest);
        QTRY_VERIFY_WITH_TIMEOUT(client.closed, 20000);
        QCOMPARE(client.status(), 200);
    }
};

// The guiless main still provides the event loop that the sockets and timers depend on.
QTEST_GUILESS_MAIN(TestLoopbackCallbackServer)
#include "tst_loopback_callback_server.moc"
