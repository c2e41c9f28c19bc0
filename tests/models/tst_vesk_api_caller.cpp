/*
 * Runs the camera API caller against a fake camera on the loopback interface and checks the exact
 * bytes sent, how answers are split and read, what is logged and how failures show. GETs hand back
 * their result or raise a VeskAPIException, while POSTs report only whether the request was
 * delivered. Each test gets a new fake camera from init(), picks its behaviour, then drives the
 * caller's coroutines to their end through run() or raised(). The AES key table is static state
 * shared by caller and camera, so it must be filled before any encrypted exchange. A second, local
 * server supplies answers that never end.
 */
#include "models/vesk_api_caller.h"

#include "models/aes_encryption.h"

#include "fakes/fake_camera.h"
#include "fakes/fake_vesk_service.h"
#include "support/log_capture.h"
#include "support/await_task.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Waits for the task and hands back its result; an exception from the task passes on to the test.
// The task is moved because a QCoro task cannot be copied.
template<typename T>
T run(QCoro::Task<T> task)
{
    return awaitTask(std::move(task));
}

// The message of the VeskAPIException a task raises, or nothing.
template<typename T>
std::optional<QString> raised(QCoro::Task<T> task)
{
    // Only VeskAPIException is turned into text. Any other exception leaves this function, so a
    // wrong exception type cannot pass for the expected failure.
    try {
        awaitTask(std::move(task));
    } catch (const VeskAPIException &error) {
        return error.message();
    }
    return std::nullopt;
}

// No Content-Length is given, so the body runs until the connection closes.
QByteArray answer(const QByteArray &body) { return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body; }

// A camera that answers every connection with `head` and then bytes without end (64 MiB at
// most, four times the answer limit), as fast as the connection takes them.
class EndlessCamera : public QObject
{
public:
    static constexpr qint64 bound = qint64(64) * 1024 * 1024;

    explicit EndlessCamera(QByteArray head)
        : head_(std::move(head))
    {
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // The lambda is copied into the signal connection below, so the count lives on the
                // heap: the copy and the direct call must add to the same number.
                auto sent = std::make_shared<qint64>(0);
                // Queues one 64 KiB chunk per call. It stops at the bound, after a disconnect, or
                // while more than 256 KiB wait unsent, so a slow reader does not make the socket's
                // buffer grow without end.
                const auto more = [this, socket, sent] {
                    if (*sent >= bound || socket->state() != QAbstractSocket::ConnectedState
                        || socket->bytesToWrite() > 256 * 1024)
                        return;
                    const QByteArray chunk(64 * 1024, 'x');
                    socket->write(chunk);
                    *sent += chunk.size();
                    // The largest count over all connections is kept, so one connection that ran
                    // to the bound shows even if later ones stopped early. The head is not
                    // counted.
                    written_ = std::max(written_, *sent);
                };
                // Every write that leaves the buffer asks for the next chunk; this keeps the
                // stream going without a timer or a blocking loop.
                connect(socket, &QTcpSocket::bytesWritten, socket, more);
                // The head goes out first, so the filler continues whatever the head left open:
                // the body after a blank line, or an unfinished header line.
                socket->write(head_);
                more();
            }
        });
    }
    // Port 0 lets the system pick a free port, so address() is of use only after this has
    // succeeded.
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    // The most bytes sent on one connection.
    qint64 written() const { return written_; }

private:
    QTcpServer server_;
    QByteArray head_;
    qint64 written_ = 0;
};


} // namespace

class TestVeskAPICaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestBytes();
    void getAnswers_data();
    void getAnswers();
    void cutShortAnswers_data();
    void cutShortAnswers();
    void serverInfoFields_data();
    void serverInfoFields();
    void serverInfoLogs();
    void refusedConnection();
    void silentCamera();
    void closeWithoutAnswer();
    void postLogsAnswerAndReportsDelivery();
    void postDelivery_data();
    void postDelivery();
    void logInTravelsEncrypted();
    void encryptionErrorReachesCaller();
    void postWithoutListening();
    void registrationFlow();
    void defaultPortOnLoopbackAlias();
    void hostileAnswers_data();
    void hostileAnswers();
    void endlessAnswer_data();
    void endlessAnswer();

