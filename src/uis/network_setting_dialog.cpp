/*
 * Walks a person through changing a camera's wired or Wi-Fi settings: log in, choose the
 * interface, edit the values read from the camera, write them back. The state class holds the
 * values and runs the camera calls as coroutines; the dialog class builds the pages and copies the
 * state into the widgets each time changed is emitted. Edits travel the other way, from widget
 * signals into the state's setters. The wired and Wi-Fi pages share the same address fields and
 * change flag. In the Wi-Fi step a timer polls the link and the scan list, and that polling has to
 * be kept from overwriting a setting being applied.
 */
#include "uis/network_setting_dialog.h"

#include "localization/app_localizations.h"
#include "models/camera_call.h"
#include "models/lapi_network_replies.h"
#include "models/local_device_connector.h"
#include "uis/outside_text.h"
#include "uis/theme.h"

#include <QButtonGroup>
#include <QCoro/QCoroSignal>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcNetworkSettingDialog, "network_setting_dialog")

using nlohmann::ordered_json;
namespace replies = LapiNetworkReplies;
using Step = NetworkSettingDialogstate::Step;
using ErrorCode = NetworkSettingDialogstate::ErrorCode;

namespace {

// A Wi-Fi signal: a quarter circle in four bands, the lowest `bars` of them dark.
QIcon signalIconFor(int bars)
{
    // Drawn from the widest wedge inwards, because each smaller one covers the middle of the one
    // before. The outer radii are 36, 28, 20 and 12; around the tip at y 42 the largest reaches up
    // to y 6.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF tip(24, 42);
    const auto wedge = [&](qreal radius) {
        QPainterPath path;
        path.moveTo(tip);
        // Angles run counterclockwise from three o'clock, so starting at 45 and sweeping 90
        // degrees centres the wedge on straight up.
        path.arcTo(QRectF(tip.x() - radius, tip.y() - radius, 2 * radius, 2 * radius), 45, 90);
        path.closeSubpath();
        return path;
    };
    for (int band = 4; band >= 1; --band) {
        const qreal outer = 8.0 * band + 4;
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(band <= bars ? Palette::onSurface : Palette::outlineVariant);
        painter.drawPath(wedge(outer));
        if (band > 1) {
            // The gap between two bands.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            // Clearing to 2.5 inside the outer edge leaves a thin arc. Band 4 keeps the ring from
            // 33.5 to 36, and band 3 then starts at 28, so the space between them stays
            // transparent. The lowest band is not cleared and remains a solid wedge.
            painter.drawPath(wedge(outer - 2.5));
        }
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

NetworkSettingDialogstate::NetworkSettingDialogstate(QString ipAddress, QObject *parent)
    : StepState(Step::introducing, parent)
    , login(new CameraLogin(this))
    , connector(new LocalDeviceConnector(this))
    , ipAddress_(std::move(ipAddress))
{
    // The login gets the address of the field itself, so the login step and the Wi-Fi key input
    // follow one "show password" choice.
    login->shareShowingPassword(&showingPassword);
    connect(login, &CameraLogin::changed, this, &StepDialogState::changed);
    // The link box needs something to show until the first refresh tick has an answer, so it
    // begins as disconnected with no bars.
    linkStatus = AppLocalizations::current().networkLinkDisconnected();
    signalIcon = signalIconFor(0);
}

NetworkSettingDialogstate::~NetworkSettingDialogstate()
{
    stopRefresh();
}

// Clears every flag that a coroutine cut short could leave set. A busy left on would keep the main
// buttons disabled, an applying_ left on would make each later mode switch skip its write, and a
// modeSwitchWriting_ left on would keep an apply waiting in its loop.
void NetworkSettingDialogstate::unexpectedFailure(const QString &)
{
    busy = false;
    applying_ = false;
    modeSwitchWriting_ = false;
    switchToShowingErrorStep(ErrorCode::communicationFailed);
}

// Steps of 20 percent, with the lower bound belonging to the higher step: 59 gives 2 bars, 60
// gives 3, and 80 or more gives 4. Anything below 20, negative numbers included, gives 0.
int NetworkSettingDialogstate::barsForSignal(qint64 percent)
{
    if (percent < 20)
        return 0;
    if (percent < 40)
        return 1;
    if (percent < 60)
        return 2;
    if (percent < 80)
        return 3;
    return 4;
}

void NetworkSettingDialogstate::switchToEnteringPasswordStep()
{
    setStep(Step::enteringPassword);
}

QCoro::Task<> NetworkSettingDialogstate::checkPassword()
{
    // The state can be destroyed while a camera call is awaited, for instance when the dialog is
    // closed. The guarded pointer lives in the coroutine's own frame, so it can still be tested
    // after resuming; no member may be touched before that test. The other coroutines here that
    // use members after an await follow the same pattern.
    QPointer<NetworkSettingDialogstate> self(this);
    busy = true;
    emit changed();
    const QString address = ipAddress_;
    const CameraLogin::Outcome outcome = co_await login->checkPassword(connector, address);
    if (!self)
        co_return;
    busy = false;
    switch (outcome) {
    case CameraLogin::Outcome::accepted:
        switchToNetworkSettingSelectStep();
        break;
    // A refused password keeps the person in this step to try again; the signal makes the view
    // enable the button once more. Only a camera that can't be reached leads to the error step.
    case CameraLogin::Outcome::refused:
        emit changed();
        break;
    case CameraLogin::Outcome::unreachable:
        switchToShowingErrorStep(ErrorCode::communicationFailed);
        break;
    }
}

void NetworkSettingDialogstate::switchToNetworkSettingSelectStep()
{
    setStep(Step::selectSetting);
}

void NetworkSettingDialogstate::networkSelectCang(NetworkSettingType type)
{
    networkSettingType = type;
    emit changed();
}

// Loads the current values before the editing step is shown, so that its inputs start from what
// the camera has. The wired settings are read for both choices; for Wi-Fi the scan, the network
// configuration and the Wi-Fi addresses follow in that order. A failed call ends in the error
// step, and the editing step is then never entered.
QCoro::Task<> NetworkSettingDialogstate::switchToNetworkSettingStep()
{
    QPointer<NetworkSettingDialogstate> self(this);
    busy = true;
    emit changed();
    const std::optional<ordered_json> wired = co_await attempt(connector->getNetworkInterface());
    if (!self)
        co_return;
    if (!wired) {
        switchToShowingErrorStep();
        co_return;
    }
    // A read the camera did not carry out leaves the inputs as they are.
    takeAddressSettings(replies::wiredSettings(*wired));

    if (networkSettingType == NetworkSettingType::wifi) {
        // False means that the state is gone or the error step is already showing, so there is
        // nothing left to report here.
        const bool scanned = co_await getWifiScaninfo();
        if (!self || !scanned)
            co_return;
        const std::optional<ordered_json> configuration
            = co_await attempt(connector->getWiFiConfiguration());
        if (!self)
            co_return;
        if (!configuration) {
            switchToShowingErrorStep();
            co_return;
        }
        if (const std::optional<replies::WifiNetwork> network = replies::wifiNetwork(*configuration)) {
            // A value missing from the reply keeps what the field held, so a partial answer does
            // not blank the inputs.
            ssidField = network->ssid.value_or(ssidField);
            encryptTypeCode = network->encryptType.value_or(encryptTypeCode);
            authModeCode = network->authMode.value_or(authModeCode);
        }
        const std::optional<ordered_json> ipv4 = co_await attempt(connector->getWiFiIPV4());
        if (!self)
            co_return;
        if (!ipv4) {
            switchToShowingErrorStep();
            co_return;
        }
        // The Wi-Fi interface's own addresses replace the wired ones.
        takeAddressSettings(replies::wifiAddressSettings(*ipv4));
    }
    busy = false;
    // Another coroutine or unexpectedFailure may have moved to the error step during the awaits
    // above; going on would replace that message with an editing page.
    if (step == Step::showingError)
        co_return;
    if (networkSettingType == NetworkSettingType::eth) {
        setStep(Step::ethSetting);
    } else {
        setStep(Step::wifiSetting);
        // The timer first fires after a full interval, so the page appears with the link values it
        // already has and is updated from the first tick on.
        startRefresh();
    }
}

// Returns true when the caller may go on, which does not promise a new list: if the camera did not
// carry out the scan, the mode switch is tried and scanEntries stays as it was until a later
// refresh. False means the state is gone or the error step has been set.
QCoro::Task<bool> NetworkSettingDialogstate::getWifiScaninfo()
{
    QPointer<NetworkSettingDialogstate> self(this);
    const std::optional<ordered_json> scan = co_await attempt(connector->getWiFiScanInfo());
    if (!self)
        co_return false;
    if (!scan) {
        switchToShowingErrorStep();
        co_return false;
    }
    replies::ScanList list = replies::scanList(*scan);
    if (list.carriedOut) {
        scanEntries = std::move(list.entries);
    } else {
        // The camera scans only with Wi-Fi on in mode 0.
        const bool switched = co_await modeswitchNetworkSettingWificonf();
        if (!self || !switched)
            co_return false;
    }
    emit changed();
    co_return true;
}

// Reads the Wi-Fi configuration, changes it and writes it back. Having nothing to change, or
// giving way to an apply, still counts as true, because neither is a failure of the connection.
QCoro::Task<bool> NetworkSettingDialogstate::modeswitchNetworkSettingWificonf()
{
    QPointer<NetworkSettingDialogstate> self(this);
    // The switch writes back the whole configuration it read: an apply that began meanwhile
    // would be undone by it (its SSID and key replaced by the old ones), so then it writes
    // nothing; the next refresh tries again.
    const int appliesBefore = appliesStarted_;
    const std::optional<ordered_json> configuration
        = co_await attempt(connector->getWiFiConfiguration());
    if (!self)
        co_return false;
    if (!configuration) {
        switchToShowingErrorStep();
        co_return false;
    }
    const std::optional<ordered_json> changedData = replies::modeSwitchWrite(*configuration);
    if (!changedData)
        co_return true;
    // Both tests are needed. applying_ catches an apply that is still running, the counter one
    // that began and ended during the read: if it was 3 before and is 4 now, the data read may be
    // out of date. No await lies between this test and setting modeSwitchWriting_, so an apply
    // can't slip in between on the same thread.
    if (applying_ || appliesStarted_ != appliesBefore) {
        qCInfo(lcNetworkSettingDialog).noquote() << QStringLiteral("mode switch skipped: a setting is being applied");
        co_return true;
    }
    modeSwitchWriting_ = true;
    // Only a failure counts: a write the camera did not carry out shows at the next refresh.
    const std::optional<bool> written = co_await attempt(connector->putWiFiConfiguration(*changedData));
    if (!self)
        co_return false;
    // The flag is cleared before the signal, so an apply that wakes on it finds the way free. Both
    // come before the failure check, so a failed write releases the waiting apply as well.
    modeSwitchWriting_ = false;
    emit modeSwitchWritten();
    if (!written) {
        switchToShowingErrorStep();
        co_return false;
    }
    co_return true;
}

// Reads the wired settings afresh and puts the edited values into that reply, so the write is
// based on the camera's present data. Three results are kept apart: no value means the call
// failed, false means the camera refused, and true leads to the finished step.
QCoro::Task<> NetworkSettingDialogstate::setNetworkSettingEth()
{
    QPointer<NetworkSettingDialogstate> self(this);
    busy = true;
    emit changed();
    const std::optional<ordered_json> wired = co_await attempt(connector->getNetworkInterface());
    if (!self)
        co_return;
    busy = false;
    if (!wired) {
        switchToShowingErrorStep();
        co_return;
    }
    // The fields are taken after the read has returned, so text typed while the camera was
    // answering is part of the write.
    const std::optional<ordered_json> data = replies::wiredWrite(*wired, dhcpEnabled, ipAddressField, netmaskField, gatewayField);
    if (!data) {
        // Nothing to write the new values into: nothing was changed, and the person is told so.
        switchToShowingErrorStep(ErrorCode::settingNotRead);
        co_return;
    }
    // busy went off only between two awaits and without a changed signal, so on this path the
    // button is not enabled between the read and the write.
    busy = true;
    const std::optional<bool> written = co_await attempt(connector->setNetworkInterface(*data));
    if (!self)
        co_return;
    busy = false;
    if (!written)
        switchToShowingErrorStep();
    else if (!*written)
        switchToShowingErrorStep(ErrorCode::settingRefused);
    else
        setStep(Step::finished);
}

// First half of the Wi-Fi apply: network name, key and modes. An empty result means that the state
// is gone or the error step is set. False means nothing was stored: the camera refused, there was
// nothing to write into, or the key could not be encrypted, which wifiApplyProblem then tells
// apart.
QCoro::Task<std::optional<bool>> NetworkSettingDialogstate::setNetworkSettingWificonf()
{
    QPointer<NetworkSettingDialogstate> self(this);
    const std::optional<ordered_json> configuration
        = co_await attempt(connector->getWiFiConfiguration());
    if (!self)
        co_return std::nullopt;
    if (!configuration) {
        switchToShowingErrorStep();
        co_return std::nullopt;
    }
    const std::optional<ordered_json> data = replies::wifiConfigurationData(*configuration);
    if (!data)
        co_return false;
    // Copies are handed to the call, because the inputs stay open to typing while it is awaited
    // and a field could change halfway through.
    const QString ssid = ssidField;
    const QString key = wifiKeyField;
    const qint64 authMode = authModeCode;
    const qint64 encryptType = encryptTypeCode;
    const ordered_json current = *data;
    std::optional<bool> written;
    // A local flag rather than the member, since the state may be gone by the time the exception
    // arrives. It is copied into wifiApplyProblem only after the check on self.
    bool notSealed = false;
    try {
        written = co_await connector->setWiFiConfiguration(current, ssid, authMode, encryptType, key);
    } catch (const LAPIEncryptionException &) {
        notSealed = true;
    } catch (const LocalDeviceError &) {
    }
    if (!self)
        co_return std::nullopt;
    if (notSealed) {
        wifiApplyProblem = WifiApplyProblem::keyNotSealed;
        co_return false;
    }
    if (!written)
        switchToShowingErrorStep();
    co_return written;
}

// Second half of the Wi-Fi apply, for DHCP and the addresses, with the same three results as the
// first half. The values go into a fresh reading of the camera's address settings, and without a
// place for them the result is false and nothing is sent.
QCoro::Task<std::optional<bool>> NetworkSettingDialogstate::setNetworkSettingWifiipv4()
{
    QPointer<NetworkSettingDialogstate> self(this);
    const std::optional<ordered_json> ipv4 = co_await attempt(connector->getWiFiIPV4());
    if (!self)
        co_return std::nullopt;
    if (!ipv4) {
        switchToShowingErrorStep();
        co_return std::nullopt;
    }
    const std::optional<ordered_json> changedData
        = replies::wifiAddressWrite(*ipv4, dhcpEnabled, ipAddressField, netmaskField, gatewayField);
    if (!changedData)
        co_return false;
    const std::optional<bool> written = co_await attempt(connector->putWiFiIPV4(*changedData));
    if (!self)
        co_return std::nullopt;
    if (!written)
        switchToShowingErrorStep();
    co_return written;
}

// Applies both halves in turn and stays in the Wi-Fi step, unlike the wired apply, which moves on
// to a finished page. The change flag is dropped only if both writes were taken, so the button
// stays usable after anything less.
QCoro::Task<> NetworkSettingDialogstate::setNetworkSettingWifi()
{
    QPointer<NetworkSettingDialogstate> self(this);
    busy = true;
    wifiApplyProblem = WifiApplyProblem::none;
    // Set before the first await, so that a mode switch which has read its data but not yet sent
    // it sees the apply and gives way. The counter also records this apply for a switch that looks
    // only after it has ended.
    applying_ = true;
    ++appliesStarted_;
    emit changed();
    // A mode switch whose write is on its way lands first: the apply reads after it, so its own
    // write is the last. (The switch's write is bounded by the connector's time limits.)
    while (modeSwitchWriting_) {
        // Waits for the signal for at most a second and then looks at the flag again, so the loop
        // depends on the flag alone and a signal missed between two waits costs no more than that
        // second.
        co_await qCoro(this, &NetworkSettingDialogstate::modeSwitchWritten, std::chrono::seconds(1));
        if (!self)
            co_return;
    }
    const std::optional<bool> configured = co_await setNetworkSettingWificonf();
    if (!self)
        co_return;
    std::optional<bool> addressed = false;
    // A failed or unsealed first write ends the apply: the second is not sent.
    if (configured && wifiApplyProblem == WifiApplyProblem::none) {
        addressed = co_await setNetworkSettingWifiipv4();
        if (!self)
            co_return;
    }
    busy = false;
    applying_ = false;
    if (!configured || !addressed) {
        emit changed();
        co_return;
    }
    if (*configured && *addressed) {
        settingChanged = false;
    } else if (wifiApplyProblem == WifiApplyProblem::none) {
        // Refused, or nothing to write into: said in the step, and "設定" stays for another try.
        wifiApplyProblem = WifiApplyProblem::notTaken;
    }
    emit changed();
}

// One tick of the polling: the link status is awaited and shown, while the scan is started
// separately because it may take several calls, including a mode switch with its own write.
QCoro::Task<> NetworkSettingDialogstate::refreshWifi()
{
    QPointer<NetworkSettingDialogstate> self(this);
    const std::optional<ordered_json> link = co_await attempt(connector->getWiFiLinkStatus());
    if (!self)
        co_return;
    if (!link) {
        switchToShowingErrorStep();
        co_return;
    }
    // The scan list follows on its own; this tick does not wait for it.
    start(scanInBackground());
    takeLinkStatus(*link);
    emit changed();
}

QCoro::Task<> NetworkSettingDialogstate::scanInBackground()
{
    // The result can be dropped, as a failed scan has already set the error step and a good one
    // has already emitted changed.
    co_await getWifiScaninfo();
}

void NetworkSettingDialogstate::takeLinkStatus(const ordered_json &reply)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const replies::LinkStatus link = replies::linkStatus(reply);
    // Three cases: connected, not connected, or not stated in the reply. In the last case the text
    // shown before stays, like the other link values that the reply leaves out.
    if (link.connected)
        linkStatus = *link.connected ? texts.networkLinkConnected() : texts.networkLinkDisconnected();
    linkSSID = link.ssid.value_or(linkSSID);
    linkAddress = link.address.value_or(linkAddress);
    linkNetmask = link.netmask.value_or(linkNetmask);
    linkGateway = link.gateway.value_or(linkGateway);
    // A strength that is no number within range is unknown: the last one stays.
    setSignalPercent(link.signalPercent.value_or(signalPercent));
}

// Used for both interfaces. No settings at all leaves everything untouched; otherwise DHCP is
// always taken over, while an address missing from the reply keeps the previous text. The change
// flag is not set, since these values come from the camera and not from the person.
void NetworkSettingDialogstate::takeAddressSettings(const std::optional<replies::AddressSettings> &settings)
{
    if (!settings)
        return;
    dhcpEnabled = settings->dhcpEnabled;
    ipAddressField = settings->address.value_or(ipAddressField);
    netmaskField = settings->netmask.value_or(netmaskField);
    gatewayField = settings->gateway.value_or(gatewayField);
}

// Percent, bars and icon are set together so that the number and the drawing in the link box can't
// disagree. For example, 45 gives two dark bands.
void NetworkSettingDialogstate::setSignalPercent(qint64 percent)
{
    signalPercent = percent;
    signalBars = barsForSignal(percent);
    signalIcon = signalIconFor(signalBars);
}

void NetworkSettingDialogstate::startRefresh()
{
    // An existing timer is kept, so a second call neither doubles the polling nor restarts the
    // interval.
    if (refreshTimer)
        return;
    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(refreshInterval);
    connect(refreshTimer, &QTimer::timeout, this, [this] {
        ++refreshTicks;
        start(refreshWifi());
    });
    refreshTimer->start();
}

// Reached from close, from the dialog's finished signal and from the destructor, so one closing
// can call it several times. It must therefore accept that there is no timer, which is also the
// case if the Wi-Fi step was never entered.
void NetworkSettingDialogstate::stopRefresh()
{
    if (!refreshTimer)
        return;
    refreshTimer->stop();
    delete refreshTimer;
}

void NetworkSettingDialogstate::switchToShowingErrorStep(ErrorCode code)
{
    busy = false;
    // The code is stored before the step changes, so a view updated by that change already picks
    // the matching message.
    errorCode = code;
    setStep(Step::showingError);
}

void NetworkSettingDialogstate::close()
{
    stopRefresh();
    emit closeRequested();
}

void NetworkSettingDialogstate::setDhcpEnabled(bool enabled)
{
    dhcpEnabled = enabled;
    settingChanged = true;
    emit changed();
}

// One setter for all text inputs: the caller names the field by a member pointer. Each edit counts
// as a change, even one that restores the old text, and that is what enables the apply button.
void NetworkSettingDialogstate::editField(QString NetworkSettingDialogstate::*field, const QString &text)
{
    this->*field = text;
    settingChanged = true;
    emit changed();
}

// Copies a scanned network into the inputs. An index with no entry, or no scan so far, changes
// nothing. Values the entry lacks become empty or 0 instead of staying, because what is in the
// fields may belong to a different network. The key is left for the person to type.
void NetworkSettingDialogstate::chooseScanEntry(int index)
{
    const std::optional<replies::WifiNetwork> entry
        = scanEntries ? replies::scanEntryAt(*scanEntries, index) : std::nullopt;
    if (!entry)
        return;
    ssidField = entry->ssid.value_or(QString());
    authModeCode = entry->authMode.value_or(0);
    encryptTypeCode = entry->encryptType.value_or(0);
    selectedScanIndex = index;
    settingChanged = true;
    emit changed();
}

void NetworkSettingDialogstate::setAuthModeCode(qint64 code)
{
    authModeCode = code;
    settingChanged = true;
    emit changed();
}

void NetworkSettingDialogstate::setEncryptTypeCode(qint64 code)
{
    encryptTypeCode = code;
    settingChanged = true;
    emit changed();
}

void NetworkSettingDialogstate::setShowingPassword(bool showing)
{
    showingPassword = showing;
    emit changed();
}

// ---------------------------------------------------------------------------------------------

NetworkSettingDialog::NetworkSettingDialog(QString ipAddress, QWidget *parent)
    : StepDialog(new NetworkSettingDialogstate(std::move(ipAddress)), QMetaEnum::fromType<Step>(), parent)
    , state_(static_cast<NetworkSettingDialogstate *>(stepState()))
{
    setObjectName(QStringLiteral("networkSettingDialog"));
    // The state is created before the dialog object exists and so starts without a parent; from
    // here on the dialog owns it.
    state_->setParent(this);
    // Leaving by a button goes through the state's close, which stops the polling first and then
    // asks the dialog to finish.
    connect(state_, &NetworkSettingDialogstate::closeRequested, this, [this] { finish(); });
    // The close icon closes the dialog without the state: the refresh stops all the same.
    connect(this, &DialogContent::finished, state_, &NetworkSettingDialogstate::stopRefresh);
    // Builds the pages and shows the state's values in them.
    emit state_->changed();
}

QString NetworkSettingDialog::title() const
{
    return AppLocalizations::current().networkSetting();
}

QWidget *NetworkSettingDialog::scrolled(QWidget *body)
{
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(body);
    return area;
}

static QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// Builds the DHCP box and the three address inputs for one page and leaves the pointers in the
// given struct for later refreshes. It is called once for each interface; both sets edit the same
// state fields, so the page not being shown follows along.
QWidget *NetworkSettingDialog::addressInputs(SettingInputs &inputs)
{
    const AppLocalizations &texts = AppLocalizations::current();
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    inputs.dhcp = new QCheckBox(box);
    inputs.dhcp->setObjectName(QStringLiteral("dhcpSwitch"));
    layout->addWidget(inputs.dhcp);
    connect(inputs.dhcp, &QCheckBox::toggled, state_, &NetworkSettingDialogstate::setDhcpEnabled);
    const struct
    {
        QString label;
        QLineEdit **edit;
        QString NetworkSettingDialogstate::*field;
    } rows[] = {
        {texts.networkIpAddress(), &inputs.address, &NetworkSettingDialogstate::ipAddressField},
        {texts.networkNetmask(), &inputs.netmask, &NetworkSettingDialogstate::netmaskField},
        {texts.networkGateway(), &inputs.gateway, &NetworkSettingDialogstate::gatewayField},
    };
    for (const auto &row : rows) {
        layout->addWidget(new QLabel(row.label, box));
        auto *edit = new QLineEdit(box);
        layout->addWidget(edit);
        *row.edit = edit;
        // The member pointer is copied out because the rows array ends with this function, while
        // the connection lives on.
        const auto field = row.field;
        // textEdited fires for typing but not for setText, so values written by refreshInputs do
        // not come back as edits and do not set the change flag.
        connect(edit, &QLineEdit::textEdited, state_,
                [state = state_, field](const QString &text) { state->editField(field, text); });
    }
    return box;
}

QWidget *NetworkSettingDialog::selectBody()
{
    const AppLocalizations &texts = AppLocalizations::current();
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    auto *group = new QButtonGroup(body);
    const std::pair<QString, NetworkSettingType> choices[] = {
        {texts.networkChoiceEth(), NetworkSettingType::eth},
        {texts.networkChoiceWifi(), NetworkSettingType::wifi},
    };
    for (const auto &[text, type] : choices) {
        auto *radio = new QRadioButton(text, body);
        group->addButton(radio);
        layout->addWidget(radio);
        // The position in this list matters: stateChanged compares it with the number of the
        // chosen type, so the choices have to stay in the order of the enum's values.
        typeChoices_ << radio;
        connect(radio, &QRadioButton::toggled, state_, [state = state_, type](bool on) {
            // Changing the choice makes both radios emit toggled; only the one switched on is
            // passed to the state, and only if the type really differs.
            if (on && state->networkSettingType != type)
                state->networkSelectCang(type);
        });
    }
    layout->addStretch(1);
    return body;
}

QWidget *NetworkSettingDialog::ethBody()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(heading(AppLocalizations::current().networkEthTitle(), body));
    layout->addWidget(addressInputs(eth_));
    layout->addStretch(1);
    return body;
}

QWidget *NetworkSettingDialog::wifiBody()
{
    const AppLocalizations &texts = AppLocalizations::current();
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(heading(texts.networkWifiTitle(), body));

    wifiMessage_ = new QLabel(body);
    wifiMessage_->setObjectName(QStringLiteral("stepText"));
    wifiMessage_->setWordWrap(true);
    QPalette errorPalette = wifiMessage_->palette();
    errorPalette.setColor(QPalette::WindowText, Palette::error);
    wifiMessage_->setPalette(errorPalette);
    wifiMessage_->hide();
    layout->addWidget(wifiMessage_);

    // The current link.
    auto *link = new QFrame(body);
    link->setObjectName(QStringLiteral("linkBox"));
    link->setFrameShape(QFrame::StyledPanel);
    // The selector names this one frame, because QLabel is itself a QFrame and a plain rule would
    // draw the border around every label inside the box.
    link->setStyleSheet(QStringLiteral("QFrame#linkBox { border: 1px solid %1; border-radius: 4px; }")
                            .arg(Palette::outline.name()));
    auto *grid = new QGridLayout(link);
    grid->addWidget(heading(texts.networkLinkHeading(), link), 0, 0, 1, 2);
    const QString labels[] = {texts.networkLinkStatus(),  texts.networkLinkSsid(),    texts.networkLinkAddress(),
                              texts.networkLinkNetmask(), texts.networkLinkGateway(), texts.networkLinkSignal()};
    // The order of these rows must match the values array in refreshWifi, which fills linkLabels_
    // by index. The sixth row is the signal: its value label moves into a small container so that
    // the icon can stand before the number.
    for (int row = 0; row < 6; ++row) {
        grid->addWidget(new QLabel(labels[row], link), row + 1, 0);
        // The camera's texts (an SSID, addresses): shown as they are.
        auto *value = OutsideText::plainLabel(QString(), link);
        value->setObjectName(QStringLiteral("linkValue"));
        linkLabels_ << value;
        if (row < 5) {
            grid->addWidget(value, row + 1, 1);
            continue;
        }
        auto *signal = new QWidget(link);
        auto *signalRow = new QHBoxLayout(signal);
        signalRow->setContentsMargins(0, 0, 0, 0);
        signalIconLabel_ = new QLabel(signal);
        signalIconLabel_->setObjectName(QStringLiteral("signalIcon"));
        signalRow->addWidget(signalIconLabel_);
        signalRow->addSpacing(4);
        value->setParent(signal);
        signalRow->addWidget(value);
        signalRow->addStretch(1);
        grid->addWidget(signal, row + 1, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(link);

    const auto labelled = [&](const QString &text, QWidget *control) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(text, body));
        row->addWidget(control, 1);
        layout->addLayout(row);
    };
    scanList_ = new QComboBox(body);
    scanList_->setObjectName(QStringLiteral("scanList"));
    labelled(texts.networkScanList(), scanList_);
    // Each item carries the position of its scan entry as data, and that position is what the
    // state receives. activated is emitted for a person's choice only, not when the code sets the
    // current index.
    connect(scanList_, &QComboBox::activated, state_,
            [this](int index) { state_->chooseScanEntry(scanList_->itemData(index).toInt()); });

    layout->addWidget(new QLabel(texts.networkSsid(), body));
    ssidInput_ = new QLineEdit(body);
    ssidInput_->setObjectName(QStringLiteral("ssidField"));
    layout->addWidget(ssidInput_);
    connect(ssidInput_, &QLineEdit::textEdited, state_, [state = state_](const QString &text) {
        state->editField(&NetworkSettingDialogstate::ssidField, text);
    });

    layout->addWidget(new QLabel(texts.cameraLoginPassword(), body));
    wifiKeyInput_ = new QLineEdit(body);
    wifiKeyInput_->setObjectName(QStringLiteral("wifiKeyField"));
    layout->addWidget(wifiKeyInput_);
    connect(wifiKeyInput_, &QLineEdit::textEdited, state_, [state = state_](const QString &text) {
        state->editField(&NetworkSettingDialogstate::wifiKeyField, text);
    });
    wifiShowPassword_ = new QCheckBox(texts.cameraLoginShowPassword(), body);
    layout->addWidget(wifiShowPassword_);
    connect(wifiShowPassword_, &QCheckBox::toggled, state_, &NetworkSettingDialogstate::setShowingPassword);

    encryptionList_ = new QComboBox(body);
    encryptionList_->setObjectName(QStringLiteral("encryptionList"));
    const QString encryptions[] = {texts.networkEncryptionNone(), texts.networkEncryptionWep(), texts.networkEncryptionCcmp(),
                                   texts.networkEncryptionTkip(), texts.networkEncryptionCcmpTkip()};
    // The code sent to the state is the item's data, here 0 to 4 in the order of the names above.
    // Reordering the names would change which code each of them stands for.
    for (int code = 0; code < 5; ++code)
        encryptionList_->addItem(encryptions[code], code);
    labelled(texts.networkEncryption(), encryptionList_);
    connect(encryptionList_, &QComboBox::activated, state_,
            [this](int index) { state_->setEncryptTypeCode(encryptionList_->itemData(index).toInt()); });

    authenticationList_ = new QComboBox(body);
    authenticationList_->setObjectName(QStringLiteral("authenticationList"));
    const QString modes[] = {texts.networkAuthenticationOpen(), texts.networkAuthenticationShared(),
                             texts.networkAuthenticationWpa()};
    for (int code = 0; code < 3; ++code)
        authenticationList_->addItem(modes[code], code);
    labelled(texts.networkAuthentication(), authenticationList_);
    connect(authenticationList_, &QComboBox::activated, state_,
            [this](int index) { state_->setAuthModeCode(authenticationList_->itemData(index).toInt()); });

    layout->addWidget(addressInputs(wifi_));
    layout->addStretch(1);
    return body;
}

// Makes the page for one step: its body, its buttons, whether the close icon is enabled, and its
// size. The button texts also serve as keys, since stateChanged looks the actions up by step and
// text, so the two methods must use the same texts. Work that awaits the camera is handed to the
// state's start. A number that is no step gives an empty page.
StepPage NetworkSettingDialog::makePage(int value)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const auto close = [this] { state_->close(); };
    const QSize box(300, 250);
    const StepButton cancel{texts.cancel(), close, StepButton::Role::largeFrameOnly};
    const auto main = [](const QString &text, std::function<void()> action) {
        return StepButton{text, std::move(action), StepButton::Role::pageBarOnSmallFrame};
    };
    NetworkSettingDialogstate *state = state_;
    switch (Step(value)) {
    case Step::introducing:
        return {textPage(texts.networkIntroduction(),
                         {cancel, main(texts.next(), [state] { state->switchToEnteringPasswordStep(); })}),
                true, box};
    case Step::enteringPassword:
        // Kept as a member because stateChanged refreshes it on every change, whichever step is
        // showing.
        loginInput_ = new CameraLoginInput(state_->login);
        return {customPage(scrolled(loginInput_),
                           {cancel, main(texts.next(), [state] { state->start(state->checkPassword()); })}),
                true, box};
    case Step::selectSetting:
        return {customPage(scrolled(selectBody()),
                           {main(texts.next(), [state] { state->start(state->switchToNetworkSettingStep()); })}),
                false, box};
    case Step::ethSetting:
        // The close icon stays enabled so that a small window has a way out of this step.
        return {customPage(scrolled(ethBody()),
                           {cancel, main(texts.networkSet(), [state] { state->start(state->setNetworkSettingEth()); })}),
                true, box};
    case Step::wifiSetting:
        return {customPage(scrolled(wifiBody()),
                           {{texts.close(), close, StepButton::Role::largeFrameOnly},
                            main(texts.networkSet(), [state] { state->start(state->setNetworkSettingWifi()); })}),
                // Taller than many windows: it gives up height (the content scrolls) so that the
                // title and the buttons stay inside the window.
                true, QSize(300, 750), box.height()};
    case Step::finished:
        return {checkPage(texts.networkFinished(), {main(texts.finish(), close)}), false, box};
    case Step::showingError:
        return {textPage(texts.cameraCommunicationFailed(), {main(texts.ok(), close)}), false, box};
    }
    return {textPage(QString(), {}), false, box};
}

