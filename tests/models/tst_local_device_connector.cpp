/*
 * Drives a LocalDeviceConnector against a fake camera on the loopback address and checks both what
 * it sends and what it makes of the answers. init() gives each test a new server and connector
 * that share one admin password, and cleanup() ends the connector before the server. A test sets
 * up the server with canned replies, failures or switches, awaits a connector call, then compares
 * the result or exception with the requests the server recorded. Captured log lines show what is
 * logged and that passwords and keys are not.
 */
#include "models/local_device_connector.h"

#include "support/await_task.h"
#include "fakes/fake_lapi_server.h"
#include "support/log_capture.h"
#include "support/secret_marker.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using nlohmann::ordered_json;
using Failure = FakeLapiServer::Failure;

namespace {

// Used on both sides: init() gives it to the server's admin account and to the connector, and the
// log tests search for this same text.
const QString kAdminPassword = markedSecret(QStringLiteral("s3cret-Adm1n"));

// Fixes the order and quoting of the header's parts. The groups are 1 user name, 2 realm, 3 qop, 4
// nonce, 5 cnonce, 6 nc, 7 uri and 8 response; the tests fetch them by these numbers, so a new
// group shifts them. A value with an escaped quote does not match.
const QRegularExpression kHeaderForm(QString::fromLatin1(
    "^Digest username=\"([^\"]*)\", realm=\"([^\"]*)\", qop=\"([^\"]*)\", nonce=\"([^\"]*)\", "
    "algorithm=\"MD5\", cnonce=\"([0-9a-f]{16})\", nc=\"([0-9a-f]{8})\", uri=\"([^\"]*)\", "
    "response=\"([0-9a-f]{32})\"$"));

// JSON values compare as their compact text.
QString js(const ordered_json &value)
{
    // As text, 2 differs from 2.0 and from "2", so a changed number type is noticed; comparing the
    // values with == would take 2 and 2.0 as equal.
    return QString::fromStdString(value.dump());
}

// ordered_json keeps members in the order they were parsed, so for a request body this is the
// order in which they were sent.
std::vector<std::string> keysOf(const ordered_json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The default content type names no charset, so the connector reads such a body as Latin-1. A test
// with UTF-8 bytes must pass its own content type.
FakeLapiServer::CannedReply canned(int status, const QByteArray &body,
                                   const QByteArray &contentType = "application/json")
{
    FakeLapiServer::CannedReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// A loopback port with nobody listening on it.
quint16 closedPort()
{
    // Port 0 lets the system choose a free port. The number has to be read before close(), since a
    // closed server reports 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Lets hostileReplies_data() keep whole replies in a table column.
Q_DECLARE_METATYPE(FakeLapiServer::CannedReply)

class TestLocalDeviceConnector : public QObject
{
    Q_OBJECT

private:
    // Declared before the connector, so it is destroyed after it, the same order that cleanup()
    // follows.
    std::unique_ptr<FakeLapiServer> fake;
    std::unique_ptr<LocalDeviceConnector> connector;

    // Returns the requests in order of arrival. When the server asks for credentials, both the
    // bare request and the authorised repeat are found, and last() is the authorised one.
    QList<FakeLapiServer::Request> requestsTo(const QString &path) const
    {
        QList<FakeLapiServer::Request> found;
        for (const auto &r : fake->requests())
            if (r.path == path)
                found << r;
        return found;
    }
    // Gives a null JSON value if nothing was sent to the path.
    ordered_json lastBody(const QString &path) const
    {
        const auto found = requestsTo(path);
        return found.isEmpty() ? ordered_json() : ordered_json::parse(found.last().body.toStdString());
    }

private slots:
    void init();
    void cleanup();

    void challengeParsing_data();
    void challengeParsing();
    void authorizationKnownAnswer_data();
    void authorizationKnownAnswer();
    void cnonceAlwaysSixteenHexDigits();

    void noChallengeSendsOneBareRequest();
    void challengeIsAnsweredOnceWithGrowingNc();
    void refusedCredentials_data();
    void refusedCredentials();
    void unusableChallengeIsADataError_data();
    void unusableChallengeIsADataError();
    void challengeWithoutQopUsesSixPartResponse();
    void queryIsEncodedButUriIsBarePath();
    void forbiddenIsNotRetried();
    void notAnAddressSendsNothing();

    void logInRule_data();
    void logInRule();
    void bodyCharset_data();
    void bodyCharset();

    void replyBodyLimit_data();
    void replyBodyLimit();
    void logPackageLimit_data();
    void logPackageLimit();
    void hostileReplies_data();
    void hostileReplies();
    void quotedValuesReadBackWhole();
    void connectionFailures_data();
    void connectionFailures();
    void destroyedConnectorEndsItsRequest();

    void getUsersReply_data();
    void getUsersReply();
    void getPublicKeyReply_data();
    void getPublicKeyReply();
    void keyBeyondHexDigits_data();
    void keyBeyondHexDigits();
    void userWritesSendSealedSecrets();
    void opensslOpensTheSecrets();
    void secretLengthLimit_data();
    void secretLengthLimit();
    void userWriteObjectTest_data();
    void userWriteObjectTest();

    void wiredInterfaceGoesBackUntouched();
    void wifiConfigurationKey_data();
    void wifiConfigurationKey();
    void wifiReads();

    void fullSuccessRule_data();
    void fullSuccessRule();
    void quotas_data();
    void quotas();
    void formatThenCameraAwayThenBack();
    void getSystemTimeAcceptsAnyAnswer();
    void logPackage();
};

void TestLocalDeviceConnector::init()
{
    // The server must be listening before its address is handed to the connector. A check that
    // fails here also keeps the test itself from running.
    fake = std::make_unique<FakeLapiServer>();
    QVERIFY(fake->listen());
    fake->setPassword(QStringLiteral("admin"), kAdminPassword);
    connector = std::make_unique<LocalDeviceConnector>();
    connector->ipAddress = fake->address();
    connector->password = kAdminPassword;
}

void TestLocalDeviceConnector::cleanup()
{
    // The connector goes first so that a request it still has open ends while the server exists.
    connector.reset();
    fake.reset();
}

// ---------------------------------------------------------------------------------------------
// Challenge and header

void TestLocalDeviceConnector::challengeParsing_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected"); // name=value pairs, sorted; empty: a data error

    QTest::newRow("quoted values")
        << R"(Digest realm="cam", nonce="abc123", qop="auth")"
        << QStringList{"nonce=abc123", "qop=auth", "realm=cam"};
    // Only the first = parts name from value. A base64 nonce may end in =, and splitting at each
    // one would turn MTIz== into MTIz.
    QTest::newRow("nonce with =") << R"(Digest realm="r", nonce="MTIz==", qop="auth")"
                                  << QStringList{"nonce=MTIz==", "qop=auth", "realm=r"};
    QTest::newRow("no qop, bare algorithm")
        << R"(Digest realm="r", nonce="n", algorithm=MD5)"
        << QStringList{"algorithm=MD5", "nonce=n", "realm=r"};
    // The scheme word is optional, and of two pieces with the same name the later one replaces the
    // earlier.
    QTest::newRow("no scheme, later piece wins")
        << R"(realm="a", realm="b")" << QStringList{"realm=b"};
    // One piece without = makes the whole challenge unusable; the good realm before it is not used
    // alone.
    QTest::newRow("piece without =") << R"(Digest realm="r", stale)" << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
}

void TestLocalDeviceConnector::challengeParsing()
{
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(LAPIDataException, LocalDeviceConnector::authenticationHeaders(value));
        return;
    }
    const auto map = LocalDeviceConnector::authenticationHeaders(value);
    QStringList pairs;
    // A QMap is walked in key order, so the pairs come out sorted whatever their order in the
    // header. The expected lists are written that way.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        pairs << it.key() + '=' + it.value();
    QCOMPARE(pairs, expected);
}

void TestLocalDeviceConnector::authorizationKnownAnswer_data()
{
    // Expected responses computed apart from this code (Python hashlib), for the client nonce
    // that QRandomGenerator(20260315) draws first: MD5(HA1:nonce:nc:cnonce:qop:HA2).
    QTest::addColumn<QString>("qop");
    QTest::addColumn<QString>("header");
    QTest::newRow("qop auth") << "auth"
                              << R"(Digest username="admin", realm="IP Camera", qop="auth", )"
                                 R"(nonce="b64nonce==", algorithm="MD5", cnonce="a23e71301b56d461", )"
                                 R"(nc="00000000", uri="/LAPI/V1.0/System/Time", response="e48886486a0dd611d4afb212855b1650")";
    // A challenge without qop is answered with qop="" in the header, and the empty text also takes
    // its place in the hash input. The response therefore differs from the row above although all
    // other values are the same.
    QTest::newRow("no qop") << ""
                            << R"(Digest username="admin", realm="IP Camera", qop="", )"
                               R"(nonce="b64nonce==", algorithm="MD5", cnonce="a23e71301b56d461", )"
                               R"(nc="00000000", uri="/LAPI/V1.0/System/Time", response="66127cb62ab99ed592087c78d5a646db")";
}

void TestLocalDeviceConnector::authorizationKnownAnswer()
{
    QFETCH(QString, qop);
    QFETCH(QString, header);
    // The header contains a random client nonce, so a fixed expected text needs a seeded
    // generator. The connector is given only its address, and the generator has to live as long as
    // headers are being built.
    QRandomGenerator seeded(20260315);
    connector->nonceSource = &seeded;
    connector->password = QStringLiteral("Circle Of Life");
    // "opaque" is put in to show that a part of the challenge the header has no place for does not
    // turn up in it.
    QMap<QString, QString> challenge{{"realm", "IP Camera"}, {"nonce", "b64nonce=="},
                                     {"opaque", "never-echoed"}};
    // Left out altogether when empty, so that the second row tests a missing qop and not one that
    // is present but empty.
    if (!qop.isEmpty())
        challenge.insert("qop", qop);
    const QString built = connector->authorizationString("GET", "/LAPI/V1.0/System/Time", challenge);
    QCOMPARE(built, header);
    // The count is used first and raised afterwards: the header carries nc 00000000 and the
    // counter then stands at 1.
    QCOMPARE(connector->nonceCount, 1);
}

void TestLocalDeviceConnector::cnonceAlwaysSixteenHexDigits()
{
    QRandomGenerator seeded(7);
    connector->nonceSource = &seeded;
    const QMap<QString, QString> challenge{{"realm", "r"}, {"nonce", "n"}, {"qop", "auth"}};
    // A number printed without padding loses its leading zeros, which hits about one value in 16.
    // Over 300 draws that would happen some 19 times, so a missing pad could hardly pass the
    // pattern's 16 digits.
    for (int i = 0; i < 300; ++i) {
        const QString built = connector->authorizationString("PUT", "/LAPI/x", challenge);
        const auto match = kHeaderForm.match(built);
        QVERIFY2(match.hasMatch(), qPrintable(built));
        // nc is hexadecimal with eight digits, one higher per header: i = 10 gives 0000000a and
        // the last one, i = 299, gives 0000012b.
        QCOMPARE(match.captured(6), QString::number(i, 16).rightJustified(8, '0'));
    }
}

// ---------------------------------------------------------------------------------------------
// The exchange

void TestLocalDeviceConnector::noChallengeSendsOneBareRequest()
{
    fake->authRequired = false;
    QVERIFY(awaitTask(connector->logIn()));
    QVERIFY(awaitTask(connector->logIn()));
    const auto requests = fake->requests();
    QCOMPARE(requests.size(), 2);
    for (const auto &r : requests) {
        QVERIFY(!r.hasHeader("Authorization"));
        QCOMPARE(r.method, QByteArray("PUT"));
        // The PUT has no body, yet it still states the content type and a length of 0.
        QCOMPARE(r.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
        QCOMPARE(r.header("Content-Length"), QByteArray("0"));
    }
    QCOMPARE(connector->nonceCount, 0);
}

void TestLocalDeviceConnector::challengeIsAnsweredOnceWithGrowingNc()
{
    LogCapture log;
    QVERIFY(awaitTask(connector->logIn()));
    awaitTask(connector->getSystemTime());
    const auto requests = fake->requests();
    // Two calls with two requests each: one without credentials, which is refused, and one that
    // answers the challenge. Even indexes are therefore the bare requests and odd ones the
    // answers.
    QCOMPARE(requests.size(), 4);
    QStringList ncs;
    QSet<int> connections;
    for (int i = 0; i < requests.size(); ++i) {
        connections.insert(requests[i].connection);
        if (i % 2 == 0) {
            QVERIFY(!requests[i].hasHeader("Authorization"));
            continue;
        }
        QVERIFY(requests[i].authenticated);
        const auto match = kHeaderForm.match(QString::fromUtf8(requests[i].header("Authorization")));
        QVERIFY(match.hasMatch());
        QCOMPARE(match.captured(1), QStringLiteral("admin"));
        QCOMPARE(match.captured(3), QStringLiteral("auth"));
        QCOMPARE(match.captured(7), requests[i].path);
        ncs << match.captured(6);
    }
    // The count runs on over the connector's calls; a new challenge does not start it again at 0.
    QCOMPARE(ncs, (QStringList{"00000000", "00000001"}));
    QCOMPARE(connector->nonceCount, 2);
    // No connection is kept for a later request, though the camera would allow it.
    QCOMPARE(connections.size(), 4);
    QVERIFY(log.contains("headers: {nonce: "));
    QVERIFY(log.contains("login: succeed!"));
    QVERIFY(!log.contains(kAdminPassword));
}

void TestLocalDeviceConnector::refusedCredentials_data()
{
    QTest::addColumn<bool>("loop");
    QTest::newRow("wrong password") << false;
    QTest::newRow("401 whatever is sent") << true;
}

void TestLocalDeviceConnector::refusedCredentials()
{
    QFETCH(bool, loop);
    // Both rows must end alike: the connector cannot tell a wrong password from a camera that
    // refuses everything.
    if (loop)
        fake->setFailure(QString(), Failure::UnauthorizedLoop);
    else
        connector->password = QStringLiteral("wrong");
    // Written out with try because the message and text are compared too, not only the exception's
    // type.
    try {
        awaitTask(connector->logIn());
        QFAIL("no exception");
    } catch (const AuthenticationException &e) {
        QCOMPARE(e.message(), QStringLiteral("Password error."));
        QCOMPARE(e.text(), QStringLiteral("AuthenticationException: Password error."));
    }
    // A second 401 ends the exchange. Trying again would repeat the same wrong password and could
    // go on without end.
    QCOMPARE(fake->requests().size(), 2);
    QCOMPARE(connector->nonceCount, 1);
}

void TestLocalDeviceConnector::unusableChallengeIsADataError_data()
{
    QTest::addColumn<bool>("omit");
    QTest::addColumn<QByteArray>("challenge");
    QTest::newRow("no www-authenticate") << true << QByteArray();
    QTest::newRow("piece without =") << false << QByteArray(R"(Digest realm="r", nonce="n", stale)");
}

void TestLocalDeviceConnector::unusableChallengeIsADataError()
{
    QFETCH(bool, omit);
    QFETCH(QByteArray, challenge);
    fake->omitChallengeHeader = omit;
    // An empty challenge in the table leaves the server's own in place, and in that row the header
    // is omitted anyway.
    if (!challenge.isEmpty())
        fake->challengeOverride = challenge;
    QVERIFY_THROWS_EXCEPTION(LAPIDataException, awaitTask(connector->logIn()));
    // Without a usable challenge no authorised request can be built, so the first request remains
    // the only one.
    QCOMPARE(fake->requests().size(), 1);
    // Caught like every other failure of the connector.
    try {
        awaitTask(connector->getSDCardQuotas());
        QFAIL("no exception");
    } catch (const LocalDeviceError &) {
    }
}

void TestLocalDeviceConnector::challengeWithoutQopUsesSixPartResponse()
{
    fake->challengeOverride = QByteArray(R"(Digest realm="orvane-camera", nonce="bm9ucXVvdGVk=")");
    // The replaced challenge brings a nonce that the server did not hand out itself, so it has to
    // be told to accept it; otherwise the answer would be refused for the nonce and say nothing
    // about qop.
    fake->acceptedNonces.insert(QStringLiteral("bm9ucXVvdGVk="));
    QVERIFY(awaitTask(connector->logIn()));
    const auto requests = fake->requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests[1].authenticated);
    const auto match = kHeaderForm.match(QString::fromUtf8(requests[1].header("Authorization")));
    QVERIFY(match.hasMatch());
    // The header still names qop, with an empty value, and the server accepted the response
    // computed that way.
    QCOMPARE(match.captured(3), QString());
    QCOMPARE(match.captured(4), QStringLiteral("bm9ucXVvdGVk="));
}

void TestLocalDeviceConnector::queryIsEncodedButUriIsBarePath()
{
    fake->logFilePath = QStringLiteral("/a b/c.tar");
    // With 1 the first poll already finds the package ready, so the call returns true.
    fake->packPollsUntilReady = 1;
    QVERIFY(awaitTask(connector->getLogsFilePacked(QStringLiteral("/a b/c.tar"))));
    const auto requests = fake->requests();
    QCOMPARE(requests.size(), 2);
    for (const auto &r : requests)
        QCOMPARE(r.target, QByteArray("/LAPI/V1.0/System/Diagnosis/PackStatus?FilePath=/a%20b/c.tar"));
    const auto match = kHeaderForm.match(QString::fromUtf8(requests[1].header("Authorization")));
    QVERIFY(match.hasMatch());
    // The signed uri leaves the query out, although the request itself has one. The server accepts
    // this form, as the next check shows.
    QCOMPARE(match.captured(7), QStringLiteral("/LAPI/V1.0/System/Diagnosis/PackStatus"));
    QVERIFY(requests[1].authenticated);
}

// Only 401 leads to a second request. A 403 is taken as the camera's final answer, and its
// ResponseCode 3 makes both calls return false without an exception.
void TestLocalDeviceConnector::forbiddenIsNotRetried()
{
    fake->setFailure(QString(), Failure::Forbidden);
    QVERIFY(!awaitTask(connector->logIn())); // 403 with ResponseCode 3
    QVERIFY(!awaitTask(connector->formatSDCard()));
    QCOMPARE(fake->requests().size(), 2);
    QCOMPARE(connector->nonceCount, 0);
}

void TestLocalDeviceConnector::notAnAddressSendsNothing()
{
    // The address may be a host with a port, nothing more. Text that brings a path and query, or a
    // user name before @, would change where the request goes or what it asks, so it is refused
    // before anything is sent, as is an empty address.
    for (const QString &address : {fake->address() + "/LAPI/V1.0/System/Time?x=",
                                   "user:pw@" + fake->address(), QString()}) {
        connector->ipAddress = address;
        QVERIFY_THROWS_EXCEPTION(LAPIConnectionException, awaitTask(connector->logIn()));
    }
    QCOMPARE(fake->requests().size(), 0);
}

// ---------------------------------------------------------------------------------------------
// Replies

void TestLocalDeviceConnector::logInRule_data()
{
    // Log-in is decided by the body alone: ResponseCode 0 is success even with HTTP status 500,
    // and a 200 without it is not. Bodies of the wrong shape give false, not an exception.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("logged");
    QTest::newRow("500 with ResponseCode 0") << 500 << QByteArray(R"({"Response":{"ResponseCode":0}})")
                                             << true << "login: succeed!";
    // The failure to parse is caught inside logIn() and only logged, so the caller sees a plain
    // false.
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html>busy</html>") << false << "Error(logIn): ";
    QTest::newRow("200 ResponseCode 1") << 200 << QByteArray(R"({"Response":{"ResponseCode":1}})")
                                        << false << "decoded: {Response: {ResponseCode: 1}}";
    QTest::newRow("200 array") << 200 << QByteArray("[0]") << false << "decoded: [0]";
    QTest::newRow("200 Response not an object") << 200 << QByteArray(R"({"Response":0})") << false
                                                << "decoded: {Response: 0}";
}

void TestLocalDeviceConnector::logInRule()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    QFETCH(QString, logged);
    LogCapture log;
    // With no path named, the reply stands for whichever endpoint the connector calls.
    fake->setCannedReply(QString(), canned(status, body));
    QCOMPARE(awaitTask(connector->logIn()), accepted);
    QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains("response.statusCode: " + QString::number(status)));
    QVERIFY(log.contains("response.body: " + QString::fromUtf8(body)));
    QCOMPARE(log.contains("login: succeed!"), accepted);
}