private:
    // Made anew in init() and destroyed in cleanup(), so no behaviour, status or recorded request
    // carries over from one test to the next.
    std::unique_ptr<FakeVeskService> camera;
    VeskAPICaller caller() const
    {
        // The address holds the port chosen by listen(), so a caller can be made only once the
        // camera listens.
        VeskAPICaller result(camera->callerAddress());
        // The second limit is the one that ends the wait for an answer; tests with a silent camera
        // shorten it to 300 ms.
        result.setTimeouts(2s, 2s);
        return result;
    }
};

void TestVeskAPICaller::initTestCase()
{
    // A key table of its own: the camera and the caller share it, as real ones share theirs.
    AESEncryption::setKeyTable(AESEncryption::generateKeyTable());
}

void TestVeskAPICaller::init()
{
    camera = std::make_unique<FakeVeskService>();
    // If listening fails here, Qt Test does not run the test function itself.
    QVERIFY(camera->listen(QHostAddress::LocalHost, 0));
}

void TestVeskAPICaller::cleanup() { camera.reset(); }

void TestVeskAPICaller::requestBytes()
{
    VeskAPICaller vesk = caller();
    run(vesk.getServerInfo());
    // The whole request is compared, so the order of the header fields and the zero length sent
    // with a GET count too.
    QCOMPARE(camera->requests().last().raw, QByteArray("GET /ServerInfo HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"));

    // "é" is two bytes in UTF-8.
    camera->setClientStatus(1);
    // The text has nine characters but ten bytes, so a length counted in characters would leave
    // the closing brace outside the announced body.
    run(vesk.requestPost(QStringLiteral("/Enabled"), QStringLiteral("{\"x\":\"é\"}")));
    QCOMPARE(camera->requests().last().raw,
             QByteArray("POST /Enabled HTTP/1.1\r\nConnection: close\r\nContent-Length: 10\r\n\r\n{\"x\":\"\xc3\xa9\"}"));

    run(vesk.setClientEnabled(true));
    QCOMPARE(camera->requests().last().raw,
             QByteArray("POST /Enabled HTTP/1.1\r\nConnection: close\r\nContent-Length: 16\r\n\r\n{\"Enabled\":true}"));
    run(vesk.setClientEnabled(false));
    QCOMPARE(camera->requests().last().body, QByteArray("{\"Enabled\":false}"));

    // The length is given explicitly, and 0xFF can never occur in UTF-8: the file must arrive as
    // the same eight bytes, with no text conversion on the way.
    const QByteArray file("\x01\x02 file\xff", 8);
    QVERIFY(run(vesk.setIniFileValues(file)));
    // The POST can return before the camera has recorded the request, so the count is polled. The
    // five are one GET, the direct POST, two enable calls and this file.
    QTRY_COMPARE(camera->requests().size(), 5);
    QCOMPARE(camera->requests().last().raw, "POST /QR_coad HTTP/1.1\r\nConnection: close\r\nContent-Length: 8\r\n\r\n" + file);
}

void TestVeskAPICaller::getAnswers_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("body");
    // The status code is not judged: an error page is returned like any other body.
    QTest::newRow("404 with a body gives the body") << QByteArray("HTTP/1.1 404 Not Found\r\n\r\nnot here") << "" << QByteArray("not here");
    QTest::newRow("blank line at the end gives no bytes") << QByteArray("HTTP/1.1 200 OK\r\nX: y\r\n\r\n") << "" << QByteArray();
    // Four bytes are the shortest valid answer: an empty header, the blank line and an empty body.
    QTest::newRow("only the blank line") << QByteArray("\r\n\r\n") << "" << QByteArray();
    // A body longer than announced is not cut: all six bytes come back although the header says
    // two.
    QTest::newRow("Content-Length not applied") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcdef") << "" << QByteArray("abcdef");
    // The chunk sizes and line ends stay in the result because the body is handed over as it was
    // received.
    QTest::newRow("chunked coding not applied") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n") << ""
                                                << QByteArray("3\r\nabc\r\n0\r\n\r\n");
    // One byte short of the blank line, so no header end can be found.
    QTest::newRow("fewer than four bytes") << QByteArray("\r\n\r") << "Invalid data received." << QByteArray();
    QTest::newRow("no blank line") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n{}") << "Invalid data received." << QByteArray();
}