// Copies the shared address values into one page's widgets. Signals of the DHCP box are blocked,
// as setChecked would otherwise emit toggled and mark values read from the camera as a change made
// by the person.
void NetworkSettingDialog::refreshInputs(SettingInputs &inputs)
{
    const AppLocalizations &texts = AppLocalizations::current();
    {
        const QSignalBlocker blocker(inputs.dhcp);
        inputs.dhcp->setChecked(state_->dhcpEnabled);
    }
    inputs.dhcp->setText(texts.networkDhcp() + (state_->dhcpEnabled ? texts.networkDhcpOn() : texts.networkDhcpOff()));
    const std::pair<QLineEdit *, QString> values[] = {
        {inputs.address, state_->ipAddressField},
        {inputs.netmask, state_->netmaskField},
        {inputs.gateway, state_->gatewayField},
    };
    for (const auto &[edit, text] : values) {
        // Only what differs is set, so the cursor of an input being typed in stays.
        if (edit->text() != text)
            edit->setText(text);
        // With DHCP on, the camera gets its addresses from the network, so the three inputs are
        // visible but can't be edited.
        edit->setEnabled(!state_->dhcpEnabled);
    }
}

void NetworkSettingDialog::refreshWifi()
{
    const AppLocalizations &texts = AppLocalizations::current();
    const QString values[] = {state_->linkStatus,  state_->linkSSID,    state_->linkAddress,
                              state_->linkNetmask, state_->linkGateway, QString::number(state_->signalPercent)};
    for (int row = 0; row < 6; ++row)
        linkLabels_[row]->setText(values[row]);
    signalIconLabel_->setPixmap(MaterialIcons::pixmap(state_->signalIcon, 24, signalIconLabel_));

    {
        const QSignalBlocker blocker(scanList_);
        const QStringList ssids = state_->scanEntries ? replies::scanSsids(*state_->scanEntries) : QStringList();
        QStringList shown;
        for (int i = 0; i < scanList_->count(); ++i)
            shown << scanList_->itemText(i);
        // The list is refilled only if the names differ. A refresh that brings the same networks
        // thus leaves the items alone, including a list the person has open.
        if (shown != ssids) {
            scanList_->clear();
            for (int i = 0; i < ssids.size(); ++i)
                scanList_->addItem(ssids[i], i);
        }
        // If a new scan is shorter than the chosen position, nothing is selected: position 4 in a
        // list of 3 gives -1. The SSID input keeps its text, since that comes from the state's
        // field.
        scanList_->setCurrentIndex(state_->selectedScanIndex < scanList_->count() ? int(state_->selectedScanIndex) : -1);
        scanList_->setEnabled(state_->scanEntries.has_value());
    }
    if (ssidInput_->text() != state_->ssidField)
        ssidInput_->setText(state_->ssidField);
    if (wifiKeyInput_->text() != state_->wifiKeyField)
        wifiKeyInput_->setText(state_->wifiKeyField);
    CameraLoginInput::setPasswordShown(wifiKeyInput_, state_->showingPassword);
    {
        const QSignalBlocker blocker(wifiShowPassword_);
        wifiShowPassword_->setChecked(state_->showingPassword);
    }
    {
        const QSignalBlocker encryptionBlocker(encryptionList_);
        const QSignalBlocker authenticationBlocker(authenticationList_);
        // Selects by the stored code and not by position. A code that the list does not offer,
        // such as 7, makes findData return -1, and the box then shows no selection instead of a
        // wrong one.
        encryptionList_->setCurrentIndex(encryptionList_->findData(int(state_->encryptTypeCode)));
        authenticationList_->setCurrentIndex(authenticationList_->findData(int(state_->authModeCode)));
    }
    switch (state_->wifiApplyProblem) {
    case NetworkSettingDialogstate::WifiApplyProblem::none:
        wifiMessage_->clear();
        break;
    case NetworkSettingDialogstate::WifiApplyProblem::notTaken:
        wifiMessage_->setText(texts.networkWifiNotTaken());
        break;
    case NetworkSettingDialogstate::WifiApplyProblem::keyNotSealed:
        wifiMessage_->setText(texts.networkWifiKeyNotSealed());
        break;
    }
    // The label takes up room only while it has something to say, so an apply that starts or
    // succeeds removes the last message.
    wifiMessage_->setVisible(!wifiMessage_->text().isEmpty());
    refreshInputs(wifi_);
}

