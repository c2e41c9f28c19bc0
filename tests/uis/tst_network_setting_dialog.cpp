// The network setting dialog against the fake camera's management API.

#include "uis/network_setting_dialog.h"

#include "support/await_task.h"
#include "fakes/fake_lapi_server.h"
#include "support/log_capture.h"
#include "support/secret_marker.h"
#include "localization/app_localizations.h"
#include "uis/local_device_information_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QRadioButton>
#include <QTest>

using nlohmann::ordered_json;
using Step = NetworkSettingDialogstate::Step;

namespace {

// The same constants are typed into the dialog and later searched for in the captured log, so a
// leak is found by its exact text.
const QString cameraPassword = markedSecret(QStringLiteral("camera-pass"));
const QString wrongPassword = markedSecret(QStringLiteral("wrong-pass"));
// The paths are compared letter by letter, so the spelling matters: this one has "Network" while
// the Wi-Fi paths have "NetWork". Reads and writes of a setting share one path, and the request's
// method tells them apart.
const QString interfacePath = QStringLiteral("/LAPI/V1.0/Network/Interfaces/1");
const QString configurationPath = QStringLiteral("/LAPI/V1.0/NetWork/WiFi/Configuration");
const QString scanPath = QStringLiteral("/LAPI/V1.0/NetWork/WiFi/ScanInfo");
const QString linkPath = QStringLiteral("/LAPI/V1.0/NetWork/WiFi/LinkStatus");
const QString ipv4Path = QStringLiteral("/LAPI/V1.0/Channels/0/NetWork/WiFi/IPV4");

// A reply whose envelope says the request was not carried out, with data that must not be taken.
FakeLapiServer::CannedReply notCarriedOut()
{
    return {200, "application/json",
            R"({"Response":{"ResponseCode":1,"SubResponseCode":0,"StatusCode":0,"Data":{
                "IPv4":{"IPGetType":2,"AddressList":[{"Address":"9.9.9.9","Netmask":"9.9.9.9","Gateway":"9.9.9.9"}]},
                "NormalCfg":{"SSID":"not-taken","EncryptType":1,"AuthMode":1},
                "IPGetType":2,"Address":"9.9.9.9","Netmask":"9.9.9.9","Gateway":"9.9.9.9"}}})",
            {}};
}

// Counts by exact path whatever the method, so a read and a write of the same path add up to 2.
// Use a count of your own where the method matters, as modeSwitchNeverUndoesAnApply does.
int requestsTo(const FakeLapiServer &server, const QString &path)
{
    int count = 0;
    for (const FakeLapiServer::Request &request : server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

// A JSON value as text, members in their order, for comparing.
QString jsonText(const ordered_json &value)
{
    // ordered_json keeps members in insertion order, so a comparison of the dumped texts also
    // fails when a member was moved, added or dropped, not just when a value differs.
    return QString::fromStdString(value.dump());
}

// Replaces the text by key events, as a user would. QLineEdit emits textEdited for typed text but
// not for setText, so setting the text directly could pass by the dialog's change handling.
void retype(QLineEdit *edit, const QString &text)
{
    // Without the selection, Backspace would remove one character and the new text would be joined
    // to the old one.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// How the dialog is closed while the Wi-Fi step refreshes.
enum class CloseWay { button, icon, fromError };

} // namespace

// Stands outside the unnamed namespace because the macro specializes a Qt template, which has to
// happen at global scope. The table of refreshStopsAtClose passes CloseWay values through Qt's
// metatype system.
Q_DECLARE_METATYPE(CloseWay)

class TestNetworkSettingDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the tests, so the language is set before any dialog is
    // built.
    void initTestCase();
    void wiredFixedAddressAfterAWrongPassword();
    void joinsAScannedWifiNetwork();
    // Qt Test pairs a test with its table by name: the slot with the suffix _data runs first, then
    // the test runs once for each row. Renaming one of the two without the other breaks the pair.
    void notCarriedOutReadsLeaveInputs_data();
    void notCarriedOutReadsLeaveInputs();
    void wiredApplyFailuresAreErrors_data();
    void wiredApplyFailuresAreErrors();
    void refusedWifiApplyIsSaidInTheStep();
    void signalIconThresholds_data();
    void signalIconThresholds();
    void scanFailureRunsTheModeSwitch();
    void modeSwitchNeverUndoesAnApply();
    void refreshStopsAtClose_data();
    void refreshStopsAtClose();
    void frameOfEachStep_data();
    void frameOfEachStep();
    void cameraDialogEntryOpensIt();

private:
    // A dialog logged in to `server` (without authentication) and shown, in the select step.
    static void openLoggedIn(NetworkSettingDialog &dialog, FakeLapiServer &server);
};

void TestNetworkSettingDialog::initTestCase()
{
    // The tests find buttons and messages by their text, such as "Next" or "Password is not
    // correct", so the language has to be fixed. The Japanese texts they compare are expected
    // under "en" as well.
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
}

// Needs a listening server and a new dialog that is still in its first step. A failing QVERIFY or
// QTRY_COMPARE in here returns from this helper alone; the calling test is marked as failed but
// runs on.
void TestNetworkSettingDialog::openLoggedIn(NetworkSettingDialog &dialog, FakeLapiServer &server)
{
    server.authRequired = false;
    // An hour keeps the timed refresh from running in the middle of a test, so requests and link
    // values change when the test asks for it. A test that wants fast ticks sets its own interval
    // after this call.
    dialog.state()->refreshInterval = std::chrono::hours(1);
    dialog.show();
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    // The first click led to the password step; this one logs in with both inputs empty, which
    // works because authRequired is off. The answer comes over the network, hence the waiting
    // comparison that follows.
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("selectSetting"));
}