void TestVeskAPICaller::getAnswers()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, error);
    QFETCH(QByteArray, body);
    camera->setBehaviour(FakeVeskService::Behaviour::Raw, raw);
    VeskAPICaller vesk = caller();
    // An empty error text marks a row that must succeed; in the other rows the body column is not
    // looked at.
    if (error.isEmpty()) {
        QCOMPARE(run(vesk.getConfig()), body);
    } else {
        QCOMPARE(raised(vesk.getConfig()), std::optional<QString>(error));
    }
}

void TestVeskAPICaller::cutShortAnswers_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("body");
    const QString lost = QStringLiteral("Could not connect to device.");
    // A reset counts as a lost connection even though the header is complete and no length was
    // announced.
    QTest::newRow("reset after the header") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << true << lost << QByteArray();
    QTest::newRow("reset after part of the body") << QByteArray("HTTP/1.1 200 OK\r\n\r\n{\"Enabled\":1") << true << lost << QByteArray();
    // The reset outweighs a length that was met exactly: two bytes announced, two received, and
    // still an error.
    QTest::newRow("reset after a whole announced body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}") << true << lost << QByteArray();
    // An orderly close, but only three of the ten announced bytes came. The length thus serves as
    // a check for missing bytes, not as a place to cut.
    QTest::newRow("closed before the announced length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << false << lost << QByteArray();
    // The name is matched without regard to case and the spaces around the 4 are ignored; three
    // bytes are then one too few.
    QTest::newRow("field name in another case")
        << QByteArray("HTTP/1.1 200 OK\r\ncontent-LENGTH:  4 \r\n\r\nabc") << false << lost << QByteArray();
    QTest::newRow("announced length met") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc") << false << QString()
                                          << QByteArray("abc");
    QTest::newRow("no length: the body runs to the close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nabc") << false << QString()
                                                         << QByteArray("abc");
    // A length that cannot be parsed is treated as if none had been sent, so the close ends the
    // body.
    QTest::newRow("a length that is no number is not applied")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: x9\r\n\r\nabc") << false << QString() << QByteArray("abc");
}

void TestVeskAPICaller::cutShortAnswers()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, reset);
    QFETCH(QString, error);
    QFETCH(QByteArray, body);
#ifndef Q_OS_LINUX
    // Qt reads a reset as an orderly close, and only Linux lets the client look behind it: on
    // other systems an answer's Content-Length is its only check.
    if (reset)
        QSKIP("a reset is told from a close on Linux only");
#endif
    camera->setBehaviour(reset ? FakeVeskService::Behaviour::RawThenReset : FakeVeskService::Behaviour::Raw, raw);
    VeskAPICaller vesk = caller();
    if (error.isEmpty()) {
        QCOMPARE(run(vesk.getConfig()), body);
        return;
    }
    QCOMPARE(raised(vesk.getConfig()), std::optional<QString>(error));
    // The state is no more read from a part than the registration file.
    QCOMPARE(raised(vesk.getServerInfo()), std::optional<QString>(error));
}

