// The finder with its real defaults (every interface, port 3705, the 255.255.255.255 broadcast)
// inside a namespace lab built by scripts/netns-lab: two interfaces, cameras behind each, and one
// camera reachable through both. ctest starts it inside the lab; started on its own, outside a lab,
// it fails at once and sends nothing.

#include "network/device_discoverer.h"
#include "models/vesk_api_caller.h"

#include "fakes/fake_camera.h"
#include "support/netns_lab.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>


#include <cstdio>
#include <vector>

namespace {


int labInterfaces() { return labInterfaceCount(); }
int labCameras() { return qEnvironmentVariableIntValue("ORVANE_LAB_CAMERAS"); }

// The devices the lab's simulators stand for (see scripts/netns-lab).
QList<Device> expectedDevices()
{
    QList<Device> devices;
    const QString shared = qEnvironmentVariable("ORVANE_LAB_SHARED_SERIAL");
    for (int i = 0; i < labInterfaces(); ++i) {
        for (int k = 0; k < labCameras(); ++k) {
            const int n = 10 + k;
            devices << Device{QStringLiteral("198.18.%1.%2").arg(4 * i + n / 256).arg(n % 256),
                              QStringLiteral("Lab%1-%2").arg(i).arg(k), QStringLiteral("NC-100"),
                              QStringLiteral("LAB%1-%2").arg(i).arg(k, 4, 10, QLatin1Char('0'))};
        }
        if (!shared.isEmpty())
            devices << Device{QStringLiteral("198.18.%1.250").arg(4 * i + 3), QStringLiteral("Shared"),
                              QStringLiteral("NC-100"), shared};
    }
    return devices;
}

QList<Device> sorted(QList<Device> devices)
{
    std::sort(devices.begin(), devices.end(), [](const Device &a, const Device &b) {
        return QHostAddress(a.ipAddress).toIPv4Address() < QHostAddress(b.ipAddress).toIPv4Address();
    });
    return devices;
}

} // namespace

class TestNetnsDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findsCamerasOnEveryInterface();
    void repeatedSearchesBindAgain();
    void cloudClientThroughTheLab();
};

void TestNetnsDiscovery::initTestCase()
{
    const QString unavailable = qEnvironmentVariable("ORVANE_NETNS_UNAVAILABLE");
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the discovery broadcast is only sent inside network namespaces, "
                                        "which cannot be made here: ")
                         + unavailable));
    // Never broadcast outside the lab: every interface here must be the lab's own.
    const QString problem = labProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(labInterfaces() >= 2);
    QLoggingCategory::setFilterRules(QStringLiteral("device_discoverer.debug=false"));
}

void TestNetnsDiscovery::findsCamerasOnEveryInterface()
{
    DeviceDiscoverer finder;
    // The lab's settings are a deployment's: the real broadcast, not the loopback target.
    QCOMPARE(finder.probeAddress(), QHostAddress(QHostAddress::Broadcast));
    awaitTask(finder.execute());
    QCOMPARE(finder.sockets().size(), labInterfaces()); // one socket per interface address
    for (QUdpSocket *socket : finder.sockets())
        QCOMPARE(socket->localPort(), DeviceDiscoverer::localPort);

    const QList<Device> expected = expectedDevices();
    QTRY_COMPARE_WITH_TIMEOUT(finder.discoveredDevices().size(), expected.size(), 10000);
    // Every camera answers both probes; give late duplicates a moment to show they add nothing.
    QTest::qWait(600);
    QCOMPARE(sorted(finder.discoveredDevices()), expected);

    // The camera behind both interfaces is two devices, one per address.
    const QString shared = qEnvironmentVariable("ORVANE_LAB_SHARED_SERIAL");
    QStringList sharedAddresses;
    for (const Device &device : finder.discoveredDevices())
        if (device.serialNumber == shared)
            sharedAddresses << device.ipAddress;
    QCOMPARE(sharedAddresses.size(), labInterfaces());
    finder.endReceivingResponses();
}

void TestNetnsDiscovery::repeatedSearchesBindAgain()
{
    // A search started while the previous one still holds its sockets binds all the same.
    DeviceDiscoverer first;
    awaitTask(first.execute());
    DeviceDiscoverer second;
    awaitTask(second.execute());
    QCOMPARE(second.sockets().size(), labInterfaces());
    first.endReceivingResponses();
    QTRY_VERIFY_WITH_TIMEOUT(second.discoveredDevices().size() > 0, 10000);
    second.endReceivingResponses();
}

void TestNetnsDiscovery::cloudClientThroughTheLab()
{
    VeskAPICaller vesk(QStringLiteral("198.18.4.10"));
    const ServerInfo info = awaitTask(vesk.getServerInfo());
    QCOMPARE(info.apiVersion, 1);
    QCOMPARE(info.clientStatus, 0);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Inside the lab the finder runs as in a deployment: without the development settings that
    // keep a search on loopback.
    QTemporaryDir settingsFolder;
    if (qEnvironmentVariableIsSet("ORVANE_NETNS_LAB") && useLabSettings(settingsFolder.path()).isEmpty()) {
        std::fprintf(stderr, "cannot write the lab's settings\n");
        return 1;
    }
    TestNetnsDiscovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_netns_discovery.moc"