// Walks the whole wired path, from the introduction through a refused and an accepted login to the
// finished step, and then compares what the camera holds with a copy taken at the start.
void TestNetworkSettingDialog::wiredFixedAddressAfterAWrongPassword()
{
    FakeLapiServer server;
    QVERIFY(server.listen());
    server.setPassword(QStringLiteral("admin"), cameraPassword);
    // A copy, taken before the dialog can write. The expected object is built from it, so members
    // the dialog should leave alone are checked too.
    const ordered_json before = server.networkInterface;
    // Created before the dialog so that both logins fall within the captured log.
    LogCapture log;
    NetworkSettingDialog dialog(server.address());
    dialog.show();
    QVERIFY(dialog.shownText().contains(QStringLiteral("ネットワークの設定を変更します。")));
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QCOMPARE(dialog.shownStepName(), QStringLiteral("enteringPassword"));

    // A wrong password: the camera's second 401. The step stays, with the error text.
    QTest::keyClicks(dialog.loginInput()->userNameEdit(), QStringLiteral("admin"));
    QTest::keyClicks(dialog.loginInput()->passwordEdit(), wrongPassword);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_VERIFY(dialog.shownText().contains(QStringLiteral("Password is not correct")));
    QCOMPARE(dialog.shownStepName(), QStringLiteral("enteringPassword"));
    // The error text and the enabled button are waited for separately, so the next click does not
    // depend on which of them comes first.
    QTRY_VERIFY(dialog.buttonEnabled(QStringLiteral("Next")));

    // The wrong password is still in the input, so it has to be replaced, not added to.
    retype(dialog.loginInput()->passwordEdit(), cameraPassword);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("selectSetting"));
    QVERIFY(dialog.clickButton(QStringLiteral("Next"))); // wired is chosen at first
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("ethSetting"));

    // The camera's values, and "設定" only after a change.
    QCOMPARE(dialog.addressInput(Step::ethSetting, 0)->text(), QStringLiteral("192.168.0.20"));
    QVERIFY(!dialog.dhcpSwitch(Step::ethSetting)->isChecked());
    QCOMPARE(dialog.dhcpSwitch(Step::ethSetting)->text(), QStringLiteral("DHCP は無効"));
    QVERIFY(!dialog.buttonEnabled(QStringLiteral("設定")));
    // Index 0 is the address, 1 the netmask and 2 the gateway, as the expected object below shows.
    // One changed input is enough to enable the apply button.
    retype(dialog.addressInput(Step::ethSetting, 0), QStringLiteral("10.20.30.40"));
    QVERIFY(dialog.buttonEnabled(QStringLiteral("設定")));
    retype(dialog.addressInput(Step::ethSetting, 1), QStringLiteral("255.255.0.0"));
    retype(dialog.addressInput(Step::ethSetting, 2), QStringLiteral("10.20.0.1"));
    QVERIFY(dialog.clickButton(QStringLiteral("設定")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("finished"));
    QVERIFY(dialog.shownText().contains(QStringLiteral("ネットワーク設定を完了しました。")));

    // The camera holds its own object with the three texts changed, every other member in place.
    ordered_json expected = before;
    expected["IPv4"]["AddressList"][0]["Address"] = "10.20.30.40";
    expected["IPv4"]["AddressList"][0]["Netmask"] = "255.255.0.0";
    expected["IPv4"]["AddressList"][0]["Gateway"] = "10.20.0.1";
    QCOMPARE(jsonText(server.networkInterface), jsonText(expected));
    QVERIFY(!log.contains(cameraPassword));
    QVERIFY(!log.contains(wrongPassword));
}