void TestLocalDeviceConnector::bodyCharset_data()
{
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // null: a format error
    const QByteArray eAcute = "caf\xc3\xa9";
    QTest::newRow("utf-8") << "application/json; charset=utf-8" << eAcute << QString::fromUtf8(eAcute);
    QTest::newRow("UTF-8 quoted") << "text/plain; charset=\"UTF-8\"" << eAcute << QString::fromUtf8(eAcute);
    // A charset the connector knows is applied strictly: a bad or cut-off sequence is an error and
    // is not patched with replacement characters.
    QTest::newRow("utf-8 invalid") << "application/json; charset=utf-8" << QByteArray("caf\xe9") << QString();
    QTest::newRow("utf-8 truncated") << "text/html;charset=utf-8" << QByteArray("caf\xc3") << QString();
    QTest::newRow("no charset is latin-1") << "application/json" << QByteArray("caf\xe9")
                                           << QString::fromLatin1("caf\xe9");
    // Without a content type the UTF-8 bytes are read as Latin-1, one character per byte, so the
    // five bytes give five characters where UTF-8 would give four.
    QTest::newRow("no content type") << QString() << eAcute << QString::fromLatin1(eAcute);
    // An unknown charset falls back to Latin-1, which accepts any byte, instead of failing.
    QTest::newRow("unknown charset") << "text/plain; charset=x-klingon" << QByteArray("caf\xe9")
                                     << QString::fromLatin1("caf\xe9");
    QTest::newRow("us-ascii high byte") << "text/plain; charset=us-ascii" << QByteArray("caf\xe9") << QString();
}

