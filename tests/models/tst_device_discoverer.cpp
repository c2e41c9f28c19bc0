/*
 * Checks the camera search over UDP by running real finders on loopback sockets and comparing what
 * goes out, what comes back and what is logged. Pure steps, such as building a probe, reading a
 * scope or filtering addresses, are called directly with table rows. The network tests follow one
 * path: set up a finder, execute it, read its sockets' ports, send datagrams from other loopback
 * addresses, and let the event loop deliver them before looking at the device list. Setters must
 * run before execute, and a search is normally closed with endReceivingResponses. Each test builds
 * its own finder, so the shared state between tests is the ORVANE_SETTINGS variable, which the
 * last test changes and puts back.
 */
#include "network/device_discoverer.h"

#include "fakes/fake_camera.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/native_socket.h"
#include "support/wine.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace std::chrono_literals;


namespace {

// The probe text up to the message id. It ends exactly where the id begins, so probesPerSocket can
// cut the id out of a received probe at offset head.size().
const QByteArray head =
    R"(<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" xmlns:SOAP-ENC="http://www.w3.org/2003/05/soap-encoding" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xop="http://www.w3.org/2004/08/xop/include" xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:tns="http://schemas.xmlsoap.org/ws/2005/04/discovery" xmlns:dn="http://www.onvif.org/ver10/network/wsdl" xmlns:wsa5="http://www.w3.org/2005/08/addressing"><SOAP-ENV:Header><wsa:MessageID>urn:uuid:)";
// Everything after the message id in the standard probe. The comparisons are byte for byte, so a
// changed attribute, namespace or space in the finder's text fails the tests even when the XML
// means the same.
const QByteArray standardTail =
    R"(</wsa:MessageID><wsa:To SOAP-ENV:mustUnderstand="true">urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To><wsa:Action SOAP-ENV:mustUnderstand="true">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action></SOAP-ENV:Header><SOAP-ENV:Body><tns:Probe><tns:Types>dn:NetworkVideoTransmitter</tns:Types></tns:Probe></SOAP-ENV:Body></SOAP-ENV:Envelope>)";
// The vendor probe is the standard one with another body element.
QByteArray vendorTail(const QByteArray &element)
{
    // The element name goes in twice, as opening and closing tag: "Find" gives
    // <tns:Find>...</tns:Find>. The text around it repeats standardTail, including the Action,
    // which still ends in Probe whatever the element is called.
    return R"(</wsa:MessageID><wsa:To SOAP-ENV:mustUnderstand="true">urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To><wsa:Action SOAP-ENV:mustUnderstand="true">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action></SOAP-ENV:Header><SOAP-ENV:Body><tns:)"
        + element + R"(><tns:Types>dn:NetworkVideoTransmitter</tns:Types></tns:)" + element
        + R"(></SOAP-ENV:Body></SOAP-ENV:Envelope>)";
}

// Matched against whole log messages by count(), so it has to equal the finder's text exactly, not
// just occur in it.
const QString standardOnlyLine =
    QStringLiteral("No vendor probe element configured: sending the standard probe only");

// The third group must start with the version digit 4 and the fourth with 8, 9, a or b, the RFC
// variant bits. Only lowercase digits without braces match, so an id written as {0F8F...} is
// refused.
const QRegularExpression uuidV4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// A finder on loopback: sockets on the given addresses with system-chosen ports, probes to
// `target`.
std::unique_ptr<DeviceDiscoverer> loopbackFinder(QStringList addresses, quint16 targetPort,
                                                 const QHostAddress &target = QHostAddress::LocalHost)
{
    // The settings in use are only the starting point here; the three setters replace port, target
    // and addresses before the caller runs execute. Port 0 lets several searches run beside each
    // other without competing for a fixed port.
    auto finder = std::make_unique<DeviceDiscoverer>();
    finder->setLocalPort(0);
    finder->setProbeTarget(target, targetPort);
    finder->setLocalAddresses(addresses);
    return finder;
}