// Follows the Wi-Fi path: log in, pick a scanned network, type its key, apply, and refresh by
// hand. Unlike the wired path, a successful apply stays in the same step.
void TestNetworkSettingDialog::joinsAScannedWifiNetwork()
{
    FakeLapiServer server;
    QVERIFY(server.listen());
    server.setPassword(QStringLiteral("admin"), cameraPassword);
    const ordered_json configurationBefore = server.wifiConfiguration;
    const ordered_json ipv4Before = server.wifiIpv4;
    const QString wifiKey = markedSecret(QStringLiteral("wifi-key"));
    LogCapture log;
    NetworkSettingDialog dialog(server.address());
    NetworkSettingDialogstate *state = dialog.state();
    // Set before the Wi-Fi step opens, where the timer is found running. With an hour between
    // ticks the link box still has its starting values when they are compared below.
    state->refreshInterval = std::chrono::hours(1);
    dialog.show();
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTest::keyClicks(dialog.loginInput()->userNameEdit(), QStringLiteral("admin"));
    QTest::keyClicks(dialog.loginInput()->passwordEdit(), cameraPassword);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("selectSetting"));
    QList<QRadioButton *> choices = dialog.findChildren<QRadioButton *>();
    // The size is checked before choices[1] is used, and the text check confirms that index 1 is
    // the Wi-Fi choice.
    QCOMPARE(choices.size(), 2);
    QCOMPARE(choices[1]->text(), QStringLiteral("WiFiネットワーク設定をする"));
    choices[1]->click();
    QCOMPARE(state->networkSettingType, NetworkSettingType::wifi);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("wifiSetting"));
    QVERIFY(state->refreshTimer);

    // The camera's values; the link box as it is until the first refresh.
    QCOMPARE(dialog.ssidInput()->text(), QStringLiteral("office"));
    QCOMPARE(dialog.wifiKeyInput()->text(), QString());
    QCOMPARE(dialog.wifiKeyInput()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.addressInput(Step::wifiSetting, 0)->text(), QStringLiteral("192.168.0.40"));
    QVERIFY(dialog.dhcpSwitch(Step::wifiSetting)->isChecked());
    // While DHCP is on, the address is shown but cannot be edited.
    QVERIFY(!dialog.addressInput(Step::wifiSetting, 0)->isEnabled());
    // The first value is the connection state and the last the signal in percent; between them are
    // the SSID, address, netmask and gateway.
    QCOMPARE(dialog.linkValues(), (QStringList{"切断", "test", "192.168.0.13", "255.255.255.0", "192.168.0.1", "0"}));
    QCOMPARE(dialog.scanList()->count(), 3);
    QVERIFY(dialog.scanList()->isEnabled());

    // The third scanned network, chosen from the list, fills SSID and the two codes.
    emit dialog.scanList()->activated(2);
    QCOMPARE(dialog.ssidInput()->text(), QStringLiteral("lab"));
    QCOMPARE(dialog.encryptionList()->currentText(), QStringLiteral("CCMP-TKIP"));
    QCOMPARE(dialog.authenticationList()->currentText(), QStringLiteral("WPA-PSK WPA2-PSK"));
    QVERIFY(dialog.buttonEnabled(QStringLiteral("設定")));
    QTest::keyClicks(dialog.wifiKeyInput(), wifiKey);
    QVERIFY(dialog.clickButton(QStringLiteral("設定")));
    // No change of step marks the end of a Wi-Fi apply, so the cleared settingChanged flag is what
    // the test waits for.
    QTRY_VERIFY(!state->settingChanged);
    QCOMPARE(dialog.shownStepName(), QStringLiteral("wifiSetting"));
    QVERIFY(!dialog.buttonEnabled(QStringLiteral("設定")));
    QCOMPARE(dialog.wifiMessage(), QString());

    // The camera opened the sealed key and holds its objects with only the named members changed.
    QCOMPARE(server.wifiKey, wifiKey);
    // Starts from the camera's earlier configuration, so members not named below must come through
    // unchanged. The codes match the list texts checked above: EncryptType 4 goes with "CCMP-TKIP"
    // and AuthMode 2 with "WPA-PSK WPA2-PSK".
    ordered_json expected = configurationBefore;
    expected["Enabled"] = 1;
    expected["Mode"] = 0;
    expected["NormalCfg"]["SSID"] = "lab";
    expected["NormalCfg"]["EncryptType"] = 4;
    expected["NormalCfg"]["AuthMode"] = 2;
    QCOMPARE(jsonText(server.wifiConfiguration), jsonText(expected));
    ordered_json expectedIpv4 = ipv4Before;
    // The DHCP switch was on and was not touched, which is written as IPGetType 2. The address
    // texts must stay as the camera had them.
    expectedIpv4["IPGetType"] = 2;
    QCOMPARE(jsonText(server.wifiIpv4), jsonText(expectedIpv4));

    // A refresh shows the camera's link.
    awaitTask(state->refreshWifi());
    QCOMPARE(dialog.linkValues(), (QStringList{"接続", "lab", "192.168.0.40", "255.255.255.0", "192.168.0.1", "80"}));
    QVERIFY(!log.contains(wifiKey));
    QVERIFY(!log.contains(cameraPassword));
}

