// The cloud reached in the clear: only a loopback IP literal written with "http://" (the demo's
// cloud simulator) is, and there the whole sign-in, the listings, a registration and the
// simulated camera's report work; every other "http://" host is refused before anything is
// sent or the browser opened.

#include "support/await_task.h"
#include "fakes/cloud_reporter.h"
#include "fakes/fake_cloud.h"
#include "support/link_following_browser.h"
#include "support/log_capture.h"
#include "support/secret_marker.h"
#include "models/cloud_cam_api_caller.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

const QString clientId = QStringLiteral("plainHttpClient0123456789");
const QString clientSecret = markedSecret(QStringLiteral("plain-http-client"));

// The message of the CloudTransportException `task` raises; "" when it raises none.
template<typename T>
QString transportFailure(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task), 30000);
    } catch (const CloudTransportException &error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestCloudPlainHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Where the requests and the sign-in page go for each way of writing cloud/host.
    void baseAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("base"); // "" = refused

        QTest::newRow("name") << "cloud.example.com" << "https://cloud.example.com";
        QTest::newRow("name and port") << "cloud.example.com:8443" << "https://cloud.example.com:8443";
        QTest::newRow("loopback, no scheme: https") << "127.0.0.1:8443" << "https://127.0.0.1:8443";
        QTest::newRow("https name") << "https://cloud.example.com" << "https://cloud.example.com";
        QTest::newRow("https private address") << "https://192.168.1.20:8443/" << "https://192.168.1.20:8443";
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8480" << "http://127.0.0.1:8480";
        QTest::newRow("http other 127/8 address") << "http://127.45.6.7" << "http://127.45.6.7";
        QTest::newRow("http upper case, trailing slash") << "HTTP://127.0.0.1:8480/" << "http://127.0.0.1:8480";
        QTest::newRow("http loopback v6") << "http://[::1]:8480" << "http://[::1]:8480";

        QTest::newRow("http localhost: a name") << "http://localhost:8480" << "";
        QTest::newRow("http name") << "http://cloud.example.com" << "";
        QTest::newRow("http name that starts like loopback") << "http://127.0.0.1.example.com" << "";
        QTest::newRow("http private address") << "http://192.168.1.20:8480" << "";
        QTest::newRow("http 10/8 address") << "http://10.0.0.1" << "";
        QTest::newRow("http any address") << "http://0.0.0.0:8480" << "";
        QTest::newRow("http just past 127/8") << "http://128.0.0.1" << "";
        QTest::newRow("http v4-mapped loopback") << "http://[::ffff:127.0.0.1]:8480" << "";
        QTest::newRow("http other v6") << "http://[::2]:8480" << "";
        QTest::newRow("http v6 without brackets") << "http://::1" << "";
        QTest::newRow("http credentials before the host") << "http://127.0.0.1@192.168.1.20" << "";
        QTest::newRow("http with a path") << "http://127.0.0.1:8480/x" << "";
        QTest::newRow("http port 0") << "http://127.0.0.1:0" << "";
        QTest::newRow("http port too large") << "http://127.0.0.1:70000" << "";
        QTest::newRow("another scheme") << "ftp://127.0.0.1" << "";
    }

    void baseAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, base);
        QString problem;
        QCOMPARE(CloudConnection::baseAddress(host, &problem), base);
        QCOMPARE(problem.isEmpty(), !base.isEmpty());
        if (!base.isEmpty())
            return;
        QVERIFY2(problem.contains(host), qPrintable(problem));
    }

    // A refused host gets nothing: no sign-in port, no browser, no request (here the host is a
    // name for this computer, so that a request that went out anyway would reach the simulator
    // and be seen), and every operation fails with the reason, which the log names too.
    void refusedHostSendsNothing()
    {
        LogCapture log;
        FakeCloud cloud;
        cloud.setClient(clientId, clientSecret);
        const QString started = cloud.startPlain();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QString host = QStringLiteral("http://localhost:%1").arg(cloud.port());
        CloudCamAPICaller caller(CloudConnection{host, clientId, clientSecret, {}});
        auto browser = std::make_shared<LinkFollowingBrowser>();
        caller.setBrowserOpener(browser);
        caller.setTokens(QStringLiteral("access"), 0, QStringLiteral("refresh"));

        QVERIFY(transportFailure(caller.authorize([] {})).contains(QStringLiteral("refused")));
        QVERIFY(!caller.isAuthorizing());
        QVERIFY(browser->opened.isEmpty());
        QTcpServer redirectPort;
        QVERIFY2(redirectPort.listen(QHostAddress::LocalHost, CloudCamAPICaller::redirectPort),
                 "the sign-in port was taken");
        redirectPort.close();
        QVERIFY(transportFailure(caller.prepareBearerToken()).contains(QStringLiteral("refused")));
        QVERIFY(transportFailure(caller.refreshBearerToken()).contains(QStringLiteral("refused")));
        QVERIFY(transportFailure(caller.getProjects()).contains(QStringLiteral("refused")));
        QVERIFY(transportFailure(caller.startCameraRegistration(QStringLiteral("p"), QStringLiteral("g"),
                                                                QStringLiteral("n")))
                    .contains(QStringLiteral("refused")));
        QVERIFY_THROWS_EXCEPTION(CloudCamAPIException, awaitTask(caller.getAuthenticatedUser()));
        QTest::qWait(200);
        QVERIFY(cloud.requests().isEmpty());
        QVERIFY(log.contains(QStringLiteral("cloud/host \"%1\" is refused").arg(host)));
    }

    // The demo's way: the browser opens the plain sign-in page, the code is exchanged, the
    // project is listed, a camera is registered, and the simulated camera that received the
    // connection information reports itself there in the clear and shows up in its group.
    void signInAndRegisterOverPlainHttp()
    {
        LogCapture log;
        FakeCloud cloud;
        cloud.setClient(clientId, clientSecret);
        cloud.setUserEmail(QStringLiteral("demo.installer@example.com"));
        const QString project = cloud.addProject(QStringLiteral("Demo project"));
        cloud.addCameraGroup(project, QStringLiteral("Entrance"));
        const QString warehouse = cloud.addCameraGroup(project, QStringLiteral("Warehouse"));
        const QString started = cloud.startPlain();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(cloud.host(), QStringLiteral("http://127.0.0.1:%1").arg(cloud.port()));

        CloudCamAPICaller caller(CloudConnection{cloud.host(), clientId, clientSecret, {}});
        auto browser = std::make_shared<LinkFollowingBrowser>();
        caller.setBrowserOpener(browser);
        bool redirected = false;
        awaitTask(caller.authorize([&redirected] { redirected = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(redirected, 30000);
        QCOMPARE(browser->opened.size(), 1);
        QVERIFY(browser->opened.first().toString().startsWith(cloud.host() + QStringLiteral("/oauth/authorize/?")));
        QVERIFY(browser->page.contains("Allow"));

        QVERIFY(awaitTask(caller.prepareBearerToken()));
        QVERIFY(caller.hasAccessToken());
        QCOMPARE(awaitTask(caller.getAuthenticatedUser()), QStringLiteral("demo.installer@example.com"));
        const QList<Project> projects = awaitTask(caller.getProjects());
        QCOMPARE(projects.size(), 1);
        QCOMPARE(projects.first().name, QStringLiteral("Demo project"));

        const QString info = awaitTask(caller.startCameraRegistration(project, warehouse, QStringLiteral("Gate")));
        QCOMPARE(CloudReporter::loopbackCloud(info), cloud.host());
        CloudReporter reporter(0, QString());
        QSignalSpy reported(&reporter, &CloudReporter::reported);
        reporter.connectionInfoReceived(info, QStringLiteral("DEMO0001"), QStringLiteral("NC-100"));
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, 30000);
        QCOMPARE(reported.first().first().toBool(), true);
        const QList<Camera> cameras = awaitTask(caller.getCameras(project));
        QCOMPARE(cameras.size(), 1);
        QCOMPARE(cameras.first().serialNumber, QStringLiteral("DEMO0001"));
        QCOMPARE(cameras.first().cameraGroup, warehouse);

        for (const QString &secret : cloud.secrets())
            for (const QString &line : log.lines())
                QVERIFY2(!line.contains(secret), qPrintable(QStringLiteral("secret in log: ") + line));
    }
};

QTEST_MAIN(TestCloudPlainHttp)
#include "tst_cloud_plain_http.moc"
