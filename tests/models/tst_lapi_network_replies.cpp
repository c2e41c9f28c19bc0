// The network dialog's readers of a camera's network replies, and the camera dialog's status
// taken over from the cloud-client service's ServerInfo: numbers a camera sends are taken only
// within range, everything else reads as unknown.
#include "models/client_status.h"
#include "models/lapi_network_replies.h"

#include <QTest>

using nlohmann::ordered_json;
namespace R = LapiNetworkReplies;

// The data tables hold their cells by meta-type, so the optional is declared here for addColumn
// and QFETCH to store it and hand it back.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Makes the expected side of the dump() comparisons. Sending the text through the same parser and
// serializer evens out spacing, while the order of members still counts, because ordered_json
// keeps them as written.
ordered_json parsed(const char *text) { return ordered_json::parse(text); }

// Wraps a member value in the reply form the readers expect. Both arguments are JSON text, not
// values: data "{}" gives {"Response":{...codes...,"Data":{}}}. The default codes are all 0, so a
// test that leaves them out checks only how "Data" is read.
ordered_json envelope(const char *data, const char *codes = R"("ResponseCode":0,"SubResponseCode":0,"StatusCode":0)")
{
    // The first piece is a QByteArray so that + joins text; two plain literals could not be added.
    return ordered_json::parse(QByteArray("{\"Response\":{") + codes + ",\"Data\":" + data + "}}");
}

} // namespace

// Runs without a camera: each test builds a reply as JSON, hands it to one reader or writer and
// looks at the result. An empty optional stands for unknown or not to be used, so the checks keep
// it apart from values such as 0 or false.
class TestLapiNetworkReplies : public QObject
{
    Q_OBJECT

private slots:
    void integers_data();
    void integers();
    void codes_data();
    void codes();
    void linkSignalOutOfRange();
    void readsKeepUnknownMembersUnknown();
    void writesChangeOnlyTheirMembers();
    void scanEntryChosen_data();
    void scanEntryChosen();
    void wifiAddressReadKeepsUnknownMembersUnknown();
    void wifiConfigurationNeedsNormalCfg_data();
    void wifiConfigurationNeedsNormalCfg();
    void nothingToWriteInto_data();
    void nothingToWriteInto();
    void listeningTime_data();
    void listeningTime();
};

// The readable range is exactly that of qint64. A fraction is cut, not rounded, so 57.9 gives 57
// and -0.5 gives 0; a value outside the range gives nothing instead of the nearest limit.
void TestLapiNetworkReplies::integers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<qint64>>("expected");
    const std::optional<qint64> none;
    QTest::newRow("integer") << QByteArray("42") << std::optional<qint64>(42);
    QTest::newRow("negative") << QByteArray("-5") << std::optional<qint64>(-5);
    QTest::newRow("fraction cut toward zero") << QByteArray("57.9") << std::optional<qint64>(57);
    QTest::newRow("negative fraction cut toward zero") << QByteArray("-0.5") << std::optional<qint64>(0);
    QTest::newRow("largest 64-bit integer") << QByteArray("9223372036854775807") << std::optional<qint64>(INT64_MAX);
    // This is 2^64 - 1, which the parser holds as an unsigned number. A plain conversion to qint64
    // would wrap it to -1, a believable wrong value.
    QTest::newRow("above 64 bits, unsigned") << QByteArray("18446744073709551615") << none;
    QTest::newRow("1e300") << QByteArray("1e300") << none;
    QTest::newRow("-1e300") << QByteArray("-1e300") << none;
    // A double cannot hold 2^63 - 1; INT64_MAX turned into a double becomes 2^63. A test of "not
    // above INT64_MAX" made in doubles would therefore let this value through. The lower limit,
    // -2^63, is exact as a double and is a valid result in the next row.
    QTest::newRow("2^63 as a float") << QByteArray("9.223372036854775808e18") << none;
    QTest::newRow("-2^63 as a float") << QByteArray("-9.223372036854775808e18") << std::optional<qint64>(INT64_MIN);
    QTest::newRow("text") << QByteArray("\"5\"") << none;
    QTest::newRow("boolean") << QByteArray("true") << none;
    QTest::newRow("null") << QByteArray("null") << none;
}

void TestLapiNetworkReplies::integers()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<qint64>, expected);
    // The value under test becomes member "x" because integerAt finds a number by member name:
    // 57.9 is read from {"x":57.9}.
    const ordered_json value = ordered_json::parse("{\"x\":" + json.toStdString() + "}");
    QCOMPARE(R::integerAt(value, {"x"}), expected);
}