void TestVeskAPICaller::serverInfoFields_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ServerInfo>("expected");
    // The expected values stand in the order API version, enabled, client status, admin rights.
    QTest::newRow("all fields") << QByteArray(R"({"APIVersion":2,"Enabled":300,"ClientStatus":3,"AdminRightsHeld":true})")
                                << ServerInfo{2, 300, 3, true};
    // Each field is judged alone: the three with a wrong type keep their defaults, while
    // ClientStatus beside them is still read.
    QTest::newRow("300.0 and a text are no integers") << QByteArray(R"({"APIVersion":"2","Enabled":300.0,"ClientStatus":1,"AdminRightsHeld":"true"})")
                                                      << ServerInfo{0, 0, 1, false};
    // 3e2 equals 300, but the way the number is written decides, not its value. A plain negative
    // integer is accepted.
    QTest::newRow("exponent is no integer") << QByteArray(R"({"Enabled":3e2,"ClientStatus":-1})") << ServerInfo{0, 0, -1, false};
    // The number 1 does not count as true, and the x inside the nested object is not taken for the
    // status.
    QTest::newRow("null and nested keep defaults") << QByteArray(R"({"Enabled":null,"AdminRightsHeld":1,"ClientStatus":{"x":1}})")
                                                   << ServerInfo{};
    // The first number is 2^64 - 1 and does not fit a signed 64-bit integer, so the default stays.
    // The second is 2^63 - 1, the largest that fits; it must come through exactly, which a detour
    // over double would not allow.
    QTest::newRow("too large for 64 bits") << QByteArray(R"({"Enabled":18446744073709551615,"APIVersion":9223372036854775807})")
                                           << ServerInfo{9223372036854775807LL, 0, 0, false};
    QTest::newRow("other members ignored") << QByteArray(R"({"Other":5,"ClientStatus":2})") << ServerInfo{0, 0, 2, false};
    QTest::newRow("not an object") << QByteArray("[1,2]") << ServerInfo{};
    QTest::newRow("not JSON") << QByteArray("hello") << ServerInfo{};
    QTest::newRow("empty body") << QByteArray() << ServerInfo{};
}

void TestVeskAPICaller::serverInfoFields()
{
    QFETCH(QByteArray, body);
    QFETCH(ServerInfo, expected);
    camera->setBehaviour(FakeVeskService::Behaviour::Raw, answer(body));
    VeskAPICaller vesk = caller();
    const ServerInfo info = run(vesk.getServerInfo());
    // The fields are compared one by one so that a failure names the field that differs.
    QCOMPARE(info.apiVersion, expected.apiVersion);
    QCOMPARE(info.enabled, expected.enabled);
    QCOMPARE(info.clientStatus, expected.clientStatus);
    QCOMPARE(info.adminRightsHeld, expected.adminRightsHeld);
}

void TestVeskAPICaller::serverInfoLogs()
{
    VeskAPICaller vesk = caller();
    {
        LogCapture capture;
        camera->setBehaviour(FakeVeskService::Behaviour::Raw, answer(R"({"Enabled":5,"x":"é"})"));
        run(vesk.getServerInfo());
        // The logged length counts characters of the decoded text: 21 here, where the body has 22
        // bytes because of the é.
        QCOMPARE(capture.messages(), (QStringList{"body.length: 21", "body: {\"Enabled\":5,\"x\":\"é\"}"}));
    }
    {
        LogCapture capture;
        camera->setBehaviour(FakeVeskService::Behaviour::Raw, answer(""));
        // An empty body does not raise: the caller gets default values, and one logged error is
        // the only trace.
        QCOMPARE(run(vesk.getServerInfo()), ServerInfo{});
        QCOMPARE(capture.messages().size(), 1);
        QVERIFY2(capture.messages().first().startsWith(QStringLiteral("Error(getServerInfo): ")), qPrintable(capture.messages().first()));
    }
    camera->setBehaviour(FakeVeskService::Behaviour::Garbage);
    // Here the call does raise, with a message naming the request, instead of falling back to
    // default values.
    QCOMPARE(raised(vesk.getServerInfo()), std::optional<QString>(QStringLiteral("GET /ServerInfo is unimplemented.")));
}

