// The camera simulator's answers to multicast probes (239.255.255.250:3702), as the WS-Discovery
// clients of other makers send them, inside a namespace lab built by scripts/netns-lab: the
// simulator joins the group on its interface only when started with --multicast. ctest starts it
// inside the lab; started on its own, outside a lab, it fails at once and sends nothing.

#include "network/device_discoverer.h"

#include "support/netns_lab.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>



namespace {

// The lab's camera count behind pc0 (tests/CMakeLists.txt starts the lab).
int camerasBehindPc0() { return qEnvironmentVariable("ORVANE_LAB_CAMERAS").section(QLatin1Char(','), 0, 0).toInt(); }

QString between(const QString &text, const QString &open, const QString &close)
{
    const qsizetype start = text.indexOf(open);
    const qsizetype end = start < 0 ? -1 : text.indexOf(close, start + open.size());
    return end < 0 ? QString() : text.mid(start + open.size(), end - start - open.size());
}

QString relatesTo(const QByteArray &reply)
{
    return between(QString::fromUtf8(reply), QStringLiteral("<wsa:RelatesTo>"), QStringLiteral("</wsa:RelatesTo>"));
}

// A probe as the peers write theirs: `messageIdElement` with {ID} for the id, `body` in the Body.
QByteArray probe(const QString &id, const QString &messageIdElement, const QString &body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                          "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><s:Header>"
                          "<a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
                          "%1</s:Header><s:Body>%2</s:Body></s:Envelope>")
        .arg(QString(messageIdElement).replace(QStringLiteral("{ID}"), id), body)
        .toUtf8();
}

const QString onvifMessageId = QStringLiteral(
    "<wsa:MessageID xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">urn:uuid:{ID}</wsa:MessageID>");
const QString plainMessageId = QStringLiteral("<a:MessageID>uuid:{ID}</a:MessageID>");
const QString discoveryNs = QStringLiteral("http://schemas.xmlsoap.org/ws/2005/04/discovery");

QString probeBody(const QString &types)
{
    return QStringLiteral("<Probe xmlns=\"%1\">%2</Probe>").arg(discoveryNs, types);
}

} // namespace

class TestNetnsMulticast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answersProbesForCameras_data();
    void answersProbesForCameras();
    void sameReplyAsForTheBroadcast();

private:
    // Sends `datagram` to the group through pc0, as often as asked.
    void sendMulticast(const QByteArray &datagram, int times = 1);
    // The replies received so far that relate to `messageId`, by camera address.
    QHash<QString, QList<QByteArray>> repliesTo(const QString &messageId) const;
    // Sends a probe every camera answers and waits until all have: anything sent before it has
    // been answered by then (the simulators answer in order, without delay).
    void settle();

    QUdpSocket socket_;
    QList<QNetworkDatagram> received_;
};

void TestNetnsMulticast::initTestCase()
{
    const QString unavailable = qEnvironmentVariable("ORVANE_NETNS_UNAVAILABLE");
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("multicast probes are only sent inside network namespaces, which "
                                        "cannot be made here: ")
                         + unavailable));
    const QString problem = labProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(camerasBehindPc0() > 0, "the lab names no cameras behind pc0 (ORVANE_LAB_CAMERAS)");
    QVERIFY(socket_.bind(QHostAddress(QStringLiteral("198.18.0.1")), 0));
    socket_.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("pc0")));
    socket_.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    connect(&socket_, &QUdpSocket::readyRead, this, [this] {
        while (socket_.hasPendingDatagrams())
            received_ << socket_.receiveDatagram();
    });
}

void TestNetnsMulticast::sendMulticast(const QByteArray &datagram, int times)
{
    for (int i = 0; i < times; ++i)
        QCOMPARE(socket_.writeDatagram(datagram, QHostAddress(QStringLiteral("239.255.255.250")), 3702),
                 qint64(datagram.size()));
}

QHash<QString, QList<QByteArray>> TestNetnsMulticast::repliesTo(const QString &messageId) const
{
    QHash<QString, QList<QByteArray>> replies;
    for (const QNetworkDatagram &datagram : received_)
        if (relatesTo(datagram.data()) == messageId)
            replies[datagram.senderAddress().toString()] << datagram.data();
    return replies;
}

void TestNetnsMulticast::settle()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sendMulticast(probe(id, onvifMessageId, probeBody(QStringLiteral("<Types>dn:NetworkVideoTransmitter</Types>"))));
    QTRY_COMPARE_WITH_TIMEOUT(repliesTo(QStringLiteral("urn:uuid:") + id).size(), camerasBehindPc0(), 30000);
}