// A reply counts as carried out only if all three codes are there, are numbers and equal 0. The
// number may be written 0.0, but the text "0" does not count, and neither does a missing code.
void TestLapiNetworkReplies::codes_data()
{
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("all 0") << QByteArray(R"("ResponseCode":0,"SubResponseCode":0,"StatusCode":0)") << true;
    QTest::newRow("0.0 is 0") << QByteArray(R"("ResponseCode":0.0,"SubResponseCode":0,"StatusCode":0)") << true;
    QTest::newRow("one not 0") << QByteArray(R"("ResponseCode":0,"SubResponseCode":3,"StatusCode":0)") << false;
    QTest::newRow("1e300 is no code") << QByteArray(R"("ResponseCode":1e300,"SubResponseCode":0,"StatusCode":0)") << false;
    QTest::newRow("a text is no code") << QByteArray(R"("ResponseCode":"0","SubResponseCode":0,"StatusCode":0)") << false;
    QTest::newRow("one missing") << QByteArray(R"("ResponseCode":0,"SubResponseCode":0,"X":0)") << false;
}

void TestLapiNetworkReplies::codes()
{
    QFETCH(QByteArray, codes);
    QFETCH(bool, ok);
    const ordered_json reply = envelope("{}", codes.constData());
    QCOMPARE(R::codesOk(reply), ok);
    // A read the camera did not carry out gives nothing to take.
    QCOMPARE(R::wiredSettings(reply).has_value(), ok);
    // scanList reports a refusal in carriedOut instead of returning an empty optional, so a caller
    // can tell a refused scan from a reply whose list is unusable.
    QCOMPARE(R::scanList(reply).carriedOut, ok);
}

// Each member is judged alone: the two numbers out of range and the address of the wrong kind
// become unknown, while the SSID beside them is still taken. Its markup comes back unchanged, so
// the reader does not make the text fit for display.
void TestLapiNetworkReplies::linkSignalOutOfRange()
{
    const R::LinkStatus link = R::linkStatus(
        envelope(R"({"Connected":1e300,"SSID":"<b>x</b>","SignalOnPCT":1e300,"Address":7})"));
    QVERIFY(!link.signalPercent);
    QVERIFY(!link.connected);
    QCOMPARE(link.ssid, std::optional<QString>(QStringLiteral("<b>x</b>")));
    QVERIFY(!link.address);
    QCOMPARE(R::linkStatus(envelope(R"({"Connected":0,"SignalOnPCT":55.5})")).signalPercent, std::optional<qint64>(55));
    // Connected 0 is a known "no", which has to stay distinct from the unset value that 1e300 gave
    // above.
    QCOMPARE(R::linkStatus(envelope(R"({"Connected":0})")).connected, std::optional<bool>(false));
}

void TestLapiNetworkReplies::readsKeepUnknownMembersUnknown()
{
    // The netmask is a number here instead of text. It alone is dropped; DHCP, address and gateway
    // from the same reply are kept.
    const auto wired = R::wiredSettings(
        envelope(R"({"IPv4":{"IPGetType":2,"AddressList":[{"Address":"10.0.0.2","Netmask":255,"Gateway":"10.0.0.1"}]}})"));
    QVERIFY(wired);
    QVERIFY(wired->dhcpEnabled);
    QCOMPARE(wired->address, std::optional<QString>(QStringLiteral("10.0.0.2")));
    QVERIFY(!wired->netmask);
    QCOMPARE(wired->gateway, std::optional<QString>(QStringLiteral("10.0.0.1")));

    const auto network = R::wifiNetwork(envelope(R"({"NormalCfg":{"SSID":"Gate","EncryptType":1e300,"AuthMode":2}})"));
    QVERIFY(network);
    QCOMPARE(network->ssid, std::optional<QString>(QStringLiteral("Gate")));
    QVERIFY(!network->encryptType);
    QCOMPARE(network->authMode, std::optional<qint64>(2));

    // The names keep one place per entry, an empty text standing for an unreadable one. Were such
    // entries left out, a row in the list of names would no longer match the index given to
    // scanEntryAt.
    const R::ScanList scan = R::scanList(envelope(R"({"ScanInfos":[{"SSID":"a"},{"SSID":5},{}]})"));
    QVERIFY(scan.entries);
    QCOMPARE(R::scanSsids(*scan.entries), (QStringList{"a", "", ""}));
    // "ScanInfos" that is no list leaves entries unset, although the codes are fine.
    QVERIFY(!R::scanList(envelope(R"({"ScanInfos":{}})")).entries);
}