void TestLocalDeviceConnector::bodyCharset()
{
    QFETCH(QString, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The response is filled by hand, with no server involved; decoding takes place in body(),
    // from the headers and bytes set here.
    LAPIResponse response;
    response.statusCode = 200;
    // A null content type means no header at all, which is a different case from a header that
    // names no charset.
    if (!contentType.isNull())
        response.headers.append({"content-type", contentType});
    response.bodyBytes = bytes;
    if (text.isNull())
        QVERIFY_THROWS_EXCEPTION(LAPIFormatException, response.body());
    else
        QCOMPARE(response.body(), text);
}

// ---------------------------------------------------------------------------------------------
// Size limits

namespace {
// A JSON reply of exactly `size` bytes (at least 40) that a raw read accepts.
QByteArray paddedReply(qsizetype size)
{
    // The head takes 31 bytes and the tail 2, so a reply of 65536 bytes gets 65503 filler
    // characters. An exact size is needed because the tests sit right at the limit.
    const QByteArray head = R"({"Response":{"Data":{}},"Pad":")";
    const QByteArray tail = "\"}";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}
} // namespace

void TestLocalDeviceConnector::replyBodyLimit_data()
{
    QTest::addColumn<QString>("how");  // "length", "chunked", or the endless failure
    QTest::addColumn<int>("overBy");   // bytes beyond the limit, for the finite replies
    QTest::addColumn<bool>("parses");
    QTest::newRow("Content-Length, at the limit") << "length" << 0 << true;
    QTest::newRow("Content-Length, one byte over") << "length" << 1 << false;
    QTest::newRow("chunked, at the limit") << "chunked" << 0 << true;
    QTest::newRow("chunked, one byte over") << "chunked" << 1 << false;
    QTest::newRow("endless, declared length") << "endless-declared" << 0 << false;
    QTest::newRow("endless, chunked") << "endless-chunked" << 0 << false;
}