void TestNetnsMulticast::answersProbesForCameras_data()
{
    QTest::addColumn<QString>("messageIdElement");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("answered");
    const QString dn = QStringLiteral(" xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"");
    QTest::newRow("onvif's probe") << onvifMessageId
                                   << probeBody(QStringLiteral("<Types%1>dn:NetworkVideoTransmitter</Types><Scopes />").arg(dn))
                                   << true;
    QTest::newRow("node-onvif's probe")
        << plainMessageId
        << probeBody(QStringLiteral("<d:Types xmlns:d=\"%1\" xmlns:dp0=\"http://www.onvif.org/ver10/network/wsdl\">"
                                    "dp0:NetworkVideoTransmitter</d:Types>")
                         .arg(discoveryNs))
        << true;
    QTest::newRow("prefixed probe element")
        << plainMessageId
        << QStringLiteral("<w:Probe xmlns:w=\"%1\"><w:Types>tds:Device dn:NetworkVideoTransmitter</w:Types></w:Probe>")
               .arg(discoveryNs)
        << true;
    QTest::newRow("empty types") << onvifMessageId << probeBody(QStringLiteral("<Types/>")) << true;
    QTest::newRow("no types") << onvifMessageId << probeBody(QString()) << true;
    QTest::newRow("devices only") << plainMessageId << probeBody(QStringLiteral("<Types>dp0:Device</Types>")) << false;
    QTest::newRow("displays only") << plainMessageId
                                   << probeBody(QStringLiteral("<Types>dp0:NetworkVideoDisplay</Types>")) << false;
    QTest::newRow("a resolve, not a probe")
        << onvifMessageId << QStringLiteral("<Resolve xmlns=\"%1\"><Types>dn:NetworkVideoTransmitter</Types></Resolve>").arg(discoveryNs)
        << false;
}

void TestNetnsMulticast::answersProbesForCameras()
{
    QFETCH(QString, messageIdElement);
    QFETCH(QString, body);
    QFETCH(bool, answered);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Sent three times, as clients repeat a probe over lossy networks: one answer per camera.
    sendMulticast(probe(id, messageIdElement, body), 3);
    settle();
    const QString messageId = QRegularExpression(QStringLiteral(">([^<]*)<"))
                                  .match(QString(messageIdElement).replace(QStringLiteral("{ID}"), id))
                                  .captured(1);
    const QHash<QString, QList<QByteArray>> replies = repliesTo(messageId);
    QCOMPARE(replies.size(), answered ? camerasBehindPc0() : 0);
    for (auto reply = replies.cbegin(); reply != replies.cend(); ++reply) {
        QCOMPARE(reply.value().size(), 1);
        // What the program's finder makes of it: the camera as the lab describes it.
        DeviceDiscoverer finder;
        finder.addDiscoveredDevice(reply.key(), QString::fromLatin1(reply.value().first()));
        QCOMPARE(finder.discoveredDevices().size(), 1);
        const int camera = int(QHostAddress(reply.key()).toIPv4Address() & 0xff) - 10;
        QCOMPARE(finder.discoveredDevices().first().serialNumber, QStringLiteral("LAB0-%1").arg(camera, 4, 10, QLatin1Char('0')));
    }
}

void TestNetnsMulticast::sameReplyAsForTheBroadcast()
{
    // The program's own broadcast probe and a peer's multicast probe with a MessageID of the same
    // form: byte for byte the same ProbeMatch, but for the reply's own MessageID.
    const QString broadcastId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray broadcast = DeviceDiscoverer::standardProbe(broadcastId);
    QCOMPARE(socket_.writeDatagram(broadcast, QHostAddress::Broadcast, 3702), qint64(broadcast.size()));
    const QString multicastId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sendMulticast(probe(multicastId, onvifMessageId, probeBody(QStringLiteral("<Types>dn:NetworkVideoTransmitter</Types>"))));
    settle();
    const QHash<QString, QList<QByteArray>> byBroadcast = repliesTo(QStringLiteral("urn:uuid:") + broadcastId);
    const QHash<QString, QList<QByteArray>> byMulticast = repliesTo(QStringLiteral("urn:uuid:") + multicastId);
    QCOMPARE(byBroadcast.size(), camerasBehindPc0());
    QCOMPARE(byMulticast.keys(), byBroadcast.keys());
    static const QRegularExpression ids(QStringLiteral("<wsa:(MessageID|RelatesTo)>[^<]*<"));
    for (const QString &camera : byBroadcast.keys()) {
        QCOMPARE(byBroadcast[camera].size(), 1);
        QCOMPARE(byMulticast[camera].size(), 1);
        QString fromBroadcast = QString::fromUtf8(byBroadcast[camera].first());
        QString fromMulticast = QString::fromUtf8(byMulticast[camera].first());
        QCOMPARE(fromMulticast.replace(ids, QStringLiteral("<wsa:\\1>ID<")),
                 fromBroadcast.replace(ids, QStringLiteral("<wsa:\\1>ID<")));
        QVERIFY(byMulticast[camera].first().size() >= 3000); // the simulator's --reply-size
    }
}

QTEST_GUILESS_MAIN(TestNetnsMulticast)

#include "tst_netns_multicast.moc"
