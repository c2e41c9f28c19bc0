#pragma once

#include "models/client_status.h"
#include "uis/cloud_account.h"
#include "models/device.h"
#include "models/vesk_api_caller.h"
#include "uis/dialog_presenter.h"
#include "uis/file_picker.h"

#include <QDateTime>
#include <QPointer>

#include <optional>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

// One camera of the local network: its address, names and serial number with copy buttons, the
// state of its cloud client (listening time left, admin rights, registration), and the operations
// on it. The server information is read once per opening.
class LocalDeviceInformationDialog : public DialogContent
{
    Q_OBJECT

public:
    // The operation entries, in the order shown.
    enum class Entry { registerNew, registerReplace, restore, enableDisable, backUp, formatSdCard, network, logs };
    Q_ENUM(Entry)

    LocalDeviceInformationDialog(Device device, CloudAccount *account, QWidget *parent = nullptr);
    ~LocalDeviceInformationDialog() override;

    QString title() const override;
    QString closeIconTooltip() const override;
    void setLargeFrame(bool large) override;

    // Reads the camera's server information and takes it over (once per opening).
    QCoro::Task<> receiveServerInfo();
    // A finished registration ends the listening: the next tick shows the time expired.
    void updateRemainTime();
    void copyText(const QString &value, const QString &label);
    void showSnackBar(const QString &text);
    // Reads the registration file from the camera and saves it where the user says.
    QCoro::Task<> backUpRegistrationFile();

    // "2:5 left until Listening" / "あと2分5秒待ち受け中" for a time left in whole seconds.
    static QString remainingText(qint64 seconds);
    // The save path with ".ini" added when its file name holds no dot.
    static QString backUpPath(const QString &chosen);

    // --- State and test helpers. ---
    const Device &device() const { return device_; }
    qint64 apiVersion() const { return status_.apiVersion; }
    std::optional<qint64> listeningSeconds() const { return status_.listeningSeconds; }
    bool registered() const { return status_.registered; }
    bool clientEnabled() const { return status_.clientEnabled; }
    bool adminRightsHeld() const { return status_.adminRightsHeld; }
    bool timerRunning() const;
    // The status line and its second line as shown.
    QString statusLine() const;
    QString statusDetail() const;
    // The information rows' values as shown (address, device name, model name, serial number).
    QStringList rowValues() const;
    QAbstractButton *copyButton(int row) const;
    QPushButton *entry(Entry entry) const;
    // Shown entries and whether each is enabled, in order, as "text" or "text (disabled)".
    QStringList entryStates() const;
    // The caller the dialog copies for each request (tests shorten its time limits).
    VeskAPICaller &caller() { return caller_; }
    FilePicker *filePicker;
    // Takes `info` over as if the camera had answered (the gallery).
    void takeOver(const ServerInfo &info);
    // One tick of the countdown.
    void tick();
    // Replaces the clock (tests, the gallery).
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

signals:
    // The enable/disable dialog was opened.
    void enablerOpened(DialogContent *dialog);
    // The restore-from-file dialog was opened.
    void restorerOpened(DialogContent *dialog);
    // The SD card formatter was opened.
    void sdCardFormatterOpened(DialogContent *dialog);
    // The logs receiver was opened.
    void logsReceiverOpened(DialogContent *dialog);
    // The network setting dialog was opened.
    void networkSettingOpened(DialogContent *dialog);
    // The registration dialog was opened (new or replacing).
    void registratorOpened(DialogContent *dialog);

private:
    void build();
    void arrange();
    QWidget *infoRow(const QString &label, const QString &value, QAbstractButton **copy);
    QPushButton *makeEntry(Entry entry);
    void openEnabler();
    void openRestorer();
    void openSdCardFormatter();
    void openLogsReceiver();
    void openNetworkSetting();
    void openRegistrator(bool replacing);

    Device device_;
    QPointer<CloudAccount> account_;
    VeskAPICaller caller_{QStringLiteral("127.0.0.1")};
    std::function<QDateTime()> now_;

    ClientStatus status_;
    QDateTime listeningEnd_;
    qint64 remainMs_ = 0;
    QTimer *timer_;

    QWidget *info_;
    QWidget *operations_;
    QWidget *holder_ = nullptr;
    QBoxLayout *root_;
    QPushButton *closeButton_;
    QLabel *statusLine_;
    QLabel *statusDetail_;
    QList<QLabel *> values_;
    QList<QAbstractButton *> copyButtons_;
    QList<QPushButton *> entries_;
};