// Wraps scopes the way a camera's answer does, with the closing tag directly behind the last one.
// Since a scope value ends only at a space, callers add a dummy " x" after the last scope they
// want read; without it that value would run on into the tag.
QString reply(const QString &scopes)
{
    return QStringLiteral("<tns:Scopes>") + scopes + QStringLiteral("</tns:Scopes><tns:XAddrs>x</tns:XAddrs>");
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which then runs once
// per row. A column renamed in one of the two must be renamed in the QFETCH of the other, because
// they are matched by name at run time.
class TestDeviceDiscoverer : public QObject
{
    Q_OBJECT

private slots:
    void probeBytes_data();
    void probeBytes();
    void probesPerSocket_data();
    void probesPerSocket();
    void usableAddresses_data();
    void usableAddresses();
    void noUsableAddressSendsNothing();
    void scopeValue_data();
    void scopeValue();
    void addDevice_data();
    void addDevice();
    void firstReplyPerAddressDecides();
    void findsFakeCamerasOnLoopback_data();
    void findsFakeCamerasOnLoopback();
    void lateDatagramAddsNothing();
    void socketClosesAfterReceiveWindow();
    void failedBindSendsNoProbe();
    void receiveBufferIsLarge();
    void settingsKeepSearchesAtHome_data();
    void settingsKeepSearchesAtHome();
    void largeProbeMatches_data();
    void largeProbeMatches();
    void queuedRepliesAreReadWhole();
};

void TestDeviceDiscoverer::probeBytes_data()
{
    QTest::addColumn<QString>("element");
    // Three names, one of them without "Probe" in it, show that the element is inserted as given
    // and not derived from the word Probe.
    QTest::newRow("development name") << QStringLiteral("VendorProbe");
    QTest::newRow("another maker's name") << QStringLiteral("AcmeProbe");
    QTest::newRow("name without Probe in it") << QStringLiteral("Find");
}

void TestDeviceDiscoverer::probeBytes()
{
    QFETCH(QString, element);
    // A fixed id makes the expected bytes fully known; the random ids of a real search are checked
    // in probesPerSocket.
    const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    QCOMPARE(DeviceDiscoverer::standardProbe(uuid), head + uuid.toLatin1() + standardTail);
    QCOMPARE(DeviceDiscoverer::vendorProbe(uuid, element), head + uuid.toLatin1() + vendorTail(element.toLatin1()));
}

void TestDeviceDiscoverer::probesPerSocket_data()
{
    // False leaves the element name that the finder took from the settings; true overrides it with
    // the next column.
    QTest::addColumn<bool>("configure");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("vendorElement"); // empty: the standard probe alone

    // CTest points ORVANE_SETTINGS at the development settings.
    QTest::newRow("from the settings") << false << QString() << QStringLiteral("VendorProbe");
    QTest::newRow("configured name") << true << QStringLiteral("AcmeProbe") << QStringLiteral("AcmeProbe");
    // A null string and an empty but non-null one must both switch the vendor probe off, so each
    // has its own row.
    QTest::newRow("no name") << true << QString() << QString();
    QTest::newRow("empty name") << true << QStringLiteral("") << QString();
}

// Runs a search from two local addresses against a plain socket and checks number, order, sender
// and content of the probes, then the socket options the finder leaves behind.
void TestDeviceDiscoverer::probesPerSocket()
{
    SKIP_WHERE_WINE_BINDS_UDP_TO_THE_INTERFACE();
    QFETCH(bool, configure);
    QFETCH(QString, element);
    QFETCH(QString, vendorElement);
    // With a vendor element each socket sends two probes, so two sockets give 4 datagrams; without
    // one they give 2.
    const int perSocket = vendorElement.isEmpty() ? 1 : 2;

    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, 0));
    // Two different loopback addresses let the sender address of a datagram tell which finder
    // socket sent it.
    auto finder = loopbackFinder({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}, target.localPort());
    if (configure)
        finder->setVendorProbeElement(element);

    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));

    // Has to exist before execute, or a line logged while the search starts would be missed.
    LogCapture capture;
    finder->execute();
    QCOMPARE(finder->sockets().size(), 2);
    const int broadcastBefore = native_socket::broadcastPermission(finder->sockets()[0]);

    QList<QNetworkDatagram> datagrams;
    // Drains what is waiting and returns the running total, so the polling check below can call it
    // repeatedly without losing earlier datagrams.
    const auto receive = [&] {
        while (target.hasPendingDatagrams())
            datagrams << target.receiveDatagram();
        return datagrams.size();
    };
    // Waits for at least the expected number; an exact match here would hide a surplus probe,
    // which the pause and second drain below bring to light.
    QTRY_VERIFY_WITH_TIMEOUT(receive() >= 2 * perSocket, 5000);
    QTest::qWait(100); // room for a probe too many to show
    receive();
    QCOMPARE(datagrams.size(), 2 * perSocket);

    QStringList uuids;
    // Relies on arrival in sending order: socket by socket, standard probe first. With perSocket
    // 2, indexes 0 and 2 are standard, 1 and 3 vendor, and 0 and 1 come from 127.0.0.1. With
    // perSocket 1 every index is standard and index 1 comes from 127.0.0.2.
    for (int i = 0; i < datagrams.size(); ++i) {
        const QByteArray data = datagrams[i].data();
        QVERIFY(data.startsWith(head));
        // A UUID in text form without braces is 36 characters: 32 hex digits and 4 hyphens.
        const QString uuid = QString::fromLatin1(data.mid(head.size(), 36));
        QVERIFY2(uuidV4.match(uuid).hasMatch(), qPrintable(uuid));
        // The expected probe is rebuilt around the id just read, so this compares every other byte
        // of the datagram as well.
        QCOMPARE(data, (i % perSocket == 0 ? DeviceDiscoverer::standardProbe(uuid)
                                           : DeviceDiscoverer::vendorProbe(uuid, vendorElement)));
        QCOMPARE(datagrams[i].senderAddress().toString(),
                 i < perSocket ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2"));
        uuids << uuid;
    }
    // Both probes of a socket carry one message id; each socket has its own.
    QCOMPARE(uuids.first(), uuids[perSocket - 1]);
    // With two probes per socket this compares ids 2 and 3; with one it compares id 1 with itself
    // and holds trivially.
    QCOMPARE(uuids[perSocket], uuids.last());
    QVERIFY(uuids.first() != uuids.last());

    // Said once per search, not once per socket.
    QCOMPARE(capture.messages().count(standardOnlyLine), vendorElement.isEmpty() ? 1 : 0);

    // The broadcast permission is put back after each send.
    const int broadcastAfter = native_socket::broadcastPermission(finder->sockets()[0]);
    // Keeps two failed, negative readings from passing the comparison below as equal.
    QVERIFY(broadcastBefore >= 0 && broadcastAfter >= 0);
    QCOMPARE(broadcastAfter, broadcastBefore);
    // A multicast time-to-live of 1 keeps multicast datagrams from being forwarded beyond the
    // local network.
    QCOMPARE(finder->sockets()[0]->socketOption(QAbstractSocket::MulticastTtlOption).toInt(), 1);
    finder->endReceivingResponses();
}