void TestLocalDeviceConnector::replyBodyLimit()
{
    QFETCH(QString, how);
    QFETCH(int, overBy);
    QFETCH(bool, parses);
    // The limit is inclusive: 65536 bytes are read and 65537 are refused. It must hold however the
    // length is announced, since a chunked reply gives no total in advance.
    constexpr qint64 limit = 64 * 1024;
    connector->replyBodyLimit = limit;
    // A connector that kept reading would wait for the rest and fail on this limit instead.
    connector->idleTimeLimit = std::chrono::milliseconds(20000);
    if (how.startsWith("endless")) {
        fake->setFailure(QString(), how == "endless-chunked" ? Failure::EndlessChunked
                                                             : Failure::EndlessDeclared);
    } else {
        FakeLapiServer::CannedReply reply = canned(200, paddedReply(limit + overBy));
        reply.chunked = how == "chunked";
        fake->setCannedReply(QString(), reply);
    }
    if (parses) {
        // Reading "Data" back shows that the reply at the limit arrived whole and was parsed; a
        // cut one would not be valid JSON.
        QCOMPARE(js(awaitTask(connector->getNetworkInterface())["Response"]["Data"]), js(ordered_json::object()));
        return;
    }
    QVERIFY_THROWS_EXCEPTION(LAPIFormatException, awaitTask(connector->getNetworkInterface()));
    if (how.startsWith("endless")) {
        // The client hung up long before the camera ran out of body to send.
        QTRY_COMPARE(fake->endlessStreamsCut, 1);
        // The server counts what it sent. Staying below its own bound proves that the connector
        // broke off, not that the server finished.
        QVERIFY2(fake->endlessBytesSent < fake->endlessBodyBound,
                 qPrintable(QString::number(fake->endlessBytesSent)));
    }
    // Refused alike by the other JSON readers and by a write's reply.
    QVERIFY_THROWS_EXCEPTION(LAPIFormatException, awaitTask(connector->formatSDCard()));
    // The liveness probe takes any answer, one too large to read included.
    LogCapture log;
    awaitTask(connector->getSystemTime());
    QVERIFY(log.contains("Error(getSystemTime): LAPIFormatException: "));
}

// The package has its own limit, apart from the one for JSON replies. With 1024 for JSON and 4096
// for the package, the 4096 bytes still arrive; at 4095 they are refused.
void TestLocalDeviceConnector::logPackageLimit_data()
{
    QTest::addColumn<qint64>("jsonLimit");
    QTest::addColumn<qint64>("packageLimit");
    QTest::addColumn<QString>("how"); // the package as it is, or endless
    QTest::addColumn<bool>("delivered");
    // The fake's package has 4096 bytes.
    QTest::newRow("at its own limit, above the JSON limit") << qint64(1024) << qint64(4096) << "" << true;
    QTest::newRow("one byte over its limit") << qint64(1 << 20) << qint64(4095) << "" << false;
    QTest::newRow("endless, declared length") << qint64(1 << 20) << qint64(1 << 20) << "endless-declared" << false;
    QTest::newRow("endless, chunked") << qint64(1 << 20) << qint64(1 << 20) << "endless-chunked" << false;
}

void TestLocalDeviceConnector::logPackageLimit()
{
    QFETCH(qint64, jsonLimit);
    QFETCH(qint64, packageLimit);
    QFETCH(QString, how);
    QFETCH(bool, delivered);
    connector->replyBodyLimit = jsonLimit;
    connector->logPackageLimit = packageLimit;
    // With no polls to wait for, the package can be fetched at once.
    fake->packPollsUntilReady = 0;
    const QString streamPath = QStringLiteral("/LAPI/V1.0/System/FileDownload/FileStream");
    // The failure is tied to the download path alone, so any other request would be answered
    // normally.
    if (!how.isEmpty())
        fake->setFailure(streamPath, how == "endless-chunked" ? Failure::EndlessChunked
                                                              : Failure::EndlessDeclared);
    if (delivered) {
        QCOMPARE(awaitTask(connector->getLogsFileValues(fake->logFilePath)), fake->logPackage);
        return;
    }
    try {
        awaitTask(connector->getLogsFileValues(fake->logFilePath));
        QFAIL("no exception");
    } catch (const LAPIException &e) {
        // The limit in the exception's detail shows that the download failed because of its size
        // and not for some other reason.
        QVERIFY2(e.detail().contains(QString::number(packageLimit)), qPrintable(e.text()));
    }
    if (!how.isEmpty())
        QTRY_COMPARE(fake->endlessStreamsCut, 1);
}

// ---------------------------------------------------------------------------------------------
// No answer

void TestLocalDeviceConnector::hostileReplies_data()
{
    QTest::addColumn<FakeLapiServer::CannedReply>("reply");
    QTest::addColumn<bool>("parses"); // otherwise a LAPIFormatException
    const QByteArray envelope = R"({"Response":{"ResponseCode":0,"Data":{}}})";
    FakeLapiServer::CannedReply longHeader = canned(200, envelope);
    longHeader.headers.append({"X-Filler", QByteArray(1024 * 1024, 'h')});
    QTest::newRow("1 MB header line") << longHeader << false;
    // Only 20,000 bytes, far below the size limit, so it is the nesting that has to be refused.
    // The next row hides the same depth inside an otherwise normal reply.
    QTest::newRow("10,000-deep JSON") << canned(200, QByteArray(10000, '[') + QByteArray(10000, ']')) << false;
    QTest::newRow("10,000-deep member")
        << canned(200, R"({"Response":{"Data":)" + QByteArray(10000, '[') + QByteArray(10000, ']') + "}}") << false;
    const QByteArray head = R"({"Response":{"Data":{}},"x":")";
    // The 29 bytes of the head, the filler and the 2 closing bytes add up to the default limit
    // plus one: 16777217 for 16 MiB, with 16777186 filler characters.
    const qsizetype filler = LocalDeviceConnector::defaultReplyBodyLimit + 1 - head.size() - 2;
    QTest::newRow("JSON one byte over 16 MiB") << canned(200, head + QByteArray(filler, 'x') + "\"}") << false;
}

// Hostile replies within the time limits cost bounded memory and end in the readers' usual
// failure: the default limits, no lowering.
void TestLocalDeviceConnector::hostileReplies()
{
    QFETCH(FakeLapiServer::CannedReply, reply);
    QFETCH(bool, parses);
    // Leaves out the challenge, so the hostile reply answers the connector's first request.
    fake->authRequired = false;
    fake->setCannedReply(QString(), reply);
    if (parses) {
        QVERIFY(awaitTask(connector->getWiFiLinkStatus()).is_object());
        return;
    }
    try {
        awaitTask(connector->getWiFiLinkStatus());
        QFAIL("the reply was read");
    } catch (const LAPIFormatException &) {
    } catch (const LAPIConnectionException &) {
        // Refused by the HTTP layer before the body: as much a failure the dialogs handle.
    }
}

// A user name or a camera's realm with a quote or a backslash stays inside its quoted string.
void TestLocalDeviceConnector::quotedValuesReadBackWhole()
{
    // A connector of its own is enough, as building the header sends nothing.
    LocalDeviceConnector c;
    c.userName = QStringLiteral("ad\"m\\in");
    const QMap<QString, QString> challenge{{QStringLiteral("realm"), QStringLiteral("cam\\")},
                                           {QStringLiteral("nonce"), QStringLiteral("n")},
                                           {QStringLiteral("qop"), QStringLiteral("auth")}};
    const QString value = c.authorizationString(QStringLiteral("GET"), QStringLiteral("/LAPI/V1.0/x"), challenge);
    QVERIFY2(value.startsWith(QStringLiteral("Digest username=\"ad\\\"m\\\\in\", realm=\"cam\\\\\", qop=\"auth\"")),
             qPrintable(value));
}

void TestLocalDeviceConnector::connectionFailures_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("refused") << "refused";
    QTest::newRow("reset") << "drop";
    QTest::newRow("silent camera") << "silent";
}

