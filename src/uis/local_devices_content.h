#pragma once

#include "uis/batch_registrator_dialog.h"
#include "uis/cloud_account.h"
#include "models/device_search.h"
#include "uis/dialog_presenter.h"
#include "uis/tab_content.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <chrono>

#include <optional>

class CommonState;
class IpAddressField;
class QPushButton;
class ListFilterBar;
class QLabel;
class QListView;
class QTimer;

// The mark at the start of a row: whether the camera is registered in the current project.
struct LeadingIcon
{
    enum class Mark { notSignedIn, registered, unregistered };
    Mark mark;
    char16_t glyph;
    bool outlined;
    QString tooltip;
};

// What a camera's cloud client said when the selection started: whether the camera may be
// chosen for registering several at once.
struct SelectionChoice
{
    enum class Kind {
        // Its server information is being read.
        reading,
        // Not registered: it may be chosen.
        choosable,
        registered,
        // It did not answer in time, or answered nonsense.
        noAnswer,
    };
    Kind kind = Kind::reading;
    bool adminPasswordNeeded = false;
};

// The rows of the Local tab: the devices in the order shown, each with its mark.
class LocalDevicesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { subtitleRole = Qt::UserRole + 1, markRole, deviceRole, choiceRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<Device> devices, QList<LeadingIcon> marks);
    // The selection mode: check boxes on the rows, by serial number.
    void setSelection(bool selecting, QHash<QString, SelectionChoice> choices, QSet<QString> chosen);
    bool selecting() const { return selecting_; }
    // Why the row cannot be chosen ("" when it can, or outside the selection mode).
    QString choiceText(int row) const;
    const QList<Device> &devices() const { return devices_; }
    const QList<LeadingIcon> &marks() const { return marks_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // "Device name: …, Model name: …, Serial number: …" in the user's language.
    static QString subtitle(const Device &device);

private:
    QList<Device> devices_;
    QList<LeadingIcon> marks_;
    bool selecting_ = false;
    QHash<QString, SelectionChoice> choices_;
    QSet<QString> chosen_;
};

// Draws one row: the mark, the address as title, the names and serial number below, a divider.
class LocalDeviceDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 72;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The mark's tooltip, only over the mark.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    static QRect markRect(const QRect &row);
    // The check box of the selection mode, at the start of the row.
    static QRect checkRect(const QRect &row);

private:
    mutable QHash<int, QIcon> icons_;
};

// The Local tab: the cameras the last search found, marked by whether the current cloud project
// holds them. Every search runs five seconds, and the list follows it once a second.
class LocalDevicesContent : public TabContent
{
    Q_OBJECT

public:
    static constexpr int ticksPerSearch = 5;

    // `account`: the person's cloud session (may be absent: then no marks but "Not Login").
    explicit LocalDevicesContent(CloudAccount *account, QWidget *parent = nullptr);
    // A search still running ends with the view, so its port is free and `searching` clears.
    ~LocalDevicesContent() override;

    QCoro::Task<> refresh() override;
    // Opens the camera's dialog, waits until it closes, then searches again.
    QCoro::Task<> showDeviceDialog(Device device);

    // --- Choosing several cameras to register at once (signed in). ---
    // Check boxes on the rows; each listed camera's cloud client is asked whether it is
    // registered. A camera listed later is asked when it shows.
    void startSelecting();
    void stopSelecting();
    bool selecting() const { return selecting_; }
    // A click on a row while selecting: chooses it or not, when it may be chosen.
    void toggle(const Device &device);
    // The chosen cameras that are listed now, in the order shown.
    QList<BatchCamera> chosenCameras() const;
    const QHash<QString, SelectionChoice> &choices() const { return choices_; }
    // "Register selected…": the batch dialog; when it closes, the selection ends and a new
    // search starts.
    void registerSelected();
    // The selection's bar is made when a selection first starts (or when asked for here): the
    // first paint does without it.
    QWidget *selectionBar() const;
    QPushButton *registerSelectedButton() const;
    // At most this many cameras are asked at once when the selection starts.
    static constexpr int parallelReads = 4;
    // The time limits of each of those reads.
    static inline std::chrono::milliseconds readConnectLimit{3000};
    static inline std::chrono::milliseconds readIdleLimit{5000};
    // Starts a new read of the current project's cloud cameras (signed in), or forgets them.
    void cameraRefresh(CommonState *common);