void TestDeviceDiscoverer::usableAddresses_data()
{
    QTest::addColumn<QList<InterfaceAddresses>>("interfaces");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("logged");

    const auto a = [](const char *text) { return QHostAddress(QString::fromLatin1(text)); };
    // The expected addresses and the log differ on purpose. On eth0, fe80::1 appears in neither,
    // while 2001:db8::5 is logged but not returned because only IPv4 is searched. lo and eth1 have
    // nothing left after filtering, so not even their names are logged. Order follows the
    // interface list.
    QTest::newRow("loopback and link-local left out, interface without addresses not logged")
        << QList<InterfaceAddresses>{{"lo", {a("127.0.0.1"), a("::1")}},
                                     {"eth0", {a("192.0.2.10"), a("fe80::1"), a("2001:db8::5")}},
                                     {"eth1", {a("169.254.3.4")}},
                                     {"eth2", {a("198.51.100.7"), a("203.0.113.9")}}}
        << QStringList{"192.0.2.10", "198.51.100.7", "203.0.113.9"}
        << QStringList{"name: eth0", "address: 192.0.2.10", "address: 2001:db8::5", "name: eth2",
                       "address: 198.51.100.7", "address: 203.0.113.9"};
    QTest::newRow("only IPv6 gives no address but is logged")
        << QList<InterfaceAddresses>{{"eth0", {a("2001:db8::5")}}} << QStringList{}
        << QStringList{"name: eth0", "address: 2001:db8::5"};
    QTest::newRow("nothing") << QList<InterfaceAddresses>{} << QStringList{} << QStringList{};
}

// Compares the complete list of messages, so an additional log line from the filter fails the test
// just as a missing one does.
void TestDeviceDiscoverer::usableAddresses()
{
    QFETCH(QList<InterfaceAddresses>, interfaces);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, logged);
    LogCapture capture(true);
    QCOMPARE(DeviceDiscoverer::usableIPv4Addresses(interfaces), expected);
    QCOMPARE(capture.messages(), logged);
}

// The interface list comes from the test, so the outcome does not depend on the machine's network.
// Both of its addresses, loopback and link-local, are filtered out, and the search must then open
// no socket at all.
void TestDeviceDiscoverer::noUsableAddressSendsNothing()
{
    DeviceDiscoverer finder;
    finder.setInterfaceSource([] {
        return QList<InterfaceAddresses>{{"lo", {QHostAddress(QStringLiteral("127.0.0.1"))}},
                                         {"eth0", {QHostAddress(QStringLiteral("169.254.1.1"))}}};
    });
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, 0));
    finder.setProbeTarget(QHostAddress::LocalHost, target.localPort());
    finder.execute();
    QVERIFY(finder.sockets().isEmpty());
    // Returns true as soon as a datagram arrives, so success here means that 200 ms passed in
    // silence.
    QVERIFY(!target.waitForReadyRead(200));
    QVERIFY(finder.discoveredDevices().isEmpty());
    finder.endReceivingResponses();
}