void TestLocalDeviceConnector::connectionFailures()
{
    QFETCH(QString, how);
    if (how == "refused")
        connector->ipAddress = QStringLiteral("127.0.0.1:") + QString::number(closedPort());
    else
        fake->setFailure(QString(), how == "drop" ? Failure::Drop : Failure::Silent);
    // The silent server takes the connection and never replies, so only the idle limit can end
    // that call. The short limits keep the four calls of the test quick.
    connector->connectTimeLimit = std::chrono::milliseconds(500);
    connector->idleTimeLimit = std::chrono::milliseconds(500);

    // Log-in, a read and a write all pass the connection failure on, although log-in turns many
    // bad replies into false.
    QVERIFY_THROWS_EXCEPTION(LAPIConnectionException, awaitTask(connector->logIn()));
    QVERIFY_THROWS_EXCEPTION(LAPIConnectionException, awaitTask(connector->getNetworkInterface()));
    QVERIFY_THROWS_EXCEPTION(LAPIConnectionException, awaitTask(connector->formatSDCard()));
    // Only the liveness probe turns it into the connector's own failure.
    try {
        awaitTask(connector->getSystemTime());
        QFAIL("no exception");
    } catch (const LAPIException &e) {
        // The text begins with the exception's type, so this also shows that the probe raised
        // LAPIException itself, with an empty detail, and not the connection failure beneath it.
        QCOMPARE(e.text(), QStringLiteral("LAPIException: "));
    }
}

void TestLocalDeviceConnector::destroyedConnectorEndsItsRequest()
{
    fake->setFailure(QString(), Failure::Silent);
    auto task = connector->logIn();
    // Waits until the request has reached the server, so that the connector is destroyed with a
    // request really open and not before it was sent.
    QTRY_COMPARE(fake->requests().size(), 1);
    connector.reset();
    // The pending task must end with a connection failure instead of waiting for a reply that
    // never comes, and it may not use the connector once it goes on.
    QVERIFY_THROWS_EXCEPTION(LAPIConnectionException, awaitTask(std::move(task), 5000));
}

// ---------------------------------------------------------------------------------------------
// Users

void TestLocalDeviceConnector::getUsersReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("users"); // "id/name/level"; {"error"}: a data error
    // "Num" sets how many entries are looked at, not the list's length. Of the first three, the
    // one without Level and the null are skipped; the fourth is valid but lies beyond Num 3, so
    // only admin is left.
    QTest::newRow("second entry lacks Level")
        << QByteArray(R"({"Response":{"Data":{"Num":3,"UserDetailInfoList":[)"
                      R"({"UerID":0,"UserName":"admin","Level":0},{"UerID":1,"UserName":"x"},)"
                      R"(null,{"UerID":2,"UserName":"op","Level":1}]}}})")
        << QStringList{"0/admin/0"};
    QTest::newRow("Num 3, middle entry bad")
        << QByteArray(R"({"Response":{"Data":{"Num":3,"UserDetailInfoList":[)"
                      R"({"UerID":0,"UserName":"admin","Level":0},{"UerID":1,"UserName":"x"},)"
                      R"({"UerID":2,"UserName":"op","Level":1}]}}})")
        << QStringList{"0/admin/0", "2/op/1"};
    // A body that cannot be read gives an empty list and a log line, while wrong data inside a
    // readable reply is an exception in the rows further down.
    QTest::newRow("not JSON") << QByteArray("<html/>") << QStringList{};
    QTest::newRow("no Data") << QByteArray(R"({"Response":{"ResponseCode":0}})") << QStringList{};
    // A missing member only drops its entry, but a member of the wrong type fails the whole call.
    QTest::newRow("ID as text") << QByteArray(R"({"Response":{"Data":{"Num":1,"UserDetailInfoList":[)"
                                              R"({"UerID":"0","UserName":"admin","Level":0}]}}})")
                                << QStringList{"error"};
    // Num 2 with a single entry: the count points past the end of the list, which is a data error
    // and not a shorter result.
    QTest::newRow("Num beyond the list")
        << QByteArray(R"({"Response":{"Data":{"Num":2,"UserDetailInfoList":[)"
                      R"({"UerID":0,"UserName":"admin","Level":0}]}}})")
        << QStringList{"error"};
}

void TestLocalDeviceConnector::getUsersReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, users);
    LogCapture log;
    fake->setCannedReply(QString(), canned(200, body));
    if (users == QStringList{"error"}) {
        QVERIFY_THROWS_EXCEPTION(LAPIDataException, awaitTask(connector->getUsers()));
        return;
    }
    QStringList got;
    for (const User &u : awaitTask(connector->getUsers()))
        got << QStringLiteral("%1/%2/%3").arg(u.userId).arg(u.name).arg(u.userLevel);
    QCOMPARE(got, users);
    if (body.startsWith('<'))
        QVERIFY(log.contains("Error(getUsers): "));
}

void TestLocalDeviceConnector::getPublicKeyReply_data()
{
    // Unlike the user list, a key has no harmless empty form. An empty or missing half and an
    // unreadable body all raise, so that nothing is sealed with an incomplete key.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("raises");
    QTest::newRow("empty exponent")
        << QByteArray(R"({"Response":{"Data":{"RSAPublicKeyE":"","RSAPublicKeyN":"C0FFEE"}}})") << true;
    QTest::newRow("no N") << QByteArray(R"({"Response":{"Data":{"RSAPublicKeyE":"010001"}}})") << true;
    QTest::newRow("not JSON") << QByteArray("oops") << true;
    QTest::newRow("fine") << QByteArray(R"({"Response":{"Data":{"RSAPublicKeyE":"010001","RSAPublicKeyN":"C0FFEE"}}})")
                          << false;
}

void TestLocalDeviceConnector::getPublicKeyReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, raises);
    fake->setCannedReply(QString(), canned(200, body));
    if (raises) {
        QVERIFY_THROWS_EXCEPTION(LAPIException, awaitTask(connector->getPublicKey()));
        return;
    }
    const PublicKey key = awaitTask(connector->getPublicKey());
    QCOMPARE(key.exponent, QStringLiteral("010001"));
    QCOMPARE(key.modulus, QStringLiteral("C0FFEE"));
}

void TestLocalDeviceConnector::keyBeyondHexDigits_data()
{
    // The members' JSON texts as the camera sends them; JSON escapes reach characters far past
    // the ASCII digits whatever the charset of the reply.
    QTest::addColumn<QByteArray>("modulus");
    QTest::addColumn<QByteArray>("exponent");
    QTest::addColumn<QByteArray>("contentType");
    // The server's real modulus is the base of each row, so the added character is the only thing
    // wrong with the key.
    const QByteArray n = FakeLapiServer::modulusHex().toLatin1();
    const QByteArray json = "application/json";
    QTest::newRow("full-width A B in N") << n + "\\uFF21\\uFF22" << QByteArray("010001") << json;
    // The same two letters as raw bytes; they need the charset in the content type, or they would
    // be read as six Latin-1 characters.
    QTest::newRow("full-width A B in UTF-8 bytes")
        << n + "\xef\xbc\xa1\xef\xbc\xa2" << QByteArray("010001")
        << QByteArray("application/json; charset=utf-8");
    QTest::newRow("e acute in N") << "\\u00e9" + n << QByteArray("010001") << json;
    QTest::newRow("latin-1 byte 0xE9 in E") << n << QByteArray("0100\xe9") << json;
    QTest::newRow("U+0100 in E") << n << QByteArray("01\\u010001") << json;
    QTest::newRow("Arabic-Indic zero in E") << n << QByteArray("01\\u0660001") << json;
    QTest::newRow("surrogate pair in N") << n + "\\ud83d\\ude00" << QByteArray("010001") << json;
    // A conversion that stops at the first NUL would see only the valid digits before it and
    // accept the key.
    QTest::newRow("NUL in N") << n + "\\u0000" << QByteArray("010001") << json;
}

