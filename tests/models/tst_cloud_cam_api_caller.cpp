// The cloud client against the in-process cloud simulator over HTTPS, and its loopback sign-in
// server on 127.0.0.1:3000 driven by a plain HTTP client standing in for the browser.

#include "support/await_task.h"
#include "fakes/test_cloud.h"
#include "fakes/fault_peer.h"
#include "support/log_capture.h"
#include "support/recording_browser.h"
#include "support/raw_http_client.h"
#include "support/wine.h"
#include "models/cloud_cam_api_caller.h"
#include "extensions.h"
#include "localization/app_localizations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The date is fixed and the time is read as UTC, so the result does not depend on the machine's
// time zone. From utcMillis(10, 0, 0, 0) to utcMillis(11, 0, 0, 0) it grows by 3,600,000, which is
// the "expires_in" of 3600 seconds that `expiryAtAFixedClock` works with.
qint64 utcMillis(int hour, int minute, int second, int millis)
{
    return QDateTime(QDate(2026, 4, 1), QTime(hour, minute, second, millis), Qt::UTC).toMSecsSinceEpoch();
}

// Letters and digits only, so percent-encoding leaves it as it is and the tests can paste it
// straight into the addresses and form bodies they expect. The same holds for the secret below.
const QString clientId = QStringLiteral("abcdefghij0123456789KLMNO");
// Distinctive enough to be searched for as plain text: `cleanupTestCase` looks for it in the
// captured log lines, and a form body that was logged would contain it unchanged.
const QString clientSecret = QStringLiteral("SECRETMARKsecret0123456789xyz");
// The code exchange and the refresh both post to this path. A raw answer, a stall or a redirect
// set on it therefore meets both, and requestsTo(tokenPath) counts both kinds together.
const QString tokenPath = QStringLiteral("/api/v1/auth/oauth/token/");

// How a local program misuses the sign-in's port in `loopbackLimits`.
enum class PortAbuse { largeHead, postWithBody, byteASecond, silentConnections };

// What a token answer in `tokenResponse` comes to: new tokens, none, or a raised
// CloudResponseException.
enum class TokenOutcome { taken, declined, raises };

// Why no HTTP answer comes in `transportFailures`.
enum class TransportFailure { closedPort, untrustedCertificate, stalled };

// The call that meets a redirect in `redirectsAreNotFollowed`.
enum class RedirectedCall { codeExchange, refresh, user, projects };

// A listing of the cloud's.
enum class Listed { projects, cameraGroups, cameras };

// What reading a listing in `listings` raises, if anything.
enum class ListingRaises { nothing, responseError, undecodable };

} // namespace

// The declarations let `QTest::addColumn` and `QFETCH` carry these enums inside a QVariant. The
// macro specialises a Qt template, so it has to stand at global scope, after the enums and outside
// the unnamed namespace that holds them.
Q_DECLARE_METATYPE(PortAbuse)
Q_DECLARE_METATYPE(TokenOutcome)
Q_DECLARE_METATYPE(TransportFailure)
Q_DECLARE_METATYPE(RedirectedCall)
Q_DECLARE_METATYPE(Listed)
Q_DECLARE_METATYPE(ListingRaises)

class TestCloudCamApiCaller : public QObject
{
    Q_OBJECT

private:
    // One simulator serves the whole suite. `init` resets its canned answers, recorded requests
    // and stalls before each row, but the projects and groups it was given stay, so a test that
    // adds records must not upset the counts other tests rely on.
    std::unique_ptr<TestCloud> cloud_;
    // Its list of received requests is what matters: `redirectsAreNotFollowed` requires it to be
    // empty.
    std::unique_ptr<FakeCloud> elsewhere_; // another origin, where redirects point
    // Tests that look at the log call clear() right before the step they examine, so that messages
    // from their own preparation do not count.
    std::unique_ptr<LogCapture> log_;
    // `cleanupTestCase` adds these to the secrets the simulator lists itself. A test that puts a
    // token or connection information into a raw answer has to append it here, or the log is not
    // searched for it. Appending the same text once per row does no harm.
    QStringList extraSecrets_; // secrets that went through raw answers
    // The ids are handed out by the simulator in `initTestCase`. `requestsCarryTokenAndPaging` and
    // `firstListingAfterRecovery` expect exactly the two groups "Entrance" and "Warehouse" in this
    // project, so further groups belong in a project of their own, as in `camerasOfEveryPage`.
    QString project_;
    QString entrance_;
    QString warehouse_;

    // The caller starts without tokens and with a recording browser, so a sign-in in a test opens
    // no real one. Tests that need to see the opened address install a recorder they keep hold of.
    // With `trustCa` false the simulator's certificate is not accepted, which `transportFailures`
    // uses.
    std::unique_ptr<CloudCamAPICaller> newCaller(bool trustCa = true)
    {
        auto caller = std::make_unique<CloudCamAPICaller>(cloud_->connection(cloud_->host(), trustCa));
        caller->setBrowserOpener(std::make_shared<RecordingBrowser>());
        return caller;
    }

    // `peer` speaks TLS with the cloud's certificate and relays to the cloud once it recovers.
    bool listenInFrontOfTheCloud(FaultPeer &peer)
    {
        // The peer shows the cloud's own certificate, so the client's certificate check comes out
        // as it would against the cloud, and a failure in these tests comes from the fault the
        // peer plays and not from TLS.
        QFile certificateFile(cloud_->certificateFile());
        QFile keyFile(cloud_->keyFile());
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return false;
        // Both constructors read PEM by default, and the key is taken to be RSA; a key of another
        // kind would come out null.
        peer.useTls(QSslCertificate(certificateFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Rsa));
        peer.relayPort = cloud_->port();
        // False stands for an unreadable file as well as for a port that could not be opened, so
        // callers wrap the call in QVERIFY before they use the peer.
        return peer.listen();
    }

    // Where the cloud answers the listing `listed`.
    QString listingPath(Listed listed) const
    {
        // There is no default branch, so that a compiler can warn when a listing is added to
        // `Listed` without a path here.
        switch (listed) {
        case Listed::projects:
            return QStringLiteral("/api/v1/projects/");
        case Listed::cameraGroups:
            return QStringLiteral("/api/v1/projects/%1/camera_groups/").arg(project_);
        case Listed::cameras:
            return QStringLiteral("/api/v1/projects/%1/cameras/").arg(project_);
        }
        // Reached only for a value outside the enum; it keeps every path of the function returning
        // something.
        return {};
    }

    // A caller holding valid tokens of the simulator.
    std::unique_ptr<CloudCamAPICaller> signedInCaller()
    {
        // The tokens are put in place without leaving a request in the simulator's record:
        // `requestsCarryTokenAndPaging` counts exactly its own three requests after this call.
        // Tests can therefore count requests right after signing in.
        auto caller = newCaller();
        cloud_->signIn(*caller);
        return caller;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The capture starts before the servers do, so that what they log while starting is caught
        // as well.
        log_ = std::make_unique<LogCapture>(true);
        cloud_ = std::make_unique<TestCloud>(clientId, clientSecret);
        // An empty string means the server started; otherwise it holds the reason, which becomes
        // the failure message. The second cloud below reports in the same way.
        const QString started = cloud_->startHttps();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        elsewhere_ = std::make_unique<FakeCloud>();
        elsewhere_->setClient(clientId, clientSecret);
        // It uses the certificate and key of the first cloud, so the first has to be started
        // before it. A client that followed a redirect would then pass the TLS check and be
        // recorded, instead of failing in the handshake and going unnoticed.
        const QString startedElsewhere = elsewhere_->start(cloud_->certificateFile(), cloud_->keyFile());
        QVERIFY2(startedElsewhere.isEmpty(), qPrintable(startedElsewhere));
        // The groups need the project's id, hence the order.
        project_ = cloud_->addProject(QStringLiteral("Demo"));
        entrance_ = cloud_->addCameraGroup(project_, QStringLiteral("Entrance"));
        warehouse_ = cloud_->addCameraGroup(project_, QStringLiteral("Warehouse"));
    }

    // Qt Test runs this before every test function and again before each data row. Resetting here
    // rather than at the end of a test also covers a test that stopped halfway, because a failed
    // check returns from it at once.
    void init()
    {
        cloud_->clearRawAnswers();
        cloud_->clearRequests();
        cloud_->clearStalled();
        elsewhere_->clearRequests();
        cloud_->setTokenAnswer(FakeCloud::TokenAnswer::Tokens);
        cloud_->setExpiresIn(3600);
    }

    // Nothing secret in the log of the whole suite.
    void cleanupTestCase()
    {
        const QStringList lines = log_->lines();
        // Searching an empty log would find nothing and pass, so there must be something to
        // search.
        QVERIFY(!lines.isEmpty());
        QStringList secrets = cloud_->secrets() + extraSecrets_;
        secrets << clientSecret;
        for (const QString &secret : secrets)
            for (const QString &line : lines)
                QVERIFY2(!line.contains(secret), qPrintable(QStringLiteral("secret in log: ") + line));
        log_.reset();
    }

    // ---- sign-in ----

    void authorizeOpensTheAuthorizationAddress()
    {
        // `authorize` completes once the loopback server listens and the browser has been given
        // the address. It does not wait for the redirect, which is reported later through the
        // callback; that is why the sign-in still counts as under way after the await.
        auto caller = newCaller();
        auto browser = std::make_shared<RecordingBrowser>();
        caller->setBrowserOpener(browser);
        awaitTask(caller->authorize([] {}));
        QVERIFY(caller->isAuthorizing());
        const QString state = caller->pendingState();
        // The state ties a redirect to this sign-in. It has to be long enough not to be hit by
        // guessing, and its value is read back here because it differs from run to run.
        QVERIFY(state.size() >= 20);
        QCOMPARE(browser->opened.size(), 1);
        // The encoded form is compared, so the escaping counts too: the colon and slashes of the
        // redirect address appear as %3A and %2F, and the spaces in the scope as plus signs.
        QCOMPARE(browser->opened.first().toEncoded(),
                 QByteArray("https://" + cloud_->host().toUtf8() + "/oauth/authorize/?response_type=code&client_id="
                            + clientId.toUtf8()
                            + "&redirect_url=http%3A%2F%2Flocalhost%3A3000%2Foauth%2Fredirect%2F"
                              "&scope=ident+read+write&state="
                            + state.toUtf8()));

        // A new sign-in replaces the old one, with a fresh state.
        awaitTask(caller->authorize([] {}));
        // The second call succeeds although the first sign-in still held port 3000, so the old
        // server must have let go of it. With a new state, a late redirect belonging to the first
        // sign-in no longer matches.
        QVERIFY(caller->pendingState() != state);
        // Cancelling closes the port as well: the request below finds nobody listening.
        caller->cancelAuthorization();
        QVERIFY(!caller->isAuthorizing());
        QVERIFY(!getLoopback("/").connected);
    }