void TestNetworkSettingDialog::notCarriedOutReadsLeaveInputs_data()
{
    QTest::addColumn<NetworkSettingType>("type");
    QTest::addColumn<QString>("path");
    // The address and SSID inputs afterwards (both start as "1.1.1.1" and "mine").
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("ssid");
    QTest::newRow("wired interface") << NetworkSettingType::eth << interfacePath << "1.1.1.1" << "mine";
    QTest::newRow("Wi-Fi configuration") << NetworkSettingType::wifi << configurationPath << "192.168.0.40" << "mine";
    QTest::newRow("Wi-Fi IPv4") << NetworkSettingType::wifi << ipv4Path << "192.168.0.20" << "office";
}

void TestNetworkSettingDialog::notCarriedOutReadsLeaveInputs()
{
    QFETCH(NetworkSettingType, type);
    QFETCH(QString, path);
    QFETCH(QString, address);
    QFETCH(QString, ssid);
    FakeLapiServer server;
    QVERIFY(server.listen());
    NetworkSettingDialog dialog(server.address());
    openLoggedIn(dialog, server);
    NetworkSettingDialogstate *state = dialog.state();
    // Set after the login and before the click on "Next" that starts the reads under test.
    server.setCannedReply(path, notCarriedOut());
    // Starting values that differ from the camera's own, so an input left alone can be told from
    // one that was filled by a read.
    state->ipAddressField = QStringLiteral("1.1.1.1");
    state->ssidField = QStringLiteral("mine");
    // Picks the type through the state, without clicking a radio button, so one test body serves
    // the wired and the Wi-Fi rows.
    state->networkSelectCang(type);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(),
                 type == NetworkSettingType::eth ? QStringLiteral("ethSetting") : QStringLiteral("wifiSetting"));
    QCOMPARE(state->ipAddressField, address);
    QCOMPARE(state->ssidField, ssid);
    QVERIFY(!state->ipAddressField.contains(QStringLiteral("9.9.9.9")));
}

void TestNetworkSettingDialog::wiredApplyFailuresAreErrors_data()
{
    QTest::addColumn<bool>("readNotCarriedOut");
    QTest::addColumn<QString>("text");
    QTest::newRow("the camera refuses the write") << false
                                                  << "The network camera did not accept the new network settings.";
    QTest::newRow("the read gives nothing to write into")
        << true << "The current network settings could not be read from the network camera. Nothing was changed.";
}