void TestVeskAPICaller::refusedConnection()
{
    camera->setBehaviour(FakeVeskService::Behaviour::Refuse);
    VeskAPICaller vesk = caller();
    LogCapture capture;
    QCOMPARE(raised(vesk.getServerInfo()), std::optional<QString>(QStringLiteral("Could not connect to device.")));
    // value() gives an empty string when the record is absent, so a missing log line fails the
    // comparison instead of reading past the list.
    QCOMPARE(capture.messages().value(0), QStringLiteral("_requestGet uri:/ServerInfo"));
    QVERIFY(capture.messages().value(1).startsWith(QStringLiteral("_requestGet ex:")));
    QCOMPARE(capture.lines().value(0).left(8), QStringLiteral("WARNING:"));
    QCOMPARE(raised(vesk.getConfig()), std::optional<QString>(QStringLiteral("Could not connect to device.")));
    // A device entered by address with an empty field.
    QCOMPARE(raised(VeskAPICaller(QString()).getServerInfo()),
             std::optional<QString>(QStringLiteral("Could not connect to device.")));

    // The POSTs complete without raising and tell that nothing was delivered.
    capture.clear();
    QCOMPARE(run(vesk.setClientEnabled(true)), false);
    // The log text says _requestGet for POSTs as well; only the path tells the two apart.
    QCOMPARE(capture.messages().value(0), QStringLiteral("_requestGet uri:/Enabled"));
    QCOMPARE(run(vesk.setConnectionInfo(QStringLiteral("info"))), false);
    QCOMPARE(run(vesk.setIniFileValues("x")), false);
    // Three refused POSTs, each leaving two records.
    QCOMPARE(capture.messages().size(), 6);
    QVERIFY(capture.messages().contains(QStringLiteral("_requestGet uri:/QR_coad")));
    const VeskAPIException error(QStringLiteral("Could not connect to device."));
    QCOMPARE(error.toString(), QStringLiteral("VeskAPIException: Could not connect to device."));
    // what() must give the same text as toString(), encoded as UTF-8.
    QCOMPARE(QString::fromUtf8(error.what()), error.toString());
}