// The rows pin down the rule of the scope reader: the value runs from the first occurrence of the
// prefix to the next space character, taken raw.
void TestDeviceDiscoverer::scopeValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");
    const QString name = QStringLiteral("onvif://www.onvif.org/name/");
    const QString serial = QStringLiteral("onvif://www.onvif.org/serial/");
    QTest::newRow("plain") << reply("onvif://www.onvif.org/name/Cam1 onvif://www.onvif.org/serial/S1 x") << name << "Cam1";
    QTest::newRow("missing prefix") << reply("onvif://www.onvif.org/name/Cam1 x") << serial << "";
    // Without a space after the prefix there is no value, even though S1 is plainly there; the
    // result is the same empty text as for a missing prefix.
    QTest::newRow("no space after anywhere") << QStringLiteral("<a>onvif://www.onvif.org/serial/S1</a>") << serial << "";
    QTest::newRow("percent escapes kept") << reply("onvif://www.onvif.org/name/My%20Cam x") << name << "My%20Cam";
    QTest::newRow("last scope takes the closing tag up to the next space")
        << QStringLiteral("<tns:Scopes>onvif://www.onvif.org/serial/S9</tns:Scopes><tns:XAddrs>http://a http://b</tns:XAddrs>")
        << serial << "S9</tns:Scopes><tns:XAddrs>http://a";
    // Other white space belongs to the value; only the space before D ends it.
    QTest::newRow("line break and tab do not end a value")
        << QStringLiteral("onvif://www.onvif.org/name/A\nB\tC D") << name << "A\nB\tC";
    QTest::newRow("first occurrence only")
        << QStringLiteral("onvif://www.onvif.org/name/First onvif://www.onvif.org/name/Second ") << name << "First";
    // A prefix followed at once by a space also gives empty text, so callers cannot tell an empty
    // scope from an absent one.
    QTest::newRow("empty value") << QStringLiteral("onvif://www.onvif.org/name/ x") << name << "";
}

void TestDeviceDiscoverer::scopeValue()
{
    QFETCH(QString, text);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
    QCOMPARE(DeviceDiscoverer::scopeValue(text, prefix), expected);
}

// The device column is filled in for refused rows too, because the values read from the reply are
// logged before the serial number decides.
void TestDeviceDiscoverer::addDevice_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("added");
    QTest::addColumn<Device>("device");
    QTest::newRow("all three scopes")
        << reply("onvif://www.onvif.org/name/Gate%20A onvif://www.onvif.org/hardware/NC-1 onvif://www.onvif.org/serial/SN1 onvif://x")
        << true << Device{"192.0.2.5", "Gate%20A", "NC-1", "SN1"};
    QTest::newRow("serial only") << reply("onvif://www.onvif.org/serial/SN2 onvif://x") << true
                                 << Device{"192.0.2.5", "", "", "SN2"};
    QTest::newRow("no serial scope") << reply("onvif://www.onvif.org/name/A onvif://www.onvif.org/hardware/B x")
                                     << false << Device{"192.0.2.5", "A", "B", ""};
    // The name is followed by a space and is read as "A"; the serial number has no space after it
    // and is read as empty, so the reply gives no device.
    QTest::newRow("serial scope last, no space after it")
        << QStringLiteral("onvif://www.onvif.org/name/A onvif://www.onvif.org/serial/SN3</tns:Scopes>") << false
        << Device{"192.0.2.5", "A", "", ""};
}

void TestDeviceDiscoverer::addDevice()
{
    QFETCH(QString, payload);
    QFETCH(bool, added);
    QFETCH(Device, device);
    LogCapture capture(true);
    DeviceDiscoverer finder;
    // Fed in directly, without sockets, so the sender address is simply the first argument.
    finder.addDiscoveredDevice(QStringLiteral("192.0.2.5"), payload);
    QCOMPARE(finder.discoveredDevices().size(), added ? 1 : 0);
    if (added)
        QCOMPARE(finder.discoveredDevices().first(), device);
    else
        QVERIFY(capture.messages().contains(QStringLiteral("no serialNumber device ip: 192.0.2.5")));
    // Name, model and serial number must be the first three messages, in this order, whether or
    // not a device was added.
    const QStringList messages = capture.messages();
    QCOMPARE(messages.value(0), QStringLiteral("deviceName: ") + device.deviceName);
    QCOMPARE(messages.value(1), QStringLiteral("modelName: ") + device.modelName);
    QCOMPARE(messages.value(2), QStringLiteral("serialNumber: ") + device.serialNumber);
}

