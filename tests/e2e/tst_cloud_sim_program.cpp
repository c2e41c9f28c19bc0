// The program orvane-cloud-sim as the README runs it: started with its command line, the
// client signs in (a stand-in browser follows the page's "Allow" link), lists, registers a
// camera, and the camera reports itself through the control hook.

#include "support/await_task.h"
#include "support/link_following_browser.h"
#include "models/cloud_cam_api_caller.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <cstdio>

namespace {

const QString clientId = QStringLiteral("SIMclient0123456789abcdef");
const QString clientSecret = QStringLiteral("SECRETMARK-sim-0123456789abcdef");

} // namespace

// A single slot holds the whole session because each step feeds on the one before: sign-in gives
// the token, the listings give the project and group ids, and the registration gives the
// connection information that the hook posts.
class TestCloudSimProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signInListRegister()
    {
        // Declared before the process, so it is destroyed after it: the simulator is gone before
        // its TLS folder is removed.
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // Listening without a port number lets the system pick a free one. The probe must close
        // before the simulator starts, or the simulator could not bind that port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();

        QProcess sim;
        // Only standard error passes straight through; standard output stays readable here for the
        // banner and the final checks.
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane-cloud-sim"),
                  {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--tls-dir"),
                   work.filePath(QStringLiteral("tls")), QStringLiteral("--client-id"), clientId,
                   QStringLiteral("--client-secret"), clientSecret, QStringLiteral("--cameras"), QStringLiteral("150"),
                   QStringLiteral("--email"), QStringLiteral("sim@example.com")});
        QVERIFY(sim.waitForStarted());
        QByteArray banner;
        // The banner may arrive in pieces and each read empties the buffer, so every retry appends
        // to what came before.
        QTRY_VERIFY_WITH_TIMEOUT((banner += sim.readAllStandardOutput()).contains("Trust this CA"), 60000);
        QVERIFY2(banner.contains(QStringLiteral("https://127.0.0.1:%1").arg(port).toUtf8()), banner.constData());

        const QString ca = work.filePath(QStringLiteral("tls/ca.pem"));
        CloudCamAPICaller caller(CloudConnection{QStringLiteral("127.0.0.1:%1").arg(port), clientId, clientSecret, ca});
        auto browser = std::make_shared<LinkFollowingBrowser>(ca);
        caller.setBrowserOpener(browser);
        bool redirected = false;
        // The end of this task does not mean that the browser has come back; the callback's flag
        // tells that, hence the separate wait.
        awaitTask(caller.authorize([&] { redirected = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(redirected, 30000);
        QCOMPARE(browser->landing, QByteArray("Authenticated. Please close this website.\n"));
        QVERIFY(awaitTask(caller.prepareBearerToken()));
        QCOMPARE(awaitTask(caller.getAuthenticatedUser()), QStringLiteral("sim@example.com"));

        const QList<Project> projects = awaitTask(caller.getProjects());
        QCOMPARE(projects.size(), 2);
        QCOMPARE(projects[0].name, QStringLiteral("Demo project"));
        const QList<CameraGroup> groups = awaitTask(caller.getCameraGroups(projects[0].id));
        QCOMPARE(groups.size(), 2);
        QCOMPARE(awaitTask(caller.getCameras(projects[0].id)).size(), 153); // two pages

        const QString info = awaitTask(caller.startCameraRegistration(projects[1].id, QString(), QStringLiteral("x")));
        QCOMPARE(info, QString()); // a group of another project: refused, no connection information
        const QList<CameraGroup> parking = awaitTask(caller.getCameraGroups(projects[1].id));
        const QString connection =
            awaitTask(caller.startCameraRegistration(projects[1].id, parking[0].id, QStringLiteral("Gate")));
        // A refusal comes back as an empty string, as in the call above, so a non-empty result is
        // the sign of success.
        QVERIFY(!connection.isEmpty());

        // The camera reports in through the control hook.
        QNetworkAccessManager network;
        QNetworkRequest hook(QUrl(QStringLiteral("https://127.0.0.1:%1/sim/camera-connected").arg(port)));
        // This request bypasses the caller, so it has to be told about the simulator's CA itself;
        // otherwise the TLS handshake fails.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(ca));
        hook.setSslConfiguration(tls);
        hook.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QUrlQuery form;
        // QUrlQuery leaves a plus sign as it is, and a form decoder reads it as a space. Encoding
        // first turns a+b into a%2Bb, which survives.
        form.addQueryItem(QStringLiteral("connection_info"), QString::fromLatin1(QUrl::toPercentEncoding(connection)));
        form.addQueryItem(QStringLiteral("serial_number"), QStringLiteral("SN-NEW"));
        form.addQueryItem(QStringLiteral("model_name"), QStringLiteral("OV-C100"));
        std::unique_ptr<QNetworkReply> reply(network.post(hook, form.toString(QUrl::FullyEncoded).toUtf8()));
        // The reply finishes from the event loop, which first runs again in the wait below, so the
        // spy cannot miss the signal.
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(15000));
        // The finished signal also comes after a failure; without an HTTP response the attribute
        // is unset and converts to 0.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

        const QList<Camera> cameras = awaitTask(caller.getCameras(projects[1].id));
        // Exactly one camera also shows that the refused registration left nothing behind.
        QCOMPARE(cameras.size(), 1);
        QCOMPARE(cameras[0].serialNumber, QStringLiteral("SN-NEW"));
        // The hook sent only serial number and model, so group and name must have come from the
        // registration, matched through the connection information.
        QCOMPARE(cameras[0].cameraGroup, parking[0].id);
        QCOMPARE(cameras[0].name, QStringLiteral("Gate"));

        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
        // The program prints paths only: no code, token or connection information.
        const QByteArray output = banner + sim.readAllStandardOutput();
        // Into the test's own output too, where the secret scan reads it.
        std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
        std::fflush(stdout);
        // Finding this path proves that request lines were captured, which gives the two absence
        // checks below their meaning.
        QVERIFY(output.contains("request: /api/v1/auth/oauth/token/"));
        QVERIFY(!output.contains(caller.accessToken().toUtf8()));
        QVERIFY(!output.contains(caller.code().toUtf8()));
    }
};

QTEST_MAIN(TestCloudSimProgram)
#include "tst_cloud_sim_program.moc"