void TestLocalDeviceConnector::keyBeyondHexDigits()
{
    QFETCH(QByteArray, modulus);
    QFETCH(QByteArray, exponent);
    QFETCH(QByteArray, contentType);
    const QByteArray body = R"({"Response":{"Data":{"RSAPublicKeyE":")" + exponent
                            + R"(","RSAPublicKeyN":")" + modulus + R"("}}})";
    // Only the key's address gets the canned reply, so a write that was sent by mistake would
    // reach the server's normal handling and show up below.
    fake->setCannedReply(QStringLiteral("/LAPI/V1.1/System/Security/RSA"), canned(200, body, contentType));
    // The key itself is handed over as the camera sent it; only sealing a secret with it fails,
    // and then nothing is written.
    const PublicKey key = awaitTask(connector->getPublicKey());
    QVERIFY(!key.exponent.isEmpty());
    QVERIFY_THROWS_EXCEPTION(LAPIEncryptionException,
                             awaitTask(connector->addUser(QStringLiteral("viewer"), QStringLiteral("pw"), 1)));
    QVERIFY_THROWS_EXCEPTION(LAPIEncryptionException,
                             awaitTask(connector->setWiFiConfiguration(ordered_json::object(), "x", 2, 2, "key")));
    // GET is what fetches the key. Any other method here would mean that a write went out although
    // its secret could not be sealed.
    for (const auto &r : fake->requests())
        QCOMPARE(r.method, QByteArray("GET"));
    QVERIFY(fake->decryptedSecrets.isEmpty());
}

void TestLocalDeviceConnector::userWritesSendSealedSecrets()
{
    LogCapture log;
    const QString viewerPassword = markedSecret(QStringLiteral("V1ewer-pässword"));
    const QString newPassword = markedSecret(QStringLiteral("N3w-viewer-secret"));
    const QString userPath = QStringLiteral("/LAPI/V1.1/System/Security/User");

    QVERIFY(awaitTask(connector->addUser(QStringLiteral("viewer"), viewerPassword, 1)));
    ordered_json body = lastBody(userPath);
    // Names and order of the members are both checked, and the key used for sealing travels with
    // the sealed password.
    QCOMPARE(keysOf(body), (std::vector<std::string>{"RSAPublicKey", "PIN", "ID", "UserName", "Level"}));
    QCOMPARE(keysOf(body["RSAPublicKey"]), (std::vector<std::string>{"RSAPublicKeyE", "RSAPublicKeyN"}));
    QCOMPARE(body["RSAPublicKey"]["RSAPublicKeyN"].get<std::string>(), FakeLapiServer::modulusHex().toStdString());
    QVERIFY(body["ID"].is_number_integer());
    // A new user has no ID yet, so addUser sends -1, and sends it as a number.
    QCOMPARE(body["ID"].get<int>(), -1);
    QVERIFY(body["Level"].is_number_integer());
    // After base64 the sealed password is one block as long as the server's 256-byte key, whatever
    // the length of the password.
    QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(body["PIN"].get<std::string>())).size(), 256);
    QVERIFY(requestsTo(userPath).last().header("Content-Type") == "text/plain; charset=utf-8");
    // The sealed text may appear in the log; the plain passwords may not, which the loop at the
    // end checks.
    QVERIFY(log.contains("encrypted.base64: " + QString::fromStdString(body["PIN"].get<std::string>())));

    const QList<User> users = awaitTask(connector->getUsers());
    QCOMPARE(users.size(), 2);
    QCOMPARE(users[1].name, QStringLiteral("viewer"));
    QCOMPARE(users[1].userLevel, 1);

    QVERIFY(awaitTask(connector->setUserPermission(QStringLiteral("viewer"), 4071)));
    QCOMPARE(requestsTo("/LAPI/V1.0/System/Security/User/BasePermission").last().body,
             QByteArray(R"({"UserName":"viewer","BasePermission":4071})"));
    QCOMPARE(fake->account("viewer")->basePermission, 4071);

    QVERIFY(awaitTask(connector->setUserPassword(QString::number(users[1].userId), QStringLiteral("viewer"),
                                                 newPassword, QString::number(users[1].userLevel))));
    body = lastBody(userPath);
    QCOMPARE(keysOf(body), (std::vector<std::string>{"RSAPublicKey", "PIN", "ID", "UserName", "Level"}));
    // setUserPassword takes ID and level as text and sends them as JSON strings, where addUser
    // sends numbers. The two bodies look alike but are not interchangeable.
    QVERIFY(body["ID"].is_string());
    QCOMPARE(body["ID"].get<std::string>(), QString::number(users[1].userId).toStdString());
    QCOMPARE(js(body["Level"]), js(ordered_json("1")));

    // The server opened both secrets with its private key, in the order sent. The ä in the first
    // shows that text is sealed as UTF-8.
    QCOMPARE(fake->decryptedSecrets, (QStringList{viewerPassword, newPassword}));
    // The camera now takes the new password.
    LocalDeviceConnector viewer;
    // A second connector logs in as the changed user, so the first one's own credentials play no
    // part in the result.
    viewer.ipAddress = fake->address();
    viewer.userName = QStringLiteral("viewer");
    viewer.password = newPassword;
    QVERIFY(awaitTask(viewer.logIn()));

    for (const QString &secret : {viewerPassword, newPassword, kAdminPassword})
        QVERIFY2(!log.contains(secret), qPrintable(secret));
}

// Opens the sealed texts with a separate program, so that an error shared by the connector and the
// test server could not go unnoticed.
void TestLocalDeviceConnector::opensslOpensTheSecrets()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("the openssl command is not installed (scripts/install-deps installs it)");
    const QString pin = QStringLiteral("PIN-für-openssl");
    const QString wifiKey = markedSecret(QStringLiteral("wifi key 0123456789"));
    QVERIFY(awaitTask(connector->addUser(QStringLiteral("opener"), pin, 1)));
    // The configuration is read first because the write sends back the camera's own "Data" with
    // the changes put into it.
    const ordered_json configuration = awaitTask(connector->getWiFiConfiguration())["Response"]["Data"];
    QVERIFY(awaitTask(connector->setWiFiConfiguration(configuration, "office", 2, 2, wifiKey)));

    const QByteArray pinCipher = QByteArray::fromStdString(
        lastBody("/LAPI/V1.1/System/Security/User")["PIN"].get<std::string>());
    const QByteArray keyCipher = QByteArray::fromStdString(
        lastBody("/LAPI/V1.0/NetWork/WiFi/Configuration")["NormalCfg"]["Key"].get<std::string>());

    QTemporaryDir dir;
    QFile pem(dir.filePath("camera.pem"));
    QVERIFY(pem.open(QIODevice::WriteOnly));
    pem.write(FakeLapiServer::privateKeyPem());
    pem.close();
    const QList<QPair<QByteArray, QString>> cases{{pinCipher, pin}, {keyCipher, wifiKey}};
    for (const auto &[cipher, secret] : cases) {
        QFile in(dir.filePath("cipher.bin"));
        // Opening for writing empties the file, so the second round leaves nothing of the first.
        // It is closed before openssl starts, so that all bytes are on disk by then.
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(QByteArray::fromBase64(cipher));
        in.close();
        QProcess process;
        process.start(openssl, {"pkeyutl", "-decrypt", "-inkey", pem.fileName(), "-in", in.fileName(),
                                "-pkeyopt", "rsa_padding_mode:pkcs1"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), secret);
    }
}

void TestLocalDeviceConnector::secretLengthLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("sent");
    // The fake's key has 256 bytes: at most 245 bytes of secret.
    QTest::newRow("245 bytes") << 245 << true;
    QTest::newRow("246 bytes") << 246 << false;
    // The limit counts bytes, not characters: 123 times é is 246 bytes in UTF-8, one too many.
    QTest::newRow("two-byte characters over the limit") << 123 << false; // 246 UTF-8 bytes
}