// An address is taken once a reply from it has given a device: B2 is ignored after B1. A reply
// without a serial number does not take the address, so A1 still counts. The list keeps the order
// in which devices were added, not the order of addresses.
void TestDeviceDiscoverer::firstReplyPerAddressDecides()
{
    DeviceDiscoverer finder;
    const auto scopes = [](const char *serial) {
        return reply(QStringLiteral("onvif://www.onvif.org/serial/%1 x").arg(QLatin1String(serial)));
    };
    finder.addDiscoveredDevice(QStringLiteral("192.0.2.9"), scopes("B1"));
    finder.addDiscoveredDevice(QStringLiteral("192.0.2.1"), reply("no serial here"));
    finder.addDiscoveredDevice(QStringLiteral("192.0.2.3"), scopes("C1"));
    finder.addDiscoveredDevice(QStringLiteral("192.0.2.9"), scopes("B2"));
    finder.addDiscoveredDevice(QStringLiteral("192.0.2.1"), scopes("A1")); // the first one gave no device
    QStringList seen;
    for (const Device &device : finder.discoveredDevices())
        seen << device.ipAddress + QLatin1Char('=') + device.serialNumber;
    QCOMPARE(seen, (QStringList{"192.0.2.9=B1", "192.0.2.3=C1", "192.0.2.1=A1"}));
}

void TestDeviceDiscoverer::findsFakeCamerasOnLoopback_data()
{
    // The reply counts follow from five cameras and one finder socket: 5 x 2 probes = 10 replies,
    // or 5 when the vendor probe stays unanswered.
    QTest::addColumn<QString>("element"); // empty: the finder's and the cameras' from the settings
    QTest::addColumn<bool>("answerVendorProbe");
    QTest::addColumn<int>("replies");
    QTest::newRow("both probes answered") << QString() << true << 10;
    QTest::newRow("vendor probe not answered") << QString() << false << 5;
    QTest::newRow("name without Probe in it") << QStringLiteral("Find") << true << 10;
    QTest::newRow("name without Probe in it, not answered") << QStringLiteral("Find") << false << 5;
}

void TestDeviceDiscoverer::findsFakeCamerasOnLoopback()
{
    SKIP_WHERE_WINE_BINDS_UDP_TO_THE_INTERFACE();
    QFETCH(QString, element);
    QFETCH(bool, answerVendorProbe);
    QFETCH(int, replies);
    FakeProbeListener listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<FakeCamera>> cameras;
    for (int i = 2; i <= 6; ++i) {
        FakeCameraOptions options;
        options.address = QHostAddress(QStringLiteral("127.0.0.%1").arg(i));
        options.serialNumber = QStringLiteral("SN%1").arg(i);
        options.deviceName = QStringLiteral("Cam%20%1").arg(i);
        // Delayed replies may arrive in a different order on each run, which is why the found
        // devices are sorted before the comparison.
        options.replyDelayMaxMs = 100;
        options.replySize = 3000;
        options.vesk = false;
        options.answerVendorProbe = answerVendorProbe;
        if (!element.isEmpty())
            options.vendorProbeElement = element;
        // One camera without a serial scope: it answers but is not a device.
        if (i == 4)
            options.scopes = QStringLiteral("onvif://www.onvif.org/name/NoSerial onvif://x");
        cameras.push_back(std::make_unique<FakeCamera>(options));
        QString error;
        QVERIFY2(cameras.back()->start(&error), qPrintable(error));
        // The listener gets a plain pointer; the cameras stay owned by the vector, which is
        // declared after the listener and so is destroyed before it.
        listener.addCamera(cameras.back().get());
    }
    // The finder needs the same element name as the cameras, so a name given by the row is set on
    // both sides; otherwise both keep the one from the settings.
    auto finder = loopbackFinder({QStringLiteral("127.0.0.1")}, listener.port());
    if (!element.isEmpty())
        finder->setVendorProbeElement(element);
    finder->execute();
    // Five cameras answer one or both probes; four of them are devices.
    const auto sent = [&] {
        int sum = 0;
        for (const auto &camera : cameras)
            sum += camera->repliesSent();
        return sum;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sent(), replies, 5000);
    // A reply counted as sent may still be waiting in the finder's socket, so the devices need a
    // wait of their own.
    QTRY_COMPARE(finder->discoveredDevices().size(), 4);
    QList<Device> expected;
    // Only the camera without a serial number had its scopes replaced, so empty scopes mark the
    // four that must be found: 2, 3, 5 and 6. They are collected in address order.
    for (const auto &camera : cameras)
        if (camera->options().scopes.isEmpty())
            expected << camera->device();
    QList<Device> found = finder->discoveredDevices();
    // Comparing addresses as text is enough here because they differ only in a single last digit.
    std::sort(found.begin(), found.end(), [](const Device &a, const Device &b) { return a.ipAddress < b.ipAddress; });
    QCOMPARE(found, expected);
    QTest::qWait(200); // past the longest reply delay: no reply too many
    QCOMPARE(sent(), replies);
    finder->endReceivingResponses();
}