    // The page is in the catalogue the sign-in screen handed over, else in English, whatever
    // language the program shows.
    void loopbackPageInTheScreensLanguage_data()
    {
        // "current" and "handed" vary independently. The row with nothing handed and the program
        // in Japanese tells the English fallback apart from using the program's own catalogue, and
        // the two rows where they differ show that the handed one wins.
        QTest::addColumn<QString>("current"); // the program's catalogue
        QTest::addColumn<QString>("handed");  // "" when the screen handed none
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("unconfirmedPage"); // a redirect without the sign-in's state
        const QString english = QStringLiteral("Authenticated. Please close this website.\n");
        const QString japanese = QStringLiteral("認証されました。このウェブサイトを閉じてください。\n");
        const QString englishUnconfirmed = QStringLiteral(
            "The sign-in could not be confirmed. Please close this page and log in again from Orvane Assistant.\n");
        const QString japaneseUnconfirmed = QStringLiteral(
            "サインインを確認できませんでした。このページを閉じて、Orvane Assistant からもう一度ログインしてください。\n");
        QTest::newRow("none handed, program in en") << QStringLiteral("en") << QString() << english << englishUnconfirmed;
        QTest::newRow("none handed, program in ja") << QStringLiteral("ja") << QString() << english << englishUnconfirmed;
        QTest::newRow("en handed, program in ja")
            << QStringLiteral("ja") << QStringLiteral("en") << english << englishUnconfirmed;
        QTest::newRow("ja handed, program in en")
            << QStringLiteral("en") << QStringLiteral("ja") << japanese << japaneseUnconfirmed;
        QTest::newRow("ja handed, program in ja")
            << QStringLiteral("ja") << QStringLiteral("ja") << japanese << japaneseUnconfirmed;
    }

    // Takes both pages from a single sign-in: the ordinary page through a request that leaves the
    // sign-in waiting, and the unconfirmed page through a redirect with a false state.
    void loopbackPageInTheScreensLanguage()
    {
        QFETCH(QString, current);
        QFETCH(QString, handed);
        QFETCH(QString, page);
        QFETCH(QString, unconfirmedPage);
        // The program's catalogue is put back however the test ends.
        const auto restore = qScopeGuard([previous = AppLocalizations::current().localeName()] {
            AppLocalizations::setCurrent(lookupAppLocalizations(previous));
        });
        // Set before the caller is made, so a caller that picked up the program's language at its
        // creation would show up here too.
        AppLocalizations::setCurrent(lookupAppLocalizations(current));
        auto caller = newCaller();
        // An empty name stands for a screen that makes no call at all, not for handing over an
        // empty catalogue.
        if (!handed.isEmpty())
            caller->setLocalizations(lookupAppLocalizations(handed));
        awaitTask(caller->authorize([] {}));
        // The order matters. The icon request leaves the server running, whereas the redirect with
        // the forged state ends the sign-in and closes the port, so swapped round the icon request
        // would not connect.
        const LoopbackAnswer answer = getLoopback("/favicon.ico");
        const LoopbackAnswer unconfirmed = getLoopback("/oauth/redirect/?code=x&state=forged");
        // Cancelled before the first check, because a failing check leaves the function at once
        // and the port is needed by the tests that follow.
        caller->cancelAuthorization();
        QVERIFY(answer.connected);
        QCOMPARE(answer.contentType, QByteArray("text/html; charset=utf-8"));
        QCOMPARE(QString::fromUtf8(answer.body), page);
        QVERIFY(unconfirmed.connected);
        QCOMPARE(unconfirmed.contentType, QByteArray("text/html; charset=utf-8"));
        QCOMPARE(QString::fromUtf8(unconfirmed.body), unconfirmedPage);
    }

    // The redirect: which requests end the sign-in and what they leave behind.
    void redirect_data()
    {
        // The state exists only once `authorize` has run, so the rows carry a placeholder. "code"
        // is what code() holds afterwards, and "loggedError" is a whole log message, or empty when
        // none is looked for.
        QTest::addColumn<QByteArray>("query"); // "%STATE%" becomes the sign-in's state
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("loggedError");
        QTest::addColumn<bool>("confirmed"); // the page says so, and there is something to exchange
        // The code is percent-decoded on the way in: abc%2Fdef in the address must be held as
        // abc/def.
        QTest::newRow("code") << QByteArray("code=abc%2Fdef&state=%STATE%") << true << QStringLiteral("abc/def")
                              << QString() << true;
        // A refusal with the right state is a genuine answer to this sign-in. The browser gets the
        // ordinary page and the redirect is not marked unconfirmed, but there is no code and the
        // error is logged.
        QTest::newRow("refused") << QByteArray("error=access_denied&state=%STATE%") << true << QString()
                                 << QStringLiteral("error: access_denied") << true;
        // Without the sign-in's state the browser is told, and the sign-in ends with nothing
        // to exchange (not even the code of an earlier sign-in).
        QTest::newRow("wrong state") << QByteArray("code=abc&state=forged") << true << QString() << QString()
                                     << false;
        QTest::newRow("no state") << QByteArray("code=abc") << true << QString() << QString() << false;
    }

    // Runs two sign-ins on one caller, a genuine one that leaves a code behind and then the one
    // under test, and checks the page, the callback count, the code and the log of the second.
    void redirect()
    {
        QFETCH(QByteArray, query);
        QFETCH(bool, ends);
        QFETCH(QString, code);
        QFETCH(QString, loggedError);
        QFETCH(bool, confirmed);

        auto caller = newCaller();
        int redirects = 0;
        awaitTask(caller->authorize([&] { ++redirects; }));
        {
            // Seed `code` through a first genuine sign-in, then start the one under test.
            const QByteArray seed = "/oauth/redirect/?code=before&state=" + caller->pendingState().toUtf8();
            // This leaves "before" in code(). The rows that expect an empty code then prove that
            // an older code is dropped, which a caller that never had one could not show.
            QVERIFY(getLoopback(seed).connected);
            QCOMPARE(caller->code(), QStringLiteral("before"));
            redirects = 0;
            awaitTask(caller->authorize([&] { ++redirects; }));
        }
        // The genuine redirect above logged its own "uri:" message, which would otherwise satisfy
        // the check further down.
        log_->clear();
        query.replace("%STATE%", caller->pendingState().toUtf8());
        const LoopbackAnswer answer = getLoopback("/oauth/redirect/?" + query);
        QVERIFY(answer.connected);
        QCOMPARE(answer.body, confirmed ? QByteArray("Authenticated. Please close this website.\n")
                                        : QByteArray("The sign-in could not be confirmed. Please close this page and "
                                                     "log in again from Orvane Assistant.\n"));
        QCOMPARE(redirects, ends ? 1 : 0);
        QCOMPARE(caller->code(), code);
        QCOMPARE(caller->redirectUnconfirmed(), !confirmed);
        QCOMPARE(caller->isAuthorizing(), !ends);
        // messages() holds whole messages, so this matches only if the path was logged without its
        // query, which is where the code and the state are.
        QVERIFY(log_->messages().contains(QStringLiteral("uri: /oauth/redirect/")));
        if (!loggedError.isEmpty())
            QVERIFY(log_->messages().contains(loggedError));
        // The code itself is never logged.
        QVERIFY(!log_->contains(QStringLiteral("abc")));

        // After the redirect the server is gone; before it, later requests are still served.
        QCOMPARE(getLoopback("/favicon.ico").connected, !ends);
        // The request just made must not have set off the callback a second time.
        QCOMPARE(redirects, ends ? 1 : 0);
        caller->cancelAuthorization();
    }

    // Browsers ask for the icon on their own, possibly before the redirect arrives. It is answered
    // and logged, but neither the callback nor the code may be touched by it, and the sign-in goes
    // on waiting.
    void siteIconLeavesTheSignInWaiting()
    {
        auto caller = newCaller();
        int redirects = 0;
        awaitTask(caller->authorize([&] { ++redirects; }));
        log_->clear();
        QVERIFY(getLoopback("/favicon.ico").connected);
        QCOMPARE(log_->messages(), QStringList{QStringLiteral("uri: /favicon.ico")});
        QCOMPARE(redirects, 0);
        QCOMPARE(caller->code(), QString());
        QVERIFY(caller->isAuthorizing());
        caller->cancelAuthorization();
        // After the cancellation even a request to the redirect path finds no server, and the
        // callback count stays at zero.
        QVERIFY(!getLoopback("/oauth/redirect/?code=x").connected);
        QCOMPARE(redirects, 0);
    }

    // Local programs misusing the port. Their requests (which even carry the sign-in's state)
    // are refused or closed without touching the sign-in, and a genuine redirect sent
    // meanwhile still ends it at once. No request target reaches the log.
    void loopbackLimits_data()
    {
        // An abuse either gets an error status or has its connection closed without a byte: 431
        // for a request head that is too large, 400 for a POST, and nothing for a client that does
        // not complete a request.
        QTest::addColumn<PortAbuse>("abuse");
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("status"); // what each abusive connection gets; 0: closed without an answer
        QTest::newRow("17 KiB head") << PortAbuse::largeHead << 1 << 431;
        QTest::newRow("POST with a body") << PortAbuse::postWithBody << 1 << 400;
        // This client makes progress all the time, so a limit on silence alone would not catch it.
        // With a state of 20 characters the request has 98 bytes, which at one byte a second would
        // hold the connection for more than a minute and a half.
        QTest::newRow("a byte a second") << PortAbuse::byteASecond << 1 << 0;
        QTest::newRow("100 silent connections") << PortAbuse::silentConnections << 100 << 0;
    }