    // Negative, zero or positive: numeric order of dotted IPv4 addresses, else UTF-16 text order.
    static int compareDevices(const Device &a, const Device &b);
    static LeadingIcon getLeadingIcon(const std::optional<QList<Camera>> &cameras, const QString &serialNumber,
                                      const QString &notLogin, const QString &registered,
                                      const QString &unregistered);
    // Whether the search field's `query` finds the device: in its address, device name, model
    // or serial number, regardless of case.
    static bool matchesQuery(const Device &device, const QString &query);

    ListFilterBar *filterBar() const override { return filterBar_; }
    // Address, device name, model, serial number and the mark's text, in the order shown.
    QList<QStringList> exportTable(bool shownOnly) const override;
    // The text shown instead of the list while the search field hides every camera.
    QLabel *noMatchLabel() const { return noMatch_; }

    // --- For tests, the benchmark and the gallery. ---
    DeviceSearch *finder() const { return finder_; }
    LocalDevicesModel *model() const { return model_; }
    QListView *view() const { return view_; }
    bool searchRunning() const { return timer_ != nullptr; }
    // A read of the project's cloud cameras is under way.
    bool readingCameras() const { return readingCameras_; }
    const std::optional<QList<Camera>> &rememberedCameras() const { return remembered_; }
    void setRememberedCameras(std::optional<QList<Camera>> cameras) { remembered_ = std::move(cameras); }
    // One tick of the search timer, as the timer runs it.
    void tick();
    // Rebuilds the rows from the list shown now (as every tick and every change of the state do).
    void build();
    // Shows `devices` as if a search had found them (the gallery).
    void showDevicesForReview(const QList<Device> &devices);
    // Follows `finder` as the shown search, without a timer (the benchmark drives `tick()`).
    void followFinderForReview(DeviceSearch *finder);
    // Whether a new view starts its first search by itself (the gallery and the benchmark turn
    // it off to show fixed rows).
    static inline bool searchWhenShown = true;

    // Shows `choices` as if the selection's reads had given them (the gallery).
    void showChoicesForReview(QHash<QString, SelectionChoice> choices, QSet<QString> chosen);

signals:
    // A device dialog was opened (tests reach it through the presenter).
    void deviceDialogOpened(DialogContent *dialog);
    void batchDialogOpened(DialogContent *dialog);
    void selectingChanged(bool selecting);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The first search, once: after the tab's first paint, or at once for a tab not on screen.
    void startFirstSearch();
    bool firstSearchDue_ = false;
    void endSearch();
    // A click or Enter on a row.
    void activate(const QModelIndex &index);
    // Asks the cameras listed but not yet asked, at most `parallelReads` at once.
    void readChoices();
    void updateSelection();
    void setSelecting(bool selecting);

    QPointer<CloudAccount> account_;
    QPointer<DeviceSearch> finder_;
    // The finder whose list is shown: the latest one from its first tick on.
    QPointer<DeviceSearch> shownFinder_;
    std::optional<QList<Device>> reviewDevices_;
    std::optional<QList<Camera>> remembered_;
    QTimer *timer_ = nullptr;
    int ticks_ = 0;
    bool readingCameras_ = false;
    LocalDevicesModel *model_;
    QListView *view_;
    ListFilterBar *filterBar_;
    QLabel *noMatch_;
    // Every device of the last build in the order shown, with its mark, before the search
    // field's filter (the export of all cameras).
    QList<Device> allDevices_;
    QList<LeadingIcon> allMarks_;

    bool selecting_ = false;
    // Bumped at every start and end of the selection: a read of an earlier one is dropped.
    int selection_ = 0;
    QHash<QString, SelectionChoice> choices_;
    QSet<QString> chosen_;
    int readsUnderWay_ = 0;
    QWidget *selectionBar_ = nullptr;
    QLabel *selectionCount_ = nullptr;
    QPushButton *registerSelectedButton_ = nullptr;
    void makeSelectionBar();
};

// Asks for a camera's address: an IP field, "Cancel" and "OK". "OK" yields the typed text (also
// an empty one); "Cancel" dismisses.
class AddCameraDialog : public DialogContent
{
    Q_OBJECT

public:
    explicit AddCameraDialog(QWidget *parent = nullptr);
    QString title() const override;
    IpAddressField *field() const { return field_; }
    void accept();

private:
    QString typed_;
    IpAddressField *field_;
};