// First shows that a reply reaches the device list, so that the later silence means the search has
// ended and not that delivery never worked.
void TestDeviceDiscoverer::lateDatagramAddsNothing()
{
    SKIP_WHERE_WINE_BINDS_UDP_TO_THE_INTERFACE();
    auto finder = loopbackFinder({QStringLiteral("127.0.0.1")}, 9); // probes go to the discard port
    finder->execute();
    QCOMPARE(finder->sockets().size(), 1);
    // Kept in a variable because the last datagram is sent after the search has ended.
    const quint16 port = finder->sockets()[0]->localPort();
    const QByteArray payload = reply("onvif://www.onvif.org/serial/LATE x").toLatin1();

    QUdpSocket camera;
    QVERIFY(camera.bind(QHostAddress(QStringLiteral("127.0.0.7")), 0));
    QCOMPARE(camera.writeDatagram(payload, QHostAddress::LocalHost, port), payload.size());
    QTRY_COMPARE(finder->discoveredDevices().size(), 1);

    // A datagram already waiting when the search ends, and one sent after it, add nothing.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.0.8")), 0));
    // No event loop runs between this send and the end of the search, so the datagram is still
    // unread at that moment.
    QCOMPARE(other.writeDatagram(payload, QHostAddress::LocalHost, port), payload.size());
    finder->endReceivingResponses();
    finder->endReceivingResponses(); // harmless twice
    other.writeDatagram(payload, QHostAddress::LocalHost, port);
    QTest::qWait(200);
    QCOMPARE(finder->discoveredDevices().size(), 1);
    // The list of sockets still holds its entry after the search has ended.
    QCOMPARE(finder->sockets().size(), 1);
    QCOMPARE(finder->discoveredDevices().first().ipAddress, QStringLiteral("127.0.0.7"));
}

// Lets the receive window run out instead of ending the search by hand. The window is shortened
// before execute so that the test need not wait for the normal one.
void TestDeviceDiscoverer::socketClosesAfterReceiveWindow()
{
    auto finder = loopbackFinder({QStringLiteral("127.0.0.1")}, 9);
    finder->setReceiveWindow(300ms);
    finder->execute();
    QCOMPARE(finder->sockets().size(), 1);
    QCOMPARE(finder->sockets()[0]->state(), QAbstractSocket::BoundState);
    // The socket object stays in the list after closing, so its state can still be read here.
    QTRY_COMPARE_WITH_TIMEOUT(finder->sockets()[0]->state(), QAbstractSocket::UnconnectedState, 5000);
    finder->endReceivingResponses(); // on a socket that closed itself: no harm
    QCOMPARE(finder->sockets().size(), 1);
}

// 65,507 is the 65,535 bytes of an IPv4 packet less 20 for the IP header and 8 for the UDP header.
// The rows put the useful part at the far end, make one value fill the datagram, or offer much to
// search with nothing to find.
void TestDeviceDiscoverer::largeProbeMatches_data()
{
    // The largest datagram IPv4 carries, the most a reply can be.
    constexpr int size = 65507;
    const QByteArray serial = "onvif://www.onvif.org/serial/";
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("serialNumber"); // empty: no device
    const QByteArray tail = reply("onvif://www.onvif.org/name/Gate onvif://www.onvif.org/serial/SN64K x").toLatin1();
    // The padding pushes the scopes to the last bytes, so a reply cut short anywhere would lose
    // its serial number.
    QTest::newRow("64 KB reply, scopes at its end") << QByteArray(size - tail.size(), 'p') + tail << "SN64K";
    // The prefix has 29 bytes and " x" has 2, which leaves 65,507 - 29 - 2 = 65,476 characters of
    // serial number.
    const QByteArray longValue = serial + QByteArray(size - serial.size() - 2, 'S') + " x";
    QTest::newRow("64 KB serial number") << longValue << QString(size - serial.size() - 2, QLatin1Char('S'));
    // 65,507 / 29 gives 2,258 whole prefixes, 65,482 bytes. Without a space no value ends, so
    // there is no device.
    QTest::newRow("64 KB of serial prefixes, no space") << serial.repeated(size / serial.size()) << "";
    QTest::newRow("64 KB without scopes") << QByteArray(size, 'x') << "";
}