void TestNetworkSettingDialog::wiredApplyFailuresAreErrors()
{
    QFETCH(bool, readNotCarriedOut);
    QFETCH(QString, text);
    FakeLapiServer server;
    QVERIFY(server.listen());
    const ordered_json before = server.networkInterface;
    NetworkSettingDialog dialog(server.address());
    openLoggedIn(dialog, server);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("ethSetting"));
    // The failure is set up only now because opening the wired step reads the same path. Set
    // earlier, the canned reply would have hit that first read and not the one made by the apply.
    if (readNotCarriedOut)
        server.setCannedReply(interfacePath, notCarriedOut());
    else
        server.refusedWrites << interfacePath;
    retype(dialog.addressInput(Step::ethSetting, 0), QStringLiteral("10.0.0.5"));
    QVERIFY(dialog.clickButton(QStringLiteral("設定")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("showingError"));
    QCOMPARE(dialog.shownText(), text);
    // In both rows the camera must hold its object unchanged.
    QCOMPARE(jsonText(server.networkInterface), jsonText(before));
    // Opening the step reads once and the apply reads again before it writes. A refused write
    // therefore gives 3 requests, and a failed second read gives 2, which shows that no write was
    // tried.
    QCOMPARE(requestsTo(server, interfacePath), readNotCarriedOut ? 2 : 3);
}

void TestNetworkSettingDialog::refusedWifiApplyIsSaidInTheStep()
{
    FakeLapiServer server;
    QVERIFY(server.listen());
    // Just the IPv4 write is refused, so the apply fails in part; the message accordingly speaks
    // of "all of the Wi-Fi settings".
    server.refusedWrites << ipv4Path;
    NetworkSettingDialog dialog(server.address());
    openLoggedIn(dialog, server);
    dialog.state()->networkSelectCang(NetworkSettingType::wifi);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("wifiSetting"));
    // The typed key is the one change made here, and it is enough for the apply button to be used.
    QTest::keyClicks(dialog.wifiKeyInput(), markedSecret(QStringLiteral("key")));
    QVERIFY(dialog.clickButton(QStringLiteral("設定")));
    QTRY_VERIFY(!dialog.wifiMessage().isEmpty());
    QCOMPARE(dialog.wifiMessage(), QStringLiteral("The network camera did not accept all of the Wi-Fi settings. "
                                                  "Check them and press 設定 again."));
    QCOMPARE(dialog.shownStepName(), QStringLiteral("wifiSetting"));
    QVERIFY(dialog.buttonEnabled(QStringLiteral("設定"))); // for another try
}

void TestNetworkSettingDialog::signalIconThresholds_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("bars");
    // The rows sit on both sides of each limit: 19 gives 0 bars and 20 gives 1, 79 gives 3 and 80
    // gives 4. That is the percentage divided by 20 and rounded down, with 4 as the most: 65 gives
    // 3, and 100 gives 4, not 5.
    const QList<std::pair<int, int>> rows = {{0, 0},  {19, 0}, {20, 1}, {39, 1}, {40, 2}, {59, 2},
                                             {60, 3}, {65, 3}, {79, 3}, {80, 4}, {85, 4}, {100, 4}};
    for (const auto &[percent, bars] : rows)
        QTest::addRow("%d%%", percent) << percent << bars;
}

// Drives the state directly, without showing the dialog or going through its steps: checkPassword
// first, then one refreshWifi that reads the prepared link status.
void TestNetworkSettingDialog::signalIconThresholds()
{
    QFETCH(int, percent);
    QFETCH(int, bars);
    FakeLapiServer server;
    QVERIFY(server.listen());
    server.authRequired = false;
    server.wifiLinkStatus["SignalOnPCT"] = percent;
    // Not connected on purpose: the percentage and the bars must still follow the reply, while the
    // first link value reads "切断".
    server.wifiLinkStatus["Connected"] = 0;
    NetworkSettingDialog dialog(server.address());
    NetworkSettingDialogstate *state = dialog.state();
    awaitTask(state->checkPassword());
    awaitTask(state->refreshWifi());
    QCOMPARE(state->signalBars, bars);
    QCOMPARE(dialog.linkValues().last(), QString::number(percent));
    QCOMPARE(dialog.linkValues().first(), QStringLiteral("切断"));
    // Each number of bars has its own picture.
    const QImage shown = state->signalIcon.pixmap(24, 24).toImage();
    for (int other = 0; other <= 4; ++other) {
        // other * 20 is the lowest percentage for that many bars, so the loop goes through 0, 20,
        // 40, 60 and 80. For the row of 65 percent, shown has 3 bars and must equal the picture
        // made at 60 and differ from the other four.
        state->setSignalPercent(other * 20);
        QCOMPARE(state->signalIcon.pixmap(24, 24).toImage() == shown, other == bars);
    }
}