void TestLocalDeviceConnector::secretLengthLimit()
{
    QFETCH(int, length);
    QFETCH(bool, sent);
    // The first letter of the row's name chooses the character: t takes é, anything else takes p.
    // A renamed or added row has to keep to that.
    const QString secret = QString(length, QLatin1Char(QTest::currentDataTag()[0] == 't' ? '\xe9' : 'p'));
    const QString userPath = QStringLiteral("/LAPI/V1.1/System/Security/User");
    if (sent) {
        QVERIFY(awaitTask(connector->addUser(QStringLiteral("long"), secret, 1)));
        QCOMPARE(fake->decryptedSecrets, QStringList{secret});
    } else {
        QVERIFY_THROWS_EXCEPTION(LAPIEncryptionException,
                                 awaitTask(connector->addUser(QStringLiteral("long"), secret, 1)));
        QVERIFY_THROWS_EXCEPTION(LAPIEncryptionException,
                                 awaitTask(connector->setWiFiConfiguration(ordered_json::object(), "x", 2, 2, secret)));
        for (const auto &r : fake->requests())
            QCOMPARE(r.method, QByteArray("GET")); // the key was fetched, nothing was written
    }
}

// These writes count as done if the reply is a JSON object at all. Neither the status 403 nor
// ResponseCode 5 makes the result false; only an array or an unreadable body does.
void TestLocalDeviceConnector::userWriteObjectTest_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::newRow("error envelope is still an object")
        << QByteArray(R"({"Response":{"ResponseCode":5}})") << true;
    QTest::newRow("array") << QByteArray("[]") << false;
    QTest::newRow("not JSON") << QByteArray("denied") << false;
}

void TestLocalDeviceConnector::userWriteObjectTest()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    LogCapture log;
    fake->setCannedReply(QStringLiteral("/LAPI/V1.0/System/Security/User/BasePermission"), canned(403, body));
    QCOMPARE(awaitTask(connector->setUserPermission(QStringLiteral("admin"), 4071)), result);
    // An array is readable JSON and gives a silent false; only the body that cannot be parsed
    // leaves an error line.
    QCOMPARE(log.contains("Error(setUserPermission): "), body == "denied");
}

// ---------------------------------------------------------------------------------------------
// Network and Wi-Fi

void TestLocalDeviceConnector::wiredInterfaceGoesBackUntouched()
{
    const ordered_json reply = awaitTask(connector->getNetworkInterface());
    QCOMPARE(js(reply["Response"]["ResponseCode"]), js(ordered_json(0)));
    ordered_json data = reply["Response"]["Data"];
    // Kept as text before the changes, to show later that the rest of the object went back as it
    // came.
    const std::string before = data.dump();
    data["IPv4"]["IPGetType"] = 2;
    data["IPv4"]["AddressList"][0]["Address"] = "10.0.0.9";
    LogCapture log;
    QVERIFY(awaitTask(connector->setNetworkInterface(data)));
    const QByteArray sent = requestsTo("/LAPI/V1.0/Network/Interfaces/1").last().body;
    QCOMPARE(sent, QByteArray::fromStdString(data.dump()));
    // Everything but the two changed values is byte for byte what the camera sent.
    QString expected = QString::fromStdString(before);
    // The pattern includes the member that follows, so only the wired IPGetType directly before
    // "AddressNum" is replaced.
    expected.replace(R"("IPGetType":0,"AddressNum")", R"("IPGetType":2,"AddressNum")");
    expected.replace(R"("Address":"192.168.0.20")", R"("Address":"10.0.0.9")");
    QCOMPARE(QString::fromUtf8(sent), expected);
    QVERIFY(log.contains("body: " + QString::fromUtf8(sent)));
    // A member the connector knows nothing about has reached the server again; a write built from
    // known members alone would have lost it.
    QCOMPARE(js(fake->networkInterface["IPv4"]["AddressList"][0]["VendorTag"]), js(ordered_json("keep-me")));
}

void TestLocalDeviceConnector::wifiConfigurationKey_data()
{
    QTest::addColumn<bool>("hadKey");
    QTest::newRow("Key added") << false;
    QTest::newRow("Key replaced in place") << true;
}

void TestLocalDeviceConnector::wifiConfigurationKey()
{
    QFETCH(bool, hadKey);
    LogCapture log;
    const QString key = markedSecret(QStringLiteral("Wifi-Key-9876"));
    ordered_json configuration = awaitTask(connector->getWiFiConfiguration())["Response"]["Data"];
    // Gives the configuration a Key from an earlier network, in the middle of its members, to see
    // whether the new one takes over its place.
    if (hadKey)
        configuration["NormalCfg"] = ordered_json::parse(R"({"SSID":"old","Key":"old-cipher","EncryptType":0,"AuthMode":0,"Channel":1})");
    // The authentication mode comes before the encryption type in the call: 2 goes to AuthMode and
    // 4 to EncryptType. Both are plain numbers, so swapping them would still compile; the
    // different values make a mix-up visible.
    QVERIFY(awaitTask(connector->setWiFiConfiguration(configuration, QStringLiteral("lab"), 2, 4, key)));
    const ordered_json sent = lastBody("/LAPI/V1.0/NetWork/WiFi/Configuration");
    QCOMPARE(keysOf(sent), (std::vector<std::string>{"Enabled", "Mode", "Band", "NormalCfg", "APCfg", "RSAPublicKey"}));
    // The write also sets Enabled to 1 and Mode to 0, whatever the camera had, while APCfg goes
    // back unchanged.
    QCOMPARE(js(sent["Enabled"]), js(ordered_json(1)));
    QCOMPARE(js(sent["Mode"]), js(ordered_json(0)));
    QCOMPARE(js(sent["APCfg"]), js(configuration["APCfg"]));
    // An old Key is overwritten in place; without one, the new Key is appended after Channel.
    QCOMPARE(keysOf(sent["NormalCfg"]),
             hadKey ? (std::vector<std::string>{"SSID", "Key", "EncryptType", "AuthMode", "Channel"})
                    : (std::vector<std::string>{"SSID", "EncryptType", "AuthMode", "Channel", "Key"}));
    QCOMPARE(js(sent["NormalCfg"]["SSID"]), js(ordered_json("lab")));
    QCOMPARE(js(sent["NormalCfg"]["EncryptType"]), js(ordered_json(4)));
    QCOMPARE(js(sent["NormalCfg"]["AuthMode"]), js(ordered_json(2)));
    QCOMPARE(fake->wifiKey, key);
    QVERIFY(!log.contains(key));
}

void TestLocalDeviceConnector::wifiReads()
{
    const ordered_json scan = awaitTask(connector->getWiFiScanInfo());
    QCOMPARE(scan["Response"]["Data"]["ScanInfos"].size(), 3u);
    const ordered_json link = awaitTask(connector->getWiFiLinkStatus());
    QCOMPARE(js(link["Response"]["Data"]["SignalOnPCT"]), js(ordered_json(80)));
    ordered_json ipv4 = awaitTask(connector->getWiFiIPV4())["Response"]["Data"];
    QCOMPARE(js(ipv4["IPGetType"]), js(ordered_json(2)));
    // The object that was read goes back with one value changed, and the server then holds exactly
    // what was sent.
    ipv4["IPGetType"] = 0;
    QVERIFY(awaitTask(connector->putWiFiIPV4(ipv4)));
    QCOMPARE(js(fake->wifiIpv4), js(ipv4));
    // Raw reads hand over refusals too; only a body that is no JSON object fails.
    fake->setFailure(QString(), Failure::Forbidden);
    QCOMPARE(js(awaitTask(connector->getWiFiLinkStatus())["Response"]["ResponseCode"]), js(ordered_json(3)));
    fake->setCannedReply(QString(), canned(200, "[1]"));
    // A reply that is valid JSON but no object is a data error; one that is no JSON at all is a
    // format error, as two lines further down.
    QVERIFY_THROWS_EXCEPTION(LAPIDataException, awaitTask(connector->getWiFiScanInfo()));
    fake->setCannedReply(QString(), canned(200, "<html/>"));
    QVERIFY_THROWS_EXCEPTION(LAPIFormatException, awaitTask(connector->getWiFiIPV4()));
}

// ---------------------------------------------------------------------------------------------
// SD card, system, logs

