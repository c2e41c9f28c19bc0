#pragma once

// `NetworkSettingDialogstate` (lower-case "state") and `networkSelectCang` are the product's own
// spellings of these names; they stay as they are, do not "correct" them.

#include "models/lapi_network_replies.h"
#include "uis/camera_login.h"
#include "uis/step_dialog.h"

#include <QIcon>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

class LocalDeviceConnector;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

enum class NetworkSettingType { eth, wifi };

// The steps of `NetworkSettingDialogstate`, declared before it so that its base can hold the
// typed step.
struct NetworkSettingDialogSteps
{
    Q_GADGET

public:
    enum class Step { introducing, enteringPassword, selectSetting, ethSetting, wifiSetting, finished, showingError };
    Q_ENUM(Step)
};

// Changes a camera's network settings over its management API: the wired interface (DHCP or a
// fixed IPv4 address) or the Wi-Fi interface (the network to join, its security and key, its
// IPv4 settings), while the camera's current Wi-Fi link is shown and refreshed.
class NetworkSettingDialogstate : public StepState<NetworkSettingDialogSteps::Step>
{
    Q_OBJECT

public:
    using Step = NetworkSettingDialogSteps::Step;

    enum class ErrorCode {
        none,
        communicationFailed,
        // The camera answered the wired apply with a refusal.
        settingRefused,
        // The camera's current wired settings could not be read, so nothing was written.
        settingNotRead,
    };
    Q_ENUM(ErrorCode)

    // What the last Wi-Fi apply left to tell in the Wi-Fi step.
    enum class WifiApplyProblem {
        none,
        // A write refused, or a read that gave nothing to write into.
        notTaken,
        // The key could not be sealed with the camera's key (too long for it): nothing was sent.
        keyNotSealed,
    };
    Q_ENUM(WifiApplyProblem)

    explicit NetworkSettingDialogstate(QString ipAddress, QObject *parent = nullptr);
    ~NetworkSettingDialogstate() override;

    // The login step's user name and password inputs, and the accepted credentials.
    CameraLogin *login;
    NetworkSettingType networkSettingType = NetworkSettingType::eth;
    // Shared by the login's and the Wi-Fi key's password inputs.
    bool showingPassword = false;
    bool passwordIncorrect() const { return login->passwordIncorrect; }
    ErrorCode errorCode = ErrorCode::none;
    LocalDeviceConnector *connector;
    QString ipAddressField;
    QString netmaskField;
    QString gatewayField;
    QString ssidField;
    QString wifiKeyField;
    bool dhcpEnabled = false;
    bool settingChanged = false;
    QString linkStatus;
    QString linkSSID = QStringLiteral("test");
    QString linkAddress = QStringLiteral("192.168.0.13");
    QString linkNetmask = QStringLiteral("255.255.255.0");
    QString linkGateway = QStringLiteral("192.168.0.1");
    qint64 signalPercent = 0;
    qint64 selectedScanIndex = 0;
    qint64 authModeCode = 0;
    qint64 encryptTypeCode = 0;
    // The bars of `signalIcon` (0 to 4) and the icon.
    int signalBars = 0;
    QIcon signalIcon;
    std::optional<nlohmann::ordered_json> scanEntries;
    // The Wi-Fi refresh, from the Wi-Fi step until `close`.
    QPointer<QTimer> refreshTimer;
    WifiApplyProblem wifiApplyProblem = WifiApplyProblem::none;
    // The work of a step's main button runs: the button waits for it.
    bool busy = false;

    // The period of the Wi-Fi refresh (tests shorten it), and the ticks so far.
    std::chrono::milliseconds refreshInterval{5000};
    int refreshTicks = 0;

    const QString &ipAddress() const { return ipAddress_; }