void TestLapiNetworkReplies::writesChangeOnlyTheirMembers()
{
    const ordered_json wired = envelope(
        R"({"Own":1,"IPv4":{"IPGetType":0,"Keep":"x","AddressList":[{"Address":"a","Netmask":"n","Gateway":"g","MTU":1500},{"Address":"second"}]}})");
    // Switching DHCP on sets IPGetType to 2 and still writes the three addresses. Only the first
    // AddressList entry changes; its MTU, the second entry and the camera's other members must
    // survive, in their old order.
    const auto written = R::wiredWrite(wired, true, "192.0.2.5", "255.255.255.0", "192.0.2.1");
    QVERIFY(written);
    QCOMPARE(written->dump(),
             parsed(R"({"Own":1,"IPv4":{"IPGetType":2,"Keep":"x","AddressList":[{"Address":"192.0.2.5","Netmask":"255.255.255.0","Gateway":"192.0.2.1","MTU":1500},{"Address":"second"}]}})")
                 .dump());

    const auto mode = R::modeSwitchWrite(envelope(R"({"Enabled":0,"Mode":2,"NormalCfg":{"SSID":"old"}})"));
    QVERIFY(mode);
    QCOMPARE(mode->dump(), parsed(R"({"Enabled":1,"Mode":0,"NormalCfg":{"SSID":"old"}})").dump());

    // A member that exists is replaced in place, and a missing one is appended: "Address" stays
    // second, while "Netmask" and "Gateway" come after "Own".
    const auto ipv4 = R::wifiAddressWrite(envelope(R"({"IPGetType":2,"Address":"a","Own":true})"), false, "1", "2", "3");
    QVERIFY(ipv4);
    QCOMPARE(ipv4->dump(), parsed(R"({"IPGetType":0,"Address":"1","Own":true,"Netmask":"2","Gateway":"3"})").dump());
}

void TestLapiNetworkReplies::scanEntryChosen_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<std::optional<qint64>>("encryptType");
    QTest::addColumn<std::optional<qint64>>("authMode");
    const QByteArray list = R"([{"SSID":"Gate","EncryptType":2,"AuthMode":3},{"SSID":7,"EncryptType":"2","AuthMode":1e300},{}])";
    const std::optional<qint64> none;
    QTest::newRow("whole entry") << list << 0 << true << "Gate" << std::optional<qint64>(2) << std::optional<qint64>(3);
    // The entry exists, so it is found, but none of its three members can be used. That differs
    // from the rows below, where there is no entry at all.
    QTest::newRow("members of the wrong kind") << list << 1 << true << "" << none << none;
    QTest::newRow("empty entry") << list << 2 << true << "" << none << none;
    QTest::newRow("past the end") << list << 3 << false << "" << none << none;
    QTest::newRow("negative index") << list << -1 << false << "" << none << none;
    // The key "0" is there to show that an object is not indexed as if it were a list.
    QTest::newRow("not a list") << QByteArray(R"({"0":{"SSID":"x"}})") << 0 << false << "" << none << none;
}

void TestLapiNetworkReplies::scanEntryChosen()
{
    QFETCH(QByteArray, entries);
    QFETCH(int, index);
    QFETCH(bool, found);
    QFETCH(QString, ssid);
    QFETCH(std::optional<qint64>, encryptType);
    QFETCH(std::optional<qint64>, authMode);
    const std::optional<R::WifiNetwork> entry = R::scanEntryAt(ordered_json::parse(entries.toStdString()), index);
    QCOMPARE(entry.has_value(), found);
    // For rows without an entry the remaining columns are only fillers, and reading through the
    // empty optional would be undefined.
    if (!entry)
        return;
    QCOMPARE(entry->ssid.value_or(QString()), ssid);
    QCOMPARE(entry->encryptType, encryptType);
    QCOMPARE(entry->authMode, authMode);
}

// IPGetType 2.0 counts as 2, so DHCP is on. Null and a list are no addresses and stay unknown.
void TestLapiNetworkReplies::wifiAddressReadKeepsUnknownMembersUnknown()
{
    const auto settings = R::wifiAddressSettings(
        envelope(R"({"IPGetType":2.0,"Address":"192.0.2.7","Netmask":null,"Gateway":["192.0.2.1"]})"));
    QVERIFY(settings);
    QVERIFY(settings->dhcpEnabled);
    QCOMPARE(settings->address, std::optional<QString>(QStringLiteral("192.0.2.7")));
    QVERIFY(!settings->netmask);
    QVERIFY(!settings->gateway);
    // dhcpEnabled is a plain bool with no unknown state: an IPGetType that is no number reads as
    // off, just like 0.
    QVERIFY(!R::wifiAddressSettings(envelope(R"({"IPGetType":"2"})"))->dhcpEnabled);
    QVERIFY(!R::wifiAddressSettings(envelope(R"({"IPGetType":0})"))->dhcpEnabled);
    QVERIFY(!R::wifiAddressSettings(envelope("{}", R"("ResponseCode":0,"SubResponseCode":0,"StatusCode":1)")));
}