void TestLocalDeviceConnector::fullSuccessRule_data()
{
    // Such a write succeeds only with status 200 and all three codes present and 0. A readable
    // refusal gives false, but a reply without a usable "Response" raises, because it says nothing
    // about the outcome.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("result"); // "true", "false", or the exception expected
    const QByteArray zeros = R"({"Response":{"ResponseCode":0,"SubResponseCode":0,"StatusCode":0}})";
    QTest::newRow("all codes 0") << 200 << zeros << "true";
    QTest::newRow("SubResponseCode 1") << 200 << QByteArray(R"({"Response":{"ResponseCode":0,"SubResponseCode":1,"StatusCode":0}})") << "false";
    QTest::newRow("StatusCode missing") << 200 << QByteArray(R"({"Response":{"ResponseCode":0,"SubResponseCode":0}})") << "false";
    QTest::newRow("500 with codes 0") << 500 << zeros << "false";
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html/>") << "format";
    // The same failure as with status 200: the body is parsed whatever the status, so an HTML
    // error page is a format error and not a plain false.
    QTest::newRow("500 HTML") << 500 << QByteArray("<html/>") << "format";
    QTest::newRow("200 without Response") << 200 << QByteArray("{}") << "data";
    QTest::newRow("200 Response a number") << 200 << QByteArray(R"({"Response":7})") << "data";
}

void TestLocalDeviceConnector::fullSuccessRule()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, result);
    fake->setCannedReply(QString(), canned(status, body));
    // Each kind of outcome is tried on a different write, so the table also shows that formatting,
    // the Wi-Fi address and the quotas share these rules.
    if (result == "format")
        QVERIFY_THROWS_EXCEPTION(LAPIFormatException, awaitTask(connector->formatSDCard()));
    else if (result == "data")
        QVERIFY_THROWS_EXCEPTION(LAPIDataException, awaitTask(connector->putWiFiIPV4(ordered_json::object())));
    else
        QCOMPARE(awaitTask(connector->setSDCardQuotas(1, 1, 0, 0)), result == "true");
}

void TestLocalDeviceConnector::quotas_data()
{
    QTest::addColumn<QByteArray>("body"); // empty: the fake's own state
    QTest::addColumn<QString>("result");  // total in MB, or the exception expected
    QTest::newRow("fake") << QByteArray() << "30720";
    QTest::newRow("missing AIPictureQuota")
        << QByteArray(R"({"Response":{"Data":{"TotalCapability":10,"RecordQuota":1,"PictureQuota":1}}})") << "lapi";
    QTest::newRow("null Data") << QByteArray(R"({"Response":{"Data":null}})") << "lapi";
    // A size with a fraction is refused as a data error; it is not cut to 1.
    QTest::newRow("TotalCapability 1.5")
        << QByteArray(R"({"Response":{"Data":{"TotalCapability":1.5,"RecordQuota":1,"PictureQuota":1,"AIPictureQuota":1}}})")
        << "data";
    QTest::newRow("Data a list") << QByteArray(R"({"Response":{"Data":[1]}})") << "data";
}

void TestLocalDeviceConnector::quotas()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, result);
    if (!body.isEmpty())
        fake->setCannedReply(QStringLiteral("/LAPI/V1.0/Channels/0/Storage/Quota"), canned(200, body));
    if (result == "lapi")
        QVERIFY_THROWS_EXCEPTION(LAPIException, awaitTask(connector->getSDCardQuotas()));
    else if (result == "data")
        QVERIFY_THROWS_EXCEPTION(LAPIDataException, awaitTask(connector->getSDCardQuotas()));
    else
        QCOMPARE(QString::number(awaitTask(connector->getSDCardQuotas()).totalSize), result);
    // A canned reply would answer the write below as well, so only the row with the server's own
    // state goes on.
    if (!body.isEmpty())
        return;
    QVERIFY(awaitTask(connector->setSDCardQuotas(100, 60, 20, 20)));
    // The used amounts are sent as 0 and the unit as 1; only the total and the three quotas come
    // from the call. They are given in the order total, recordings, pictures, AI pictures, here 60
    // + 20 + 20 = 100.
    QCOMPARE(requestsTo("/LAPI/V1.0/Channels/0/Storage/Quota").last().body,
             QByteArray(R"({"StoreCapacityUnit":1,"RecordUsedCapability":0,"PictureUsedCapability":0,)"
                        R"("AIPictureUsedCapacity":0,"UsedCapacity":0,"TotalCapability":100,)"
                        R"("RecordQuota":60,"PictureQuota":20,"AIPictureQuota":20})"));
    QCOMPARE(fake->recordQuota, 60);
}

void TestLocalDeviceConnector::formatThenCameraAwayThenBack()
{
    // The server stays away for longer than the connect limit set below, so the first probe has to
    // fail while it is still gone.
    fake->unavailableAfterFormatMs = 1500;
    connector->connectTimeLimit = std::chrono::milliseconds(1000);
    QVERIFY(awaitTask(connector->formatSDCard()));
    QCOMPARE(fake->formatCount, 1);
    QVERIFY_THROWS_EXCEPTION(LAPIException, awaitTask(connector->getSystemTime()));
    // Keeps the event loop running while it waits, which the server needs because it lives in this
    // same thread of events.
    QTRY_VERIFY_WITH_TIMEOUT(!fake->unavailable(), 5000);
    // Passes by not throwing: the probe has no result, and its return alone means that the camera
    // answered.
    awaitTask(connector->getSystemTime());
    fake->formatSucceeds = false;
    QVERIFY(!awaitTask(connector->formatSDCard()));
}

void TestLocalDeviceConnector::getSystemTimeAcceptsAnyAnswer()
{
    LogCapture log;
    fake->setFailure(QString(), Failure::ServerErrorHtml);
    awaitTask(connector->getSystemTime());
    QVERIFY(log.contains("Error(getSystemTime): "));
    // The byte 0xE9 is not valid UTF-8 here, so the body cannot even be decoded, and the probe
    // still takes it as an answer.
    fake->setCannedReply(QString(), canned(200, "caf\xe9", "text/plain; charset=utf-8"));
    awaitTask(connector->getSystemTime());
    // The credentials refused is no sign of life the caller may wait out.
    fake->clearFailures();
    connector->password = QStringLiteral("wrong");
    QVERIFY_THROWS_EXCEPTION(AuthenticationException, awaitTask(connector->getSystemTime()));
}

void TestLocalDeviceConnector::logPackage()
{
    LogCapture log;
    const QString url = awaitTask(connector->getLogsFileURL());
    // The URL holds the file path after its first =; the calls that follow want the path alone.
    const QString filePath = url.mid(url.indexOf('=') + 1);
    QCOMPARE(filePath, fake->logFilePath);
    // Fetching before the package is packed is an exception, so a caller has to poll
    // getLogsFilePacked until it returns true, here at the third call.
    QVERIFY_THROWS_EXCEPTION(LAPIException, awaitTask(connector->getLogsFileValues(filePath)));
    QVERIFY(!awaitTask(connector->getLogsFilePacked(filePath)));
    QVERIFY(!awaitTask(connector->getLogsFilePacked(filePath)));
    QVERIFY(awaitTask(connector->getLogsFilePacked(filePath)));
    // Empties the capture so that the lines checked next come from the download alone.
    log.clear();
    QCOMPARE(awaitTask(connector->getLogsFileValues(filePath)), fake->logPackage);
    QStringList replyLines = log.messages().filter(QRegularExpression("^response\\."));
    // The comparison holds only if there are exactly two lines: value() gives an empty text for a
    // missing one, and a third line would make the lists differ in length. The package's content
    // is thus not logged as a response body.
    QCOMPARE(replyLines, (QStringList{replyLines.value(0), replyLines.value(1)})); // status, headers
    QVERIFY(replyLines.value(0).startsWith("response.statusCode: 200"));
    QVERIFY(!log.contains("response.body: "));
    // A refused poll is no failure of the package, but a data read without Data is.
    fake->setFailure(QString(), Failure::MissingMembers);
    QVERIFY_THROWS_EXCEPTION(LAPIException, awaitTask(connector->getLogsFilePacked(filePath)));
    QVERIFY_THROWS_EXCEPTION(LAPIException, awaitTask(connector->getLogsFileURL()));
}

QTEST_GUILESS_MAIN(TestLocalDeviceConnector)
#include "tst_local_device_connector.moc"
