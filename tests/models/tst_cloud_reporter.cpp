// The simulated camera's report to the cloud simulator: only to a cloud on loopback, named by
// the connection information, and accepted by the simulator's hook for an open request.

#include "fakes/cloud_reporter.h"
#include "support/secret_marker.h"
#include "fakes/test_cloud.h"

#include <QSignalSpy>
#include <QTest>

class TestCloudReporter : public QObject
{
    Q_OBJECT

private slots:
    void namedCloud_data()
    {
        QTest::addColumn<QString>("connectionInfo");
        QTest::addColumn<QString>("cloud");
        QTest::newRow("loopback address") << R"({"cloud":"127.0.0.1:8443","request":"r1"})" << "127.0.0.1:8443";
        QTest::newRow("another loopback address") << R"({"cloud":"127.3.4.5:9"})" << "127.3.4.5:9";
        QTest::newRow("localhost") << R"({"cloud":"localhost:8443"})" << "localhost:8443";
        QTest::newRow("private address: never") << R"({"cloud":"192.168.1.20:8443"})" << "";
        QTest::newRow("public host name: never") << R"({"cloud":"cloud.example.com:443"})" << "";
        QTest::newRow("a path smuggled in") << R"({"cloud":"127.0.0.1:8443/x@192.168.1.1"})" << "";
        QTest::newRow("credentials before the host") << R"({"cloud":"a@127.0.0.1:8443"})" << "";
        QTest::newRow("no port") << R"({"cloud":"127.0.0.1"})" << "";
        QTest::newRow("not JSON") << "secret-connection-info" << "";
        QTest::newRow("no cloud member") << R"({"request":"r1"})" << "";
        QTest::newRow("plain HTTP simulator") << R"({"cloud":"http://127.0.0.1:8480"})" << "http://127.0.0.1:8480";
        QTest::newRow("plain HTTP simulator on ::1") << R"({"cloud":"http://[::1]:8480"})" << "http://[::1]:8480";
        QTest::newRow("plain HTTP to localhost: never") << R"({"cloud":"http://localhost:8480"})" << "";
        QTest::newRow("plain HTTP to a private address: never") << R"({"cloud":"http://192.168.1.20:8480"})" << "";
        QTest::newRow("plain HTTP without a port") << R"({"cloud":"http://127.0.0.1"})" << "";
    }

    void namedCloud()
    {
        QFETCH(QString, connectionInfo);
        QFETCH(QString, cloud);
        QCOMPARE(CloudReporter::loopbackCloud(connectionInfo), cloud);
    }

    // Over HTTPS to the simulator's hook, with the JSON information intact in the form. (A
    // report for an open request, which places the camera, runs end to end elsewhere.)
    void reportReachesTheSimulator()
    {
        TestCloud cloud(QStringLiteral("reporter-client"), markedSecret(QStringLiteral("reporter")));
        const QString started = cloud.startHttps();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QString project = cloud.addProject(QStringLiteral("P"));
        cloud.addCameraGroup(project, QStringLiteral("G"));

        // Information that names no open request: the hook refuses it; nothing appears.
        CloudReporter reporter(0, cloud.caFile());
        QSignalSpy reported(&reporter, &CloudReporter::reported);
        const QString info = QStringLiteral(R"({"cloud":"%1","request":"none"})").arg(cloud.host());
        reporter.connectionInfoReceived(info, QStringLiteral("SN-R"), QStringLiteral("NC-1"));
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, 30000);
        QCOMPARE(reported.first().first().toBool(), false);
        QCOMPARE(cloud.requestsTo(QStringLiteral("/sim/camera-connected")).size(), 1);
        const QList<QPair<QString, QString>> fields = cloud.requestsTo(QStringLiteral("/sim/camera-connected")).first().formFields();
        QCOMPARE(fields.value(0).second, info); // the JSON arrives whole
        QCOMPARE(fields.value(1).second, QStringLiteral("SN-R"));
        QCOMPARE(cloud.cameraCount(project), 0);
    }
};

QTEST_MAIN(TestCloudReporter)
#include "tst_cloud_reporter.moc"