// A reply of the largest size is read whole, in time that grows with its size alone.
void TestDeviceDiscoverer::largeProbeMatches()
{
    SKIP_WHERE_WINE_BINDS_UDP_TO_THE_INTERFACE();
    QFETCH(QByteArray, payload);
    QFETCH(QString, serialNumber);
    auto finder = loopbackFinder({QStringLiteral("127.0.0.1")}, 9); // probes go to the discard port
    finder->execute();
    QCOMPARE(finder->sockets().size(), 1);
    QUdpSocket camera;
    QVERIFY(camera.bind(QHostAddress(QStringLiteral("127.0.0.11")), 0));
    // Checks that the system took the whole datagram; a refused send would otherwise look like a
    // reply the finder had dropped.
    QCOMPARE(camera.writeDatagram(payload, QHostAddress::LocalHost, finder->sockets()[0]->localPort()),
             payload.size());
    // A small reply from another camera after it shows that the large one was handled.
    QUdpSocket marker;
    QVERIFY(marker.bind(QHostAddress(QStringLiteral("127.0.0.12")), 0));
    const QByteArray after = reply("onvif://www.onvif.org/serial/AFTER x").toLatin1();
    marker.writeDatagram(after, QHostAddress::LocalHost, finder->sockets()[0]->localPort());
    QTRY_VERIFY(std::any_of(finder->discoveredDevices().cbegin(), finder->discoveredDevices().cend(),
                            [](const Device &d) { return d.serialNumber == QStringLiteral("AFTER"); }));
    // The marker's device is in the list as well, so the large reply is judged only by its sender
    // address.
    QList<Device> large;
    for (const Device &device : finder->discoveredDevices())
        if (device.ipAddress == QStringLiteral("127.0.0.11"))
            large << device;
    if (serialNumber.isEmpty()) {
        QVERIFY(large.isEmpty());
    } else {
        QCOMPARE(large.size(), 1);
        QCOMPARE(large.first().serialNumber, serialNumber);
    }
    finder->endReceivingResponses();
}

// Replies that wait in the socket together (a burst, read many at a time) are each taken with
// their own sender and all of their bytes; the first reply from an address still decides.
void TestDeviceDiscoverer::queuedRepliesAreReadWhole()
{
    SKIP_WHERE_WINE_BINDS_UDP_TO_THE_INTERFACE();
    auto finder = loopbackFinder({QStringLiteral("127.0.0.1")}, 9); // probes go to the discard port
    finder->execute();
    QCOMPARE(finder->sockets().size(), 1);
    const quint16 port = finder->sockets()[0]->localPort();
    // True only when the whole payload was accepted, so a send that fails stops the test at its
    // own line.
    const auto send = [port](QUdpSocket &from, const QByteArray &payload) {
        return from.writeDatagram(payload, QHostAddress::LocalHost, port) == payload.size();
    };
    // All sent before the event loop runs, so they wait in the socket together.
    QList<Device> expected;
    std::vector<std::unique_ptr<QUdpSocket>> cameras;
    for (int i = 1; i <= 100; ++i) {
        const QString address = QStringLiteral("127.0.1.%1").arg(i);
        auto camera = std::make_unique<QUdpSocket>();
        QVERIFY(camera->bind(QHostAddress(address), 0));
        QByteArray payload = reply(QStringLiteral("onvif://www.onvif.org/name/Cam%1 onvif://www.onvif.org/hardware/M%1 "
                                                  "onvif://www.onvif.org/serial/SN%1 x")
                                       .arg(i))
                                 .toLatin1();
        if (i == 50) // the largest reply IPv4 carries, among the others
            payload.prepend(QByteArray(65507 - payload.size(), 'p'));
        QVERIFY(send(*camera, payload));
        expected << Device{address, QStringLiteral("Cam%1").arg(i), QStringLiteral("M%1").arg(i),
                           QStringLiteral("SN%1").arg(i)};
        // Keeps the socket open; the first one is used again below for a second reply from the
        // same address.
        cameras.push_back(std::move(camera));
    }
    QVERIFY(send(*cameras[0], reply(QStringLiteral("onvif://www.onvif.org/serial/SECOND x")).toLatin1()));
    QUdpSocket noSerial;
    QVERIFY(noSerial.bind(QHostAddress(QStringLiteral("127.0.2.1")), 0));
    QVERIFY(send(noSerial, reply(QStringLiteral("onvif://www.onvif.org/name/Nameless x")).toLatin1()));
    // The last one shows that everything before it was handled.
    QUdpSocket last;
    QVERIFY(last.bind(QHostAddress(QStringLiteral("127.0.2.2")), 0));
    QVERIFY(send(last, reply(QStringLiteral("onvif://www.onvif.org/serial/LAST x")).toLatin1()));
    // Only a serial number was sent, so name and model are empty. With this one, 101 devices are
    // expected.
    expected << Device{QStringLiteral("127.0.2.2"), QString(), QString(), QStringLiteral("LAST")};
    QTRY_COMPARE_WITH_TIMEOUT(finder->discoveredDevices().size(), expected.size(), 20000);
    // Not sorted: the devices must come in the order in which the replies were sent.
    QCOMPARE(finder->discoveredDevices(), expected);
    finder->endReceivingResponses();
}