// Brings all pages up to date on every change, not just the one showing, so each page's widgets
// must have been made before the first call. It only reads the state; the setters it calls are
// blocked or do not report back, which keeps a refresh from starting another.
void NetworkSettingDialog::stateChanged()
{
    const AppLocalizations &texts = AppLocalizations::current();
    loginInput_->refresh();
    for (int i = 0; i < typeChoices_.size(); ++i) {
        auto *radio = static_cast<QRadioButton *>(typeChoices_[i]);
        const QSignalBlocker blocker(radio);
        // In an exclusive group the checked button can't be unchecked directly; checking the new
        // one does that. The old button may then emit toggled with its signals unblocked, which
        // selectBody's handler ignores because it is switched off.
        radio->setChecked(int(state_->networkSettingType) == i);
    }
    refreshInputs(eth_);
    refreshWifi();

    // The main buttons wait while their work runs; "設定" needs a change first.
    const bool idle = !state_->busy;
    // The Next button of the introduction is left out, since it only changes the step and awaits
    // nothing.
    for (Step step : {Step::enteringPassword, Step::selectSetting})
        if (QAction *next = stepAction(int(step), texts.next()))
            next->setEnabled(idle);
    for (Step step : {Step::ethSetting, Step::wifiSetting})
        if (QAction *set = stepAction(int(step), texts.networkSet()))
            set->setEnabled(idle && state_->settingChanged);

    QString error;
    switch (state_->errorCode) {
    case ErrorCode::none:
    case ErrorCode::communicationFailed:
        error = texts.cameraCommunicationFailed();
        break;
    case ErrorCode::settingRefused:
        error = texts.networkSettingRefused();
        break;
    case ErrorCode::settingNotRead:
        error = texts.networkSettingNotRead();
        break;
    }
    // The error page is built with the text for a failed connection; the text that fits the stored
    // code is put in here, into the label found beside the page's OK action.
    if (QAction *ok = stepAction(int(Step::showingError), texts.ok()))
        for (QLabel *label : ok->parent()->findChildren<QLabel *>(QStringLiteral("stepText")))
            label->setText(error);
}