// "NormalCfg" must be an object, though it may be empty. Missing, null or a list, it offers no
// place for the network's settings, and there is nothing to write into.
void TestLapiNetworkReplies::wifiConfigurationNeedsNormalCfg_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("writable");
    QTest::newRow("NormalCfg object") << QByteArray(R"({"Enabled":0,"NormalCfg":{"SSID":"old"}})") << true;
    QTest::newRow("empty NormalCfg") << QByteArray(R"({"NormalCfg":{}})") << true;
    QTest::newRow("no NormalCfg") << QByteArray(R"({"Enabled":0})") << false;
    QTest::newRow("NormalCfg a list") << QByteArray(R"({"NormalCfg":[]})") << false;
    QTest::newRow("NormalCfg null") << QByteArray(R"({"NormalCfg":null})") << false;
}

void TestLapiNetworkReplies::wifiConfigurationNeedsNormalCfg()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, writable);
    const std::optional<ordered_json> written = R::wifiConfigurationData(envelope(data.constData()));
    QCOMPARE(written.has_value(), writable);
    // What is written into is the camera's own "Data", unchanged.
    if (written)
        QCOMPARE(written->dump(), parsed(data.constData()).dump());
}

void TestLapiNetworkReplies::nothingToWriteInto_data()
{
    QTest::addColumn<QByteArray>("reply");
    // "Data" holds both the address list and "NormalCfg" here, so the refusal can come only from
    // the code that is not 0.
    QTest::newRow("codes not 0") << QByteArray(R"({"Response":{"ResponseCode":1,"SubResponseCode":0,"StatusCode":0,"Data":{"IPv4":{"AddressList":[{}]},"NormalCfg":{}}}})");
    QTest::newRow("no Data") << QByteArray(R"({"Response":{"ResponseCode":0,"SubResponseCode":0,"StatusCode":0}})");
    QTest::newRow("Data not an object") << QByteArray(R"({"Response":{"ResponseCode":0,"SubResponseCode":0,"StatusCode":0,"Data":[1]}})");
}

void TestLapiNetworkReplies::nothingToWriteInto()
{
    QFETCH(QByteArray, reply);
    const ordered_json value = ordered_json::parse(reply.toStdString());
    QVERIFY(!R::wiredWrite(value, false, "", "", ""));
    QVERIFY(!R::modeSwitchWrite(value));
    QVERIFY(!R::wifiConfigurationData(value));
    QVERIFY(!R::wifiAddressWrite(value, false, "", "", ""));
}

// Seconds are taken from -(2^31 - 1) to 2^31 - 1 and keep their sign. One more, 2147483648, gives
// an unset value, as do both 64-bit extremes; INT64_MIN is worth its own row because it has no
// positive counterpart in 64 bits.
void TestLapiNetworkReplies::listeningTime_data()
{
    QTest::addColumn<qint64>("enabled");
    QTest::addColumn<std::optional<qint64>>("seconds");
    QTest::newRow("125") << qint64(125) << std::optional<qint64>(125);
    QTest::newRow("-5") << qint64(-5) << std::optional<qint64>(-5);
    QTest::newRow("2^31 - 1") << qint64(2147483647) << std::optional<qint64>(2147483647);
    QTest::newRow("-(2^31 - 1)") << qint64(-2147483647) << std::optional<qint64>(-2147483647);
    QTest::newRow("2^31") << qint64(2147483648) << std::optional<qint64>();
    QTest::newRow("INT64_MAX") << qint64(INT64_MAX) << std::optional<qint64>();
    QTest::newRow("INT64_MIN") << qint64(INT64_MIN) << std::optional<qint64>();
}

void TestLapiNetworkReplies::listeningTime()
{
    QFETCH(qint64, enabled);
    QFETCH(std::optional<qint64>, seconds);
    ClientStatus status;
    QVERIFY(!status.answered);
    // The values go in by position: API version 2, the listening time, status 3 and the admin
    // rights. Status 3 sets both registered and clientEnabled, as checked below.
    status.takeOver(ServerInfo{2, enabled, 3, true});
    QVERIFY(status.answered);
    QCOMPARE(status.listeningSeconds, seconds);
    // The rest of the answer is taken all the same.
    QCOMPARE(status.apiVersion, qint64(2));
    QVERIFY(status.registered && status.clientEnabled && status.adminRightsHeld);
    // A status without meaning leaves the registration as it was.
    status.takeOver(ServerInfo{2, enabled, 2, false});
    QVERIFY(status.registered && status.clientEnabled);
}

QTEST_GUILESS_MAIN(TestLapiNetworkReplies)
#include "tst_lapi_network_replies.moc"