void TestVeskAPICaller::silentCamera()
{
    camera->setBehaviour(FakeVeskService::Behaviour::Silent);
    VeskAPICaller vesk = caller();
    // The answer limit is cut to 300 ms because both calls below wait it out in full.
    vesk.setTimeouts(2s, 300ms);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(raised(vesk.getServerInfo()), std::optional<QString>(QStringLiteral("Could not connect to device.")));
    // Delivered: the wait for an answer ends at the limit.
    QCOMPARE(run(vesk.setClientEnabled(false)), true);
    // Bounded by the no-progress limit, not by the camera (generous margin for a busy machine).
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void TestVeskAPICaller::closeWithoutAnswer()
{
    camera->setBehaviour(FakeVeskService::Behaviour::Raw, QByteArray());
    VeskAPICaller vesk = caller();
    // The connection was made and closed in order, just without any bytes. That is invalid data,
    // not a failed connection, so the message differs from that of a refused or silent camera.
    QCOMPARE(raised(vesk.getServerInfo()), std::optional<QString>(QStringLiteral("Invalid data received.")));
    QCOMPARE(run(vesk.setClientEnabled(true)), true); // delivered, though not answered

    camera->setBehaviour(FakeVeskService::Behaviour::NoBlankLine);
    QCOMPARE(raised(vesk.getServerInfo()), std::optional<QString>(QStringLiteral("Invalid data received.")));
    camera->setBehaviour(FakeVeskService::Behaviour::CloseMidAnswer);
    camera->setClientStatus(1);
    QCOMPARE(raised(vesk.getConfig()), std::optional<QString>(QStringLiteral("Invalid data received.")));
}

void TestVeskAPICaller::postLogsAnswerAndReportsDelivery()
{
    // Four bytes without a status line or blank line: the answer to a POST is logged as it came
    // and not checked for form.
    camera->setBehaviour(FakeVeskService::Behaviour::Raw, QByteArray("OK\x01\xff", 4));
    VeskAPICaller vesk = caller();
    LogCapture capture;
    QCOMPARE(run(vesk.setConnectionInfo(QStringLiteral("conn"))), true);
    QCOMPARE(capture.lines().last().left(5), QStringLiteral("INFO:"));
    // Bytes are logged as decimal numbers, O and K being 79 and 75, so control bytes and invalid
    // UTF-8 stay readable.
    QCOMPARE(capture.messages().last(), QStringLiteral("POST ret:[79, 75, 1, 255]"));
    QVERIFY(!capture.contains(QStringLiteral("conn"))); // the connection information itself is not logged
}

void TestVeskAPICaller::postDelivery_data()
{
    QTest::addColumn<FakeVeskService::Behaviour>("behaviour");
    QTest::addColumn<int>("size");        // bytes of the connection information and file; 0: small
    QTest::addColumn<bool>("delivered");
    using B = FakeVeskService::Behaviour;
    // Larger than what the system buffers on loopback, so that a reset stops the writing.
    const int large = 16 * 1024 * 1024;
    // The rule behind the rows: a POST counts as delivered once the camera has taken the whole
    // request, whatever becomes of the answer.
    QTest::newRow("refused") << B::Refuse << 0 << false;
    QTest::newRow("answers") << B::Normal << 0 << true;
    QTest::newRow("reads all, closes without answer") << B::Raw << 0 << true;
    QTest::newRow("reads all, answers half, closes") << B::CloseMidAnswer << 0 << true;
    QTest::newRow("reads all, resets") << B::ResetAfterReading << 0 << true;
    QTest::newRow("reads all, stays silent") << B::Silent << 0 << true;
    // The only row with a large size: the reset has to arrive while the caller still has bytes to
    // write.
    QTest::newRow("resets before reading all") << B::ResetBeforeReading << large << false;
}

void TestVeskAPICaller::postDelivery()
{
    QFETCH(FakeVeskService::Behaviour, behaviour);
    QFETCH(int, size);
    QFETCH(bool, delivered);
    camera->setBehaviour(behaviour);
    VeskAPICaller vesk = caller();
    // A short wait for the silent camera's answer.
    vesk.setTimeouts(2s, 300ms);
    LogCapture capture;
    QList<bool> results;
    // A small request can be all handed over before a reset arrives: only large ones here.
    if (size == 0) {
        results << run(vesk.setClientEnabled(true));
        results << run(vesk.setLogInInfo(camera->adminPassword()));
    }
    // Rows with size 0 still send four bytes, so the body is never empty.
    results << run(vesk.setConnectionInfo(QString(qMax(size, 4), QLatin1Char('c'))));
    results << run(vesk.setIniFileValues(QByteArray(qMax(size, 4), 'f')));
    // Every call in the row must give the same outcome; the expected list takes its length from
    // the calls actually made.
    QCOMPARE(results, QList<bool>(results.size(), delivered));
    if (delivered) {
        // The camera did get every request whole.
        QTRY_COMPARE(camera->requests().size(), results.size());
        QCOMPARE(camera->requests().last().body, QByteArray(qMax(size, 4), 'f'));
    } else {
        // A request broken off by the reset must not be recorded as received.
        QVERIFY(camera->requests().isEmpty());
        QVERIFY(capture.contains(QStringLiteral("_requestGet uri:/QR_coad")));
    }
}

void TestVeskAPICaller::logInTravelsEncrypted()
{
    // The quote and backslash need escaping in JSON, and the ö needs two bytes in UTF-8, so a slip
    // in either step changes the record checked below.
    camera->setAdminPassword(QStringLiteral("pa\"ss\\wörd"));
    VeskAPICaller vesk = caller();
    LogCapture capture;
    QCOMPARE(run(vesk.setLogInInfo(QStringLiteral("pa\"ss\\wörd"))), true);
    QCOMPARE(camera->lastLogIn(), QStringLiteral(R"({"User":"admin","Password":"pa\"ss\\wörd"})"));
    // On the wire only the encrypted form: it decrypts to the record with the program's cipher.
    QVERIFY(!camera->requests().last().body.contains("admin"));
    // The ciphertext is decrypted here with the shared key table and compared with what the camera
    // itself read.
    QCOMPARE(AESEncryption::decryptCloudRecIni(QString::fromUtf8(camera->requests().last().body)), camera->lastLogIn());
    QVERIFY(camera->adminRightsHeld());
    // The password must not appear in the log, not even in part.
    QVERIFY(!capture.contains(QStringLiteral("wörd")));

    // Takes back the rights won by the first log-in; otherwise the check after the wrong password
    // would see those.
    camera->setAdminRightsHeld(false);
    // True means that the request was delivered, not that the password was accepted.
    QCOMPARE(run(vesk.setLogInInfo(QStringLiteral("wrong"))), true); // answered (with a refusal)
    QVERIFY(!camera->adminRightsHeld());
}

void TestVeskAPICaller::encryptionErrorReachesCaller()
{
    VeskAPICaller vesk = caller();
    AESEncryption::setKeyTable({}); // as before the key table is filled
    // A failed encryption is raised to the caller, unlike a failed connection, which a POST turns
    // into false.
    QVERIFY_THROWS_EXCEPTION(AESEncryptionException, awaitTask(vesk.setLogInInfo(QStringLiteral("x"))));
    // The table is static, so it has to be filled again for the tests that follow.
    AESEncryption::setKeyTable(AESEncryption::generateKeyTable());
    // The error comes before anything is sent: the camera has recorded no request.
    QVERIFY(camera->requests().isEmpty());
}

void TestVeskAPICaller::postWithoutListening()
{
    // The camera stays silent: the post does not wait for an answer.
    camera->setBehaviour(FakeVeskService::Behaviour::Silent);
    VeskAPICaller vesk = caller();
    QByteArray big(256 * 1024, 'z');
    QVERIFY(run(vesk.setIniFileValues(big)));
    QTRY_COMPARE(camera->requests().size(), 1);
    QCOMPARE(camera->requests().first().body, big);
}

void TestVeskAPICaller::registrationFlow()
{
    camera->setSerialNumber(QStringLiteral("SN77"));
    VeskAPICaller vesk = caller();
    ServerInfo info = run(vesk.getServerInfo());
    QCOMPARE(info.apiVersion, 1);
    // A range instead of an exact value, since the figure may have dropped a little below 600 by
    // the time it is read.
    QVERIFY(info.enabled > 590 && info.enabled <= 600);
    QCOMPARE(info.clientStatus, 0);
    QCOMPARE(info.adminRightsHeld, false);

    // Connection information needs admin rights first.
    QVERIFY(run(vesk.setConnectionInfo(QStringLiteral("CONNECT-1"))));
    QCOMPARE(camera->clientStatus(), 0);
    QVERIFY(run(vesk.setLogInInfo(camera->adminPassword())));
    QVERIFY(run(vesk.setConnectionInfo(QStringLiteral("CONNECT-1"))));
    QCOMPARE(camera->connectionInfo(), QStringLiteral("CONNECT-1"));
    info = run(vesk.getServerInfo());
    // Accepting the connection information moves the status from 0 to 3 and brings the enabled
    // figure to 0.
    QCOMPARE(info.clientStatus, 3);
    QCOMPARE(info.enabled, 0);

    QVERIFY(run(vesk.setClientEnabled(false)));
    // Disabling the client moves the status from 3 to 1.
    QCOMPARE(run(vesk.getServerInfo()).clientStatus, 1);
    const QByteArray file = run(vesk.getConfig());
    // The file travels encrypted and opens with the key table set in initTestCase().
    const QString plain = AESEncryption::decryptCloudRecIni(QString::fromUtf8(file));
    QVERIFY2(plain.contains(QStringLiteral("\"serial_num\":\"SN77\"")), qPrintable(plain));

    // Restoring the file onto an unregistered camera registers it again.
    camera->setClientStatus(0);
    // Cleared so that the last comparison can only succeed with the file sent back below, not with
    // the one left from the first registration.
    camera->setRegistrationFile({});
    QVERIFY(run(vesk.setIniFileValues(file)));
    // The camera may still be handling the file when the POST returns, so its status is polled.
    QTRY_COMPARE(camera->clientStatus(), 3);
    QCOMPARE(QString::fromUtf8(camera->registrationFile()), plain);
}

void TestVeskAPICaller::defaultPortOnLoopbackAlias()
{
    // The camera's real port, reached through its own loopback address (this test holds the
    // port's lock in CTest).
    FakeVeskService real;
    if (!real.listen(QHostAddress(QStringLiteral("127.0.0.2")), VeskAPICaller::defaultPort))
        QFAIL("127.0.0.2:60013 is taken");
    real.setClientStatus(3);
    // No port is given, so the caller has to fall back to its default one.
    VeskAPICaller vesk(QStringLiteral("127.0.0.2"));
    QCOMPARE(run(vesk.getServerInfo()).clientStatus, 3);
    // The fake leaves the default port out of its address, so the short form that a user would
    // enter is what gets tested.
    QCOMPARE(real.callerAddress(), QStringLiteral("127.0.0.2"));
}

void TestVeskAPICaller::hostileAnswers_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<ServerInfo>("expected");
    // The value after a header line of 1 MiB must still be found.
    QTest::newRow("1 MB header line") << "HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(1024 * 1024, 'h')
                                             + "\r\n\r\n{\"Enabled\":5}"
                                      << ServerInfo{0, 5, 0, false};
    // An array at the top is not an object, so the defaults are expected whatever its depth.
    QTest::newRow("10,000-deep JSON") << answer(QByteArray(10000, '[') + QByteArray(10000, ']')) << ServerInfo{};
    // The deep member is of no interest to the caller and must not cost it the status standing
    // beside it.
    QTest::newRow("10,000-deep object member")
        << answer("{\"ClientStatus\":3,\"x\":" + QByteArray(10000, '[') + QByteArray(10000, ']') + "}")
        << ServerInfo{0, 0, 3, false};
    // The padding brings header and body together to exactly the limit, which is still accepted.
    // Spaces after a JSON value are allowed, so the object reads as before.
    QTest::newRow("answer of exactly the limit")
        << answer("{\"Enabled\":7}").leftJustified(VeskAPICaller::defaultAnswerLimit, ' ')
        << ServerInfo{0, 7, 0, false};
}