    // Brings the abuse into effect, checks that the sign-in did not move, completes a genuine
    // redirect while the abusive connections may still be open, and only then checks how each of
    // those ended.
    void loopbackLimits()
    {
        QFETCH(PortAbuse, abuse);
        QFETCH(int, connections);
        QFETCH(int, status);
        auto caller = newCaller();
        int redirects = 0;
        awaitTask(caller->authorize([&] { ++redirects; }));
        const QByteArray state = caller->pendingState().toUtf8();
        log_->clear();

        // TARGETMARK occurs nowhere else, so finding it in the log means a request target was
        // written there. The state is the genuine one, so a wrong state cannot be the reason these
        // requests are turned away.
        const QByteArray target = "/oauth/redirect/?code=TARGETMARK&state=" + state;
        std::vector<std::unique_ptr<RawHttpClient>> clients;
        // All connections are started before anything is sent. The rows with one connection use
        // only the first client; the row with a hundred sends nothing on any of them.
        for (int i = 0; i < connections; ++i)
            clients.push_back(std::make_unique<RawHttpClient>(3000));
        RawHttpClient &first = *clients.front();
        const QByteArray dripping = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:3000\r\n\r\n";
        int dripped = 0;
        QTimer drip;
        // Sends the next single byte on each tick and stops once the server has closed. The timer
        // is started only for the row that needs it. It is declared after the client and the
        // counters it refers to, so it is destroyed before them.
        QObject::connect(&drip, &QTimer::timeout, &drip, [&] {
            if (first.isConnected() && dripped < dripping.size())
                first.write(dripping.mid(dripped++, 1));
        });
        // Each case waits until the abuse has taken hold: an answer or a close, three bytes sent,
        // or all connections made. Otherwise the genuine redirect could get in first and the row
        // would prove nothing.
        switch (abuse) {
        case PortAbuse::largeHead:
            first.write("GET " + target + " HTTP/1.1\r\nX-Filler: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n");
            QTRY_VERIFY_WITH_TIMEOUT(first.status() != 0 || first.closed, 20000);
            break;
        // The declared length of 11 matches "hello world", so the request is complete and well
        // formed; it is turned away for being a POST with a body, not for a wrong length.
        case PortAbuse::postWithBody:
            first.write("POST " + target + " HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world");
            QTRY_VERIFY_WITH_TIMEOUT(first.status() != 0 || first.closed, 20000);
            break;
        case PortAbuse::byteASecond:
            drip.start(1000);
            QTRY_VERIFY_WITH_TIMEOUT(dripped >= 3 || first.closed, 20000);
            break;
        case PortAbuse::silentConnections:
            // A connection that is closed already counts too, since the server may turn some of
            // them away before the last one is made.
            QTRY_VERIFY_WITH_TIMEOUT(std::all_of(clients.begin(), clients.end(),
                                                 [](const auto &c) { return c->isConnected() || c->closed; }),
                                     30000);
            break;
        }
        // Nothing of the sign-in moved.
        QCOMPARE(redirects, 0);
        QVERIFY(caller->isAuthorizing());
        QCOMPARE(caller->pendingState().toUtf8(), state);
        QCOMPARE(caller->code(), QString());

        // The redirect must be served even though the abusive clients may still hold their
        // connections. Since the count is checked right after the answer, the callback has to have
        // run by the time the browser has its page.
        const LoopbackAnswer answer = getLoopback("/oauth/redirect/?code=fine&state=" + state);
        QVERIFY(answer.connected);
        QCOMPARE(answer.body, QByteArray("Authenticated. Please close this website.\n"));
        QCOMPARE(redirects, 1);
        QCOMPARE(caller->code(), QStringLiteral("fine"));
        QVERIFY(!caller->isAuthorizing());

        // A client closed without an answer must have received nothing at all. One that was
        // answered must not see a connection reset, because a reset can discard an answer the
        // client has not read yet.
        for (const auto &client : clients) {
            QTRY_VERIFY_WITH_TIMEOUT(client->closed, 30000);
            QCOMPARE(client->status(), status);
            if (status == 0)
                QVERIFY(client->received.isEmpty());
            else
                QVERIFY(!client->reset);
        }
        if (abuse == PortAbuse::byteASecond)
            QVERIFY2(first.closedAfter < 10000 + 8000, qPrintable(QString::number(first.closedAfter)));
        QCOMPARE(redirects, 1);
        for (const QString &line : log_->lines())
            QVERIFY2(!line.contains(QLatin1String("TARGETMARK")), qPrintable(line));
        // A refusal that was answered leaves exactly one warning. The rows closed without an
        // answer make no statement about warnings.
        if (status != 0)
            QCOMPARE(log_->lines().filter(QLatin1String("WARNING")).size(), 1);
    }

    void portAlreadyTaken()
    {
        // Occupies the sign-in's port first. This works only if the tests before it released port
        // 3000, so a sign-in left running elsewhere would make the next line fail.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 3000));
        auto caller = newCaller();
        auto browser = std::make_shared<RecordingBrowser>();
        caller->setBrowserOpener(browser);
        try {
            awaitTask(caller->authorize([] {}));
            QFAIL("authorize bound a taken port");
        } catch (const SignInException &error) {
            // The message has to name the address, so that the person can find out which program
            // is holding it.
            QVERIFY2(error.message().contains(QStringLiteral("127.0.0.1:3000")), error.what());
        }
        // The browser stays closed: the port is taken before the address is opened, so nobody logs
        // in only to be redirected to a server that is not this program.
        QVERIFY(browser->opened.isEmpty());
        QVERIFY(!caller->isAuthorizing());
    }

    // ---- tokens ----

    void signInExchangesTheCode()
    {
        // Follows a login from start to end: the redirect delivers the code, the exchange turns it
        // into tokens, the refresh replaces them, and the code does not work a second time.
        auto caller = newCaller();
        bool redirected = false;
        awaitTask(caller->authorize([&] { redirected = true; }));
        // The simulator issues the code for the same redirect address the exchange will name, so
        // the token endpoint accepts it. An invented code would end in a refusal.
        const QString code = cloud_->issueCode(CloudCamAPICaller::redirectAddress());
        QVERIFY(getLoopback("/oauth/redirect/?code=" + code.toUtf8() + "&state=" + caller->pendingState().toUtf8())
                    .connected);
        QVERIFY(redirected);

        QVERIFY(awaitTask(caller->prepareBearerToken()));
        QVERIFY(!caller->accessToken().isEmpty());
        // The tokens must be ones the simulator handed out, not just any text that is not empty.
        QVERIFY(cloud_->secrets().contains(caller->accessToken()));
        QVERIFY(cloud_->secrets().contains(caller->refreshToken()));
        QVERIFY(caller->hasAccessToken());

        const auto sent = cloud_->requestsTo(tokenPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        // Only the beginning is compared, so a charset added after the type is accepted.
        QVERIFY(sent[0].header("Content-Type").startsWith("application/x-www-form-urlencoded"));
        // The body is compared as one exact text, so the order of the fields and their escaping
        // are fixed along with their values.
        QCOMPARE(sent[0].body, "grant_type=authorization_code&client_id=" + clientId.toUtf8() + "&client_secret="
                                   + clientSecret.toUtf8()
                                   + "&redirect_uri=http%3A%2F%2Flocalhost%3A3000%2Foauth%2Fredirect%2F&code="
                                   + code.toUtf8());

        // The refresh, in its own field order; the old refresh token is spent.
        const QString oldRefresh = caller->refreshToken();
        // The old refresh token is copied first, since the call replaces it and the request body
        // checked below still has to contain it.
        QVERIFY(awaitTask(caller->refreshBearerToken()));
        QVERIFY(caller->refreshToken() != oldRefresh);
        const auto refreshed = cloud_->requestsTo(tokenPath);
        // Both requests went to the same path, so the exchange is entry 0 and the refresh entry 1.
        QCOMPARE(refreshed.size(), 2);
        QCOMPARE(refreshed[1].body, "grant_type=refresh_token&client_id=" + clientId.toUtf8() + "&client_secret="
                                        + clientSecret.toUtf8() + "&refresh_token=" + oldRefresh.toUtf8());
        // A code is good once.
        QVERIFY(!awaitTask(caller->prepareBearerToken()));
    }

    void refreshWithoutRefreshTokenSendsNothing()
    {
        auto caller = newCaller();
        // A new caller has no refresh token. The result is the ordinary false of a failed refresh,
        // without a request and without an exception. Tests that want to see a refresh fail on the
        // wire must therefore set some refresh token first.
        QVERIFY(!awaitTask(caller->refreshBearerToken()));
        QVERIFY(cloud_->requestsTo(tokenPath).isEmpty());
    }

    // The rows separate three results: an answer that lacks tokens or cannot be parsed is
    // declined, an answer with a member of the wrong type raises, and a complete one is taken.
    // "accessToken" is what the caller holds afterwards, so it stays "old" unless the tokens are
    // taken.
    void tokenResponse_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<TokenOutcome>("outcome");
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<QString>("logged");

        const QByteArray json("application/json");
        const QByteArray valid = "{\"access_token\":\"tokA\",\"expires_in\":3600,\"refresh_token\":\"tokR\"}";
        QTest::newRow("valid") << valid << json << TokenOutcome::taken << QStringLiteral("tokA") << QString();
        // All three members are needed. Without a refresh token the valid access token is not
        // taken either, so the caller never holds half of a new set.
        QTest::newRow("missing member") << QByteArray("{\"access_token\":\"tokA\",\"expires_in\":3600}") << json
                                        << TokenOutcome::declined << QStringLiteral("old") << QString();
        QTest::newRow("error object") << QByteArray("{\"error\":\"invalid_grant\"}") << json << TokenOutcome::declined
                                      << QStringLiteral("old") << QString();
        QTest::newRow("not an object") << QByteArray("[\"tokA\",3600,\"tokR\"]") << json << TokenOutcome::declined
                                       << QStringLiteral("old") << QString();
        // Text that is not JSON is declined like an error object, but it leaves a log message, of
        // which only the beginning is compared. The empty body behaves the same.
        QTest::newRow("html") << QByteArray("<html><body>Server Error</body></html>")
                              << QByteArray("text/html; charset=utf-8") << TokenOutcome::declined
                              << QStringLiteral("old") << QStringLiteral("Error(prepareBearerToken): ");
        QTest::newRow("empty") << QByteArray() << QByteArray() << TokenOutcome::declined << QStringLiteral("old")
                               << QStringLiteral("Error(prepareBearerToken): ");
        // The number is there, but as text. A member of the wrong type is not treated like a
        // missing one: it raises, and the old tokens stay.
        QTest::newRow("expires_in as text")
            << QByteArray("{\"access_token\":\"tokA\",\"expires_in\":\"3600\",\"refresh_token\":\"tokR\"}") << json
            << TokenOutcome::raises << QStringLiteral("old") << QString();
        QTest::newRow("token not text")
            << QByteArray("{\"access_token\":12,\"expires_in\":3600,\"refresh_token\":\"tokR\"}") << json
            << TokenOutcome::raises << QStringLiteral("old") << QString();
        // The byte E9 is "é" in Latin-1 but malformed in UTF-8, so the row passes only if the
        // declared charset is used. In these literals a hexadecimal escape runs on over any
        // following hexadecimal digits; here a backslash ends it.
        QTest::newRow("Latin-1 declared")
            << QByteArray("{\"access_token\":\"caf\xe9\",\"expires_in\":3600,\"refresh_token\":\"tokR\"}")
            << QByteArray("application/json; charset=ISO-8859-1") << TokenOutcome::taken << QStringLiteral("café")
            << QString();
        // The same byte without a charset: token answers fall back to Latin-1, unlike the user
        // query, where malformed UTF-8 is a failure.
        QTest::newRow("no charset: Latin-1")
            << QByteArray("{\"access_token\":\"caf\xe9\",\"expires_in\":3600,\"refresh_token\":\"tokR\"}") << json
            << TokenOutcome::taken << QStringLiteral("café") << QString();
        // The bytes C3 A9 are "é" in UTF-8 and would give two characters in Latin-1. The charset
        // stands in quotation marks here, which must not keep it from being recognised.
        QTest::newRow("UTF-8 declared")
            << QByteArray("{\"access_token\":\"caf\xc3\xa9\",\"expires_in\":3600,\"refresh_token\":\"tokR\"}")
            << QByteArray("application/json; charset=\"utf-8\"") << TokenOutcome::taken << QStringLiteral("café")
            << QString();
    }