    void switchToEnteringPasswordStep();
    QCoro::Task<> checkPassword();
    void switchToNetworkSettingSelectStep();
    void networkSelectCang(NetworkSettingType type);
    // Reads the camera's current settings into the inputs and shows the chosen setting step.
    QCoro::Task<> switchToNetworkSettingStep();
    // Reads the scan list; a reply with a code other than 0 runs the mode switch. False when it
    // ended in the error step.
    QCoro::Task<bool> getWifiScaninfo();
    // Wi-Fi on, mode 0. False when it ended in the error step.
    QCoro::Task<bool> modeswitchNetworkSettingWificonf();
    QCoro::Task<> setNetworkSettingEth();
    QCoro::Task<> setNetworkSettingWifi();
    // The two Wi-Fi writes. Each yields nullopt when it ended in the error step, else whether
    // the camera took it.
    QCoro::Task<std::optional<bool>> setNetworkSettingWificonf();
    QCoro::Task<std::optional<bool>> setNetworkSettingWifiipv4();
    // One tick of the Wi-Fi refresh.
    QCoro::Task<> refreshWifi();
    void switchToShowingErrorStep(ErrorCode code = ErrorCode::communicationFailed);
    // Stops the refresh and closes the dialog.
    void close();
    // Stops the refresh (the dialog closed).
    void stopRefresh();

    // --- inputs of the setting steps; each sets `settingChanged` ---
    void setDhcpEnabled(bool enabled);
    void editField(QString NetworkSettingDialogstate::*field, const QString &text);
    void chooseScanEntry(int index);
    void setAuthModeCode(qint64 code);
    void setEncryptTypeCode(qint64 code);
    void setShowingPassword(bool showing);

    // The signal strength shown, with its bars and icon.
    void setSignalPercent(qint64 percent);
    // The bars shown for a signal strength in percent.
    static int barsForSignal(qint64 percent);

signals:
    void closeRequested();
    // A mode switch's write has ended (done or failed).
    void modeSwitchWritten();

protected:
    void unexpectedFailure(const QString &what) override;

private:
    void startRefresh();
    void takeLinkStatus(const nlohmann::ordered_json &reply);
    void takeAddressSettings(const std::optional<LapiNetworkReplies::AddressSettings> &settings);
    QCoro::Task<> scanInBackground();

    QString ipAddress_;
    // One camera write at a time: an apply under way, how many have begun, and a mode switch's
    // write on its way.
    bool applying_ = false;
    int appliesStarted_ = 0;
    bool modeSwitchWriting_ = false;
};

// The network setting dialog of one camera (the camera dialog's "ネットワーク設定").
class NetworkSettingDialog : public StepDialog
{
    Q_OBJECT

public:
    explicit NetworkSettingDialog(QString ipAddress, QWidget *parent = nullptr);

    NetworkSettingDialogstate *state() const { return state_; }
    QString title() const override;

    // Test and gallery helpers: the inputs of a setting step, by their label text, and the
    // Wi-Fi step's parts.
    QLineEdit *addressInput(NetworkSettingDialogstate::Step step, int row) const;
    QCheckBox *dhcpSwitch(NetworkSettingDialogstate::Step step) const;
    QLineEdit *ssidInput() const { return ssidInput_; }
    QLineEdit *wifiKeyInput() const { return wifiKeyInput_; }
    QComboBox *scanList() const { return scanList_; }
    QComboBox *encryptionList() const { return encryptionList_; }
    QComboBox *authenticationList() const { return authenticationList_; }
    CameraLoginInput *loginInput() const { return loginInput_; }
    // The link box's six values as shown (the signal row as its number).
    QStringList linkValues() const;
    QString wifiMessage() const;

protected:
    StepPage makePage(int step) override;
    void stateChanged() override;

private:
    struct SettingInputs
    {
        QCheckBox *dhcp = nullptr;
        QLineEdit *address = nullptr;
        QLineEdit *netmask = nullptr;
        QLineEdit *gateway = nullptr;
    };
    QWidget *scrolled(QWidget *body);
    QWidget *addressInputs(SettingInputs &inputs);
    QWidget *ethBody();
    QWidget *wifiBody();
    QWidget *selectBody();
    void refreshInputs(SettingInputs &inputs);
    void refreshWifi();

    NetworkSettingDialogstate *state_;
    CameraLoginInput *loginInput_ = nullptr;
    QList<QWidget *> typeChoices_;
    SettingInputs eth_;
    SettingInputs wifi_;
    QLineEdit *ssidInput_ = nullptr;
    QLineEdit *wifiKeyInput_ = nullptr;
    QCheckBox *wifiShowPassword_ = nullptr;
    QComboBox *scanList_ = nullptr;
    QComboBox *encryptionList_ = nullptr;
    QComboBox *authenticationList_ = nullptr;
    QList<QLabel *> linkLabels_;
    QLabel *signalIconLabel_ = nullptr;
    QLabel *wifiMessage_ = nullptr;
};