// When the scan gives no result, the dialog writes the Wi-Fi configuration with Enabled 1 and Mode
// 0 by itself. The test expects this on opening the step and again on a refresh, with the apply
// button not pressed.
void TestNetworkSettingDialog::scanFailureRunsTheModeSwitch()
{
    FakeLapiServer server;
    QVERIFY(server.listen());
    server.setCannedReply(scanPath, notCarriedOut());
    const ordered_json before = server.wifiConfiguration;
    NetworkSettingDialog dialog(server.address());
    openLoggedIn(dialog, server);
    NetworkSettingDialogstate *state = dialog.state();
    state->networkSelectCang(NetworkSettingType::wifi);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("wifiSetting"));
    ordered_json expected = before;
    expected["Enabled"] = 1;
    expected["Mode"] = 0;
    QCOMPARE(jsonText(server.wifiConfiguration), jsonText(expected));
    // A failed scan leaves no entries at all, and the list is disabled to match.
    QVERIFY(!state->scanEntries);
    QVERIFY(!dialog.scanList()->isEnabled());

    // Again at a refresh, while the scan still fails.
    server.wifiConfiguration = before;
    awaitTask(state->refreshWifi());
    QTRY_COMPARE(jsonText(server.wifiConfiguration), jsonText(expected));
    QCOMPARE(dialog.shownStepName(), QStringLiteral("wifiSetting"));
}

// Checks a race between two writers of one object. The mode switch reads the whole configuration
// and writes it back changed; if an apply writes in between, writing back the older copy would
// restore the previous SSID.
void TestNetworkSettingDialog::modeSwitchNeverUndoesAnApply()
{
    FakeLapiServer server;
    QVERIFY(server.listen());
    server.setCannedReply(scanPath, notCarriedOut());
    NetworkSettingDialog dialog(server.address());
    openLoggedIn(dialog, server);
    NetworkSettingDialogstate *state = dialog.state();
    state->networkSelectCang(NetworkSettingType::wifi);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("wifiSetting"));
    // Starts here so that a message from opening the step cannot satisfy the log check further
    // down.
    LogCapture log;

    // A refresh's mode switch reads the configuration; the camera holds that read until the
    // apply's write has arrived, so the read lands before the write and its answer after it.
    const auto writes = [&server] {
        int count = 0;
        for (const FakeLapiServer::Request &request : server.requests())
            count += request.method == "PUT" && request.path == configurationPath ? 1 : 0;
        return count;
    };
    // Counted after the step has opened, so what is compared later is the increase alone.
    const int writesBefore = writes(); // the mode switch of the step's own reading
    server.hold = FakeLapiServer::Hold{"GET", configurationPath, "PUT", configurationPath};
    // Started without waiting for its end. awaitTask would not return here, because the held read
    // is released by a write that the test itself causes further down.
    state->start(state->refreshWifi());
    QTRY_VERIFY_WITH_TIMEOUT(server.holdStarted, 30000);
    const QString key = markedSecret(QStringLiteral("typed-key"));
    retype(dialog.ssidInput(), QStringLiteral("typed-network"));
    QTest::keyClicks(dialog.wifiKeyInput(), key);
    QVERIFY(dialog.clickButton(QStringLiteral("設定")));
    // Both flags are needed: settingChanged shows that the apply went through, and busy that the
    // dialog has finished working on it.
    QTRY_VERIFY_WITH_TIMEOUT(!state->settingChanged && !state->busy, 30000);
    // Shows that the read and the write really overlapped. Without this check the test could pass
    // with the two running one after the other.
    QVERIFY(server.holdOverlapped);
    // The switch has its answer: it either writes the old configuration back or leaves it.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("mode switch skipped: a setting is being applied"))
                                 || writes() > writesBefore + 1,
                             30000);
    // The apply accounts for exactly one write. With writesBefore at 1, a total of 2 is right, and
    // 3 would mean that the mode switch wrote its old copy back.
    QCOMPARE(writes(), writesBefore + 1);
    // Dumping a JSON string keeps its quotes, so the expected text has them too.
    QCOMPARE(jsonText(server.wifiConfiguration["NormalCfg"]["SSID"]), QStringLiteral("\"typed-network\""));
    QCOMPARE(server.wifiKey, key);
    QCOMPARE(dialog.wifiMessage(), QString());
    QCOMPARE(dialog.shownStepName(), QStringLiteral("wifiSetting"));
}