    // Starts from a caller that already holds tokens, so each row also shows what a failed
    // exchange leaves in place.
    void tokenResponse()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(TokenOutcome, outcome);
        QFETCH(QString, accessToken);
        QFETCH(QString, logged);
        extraSecrets_ << QStringLiteral("tokA") << QStringLiteral("tokR") << QStringLiteral("café");

        // Answers that are not taken come with status 400, as a token endpoint would send a
        // refusal. The status alone must not raise, because the declined rows expect a plain
        // false.
        cloud_->setRawAnswer(tokenPath, body, contentType, outcome == TokenOutcome::taken ? 200 : 400);
        auto caller = newCaller();
        // Three values that occur in none of the answers, so each of them can be recognised
        // afterwards.
        caller->setTokens(QStringLiteral("old"), 5, QStringLiteral("oldR"));
        log_->clear();
        switch (outcome) {
        case TokenOutcome::taken:
            QCOMPARE(awaitTask(caller->prepareBearerToken()), true);
            break;
        case TokenOutcome::declined:
            QCOMPARE(awaitTask(caller->prepareBearerToken()), false);
            break;
        case TokenOutcome::raises:
            QVERIFY_THROWS_EXCEPTION(CloudResponseException, awaitTask(caller->prepareBearerToken()));
            break;
        }
        QCOMPARE(caller->accessToken(), accessToken);
        // The old set has to survive whole. Replacing only the expiry or only the refresh token
        // would leave values that do not belong together.
        if (outcome != TokenOutcome::taken) {
            QCOMPARE(caller->expires(), qint64(5));
            QCOMPARE(caller->refreshToken(), QStringLiteral("oldR"));
        }
        if (!logged.isEmpty()) {
            QVERIFY(log_->messages().size() == 1);
            QVERIFY(log_->messages().first().startsWith(logged));
        }
    }

    // "expires_in" 3600 received at 10:00:00 UTC: valid up to 10:59:59.999, not from 11:00.
    void expiryAtAFixedClock()
    {
        cloud_->setRawAnswer(tokenPath, "{\"access_token\":\"tokA\",\"expires_in\":3600,\"refresh_token\":\"tokR\"}",
                             "application/json");
        auto caller = newCaller();
        // The caller asks this clock each time, so the test moves time by assigning to `now`,
        // without waiting.
        qint64 now = utcMillis(10, 0, 0, 0);
        caller->setClock([&] { return now; });
        QVERIFY(!caller->hasAccessToken());
        log_->clear();
        QVERIFY(awaitTask(caller->prepareBearerToken()));
        // 10:00:00 plus 3600 seconds, kept in milliseconds. The moment itself no longer counts as
        // valid: at 10:59:59.999 the token holds, one millisecond later it does not.
        QCOMPARE(caller->expires(), utcMillis(11, 0, 0, 0));
        QCOMPARE(log_->messages(), QStringList{QStringLiteral("_expires: %1").arg(utcMillis(11, 0, 0, 0))});
        now = utcMillis(10, 59, 59, 999);
        QVERIFY(caller->hasAccessToken());
        now = utcMillis(11, 0, 0, 0);
        QVERIFY(!caller->hasAccessToken());

        // Forgets the login completely: both tokens become empty and the expiry goes back to zero.
        caller->initLogInfo();
        QCOMPARE(caller->accessToken(), QString());
        QCOMPARE(caller->refreshToken(), QString());
        QCOMPARE(caller->expires(), qint64(0));
    }

    // Failures that leave no HTTP answer reach the caller, in bounded time.
    void transportFailures_data()
    {
        QTest::addColumn<TransportFailure>("failure");
        QTest::newRow("no server") << TransportFailure::closedPort;
        QTest::newRow("untrusted certificate") << TransportFailure::untrustedCertificate;
        QTest::newRow("stalled") << TransportFailure::stalled;
    }

    // Sets up one failure per row and then sends the same four calls through it. Three pass the
    // transport failure on as it is.
    void transportFailures()
    {
        QFETCH(TransportFailure, failure);
        std::unique_ptr<CloudCamAPICaller> caller;
        switch (failure) {
        case TransportFailure::closedPort: {
            // Listening without naming a port lets the system pick a free one. Closing it again
            // leaves a port number with nobody behind it, so a connection there is refused. The
            // braces are needed because this case declares variables.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            caller = std::make_unique<CloudCamAPICaller>(
                CloudConnection{QStringLiteral("127.0.0.1:%1").arg(port), clientId, clientSecret, {}});
            break;
        }
        case TransportFailure::untrustedCertificate:
            // The server runs and answers, but the caller does not accept its certificate.
            caller = newCaller(false);
            break;
        case TransportFailure::stalled:
            caller = newCaller();
            // The simulator takes requests to these two paths and leaves them unanswered. The
            // limit of 500 milliseconds set below ends each of them, so the row does not wait for
            // the ordinary timeout.
            cloud_->setStalled(tokenPath);
            cloud_->setStalled(QStringLiteral("/api/v1/projects/"));
            caller->setRequestTimeout(std::chrono::milliseconds(500));
            break;
        }
        // The refresh token must not be empty. Without one `refreshBearerToken` returns false
        // before it sends anything, and the expected exception would not come.
        caller->setTokens(QStringLiteral("a"), 0, QStringLiteral("r"));
        QVERIFY_THROWS_EXCEPTION(CloudTransportException, awaitTask(caller->prepareBearerToken()));
        QVERIFY_THROWS_EXCEPTION(CloudTransportException, awaitTask(caller->refreshBearerToken()));
        QVERIFY_THROWS_EXCEPTION(CloudTransportException, awaitTask(caller->getProjects()));
        // The user query turns every failure into the "tokens do not work" error.
        QVERIFY_THROWS_EXCEPTION(CloudCamAPIException, awaitTask(caller->getAuthenticatedUser()));
    }

    // A redirect is read as the answer itself and never followed: following it would carry the
    // client secret (a token request resent on 307/308) or the access token (the authorization
    // header is copied) to whatever origin the answer names.
    void redirectsAreNotFollowed_data()
    {
        // The loops below give twelve rows, one for each of four calls with each of three
        // statuses, named like "refresh, 307".
        QTest::addColumn<RedirectedCall>("call");
        QTest::addColumn<QString>("path"); // where the call goes, and the redirect with it
        QTest::addColumn<int>("status");
        const struct
        {
            const char *name;
            RedirectedCall call;
            QString path;
        } calls[] = {{"code exchange", RedirectedCall::codeExchange, tokenPath},
                     {"refresh", RedirectedCall::refresh, tokenPath},
                     {"user", RedirectedCall::user, QStringLiteral("/api/v1/auth/")},
                     {"projects", RedirectedCall::projects, QStringLiteral("/api/v1/projects/")}};
        for (const auto &[name, call, path] : calls)
            for (int status : {302, 307, 308})
                QTest::addRow("%s, %d", name, status) << call << path << status;
    }

    void redirectsAreNotFollowed()
    {
        QFETCH(RedirectedCall, call);
        QFETCH(QString, path);
        QFETCH(int, status);
        // The redirect keeps the path and changes only the origin, so a client that followed it
        // would reach an endpoint of the same kind at the other cloud and be recorded there.
        cloud_->setRedirect(path, status, QUrl(QStringLiteral("https://") + elsewhere_->host() + path));
        auto caller = signedInCaller();

        // Each call treats the redirect as its usual kind of unusable answer: the token calls
        // return false, the user query raises, and the projects come out empty.
        switch (call) {
        case RedirectedCall::codeExchange:
            QVERIFY(!awaitTask(caller->prepareBearerToken()));
            break;
        case RedirectedCall::refresh:
            QVERIFY(!awaitTask(caller->refreshBearerToken()));
            break;
        case RedirectedCall::user:
            QVERIFY_THROWS_EXCEPTION(CloudCamAPIException, awaitTask(caller->getAuthenticatedUser()));
            break;
        case RedirectedCall::projects:
            QCOMPARE(awaitTask(caller->getProjects()), QList<Project>{});
            break;
        }
        const auto leaked = elsewhere_->requests();
        // The message asks whether the list is empty before it calls first(), because the text may
        // be put together even when the check passes, and first() must not be called on an empty
        // list.
        QVERIFY2(leaked.isEmpty(), qPrintable(QStringLiteral("%1 request(s) reached the other origin, the first a %2")
                                                  .arg(leaked.size())
                                                  .arg(leaked.isEmpty() ? QString()
                                                                        : QString::fromLatin1(leaked.first().method))));
        // One request and no more: the redirect does not set off a second attempt at the original
        // address either.
        QCOMPARE(cloud_->requestsTo(path).size(), 1);
    }

    // ---- resources ----

    void requestsCarryTokenAndPaging()
    {
        // Makes one call of each kind and then compares the recorded requests in the order they
        // were sent.
        auto caller = signedInCaller();
        QCOMPARE(awaitTask(caller->getAuthenticatedUser()), QStringLiteral("installer@example.com"));
        QCOMPARE(awaitTask(caller->getProjects()), (QList<Project>{{project_, QStringLiteral("Demo")}}));
        QCOMPARE(awaitTask(caller->getCameraGroups(project_)),
                 (QList<CameraGroup>{{entrance_, QStringLiteral("Entrance")}, {warehouse_, QStringLiteral("Warehouse")}}));
        const auto sent = cloud_->requests();
        // Three calls, three requests. The lists hold one and two records, less than a full page
        // of 100, so no second page is asked for.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].path, QStringLiteral("/api/v1/auth/"));
        // The user query is a single object, not a listing, so it carries no paging.
        QCOMPARE(sent[0].query, QByteArray());
        QCOMPARE(sent[1].path, QStringLiteral("/api/v1/projects/"));
        QCOMPARE(sent[2].path, QStringLiteral("/api/v1/projects/%1/camera_groups/").arg(project_));
        for (const auto &request : sent) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.header("authorization"), "Bearer " + caller->accessToken().toUtf8());
            QCOMPARE(request.header("accept"), QByteArray("application/json"));
        }
        QCOMPARE(sent[1].query, QByteArray("page=1&page_size=100"));
        QCOMPARE(sent[2].query, QByteArray("page=1&page_size=100"));
    }

    // An empty address counts as a failure too, which is what allows an empty "email" column to
    // stand for the exception.
    void authenticatedUser_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("email"); // "" = raises CloudCamAPIException
        QTest::newRow("email") << QByteArray("{\"user\":{\"email\":\"a@b.example\"}}") << QStringLiteral("a@b.example");
        QTest::newRow("empty email") << QByteArray("{\"user\":{\"email\":\"\"}}") << QString();
        QTest::newRow("no user") << QByteArray("{\"detail\":\"Invalid token.\"}") << QString();
        QTest::newRow("user not an object") << QByteArray("{\"user\":\"x\"}") << QString();
        QTest::newRow("email not text") << QByteArray("{\"user\":{\"email\":5}}") << QString();
        QTest::newRow("html") << QByteArray("<html></html>") << QString();
        QTest::newRow("empty body") << QByteArray() << QString();
        // The byte FF occurs nowhere in valid UTF-8. The answer must be given up as a whole, not
        // accepted with a replacement character in the address.
        QTest::newRow("malformed UTF-8") << QByteArray("{\"user\":{\"email\":\"a\xff@b\"}}") << QString();
    }

    void authenticatedUser()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, email);
        cloud_->setRawAnswer(QStringLiteral("/api/v1/auth/"), body, "application/json");
        auto caller = signedInCaller();
        if (!email.isEmpty()) {
            QCOMPARE(awaitTask(caller->getAuthenticatedUser()), email);
            return;
        }
        try {
            awaitTask(caller->getAuthenticatedUser());
            QFAIL("no exception");
        } catch (const CloudCamAPIException &error) {
            // Nothing follows the colon: whatever was wrong with the answer, the error text does
            // not say, so it quotes nothing from it.
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("CloudCamAPIException: "));
        }
    }

    void expiredTokenIsRefused()
    {
        auto caller = newCaller();
        // No refresh token is given, so the caller has no way to renew the refused one, and each
        // call shows how it ends without a login: the user query raises, the listings are empty,
        // and the registration yields an empty text.
        caller->setTokens(QStringLiteral("not-a-token"), 0, {});
        QVERIFY_THROWS_EXCEPTION(CloudCamAPIException, awaitTask(caller->getAuthenticatedUser()));
        QCOMPARE(awaitTask(caller->getProjects()), QList<Project>{});
        QCOMPARE(awaitTask(caller->getCameras(project_)), QList<Camera>{});
        QCOMPARE(awaitTask(caller->startCameraRegistration(project_, entrance_, QStringLiteral("x"))), QString());
    }

    // The listings' outcome tells an answer without the records from an empty project, while
    // the records stay those of the plain listings.
    // Calls that meet an expired access token at once share one refresh and are each sent again;
    // a refresh token the cloud refuses ends the session, once, whatever the number of calls.
    void expiredTokenRefreshedOnce_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refreshed") << false;
        QTest::newRow("refresh token refused") << true;
    }

    // Sends three calls at the same time with a token the simulator has just expired, once with a
    // refresh token that works and once with one it does not know.
    void expiredTokenRefreshedOnce()
    {
        QFETCH(bool, refused);
        auto caller = signedInCaller();
        // Connected before the calls start, so a signal sent during any of them is counted.
        QSignalSpy ended(caller.get(), &CloudCamAPICaller::sessionEnded);
        cloud_->expireAccessTokens();
        // Only the refresh token is exchanged for one the simulator never issued; the access token
        // and its expiry stay as they were.
        if (refused)
            caller->setTokens(caller->accessToken(), caller->expires(), QStringLiteral("SECRETMARK-not-issued"));
        cloud_->clearRequests();
        // QCoro tasks start running when they are created, so all three calls are under way before
        // the first await lets the event loop run. Awaiting each one where it is created would
        // turn this into three calls in a row, and the sharing of the refresh would not be tested.
        QCoro::Task<Listing<Camera>> cameras = caller->listCameras(project_);
        QCoro::Task<Listing<CameraGroup>> groups = caller->listCameraGroups(project_);
        QCoro::Task<QList<Project>> projects = caller->getProjects();
        const Listing<Camera> cameraListing = awaitTask(std::move(cameras));
        const Listing<CameraGroup> groupListing = awaitTask(std::move(groups));
        const QList<Project> projectList = awaitTask(std::move(projects));
        // One token request for three refused calls, whether it succeeds or not.
        QCOMPARE(cloud_->requestsTo(tokenPath).size(), 1);
        if (refused) {
            // The listings can say that nobody is signed in. `getProjects` has no outcome to
            // return, so there the same ending shows only as an empty list.
            QCOMPARE(cameraListing.outcome, ListingOutcome::notSignedIn);
            QCOMPARE(groupListing.outcome, ListingOutcome::notSignedIn);
            QVERIFY(projectList.isEmpty());
            QCOMPARE(ended.size(), 1);
            QCOMPARE(caller->accessToken(), QString());
            QCOMPARE(caller->refreshToken(), QString());
            return;
        }
        QCOMPARE(cameraListing.outcome, ListingOutcome::listed);
        QCOMPARE(groupListing.outcome, ListingOutcome::listed);
        QVERIFY(!projectList.isEmpty());
        QCOMPARE(ended.size(), 0);
        // The new login holds for the next call, without another exchange.
        QVERIFY(!caller->accessToken().isEmpty());
        QCOMPARE(awaitTask(caller->getAuthenticatedUser()).isEmpty(), false);
        QCOMPARE(cloud_->requestsTo(tokenPath).size(), 1);
    }

    void listingOutcome_data()
    {
        // "outcome" travels as an int, so `ListingOutcome` needs no metatype declaration. "status"
        // is read only when there is a body; the row with the refused token leaves it at zero.
        QTest::addColumn<Listed>("listed");
        QTest::addColumn<QByteArray>("body"); // empty: the cloud's own answer to a refused token
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("count");
        const int listed = int(ListingOutcome::listed);
        const int notSignedIn = int(ListingOutcome::notSignedIn);
        const int unusable = int(ListingOutcome::unusableAnswer);
        const std::pair<const char *, Listed> resources[] = {{"cameras", Listed::cameras},
                                                             {"camera_groups", Listed::cameraGroups}};
        // Cameras and camera groups go through the same six answers. An empty project and a
        // refused token both give no records, and only the outcome tells them apart.
        for (const auto &[r, resource] : resources) {
            QTest::addRow("%s: empty project", r)
                << resource << QByteArray(R"({"count":0,"results":[]})") << 200 << listed << 0;
            QTest::addRow("%s: token refused", r) << resource << QByteArray() << 0 << notSignedIn << 0;
            QTest::addRow("%s: 401 error object", r)
                << resource << QByteArray(R"({"detail":"Invalid token."})") << 401 << notSignedIn << 0;
            // Unlike 401, a 403 does not mean that the login is gone, so it counts as an unusable
            // answer and not as being signed out.
            QTest::addRow("%s: 403 error object", r)
                << resource << QByteArray(R"({"detail":"Forbidden."})") << 403 << unusable << 0;
            QTest::addRow("%s: error page", r)
                << resource << QByteArray("<html>Bad gateway</html>") << 502 << unusable << 0;
            QTest::addRow("%s: a list, not an object", r) << resource << QByteArray("[]") << 200 << unusable << 0;
        }
        // Carries all the members a camera needs; `listings_data` shows that a camera lacking one
        // of them is skipped, which would make the count zero.
        const QByteArray oneCamera = R"({"results":[{"id":"c1","name":"n","model_name":"m","serial_number":"s","camera_group":"g"}]})";
        QTest::newRow("cameras: one") << Listed::cameras << oneCamera << 200 << listed << 1;
        QTest::newRow("camera_groups: one") << Listed::cameraGroups
                                            << QByteArray(R"({"results":[{"id":"g1","name":"G"}]})") << 200 << listed << 1;
    }

    void listingOutcome()
    {
        QFETCH(Listed, listed);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, outcome);
        QFETCH(int, count);
        auto caller = signedInCaller();
        // The expiry lies an hour ahead, so by the caller's own reckoning the token is still good
        // and only the simulator's refusal can reveal otherwise. Without a refresh token it cannot
        // be renewed.
        if (body.isEmpty())
            caller->setTokens(QStringLiteral("no-longer-valid"), QDateTime::currentMSecsSinceEpoch() + 3600000, {});
        else
            cloud_->setRawAnswer(listingPath(listed), body, "application/json", status);
        switch (listed) {
        case Listed::cameras: {
            const Listing<Camera> listing = awaitTask(caller->listCameras(project_));
            QCOMPARE(int(listing.outcome), outcome);
            QCOMPARE(listing.records.size(), qsizetype(count));
            // The plain listing is asked for separately and must return the same records, which
            // ties the two ways of reading together.
            QCOMPARE(awaitTask(caller->getCameras(project_)), listing.records);
            break;
        }
        case Listed::cameraGroups: {
            const Listing<CameraGroup> listing = awaitTask(caller->listCameraGroups(project_));
            QCOMPARE(int(listing.outcome), outcome);
            QCOMPARE(listing.records.size(), qsizetype(count));
            QCOMPARE(awaitTask(caller->getCameraGroups(project_)), listing.records);
            break;
        }
        case Listed::projects:
            QFAIL("projects are listed without an outcome");
        }
    }

    // A cloud that answered errors and then recovered is listed at the first request after,
    // also when it closes the connections it had kept alive (as a real server does with idle
    // ones), even right before that request.
    void firstListingAfterRecovery_data()
    {
        QTest::addColumn<bool>("keptAlive");
        QTest::addColumn<bool>("settle"); // the client sees the close before its next request
        QTest::newRow("error answers closed their connections") << false << true;
        QTest::newRow("kept alive, closed at recovery") << true << true;
        QTest::newRow("kept alive, closed just before the request") << true << false;
    }

    // Lets the peer answer 401 to everything, then switches it to relaying and requires the very
    // next listing to succeed.
    void firstListingAfterRecovery()
    {
        QFETCH(bool, keptAlive);
        QFETCH(bool, settle);
        // Wine now and then leaves the client unaware of a close that crosses its next request
        // (no close event comes, so the request waits out its bound; seen once in six runs). Here
        // on Linux the close is always reported, and the client sends again on a new connection.
        if (!settle && runsUnderWine())
            QSKIP("Wine does not always report a close that crosses the next request");
        FaultPeer peer;
        QVERIFY(listenInFrontOfTheCloud(peer));
        const QByteArray body = R"({"detail":"Invalid token."})";
        // The length is worked out from the body, so the client knows where the answer ends
        // without the connection being closed. Only the row without keep-alive adds the header
        // that announces the close.
        peer.answer = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(body.size()) + (keptAlive ? "" : "\r\nConnection: close") + "\r\n\r\n" + body;
        peer.keepAlive = keptAlive;
        peer.setFault(FaultPeer::Fault::Answer);
        CloudCamAPICaller caller(
            cloud_->connection(peer.hostPort()));
        const auto [access, refresh] = cloud_->issueTokens();
        caller.setTokens(access, QDateTime::currentMSecsSinceEpoch() + 3600000, refresh);
        // A request stuck on a dead connection then fails after five seconds with a message,
        // instead of holding up the test run.
        caller.setRequestTimeout(std::chrono::milliseconds(5000));
        QCOMPARE(awaitTask(caller.listCameras(project_)).outcome, ListingOutcome::notSignedIn);
        QCOMPARE(awaitTask(caller.listCameraGroups(project_)).outcome, ListingOutcome::notSignedIn);
        // Both listings went over a single connection, which proves that it really was kept alive.
        // If it had not been, the close at recovery would test nothing.
        if (keptAlive)
            QCOMPARE(peer.connections(), 1);

        // The token endpoint answered 401 as well: the session ended, nothing of it is left.
        QCOMPARE(caller.accessToken(), QString());
        QCOMPARE(caller.refreshToken(), QString());

        peer.setFault(FaultPeer::Fault::Relay);
        // The person signs in again.
        const auto [newAccess, newRefresh] = cloud_->issueTokens();
        // The refused session cleared the tokens, so the listing after recovery needs a new pair.
        caller.setTokens(newAccess, QDateTime::currentMSecsSinceEpoch() + 3600000, newRefresh);
        // Waiting runs the event loop, so the client gets to notice the closed connection. Without
        // the wait the next request may go out on a connection the peer has already given up.
        if (settle)
            QTest::qWait(300);
        Listing<CameraGroup> listing;
        QString failure;
        // The exception is caught in order to show its message in the test result; left alone, it
        // would end the test without saying which failure it was.
        try {
            listing = awaitTask(caller.listCameraGroups(project_));
        } catch (const CloudException &error) {
            failure = error.message();
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(listing.outcome, ListingOutcome::listed);
        QCOMPARE(listing.records.size(), qsizetype(2)); // "Entrance" and "Warehouse"
    }

    // A request that fails for want of an answer leaves the caller's other requests alone:
    // one still under way, whose answer comes late, ends with that answer. (Starting over with
    // the client's connections once stopped the network thread under it, and held the window
    // for up to five seconds while that thread handed news to it.)
    void failureLeavesOtherRequestsUnderWay_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("garbage") << int(FaultPeer::Fault::Garbage);
        QTest::newRow("reset") << int(FaultPeer::Fault::ResetMidAnswer);
        QTest::newRow("refused") << int(FaultPeer::Fault::Refuse);
    }

    // Holds one request open at the simulator, breaks the peer for a second one, and then lets the
    // first be answered late.
    void failureLeavesOtherRequestsUnderWay()
    {
        QFETCH(int, fault);
        FaultPeer peer;
        QVERIFY(listenInFrontOfTheCloud(peer));
        // Declares 40 body bytes and contains 12, so a connection reset after them cuts the answer
        // off in the middle.
        peer.answer = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"results\":[";
        peer.setFault(FaultPeer::Fault::Relay);
        CloudCamAPICaller caller(
            cloud_->connection(peer.hostPort()));
        const auto [access, refresh] = cloud_->issueTokens();
        caller.setTokens(access, QDateTime::currentMSecsSinceEpoch() + 3600000, refresh);

        const QString projects = QStringLiteral("/api/v1/projects/");
        cloud_->clearRequests();
        cloud_->clearStalled();
        cloud_->setStalled(projects);
        std::optional<QList<Project>> late;
        QString lateFailure;
        // The lambda captures nothing and takes pointers as parameters. The closure object is gone
        // at the end of this statement while the coroutine is still suspended; parameters are kept
        // in the coroutine's own frame, captures would be left dangling.
        auto waiting = [](CloudCamAPICaller *c, std::optional<QList<Project>> *out, QString *failure) -> QCoro::Task<> {
            try {
                *out = co_await c->getProjects();
            } catch (const CloudException &error) {
                *failure = error.message();
            }
        }(&caller, &late, &lateFailure);
        // The request has to have reached the simulator before the fault changes, or it would meet
        // the fault itself instead of being the bystander.
        QTRY_COMPARE_WITH_TIMEOUT(cloud_->requestsTo(projects).size(), qsizetype(1), 20000);

        // The next request meets a broken peer on a connection of its own.
        peer.setFault(FaultPeer::Fault(fault));
        QVERIFY_THROWS_EXCEPTION(CloudTransportException, awaitTask(caller.listCameraGroups(project_)));
        // The simulator has no project with this id, so the record can only have come from the
        // late answer to the waiting request.
        cloud_->answerStalled(R"({"count":1,"next":null,"previous":null,"results":[{"id":"p-late","name":"Late"}]})");
        QTRY_VERIFY_WITH_TIMEOUT(late || !lateFailure.isEmpty(), 30000);
        // Checked before `late` is dereferenced: the wait above also ends on a failure, and then
        // there is no value in it.
        QVERIFY2(lateFailure.isEmpty(), qPrintable(lateFailure));
        QCOMPARE(*late, (QList<Project>{{QStringLiteral("p-late"), QStringLiteral("Late")}}));

        // And the caller goes on working once the peer has recovered.
        peer.setFault(FaultPeer::Fault::Relay);
        QCOMPARE(awaitTask(caller.listCameraGroups(project_)).outcome, ListingOutcome::listed);
    }

    // A client that goes while its requests wait (its page closed) ends them then and there:
    // whoever awaited one learns it, and is never left suspended with nobody to resume it.
    void goneClientEndsItsRequests()
    {
        std::unique_ptr<CloudCamAPICaller> caller = signedInCaller();
        const QString cameras = QStringLiteral("/api/v1/projects/%1/cameras/").arg(project_);
        cloud_->setStalled(cameras);
        bool ended = false;
        QString failure;
        // As in the test before, everything is passed as a parameter because the closure does not
        // outlive the statement. The project id is passed by value, so the suspended coroutine
        // owns its copy. After the await it uses only the two pointers, not the caller, which is
        // gone by then.
        auto waiting = [](CloudCamAPICaller *c, QString projectID, bool *done, QString *message) -> QCoro::Task<> {
            try {
                co_await c->listCameras(projectID);
            } catch (const CloudTransportException &error) {
                *message = error.message();
            }
            *done = true;
        }(caller.get(), project_, &ended, &failure);
        // Waits until the request is really outstanding, so that the caller is destroyed in the
        // middle of it and not before it was sent.
        QTRY_COMPARE_WITH_TIMEOUT(cloud_->requestsTo(cameras).size(), qsizetype(1), 20000);
        QVERIFY(!ended);

        caller.reset();
        // No event loop runs between the destruction and this check, so the waiting coroutine must
        // have been resumed and finished inside the destructor.
        QVERIFY(ended);
        QCOMPARE(failure, QStringLiteral("the cloud client was closed"));
    }

    void listings_data()
    {
        // "logged" is the beginning of some message that must appear; when it is empty, nothing is
        // required. "count" matters only in the rows where nothing is raised.
        QTest::addColumn<Listed>("listed");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ListingRaises>("raises");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("logged");
        const ListingRaises nothing = ListingRaises::nothing;

        // A record that lacks a member is left out and the rest of the page is kept: two elements,
        // one of them without a name, give a count of 1.
        QTest::newRow("projects: nameless skipped")
            << Listed::projects << QByteArray("{\"results\":[{\"id\":\"p1\"},{\"id\":\"p2\",\"name\":\"Two\"}]}")
            << nothing << 1 << QStringLiteral("body(project): ");
        QTest::newRow("projects: html") << Listed::projects << QByteArray("<html>") << nothing << 0
                                        << QStringLiteral("Error(getProjects): ");
        QTest::newRow("projects: no results") << Listed::projects << QByteArray("{\"detail\":\"x\"}") << nothing << 0
                                              << QStringLiteral("body(project): ");
        // Missing and wrong are treated differently: a record without a name is skipped, but an
        // element that is not an object, or an id that is not text, raises for the whole listing.
        QTest::newRow("projects: element not object")
            << Listed::projects << QByteArray("{\"results\":[1]}") << ListingRaises::responseError << 0 << QString();
        QTest::newRow("projects: id not text")
            << Listed::projects << QByteArray("{\"results\":[{\"id\":7,\"name\":\"n\"}]}")
            << ListingRaises::responseError << 0 << QString();
        // C3 opens a sequence of two bytes, and the quotation mark after it cannot be the second.
        // The decoding fails before there is any JSON to look at, hence an exception of its own.
        QTest::newRow("projects: malformed UTF-8")
            << Listed::projects << QByteArray("{\"results\":[{\"id\":\"\xc3\",\"name\":\"n\"}]}")
            << ListingRaises::undecodable << 0 << QString();
        QTest::newRow("groups: nameless skipped")
            << Listed::cameraGroups << QByteArray("{\"results\":[{\"id\":\"g1\",\"name\":\"One\"},{\"id\":\"g2\"}]}")
            << nothing << 1 << QStringLiteral("body(group): ");
        QTest::newRow("groups: empty body") << Listed::cameraGroups << QByteArray() << nothing << 0
                                            << QStringLiteral("Error(isJsonString): ");
        QTest::newRow("groups: a list") << Listed::cameraGroups << QByteArray("[]") << nothing << 0 << QString();
        // One row for each member a camera must have. The incomplete camera comes first and the
        // complete one after it, so a count of 1 shows that the first was skipped without ending
        // the reading.
        for (const char *missing : {"id", "name", "model_name", "serial_number", "camera_group"}) {
            QJsonObject incomplete{{QStringLiteral("id"), QStringLiteral("c2")},
                                   {QStringLiteral("name"), QStringLiteral("n")},
                                   {QStringLiteral("model_name"), QStringLiteral("m")},
                                   {QStringLiteral("serial_number"), QStringLiteral("s")},
                                   {QStringLiteral("camera_group"), QStringLiteral("g")}};
            // Copied before the member is removed, so this one keeps all five.
            const QJsonObject complete = incomplete;
            incomplete.remove(QLatin1String(missing));
            QTest::addRow("cameras: without %s skipped", missing)
                << Listed::cameras
                << QJsonDocument(QJsonObject{{QStringLiteral("results"), QJsonArray{incomplete, complete}}}).toJson()
                << nothing << 1 << QString();
        }
        QTest::newRow("cameras: html") << Listed::cameras << QByteArray("<html>") << nothing << 0
                                       << QStringLiteral("Error(isJsonString): ");
    }

    // Serves the same kind of raw answer to whichever listing the row names, and then checks
    // either the number of records or the type of the exception.
    void listings()
    {
        QFETCH(Listed, listed);
        QFETCH(QByteArray, body);
        QFETCH(ListingRaises, raises);
        QFETCH(int, count);
        QFETCH(QString, logged);
        cloud_->setRawAnswer(listingPath(listed), body, "application/json");
        auto caller = signedInCaller();
        log_->clear();
        // Brings the three listings down to one number, so that the comparison and both exception
        // checks below can share it.
        const auto run = [&]() -> qsizetype {
            switch (listed) {
            case Listed::projects:
                return awaitTask(caller->getProjects()).size();
            case Listed::cameraGroups:
                return awaitTask(caller->getCameraGroups(project_)).size();
            case Listed::cameras:
                return awaitTask(caller->getCameras(project_)).size();
            }
            return -1;
        };
        switch (raises) {
        case ListingRaises::nothing:
            QCOMPARE(run(), qsizetype(count));
            break;
        case ListingRaises::responseError:
            QVERIFY_THROWS_EXCEPTION(CloudResponseException, run());
            break;
        case ListingRaises::undecodable:
            QVERIFY_THROWS_EXCEPTION(Utf8DecodeException, run());
            break;
        }
        const QStringList messages = log_->messages();
        if (!logged.isEmpty())
            QVERIFY2(std::any_of(messages.begin(), messages.end(), [&](const QString &m) { return m.startsWith(logged); }),
                     qPrintable(messages.join(QLatin1Char('|'))));
        // A camera listing must not log its body, whatever the answer was: unlike projects and
        // groups, it contains serial numbers.
        if (listed == Listed::cameras)
            QVERIFY(!log_->contains(QStringLiteral("body(")));
    }

    // A hostile or broken cloud costs bounded memory: an answer beyond 16 MiB is cut off and
    // ends as a transport failure; a deeply nested one is an unusable answer.
    void hostileSizes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("transportFailure");
        // Taken from the client's own constant, so the rows on either side of the limit move with
        // it.
        const qsizetype cap = CloudReplies::maxAnswerBytes;
        // Spaces are within the size limit but are not JSON. The answer is therefore read to its
        // end and comes out as an unusable one, without an exception; a single byte more turns it
        // into a transport failure.
        QTest::newRow("exactly the cap") << QByteArray(cap, ' ') << false;
        QTest::newRow("one byte over the cap") << QByteArray(cap + 1, ' ') << true;
        // Far more than the 16,777,216 bytes of the limit, so the client has to stop reading well
        // before the end.
        QTest::newRow("100 MB") << QByteArray(100'000'000, '[') << true;
        // Only 20,000 bytes and properly balanced, so the size limit does not apply; it is the
        // depth that has to be coped with.
        QTest::newRow("10,000 deep") << QByteArray(10'000, '[') + QByteArray(10'000, ']') << false;
    }

    // Sends each body through a listing and through a token refresh, so the limit is checked on
    // both ways of reading an answer.
    void hostileSizes()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, transportFailure);
        const QString path = QStringLiteral("/api/v1/projects/%1/cameras/").arg(project_);
        cloud_->setRawAnswer(path, body, "application/json");
        cloud_->setRawAnswer(tokenPath, body, "application/json");
        // The test lets go of its own hold on the data before the requests start; the largest row
        // has 100 million bytes.
        body.clear();
        auto caller = signedInCaller();
        if (transportFailure) {
            QVERIFY_THROWS_EXCEPTION(CloudTransportException, awaitTask(caller->getCameras(project_)));
            QVERIFY_THROWS_EXCEPTION(CloudTransportException, awaitTask(caller->refreshBearerToken()));
        } else {
            QCOMPARE(awaitTask(caller->getCameras(project_)), QList<Camera>{});
            QVERIFY(!awaitTask(caller->refreshBearerToken()));
        }
        // `init` would do this before the next row, but the large answers need not stay around
        // until then.
        cloud_->clearRawAnswers();
    }

    // 150 cameras: both pages are read, in the cloud's order, and nothing about them is logged.
    void camerasOfEveryPage()
    {
        // A project of its own, so that its 150 cameras do not turn up in the tests that list the
        // shared one.
        const QString project = cloud_->addProject(QStringLiteral("Big"));
        const QString group = cloud_->addCameraGroup(project, QStringLiteral("All"));
        QStringList serials;
        for (int i = 0; i < 150; ++i) {
            // Padded to four digits, as in SN0007 for 7. Equal lengths keep one serial number from
            // being contained in another, so a match in the log is a real one.
            serials << QStringLiteral("SN%1").arg(i, 4, 10, QLatin1Char('0'));
            cloud_->addCamera(project, group, QStringLiteral("cam %1").arg(i), QStringLiteral("M1"), serials.last());
        }
        auto caller = signedInCaller();
        log_->clear();
        const QList<Camera> cameras = awaitTask(caller->getCameras(project));
        QCOMPARE(cameras.size(), 150);
        for (int i = 0; i < 150; ++i)
            QCOMPARE(cameras[i].serialNumber, serials[i]);
        QCOMPARE(cameras[0].cameraGroup, group);
        QCOMPARE(cameras[0].modelName, QStringLiteral("M1"));
        const auto sent = cloud_->requestsTo(QStringLiteral("/api/v1/projects/%1/cameras/").arg(project));
        // 150 cameras make a full page of 100 and one of 50. The second is short, so no third page
        // is asked for.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].query, QByteArray("page=1&page_size=100"));
        QCOMPARE(sent[1].query, QByteArray("page=2&page_size=100"));
        for (const QString &serial : serials)
            QVERIFY(!log_->contains(serial));
    }

    // Projects and groups page alike; a later page that is unusable ends the reading with what
    // was read before it, and the reading stops after 100 pages.
    void paging_data()
    {
        // "records" and "requests" are what should be left at the end. A negative "firstPageSize"
        // means that many elements with the first one lacking its name.
        QTest::addColumn<Listed>("listed");
        QTest::addColumn<QByteArray>("secondPage"); // "" for the same answer on every page
        QTest::addColumn<int>("firstPageSize");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("requests");
        // Claims a count of 130, but together with a first page of 100 there are only 101 records.
        // The reading has to go by the elements a page holds, not by the count it states.
        const QByteArray shortPage = R"({"count":130,"results":[{"id":"p-last","name":"Last"}]})";
        const std::pair<const char *, Listed> resources[] = {{"projects", Listed::projects},
                                                             {"camera_groups", Listed::cameraGroups}};
        for (const auto &[tag, listed] : resources) {
            const QByteArray row(tag);
            QTest::newRow(row + ": a short second page ends it") << listed << shortPage << 100 << 101 << 2;
            QTest::newRow(row + ": second page not JSON")
                << listed << QByteArray("<html>busy</html>") << 100 << 100 << 2;
            QTest::newRow(row + ": second page an error object")
                << listed << QByteArray(R"({"detail":"Invalid page."})") << 100 << 100 << 2;
            // The page contains one good record before the element that is no object, yet the
            // total stays at 100: a later page counts as a whole or not at all. On a first page
            // the same kind of element raises, as `listings_data` shows.
            QTest::newRow(row + ": second page with a non-object element")
                << listed << QByteArray(R"({"results":[{"id":"x","name":"X"},7]})") << 100 << 100 << 2;
            // 99 elements are less than a full page, so the second page is not requested even
            // though it could be served.
            QTest::newRow(row + ": a short first page is the only one") << listed << shortPage << 99 << 99 << 1;
            // The same full page is served every time and would never come to an end; the limit
            // stops it after 100 pages of 100 records, which makes 10,000.
            QTest::newRow(row + ": every page full, at most 100 pages")
                << listed << QByteArray() << 100 << 10000 << 100;
        }
        // Elements are counted before incomplete ones are skipped: a full page reads on.
        QTest::newRow("projects: a full page with an incomplete element")
            << Listed::projects << shortPage << -100 << 100 << 2;
    }

    // Builds the first page from the row, sets the answers for the pages, and checks the number of
    // records, the number of requests and the page each request asked for.
    void paging()
    {
        QFETCH(Listed, listed);
        QFETCH(QByteArray, secondPage);
        QFETCH(int, firstPageSize);
        QFETCH(int, records);
        QFETCH(int, requests);
        const QString path = listingPath(listed);
        QJsonArray first;
        for (int i = 0; i < qAbs(firstPageSize); ++i) {
            QJsonObject element{{QStringLiteral("id"), QStringLiteral("id-%1").arg(i)},
                                {QStringLiteral("name"), QStringLiteral("name %1").arg(i)}};
            // The element stays in the list without its name, so the page still has 100 elements
            // but yields 99 records. With the one from the second page that makes the 100 the row
            // expects.
            if (firstPageSize < 0 && i == 0)
                element.remove(QStringLiteral("name"));
            first.append(element);
        }
        const QByteArray firstBody = QJsonDocument(QJsonObject{{QStringLiteral("results"), first}}).toJson();
        if (secondPage.isEmpty()) {
            // Set on the path without a query, the answer serves whatever page is asked for. The
            // other branch names the query, so that each page gets its own answer.
            cloud_->setRawAnswer(path, firstBody, "application/json");
        } else {
            cloud_->setRawAnswer(path + QStringLiteral("?page=1&page_size=100"), firstBody, "application/json");
            cloud_->setRawAnswer(path + QStringLiteral("?page=2&page_size=100"), secondPage, "application/json");
        }
        auto caller = signedInCaller();
        qsizetype read = -1;
        switch (listed) {
        case Listed::projects:
            read = awaitTask(caller->getProjects()).size();
            break;
        case Listed::cameraGroups:
            read = awaitTask(caller->getCameraGroups(project_)).size();
            break;
        case Listed::cameras:
            QFAIL("the cameras' paging has a test of its own");
        }
        QCOMPARE(read, qsizetype(records));
        const auto sent = cloud_->requestsTo(path);
        // With the queries compared below, this shows that the pages are read from 1 upwards,
        // without gaps and without asking for one twice.
        QCOMPARE(sent.size(), requests);
        for (int i = 0; i < sent.size(); ++i)
            QCOMPARE(sent[i].query, QStringLiteral("page=%1&page_size=100").arg(i + 1).toUtf8());
    }

    // Registers a new camera and a replacement for an existing one, lets both connect to the
    // simulator, and then finds them in the listing.
    void registration()
    {
        auto caller = signedInCaller();
        // This camera exists before the log is cleared and before the requests are counted, so it
        // is only the target of the replacement.
        const QString replaced = cloud_->addCamera(project_, warehouse_, QStringLiteral("Old dock"),
                                                   QStringLiteral("M0"), QStringLiteral("OLD1"));
        log_->clear();

        // The name contains a space and an ampersand on purpose. In the form body they must become
        // %20 and %26, because a bare ampersand would cut the name short and start another field.
        const QString info = awaitTask(caller->startCameraRegistration(project_, entrance_, QStringLiteral("Gate & 1")));
        QVERIFY(!info.isEmpty());
        const QString replacing = awaitTask(caller->startCameraRegistration(
            project_, warehouse_, QStringLiteral("Old dock"), QStringLiteral("%1").arg(replaced)));
        QVERIFY(!replacing.isEmpty() && replacing != info);

        const auto sent = cloud_->requestsTo(
            QStringLiteral("/api/v1/projects/%1/cameraregistrationrequests_v2/").arg(project_));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        // The fields travel in the body alone, and "replacing_camera" is sent only when there is a
        // camera to replace.
        QCOMPARE(sent[0].query, QByteArray());
        QCOMPARE(sent[0].body, "name=Gate%20%26%201&camera_group=" + entrance_.toUtf8());
        QCOMPARE(sent[1].body, "name=Old%20dock&camera_group=" + warehouse_.toUtf8() + "&replacing_camera="
                                   + replaced.toUtf8());
        QCOMPARE(sent[0].header("authorization"), "Bearer " + caller->accessToken().toUtf8());

        // The camera that got the information shows up in its group.
        QVERIFY(!cloud_->cameraConnected(info, QStringLiteral("NEW1"), QStringLiteral("M9")).isEmpty());
        QVERIFY(!cloud_->cameraConnected(replacing, QStringLiteral("NEW2"), QStringLiteral("M9")).isEmpty());
        const QList<Camera> cameras = awaitTask(caller->getCameras(project_));
        // The simulator chooses the new camera's id, so it is taken from the end of the list,
        // where the newest one stands; all the other members are compared with what was
        // registered.
        QVERIFY(cameras.contains(Camera{cameras.last().id, QStringLiteral("Gate & 1"), QStringLiteral("M9"),
                                        QStringLiteral("NEW1"), entrance_}));
        // The replacement keeps the id, name and group of the old camera and brings its own model
        // and serial number.
        QVERIFY(cameras.contains(
            Camera{replaced, QStringLiteral("Old dock"), QStringLiteral("M9"), QStringLiteral("NEW2"), warehouse_}));
        // The log was cleared before the first registration, so neither the connection information
        // nor the listing of the cameras has left a line in it.
        QVERIFY(log_->lines().isEmpty());
    }

    void registrationAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("logged");
        QTest::newRow("info") << QByteArray("{\"connection_info\":\"conn-secret-1\"}") << QStringLiteral("conn-secret-1")
                              << QString();
        // An object without the member gives an empty result and no log message. Only text that
        // cannot be parsed is logged.
        QTest::newRow("no connection_info") << QByteArray("{\"detail\":\"x\"}") << QString() << QString();
        QTest::newRow("html") << QByteArray("<html>") << QString()
                              << QStringLiteral("Error(startCameraRegistration): ");
        // A broken answer that holds the secret: the parse error must not quote it.
        QTest::newRow("truncated") << QByteArray("{\"connection_info\":\"conn-secret-2") << QString()
                                   << QStringLiteral("Error(startCameraRegistration): ");
    }

    void registrationAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(QString, logged);
        // The beginning shared by both secrets in the rows, so one entry covers the complete
        // answer and the truncated one.
        extraSecrets_ << QStringLiteral("conn-secret");
        cloud_->setRawAnswer(QStringLiteral("/api/v1/projects/%1/cameraregistrationrequests_v2/").arg(project_), body,
                             "application/json", 201);
        auto caller = signedInCaller();
        log_->clear();
        QCOMPARE(awaitTask(caller->startCameraRegistration(project_, entrance_, QStringLiteral("n"))), result);
        if (logged.isEmpty())
            QVERIFY(log_->lines().isEmpty());
        else
            QVERIFY(log_->messages().size() == 1 && log_->messages().first().startsWith(logged));
    }

    // The two flags are separate because valid JSON need not be an object: a list is parsed and
    // still reported as no object, while broken text is neither.
    void isJsonString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isObject");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("object") << QStringLiteral("{\"a\":1}") << true << true;
        QTest::newRow("list") << QStringLiteral("[1]") << false << true;
        QTest::newRow("text") << QStringLiteral("\"a\"") << false << true;
        QTest::newRow("not JSON") << QStringLiteral("{a") << false << false;
    }

    void isJsonString()
    {
        QFETCH(QString, text);
        QFETCH(bool, isObject);
        QFETCH(bool, parsed);
        log_->clear();
        // The first part says whether the text is an object, the second is the parsed value. In
        // these rows the value is null only when the parsing failed, and that is also the only
        // case in which a message is logged.
        const auto [object, value] = CloudCamAPICaller::isJsonString(text);
        QCOMPARE(object, isObject);
        QCOMPARE(value.is_null(), !parsed);
        QCOMPARE(log_->contains(QStringLiteral("Error(isJsonString): ")), !parsed);
    }
};

// Sets up the application object that the network classes and the event loop need. The test class
// is defined in this source file and uses Q_OBJECT, so the generated moc code has to be included
// at the end, after the class.
QTEST_MAIN(TestCloudCamApiCaller)
#include "tst_cloud_cam_api_caller.moc"