// Any step other than the Wi-Fi one gets the wired page's inputs. Rows 0 to 2 are address, netmask
// and gateway, and a row outside that range gives null. The pointers are read only after
// shownStep, because they are not set until the pages are built.
QLineEdit *NetworkSettingDialog::addressInput(Step step, int row) const
{
    const SettingInputs &inputs = step == Step::wifiSetting ? wifi_ : eth_;
    shownStep(); // the pages exist
    QLineEdit *const edits[] = {inputs.address, inputs.netmask, inputs.gateway};
    return row >= 0 && row < 3 ? edits[row] : nullptr;
}

QCheckBox *NetworkSettingDialog::dhcpSwitch(Step step) const
{
    shownStep();
    return step == Step::wifiSetting ? wifi_.dhcp : eth_.dhcp;
}

// Gives the six texts as the labels hold them, in the row order of the link box, with the signal
// percentage last as a plain number.
QStringList NetworkSettingDialog::linkValues() const
{
    shownStep();
    QStringList values;
    for (QLabel *label : linkLabels_)
        values << label->text();
    return values;
}

QString NetworkSettingDialog::wifiMessage() const
{
    shownStep();
    // isHidden tells whether the label itself was hidden, so the message can be read even while
    // its page or the window is not on screen; isVisible would be false then.
    return wifiMessage_->isHidden() ? QString() : wifiMessage_->text();
}