// The first address binds and the second fails. No probe may leave even through the socket that
// did open, so all sockets have to be bound before the first send.
void TestDeviceDiscoverer::failedBindSendsNoProbe()
{
    SKIP_WHERE_WINE_BINDS_UDP_TO_THE_INTERFACE();
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, 0));
    // 192.0.2.1 is no address of this machine: its bind fails (nothing is sent to it).
    auto finder = loopbackFinder({QStringLiteral("127.0.0.1"), QStringLiteral("192.0.2.1")}, target.localPort());
    finder->execute();
    QCOMPARE(finder->sockets().size(), 1);
    QVERIFY(!target.waitForReadyRead(300));
    // The socket already open keeps receiving until the search ends.
    QUdpSocket camera;
    QVERIFY(camera.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    camera.writeDatagram(reply("onvif://www.onvif.org/serial/S x").toLatin1(), QHostAddress::LocalHost,
                         finder->sockets()[0]->localPort());
    // The failed start does not stop the open socket: a reply sent to it is still read and gives a
    // device.
    QTRY_COMPARE(finder->discoveredDevices().size(), 1);
    finder->endReceivingResponses();
}

void TestDeviceDiscoverer::receiveBufferIsLarge()
{
    // 1,000 replies of ~3 KB take about 4.5 MB of kernel buffer (payload plus bookkeeping). An
    // unprivileged process on Linux is capped by net.core.rmem_max; report what we got.
    auto finder = loopbackFinder({QStringLiteral("127.0.0.1")}, 9);
    finder->execute();
    // Asks the system for the size in force, which can differ from the size the finder requested.
    const int size = finder->sockets()[0]->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    qInfo("receive buffer: %d bytes", size);
#ifdef Q_OS_WIN
    const bool privileged = true; // Winsock gives what is asked for
#else
    const bool privileged = geteuid() == 0;
#endif
    // Only a privileged run has to reach the full requested size; otherwise it is enough to exceed
    // 212,992 bytes, since the system's cap may hold the buffer below the request.
    if (privileged)
        QVERIFY2(size >= DeviceDiscoverer::receiveBufferBytes, qPrintable(QString::number(size)));
    else
        QVERIFY(size > 212992);
    finder->endReceivingResponses();
}

void TestDeviceDiscoverer::settingsKeepSearchesAtHome_data()
{
    // The [discovery] lines of a settings file ("" for the development file in use); where the
    // probes go; the local addresses (empty: the system's interfaces).
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("development file") << QString() << "127.0.0.1:3702" << QStringList{"127.0.0.1"};
    // A settings file without the two address keys leaves the normal search: broadcast, from the
    // system's own interfaces.
    QTest::newRow("deployment: no keys") << "vendorProbeElement=X" << "255.255.255.255:3702" << QStringList{};
    // The local addresses are one value, separated by a space; the line break separates the two
    // keys.
    QTest::newRow("two local addresses") << "probeTarget=127.0.0.1:13702\nlocalAddresses=127.0.0.1 127.0.0.2"
                                         << "127.0.0.1:13702" << QStringList{"127.0.0.1", "127.0.0.2"};
    // A key meant to keep the probes at home never turns into a broadcast.
    QTest::newRow("target without port") << "probeTarget=127.0.0.1" << "127.0.0.1:3702" << QStringList{};
    // A target that cannot be read falls back to loopback with port 3702, unlike a missing key,
    // which means broadcast.
    QTest::newRow("target not an address") << "probeTarget=home:3702" << "127.0.0.1:3702" << QStringList{};
}

// Writes the row's lines to a temporary settings file, points ORVANE_SETTINGS at it while a finder
// is built, and checks the target and local addresses the finder took from it.
void TestDeviceDiscoverer::settingsKeepSearchesAtHome()
{
    QFETCH(QString, lines);
    QFETCH(QString, target);
    QFETCH(QStringList, addresses);
    const QByteArray original = qgetenv("ORVANE_SETTINGS");
    QVERIFY(!original.isEmpty());
    QTemporaryDir folder;
    if (!lines.isEmpty()) {
        QFile file(folder.filePath("settings.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[discovery]\n" + lines.toUtf8() + "\n");
        // Closing writes out the buffered text; the finder, which opens the file by name, might
        // otherwise find it empty.
        file.close();
        qputenv("ORVANE_SETTINGS", file.fileName().toLocal8Bit());
    }
    // The constructor must read the settings, because the variable is put back on the next line.
    // Restoring it before the first check keeps a failing row from leaving it pointed at a folder
    // that is deleted on return.
    DeviceDiscoverer finder;
    qputenv("ORVANE_SETTINGS", original);
    QCOMPARE(finder.probeAddress().toString() + ':' + QString::number(finder.probeTargetPort()), target);
    // An empty list stands for the system's interfaces, which differ between machines, so there is
    // no fixed value to compare.
    if (!addresses.isEmpty())
        QCOMPARE(awaitTask(finder.ipAddresses()), addresses);
}

// Runs without a display but still creates an application object, which the sockets and timers
// need for their event loop.
QTEST_GUILESS_MAIN(TestDeviceDiscoverer)
#include "tst_device_discoverer.moc"
