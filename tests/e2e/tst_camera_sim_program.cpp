// build/orvane-camera-sim as a person runs it: cameras on loopback aliases, found by the finder
// (probes sent to the simulator's loopback listener, never broadcast) and answering on the
// cloud-client service's real port.

#include "models/aes_encryption.h"
#include "support/secret_marker.h"
#include "network/device_discoverer.h"
#include "models/local_device_connector.h"
#include "models/vesk_api_caller.h"

#include "support/await_task.h"
#include "fakes/fake_camera.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <csignal>

class TestCameraSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLineCameras();
    void jsonCameras();

private:
    // Starts the simulator and waits until its cameras listen.
    bool start(QProcess &process, QStringList arguments);
    // A UDP port that was free a moment ago on 127.0.0.1, for the simulator's probe listener.
    static quint16 freePort();
    QTemporaryDir dir;
};

void TestCameraSimProgram::initTestCase()
{
    QVERIFY(dir.isValid());
    // The simulator reads the key table from the development settings, as the program does.
    awaitTask(AESEncryption::init());
    QVERIFY(!AESEncryption::keyNames().isEmpty());
}

quint16 TestCameraSimProgram::freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

bool TestCameraSimProgram::start(QProcess &process, QStringList arguments)
{
    const QString ready = dir.filePath(QStringLiteral("ready-%1").arg(QTest::currentTestFunction()));
    arguments << QStringLiteral("--ready-file") << ready;
    // Everything the simulator prints joins the test's output, where the secret scan reads it.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane-camera-sim"), arguments);
    if (!process.waitForStarted(10000))
        return false;
    for (int i = 0; i < 200 && !QFile::exists(ready); ++i) {
        if (process.state() != QProcess::Running)
            return false;
        QTest::qWait(50);
    }
    return QFile::exists(ready);
}

void TestCameraSimProgram::commandLineCameras()
{
    const quint16 port = freePort();
    QProcess sim;
    QVERIFY(start(sim, {"--count", "3", "--first-address", "127.0.0.3", "--probe-listen",
                        QStringLiteral("127.0.0.1:%1").arg(port), "--discovery-port", "0", "--delay", "0-200",
                        "--serial-prefix", "CLI", "--registered"}));

    DeviceDiscoverer finder;
    finder.setLocalAddresses({QStringLiteral("127.0.0.1")});
    finder.setLocalPort(0);
    finder.setProbeTarget(QHostAddress::LocalHost, port);
    awaitTask(finder.execute());
    QTRY_COMPARE_WITH_TIMEOUT(finder.discoveredDevices().size(), 3, 10000);
    QList<Device> found = finder.discoveredDevices();
    std::sort(found.begin(), found.end(), [](const Device &a, const Device &b) { return a.ipAddress < b.ipAddress; });
    QCOMPARE(found.first(), (Device{"127.0.0.3", "Camera1", "NC-100", "CLI0001"}));
    QCOMPARE(found.last(), (Device{"127.0.0.5", "Camera3", "NC-100", "CLI0003"}));
    finder.endReceivingResponses();

    // The cloud-client service on its real port, reached through the camera's own address.
    VeskAPICaller vesk(QStringLiteral("127.0.0.4"));
    QCOMPARE(awaitTask(vesk.getServerInfo()).clientStatus, 3);
    const QString plain = AESEncryption::decryptCloudRecIni(QString::fromUtf8(awaitTask(vesk.getConfig())));
    QVERIFY2(plain.contains(QStringLiteral("\"serial_num\":\"CLI0002\"")), qPrintable(plain));

    // The management API on its real port 80, with the camera's admin password (root only:
    // without it the simulator picks another port).
    if (::geteuid() == 0) {
        LocalDeviceConnector lapi;
        // The port named: the development settings' camera/lapiPort applies to bare addresses.
        lapi.ipAddress = QStringLiteral("127.0.0.4:80");
        lapi.password = markedSecret(QStringLiteral("camera-admin"));
        QVERIFY(awaitTask(lapi.logIn()));
        QCOMPARE(awaitTask(lapi.getUsers()).value(0).name, QStringLiteral("admin"));
        lapi.password = QStringLiteral("wrong");
        QVERIFY_THROWS_EXCEPTION(AuthenticationException, awaitTask(lapi.logIn()));
    }

    ::kill(pid_t(sim.processId()), SIGTERM);
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
}

void TestCameraSimProgram::jsonCameras()
{
    const quint16 port = freePort();
    QFile config(dir.filePath(QStringLiteral("cameras.json")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"({"probeListen": "127.0.0.1:%1",
        "defaults": {"discoveryPort": 0, "replyDelayMaxMs": 50, "modelName": "JS-1"},
        "cameras": [{"address": "127.0.0.6", "serialNumber": "J1", "deviceName": "Gate"},
                    {"address": "127.0.0.7", "serialNumber": "J2", "scopes": "onvif://www.onvif.org/name/NoSerial x",
                     "veskPort": 0}]})")
                     .arg(port)
                     .toUtf8());
    config.close();
    QProcess sim;
    QVERIFY(start(sim, {"--config", config.fileName(), "--duration", "20"}));

    DeviceDiscoverer finder;
    finder.setLocalAddresses({QStringLiteral("127.0.0.1")});
    finder.setLocalPort(0);
    finder.setProbeTarget(QHostAddress::LocalHost, port);
    awaitTask(finder.execute());
    QTRY_COMPARE_WITH_TIMEOUT(finder.discoveredDevices().size(), 1, 10000);
    QTest::qWait(300); // the camera without a serial scope has answered by now, and is no device
    QCOMPARE(finder.discoveredDevices(), (QList<Device>{{"127.0.0.6", "Gate", "JS-1", "J1"}}));
    finder.endReceivingResponses();
    QCOMPARE(awaitTask(VeskAPICaller(QStringLiteral("127.0.0.6")).getServerInfo()).clientStatus, 0);
    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestCameraSimProgram)
#include "tst_camera_sim_program.moc"