// Large and deep answers within the limit cost no more than their size and read as usual.
void TestVeskAPICaller::hostileAnswers()
{
    QFETCH(QByteArray, raw);
    QFETCH(ServerInfo, expected);
    camera->setBehaviour(FakeVeskService::Behaviour::Raw, raw);
    VeskAPICaller vesk = caller();
    QCOMPARE(run(vesk.getServerInfo()), expected);
}

void TestVeskAPICaller::endlessAnswer_data()
{
    QTest::addColumn<QByteArray>("head");
    // The blank line is already there, so all the filler counts as body.
    QTest::newRow("endless body") << QByteArray("HTTP/1.1 200 OK\r\n\r\n");
    // The header line never ends, so the blank line never comes and the limit has to apply to the
    // header too.
    QTest::newRow("endless header line") << QByteArray("HTTP/1.1 200 OK\r\nX-Filler: ");
}

// An answer that never ends stops at the limit: a GET fails as invalid data, a POST counts as
// delivered and its log stays small; neither reads on to the end of what the camera sends.
void TestVeskAPICaller::endlessAnswer()
{
    QFETCH(QByteArray, head);
    EndlessCamera endless(head);
    QVERIFY(endless.listen());
    VeskAPICaller vesk(endless.address());
    vesk.setTimeouts(5s, 5s);

    // The message shows what ended the read: a timeout would have given "Could not connect to
    // device." instead.
    QCOMPARE(raised(vesk.getConfig()), std::optional<QString>(QStringLiteral("Invalid data received.")));
    QCOMPARE(raised(vesk.getServerInfo()), std::optional<QString>(QStringLiteral("Invalid data received.")));

    LogCapture capture;
    QCOMPARE(run(vesk.setClientEnabled(true)), true);
    const QStringList posts = capture.messages().filter(QStringLiteral("POST ret:"));
    QVERIFY(!posts.isEmpty());
    // The ellipsis before the bracket shows that the list of bytes was cut short.
    QVERIFY2(posts.last().endsWith(QStringLiteral(", …]")), qPrintable(posts.last().right(40)));
    qsizetype logged = 0;
    for (const QString &line : posts)
        logged += line.size();
    // Written out in full, each x would take five characters, "120, ", so an answer of 16 MiB
    // would make about 80 million. The sum over all records must stay well below that.
    QVERIFY2(logged < 16 * 1024 * 1024, qPrintable(QString::number(logged)));
#ifndef Q_OS_WIN
    // Under Wine the closed connection does not stop the sender before it reaches the bound.
    QVERIFY2(endless.written() < EndlessCamera::bound, qPrintable(QString::number(endless.written())));
#endif
}

QTEST_GUILESS_MAIN(TestVeskAPICaller)
#include "tst_vesk_api_caller.moc"