void TestNetworkSettingDialog::refreshStopsAtClose_data()
{
    QTest::addColumn<CloseWay>("way");
    QTest::newRow("Close button") << CloseWay::button;
    QTest::newRow("close icon") << CloseWay::icon;
    QTest::newRow("from the error step") << CloseWay::fromError;
}

void TestNetworkSettingDialog::refreshStopsAtClose()
{
    QFETCH(CloseWay, way);
    FakeLapiServer server;
    QVERIFY(server.listen());
    NetworkSettingDialog dialog(server.address());
    openLoggedIn(dialog, server);
    NetworkSettingDialogstate *state = dialog.state();
    // Has to come after openLoggedIn, which sets an hour, and before the Wi-Fi step opens and its
    // timer starts.
    state->refreshInterval = std::chrono::milliseconds(20);
    QSignalSpy closed(&dialog, &DialogContent::finished);
    state->networkSelectCang(NetworkSettingType::wifi);
    QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("wifiSetting"));
    // Two link reads show that the refresh is repeating before the dialog is closed; otherwise the
    // later check for silence would prove nothing.
    QTRY_VERIFY(requestsTo(server, linkPath) >= 2);
    switch (way) {
    case CloseWay::button:
        state->close();
        break;
    case CloseWay::icon:
        QVERIFY(dialog.closeIconEnabled());
        dialog.finish();
        break;
    case CloseWay::fromError: {
        // The refresh goes on in the error step until the dialog closes.
        server.setFailure(linkPath, FakeLapiServer::Failure::Drop);
        QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("showingError"));
        // The count is taken once the error is shown, so any increase comes from a refresh made in
        // that step.
        const int failed = requestsTo(server, linkPath);
        QTRY_VERIFY(requestsTo(server, linkPath) > failed);
        QVERIFY(dialog.clickButton(QStringLiteral("OK")));
        break;
    }
    }
    // Whichever way is taken, finished must be emitted exactly once.
    QCOMPARE(closed.size(), 1);
    QVERIFY(!state->refreshTimer);
    const int ticks = state->refreshTicks;
    // At 20 ms a tick, 200 ms would leave room for about ten more, so an unchanged count means
    // that the refresh has stopped. The dialog is a local object and can still be read after
    // closing.
    QTest::qWait(200);
    QCOMPARE(state->refreshTicks, ticks);
}

void TestNetworkSettingDialog::frameOfEachStep_data()
{
    // The number previewStep takes: 0 for the introduction up to 6 for the error step, in the
    // order of the rows.
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("closable");
    QTest::addColumn<QStringList>("largeButtons");
    // In the narrow frame one button remains: "Cancel" or "Close" drops out of the row. Whether
    // the close icon is enabled there is given by closable.
    QTest::addColumn<QStringList>("smallButtons");
    QTest::addColumn<int>("boxHeight");
    const QStringList next{"Cancel", "Next"};
    QTest::newRow("introducing") << 0 << true << next << QStringList{"Next"} << 250;
    QTest::newRow("enteringPassword") << 1 << true << next << QStringList{"Next"} << 250;
    QTest::newRow("selectSetting") << 2 << false << QStringList{"Next"} << QStringList{"Next"} << 250;
    QTest::newRow("ethSetting") << 3 << true << QStringList{"Cancel", "設定"} << QStringList{"設定"} << 250;
    QTest::newRow("wifiSetting") << 4 << true << QStringList{"Close", "設定"} << QStringList{"設定"} << 750;
    QTest::newRow("finished") << 5 << false << QStringList{"Finish"} << QStringList{"Finish"} << 250;
    QTest::newRow("showingError") << 6 << false << QStringList{"OK"} << QStringList{"OK"} << 250;
}

void TestNetworkSettingDialog::frameOfEachStep()
{
    QFETCH(int, position);
    QFETCH(bool, closable);
    QFETCH(QStringList, largeButtons);
    QFETCH(QStringList, smallButtons);
    QFETCH(int, boxHeight);
    QWidget window;
    window.resize(900, 1000);
    window.show();
    // previewStep jumps to the step without a login, so no fake camera is started for this test.
    // The presenter takes the dialog, and the QPointer turns null if the dialog is deleted.
    auto *dialog = new NetworkSettingDialog(QStringLiteral("127.0.0.1:1"));
    QPointer<NetworkSettingDialog> alive(dialog);
    DialogPresenter::of(&window)->present(dialog, DialogOptions{});
    dialog->previewStep(position);
    QCOMPARE(dialog->title(), QStringLiteral("ネットワーク設定"));
    QCOMPARE(dialog->shownButtons(), largeButtons);
    // The wide frame has a fixed width of 300; only the Wi-Fi step is taller, at 750 instead of
    // 250.
    QCOMPARE(dialog->size(), QSize(300, boxHeight));

    window.resize(420, 800);
    // Narrowing the window from 900 to 420 switches the dialog to its small frame. The switch is
    // waited for because the buttons are compared right after it.
    QTRY_VERIFY(!dialog->largeFrame());
    QCOMPARE(dialog->shownButtons(), smallButtons);
    QCOMPARE(dialog->pageBarActions().size(), 1);
    QCOMPARE(dialog->closeIconEnabled(), closable);
    DialogPresenter::of(&window)->clickBarrier();
    QVERIFY(alive); // a click outside does not close it
}

void TestNetworkSettingDialog::cameraDialogEntryOpensIt()
{
    FakeLapiServer server;
    QVERIFY(server.listen());
    server.authRequired = false;
    QWidget window;
    window.resize(900, 600);
    window.show();
    DialogPresenter *presenter = DialogPresenter::of(&window);
    auto *camera = new LocalDeviceInformationDialog(
        Device{server.address(), QStringLiteral("Gate"), QStringLiteral("NC-100"), QStringLiteral("SN1")}, nullptr);
    // The camera dialog's own read of the server information reaches the fake LAPI server here,
    // which keeps the connection open: short limits end that read soon, and the test waits for
    // its end below rather than leave it suspended when the program exits.
    LogCapture log;
    camera->caller().setTimeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
    // The camera dialog may be closed by a click outside. The network dialog opened from it must
    // not be, which the clickBarrier call below checks.
    presenter->present(camera, DialogOptions{.barrierDismissible = true});
    QPointer<NetworkSettingDialog> opened;
    // Connected before the click, since the signal hands over the new dialog. The cast gives null
    // for a dialog of another type, and QVERIFY(opened) then fails. That check follows without
    // waiting, so the dialog has to open during the click itself.
    connect(camera, &LocalDeviceInformationDialog::networkSettingOpened, this,
            [&opened](DialogContent *dialog) { opened = qobject_cast<NetworkSettingDialog *>(dialog); });
    QCOMPARE(camera->entry(LocalDeviceInformationDialog::Entry::network)->text(), QStringLiteral("ネットワーク設定"));
    camera->entry(LocalDeviceInformationDialog::Entry::network)->click();
    QVERIFY(opened);
    QCOMPARE(presenter->top(), opened.data());
    QCOMPARE(opened->state()->ipAddress(), server.address());
    presenter->clickBarrier();
    QCOMPARE(presenter->top(), opened.data()); // a click outside does not close it
    // Its calls go to this camera.
    QVERIFY(opened->clickButton(QStringLiteral("Next")));
    QVERIFY(opened->clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(opened->shownStepName(), QStringLiteral("selectSetting"));
    QVERIFY(opened->clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(opened->shownStepName(), QStringLiteral("ethSetting"));
    // One read of the wired interface has reached this server, which ties the opened dialog to the
    // address given to the camera dialog.
    QVERIFY(requestsTo(server, interfacePath) == 1);
    // The logged exception marks the end of the camera dialog's own read. The 30 seconds are an
    // upper limit; the timeouts set above are half a second each.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("VeskAPIException")), 30000);
}

// Supplies main with a Qt application object, which the widgets need. Since the class with
// Q_OBJECT is declared in a .cpp file, its moc output is included right after this.
QTEST_MAIN(TestNetworkSettingDialog)
#include "tst_network_setting_dialog.moc"
