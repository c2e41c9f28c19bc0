#pragma once

// The step `prepering` is the product's own spelling: steps are looked up by that name and its
// screen text reads "Prepering...". It stays as it is, do not "correct" it.

#include "models/camera_registration.h"
#include "models/device.h"
#include "models/vesk_api_caller.h"
#include "uis/camera_login.h"
#include "uis/cloud_account.h"
#include "uis/step_dialog.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class LocalDeviceConnector;
class QLabel;
class QPushButton;
class QTableView;

// A camera chosen on the Local tab, with what its cloud client said when it was chosen.
struct BatchCamera
{
    Device device;
    // The client's API version is above 0 and it holds no admin rights: the admin login record
    // goes first.
    bool adminPasswordNeeded = false;
};

// The steps of `BatchRegistratorDialogState`, declared before it so that its base can hold the
// typed step.
struct BatchRegistratorDialogSteps
{
    Q_GADGET

public:
    enum class Step {
        prepering,
        enteringPassword,
        introducing,
        registering,
        finished,
        showingErrorNoCameraGroup,
        // The project's camera groups or cameras could not be read from the cloud.
        showingErrorCloudRead,
    };
    Q_ENUM(Step)
};

// Registers several cameras of the local network, one after the other, as new cameras of one
// camera group of the current project. The person chooses the group once, names each camera
// in a table (the discovered names prefilled) and gives the admin password once; each camera
// then goes through the same request, posts and checks as a single registration.
class BatchRegistratorDialogState : public StepState<BatchRegistratorDialogSteps::Step>
{
    Q_OBJECT

public:
    using Step = BatchRegistratorDialogSteps::Step;

    enum class Status { waiting, sending, checking, registered, failed };
    Q_ENUM(Status)

    enum class Reason {
        none,
        alreadyInGroup,
        // The admin password was refused by this camera, or none was given: the row asks for
        // the camera's own.
        passwordIncorrect,
        noPassword,
        cameraUnreachable,
        cloudFailed,
        noConnectionInfo,
        notListed,
        loginRefused,
        cancelled,
    };
    Q_ENUM(Reason)

    struct Row
    {
        Device device;
        bool adminPasswordNeeded = false;
        QString name;
        Status status = Status::waiting;
        Reason reason = Reason::none;
        int checksMade = 0;
        // The camera's own admin password, typed in its row after the shared one was refused.
        QString ownPassword;
        // Typed since it was last tried: the row may go again.
        bool ownPasswordFresh = false;

        bool asksOwnPassword() const
        {
            return status == Status::failed && (reason == Reason::passwordIncorrect || reason == Reason::noPassword);
        }
    };

    // The waits of each camera's checks (tests shorten them before the work starts); the rows
    // count their checks against these.
    using Waits = CameraRegistration::Waits;
    const Waits &waits() const { return waits_; }
    void setWaits(const Waits &waits) { waits_ = waits; }

    BatchRegistratorDialogState(CloudAccount *account, QList<BatchCamera> cameras, QString projectId,
                                QObject *parent = nullptr);

    QList<Row> rows;
    QList<CameraGroup> cameraGroups;
    int selectedCameraGroupIndex = 0;
    // The project's cameras, read once per run for the already-in-group check.
    QList<Camera> cameras;
    // The admin password asked once (none: not given).
    std::optional<QString> adminPassword;
    // The "Cancel" of the run: the camera under way finishes, no further one starts.
    bool stopRequested = false;
    VeskAPICaller clientApiCaller{QStringLiteral("127.0.0.1")};

    const QString &projectId() const { return projectId_; }
    CloudAccount *account() const { return account_; }
    CloudCamAPICaller *apiCaller() const { return account_ ? account_->apiCaller() : nullptr; }
    // The connector the passwords are proven with (tests shorten its limits).
    LocalDeviceConnector *connector() const { return connector_; }

    // Reads the groups and the cameras, then asks for the admin password when a camera needs it.
    QCoro::Task<> initAsync();
    QCoro::Task<> switchToEnteringPasswordStep();
    // "Register": every row, one after the other.
    QCoro::Task<> registerAll();
    // "Retry failed": the project's cameras read again, then every row not registered.
    QCoro::Task<> retryFailed();
    // "Cancel" while registering.
    void stop();

    void setSelectedCameraGroupIndex(int index);
    void setName(int row, const QString &name);
    // The camera's own password typed in its row; while the run goes on, the row goes again.
    void setRowPassword(int row, const QString &password);
    // Every row has a name and there is a group to register to.
    bool readyToRegister() const;
    int registeredCount() const;
    int failedCount() const;
    // The row under way (-1 when none).
    int currentRow() const { return currentRow_; }

    // How the admin password is asked for, for the camera at `ipAddress` (the view opens the
    // admin password dialog, which proves it on that camera).
    std::function<QCoro::Task<std::optional<QString>>(QString ipAddress)> askAdminPassword;

protected:
    void unexpectedFailure(const QString &what) override;

private:
    QString chosenGroupId() const;
    // The next row to register: waiting, or asking its own password and given a new one.
    int nextRow() const;
    QCoro::Task<> runQueue();
    QCoro::Task<> registerRow(int index);
    // Reads the project's cameras; false when the cloud did not give them.
    QCoro::Task<bool> readCameras();
    void failRow(int index, Reason reason);
    void followRegistration();

    QPointer<CloudAccount> account_;
    QString projectId_;
    Waits waits_;
    CameraRegistration *registration_;
    LocalDeviceConnector *connector_;
    // The cameras the shared admin password was proven on.
    QSet<QString> provenAddresses_;
    int currentRow_ = -1;
    bool running_ = false;
};

// The rows of the batch as a table: address, camera name, status and the row's own password.
class BatchRowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { addressColumn, nameColumn, statusColumn, passwordColumn, columnCount_ };

    explicit BatchRowsModel(BatchRegistratorDialogState *state, QObject *parent = nullptr);

    // Names may be edited (the introducing step's table).
    void setNamesEditable(bool editable) { namesEditable_ = editable; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The status cell's text of a row.
    QString statusText(const BatchRegistratorDialogState::Row &row) const;
    static QString reasonText(BatchRegistratorDialogState::Reason reason);

    void refresh();

private:
    BatchRegistratorDialogState *state_;
    bool namesEditable_ = false;
    // Whether each row asked for its own password at the last refresh.
    QList<bool> asking_;
};

// The password cell: typed masked, shown as dots.
class BatchPasswordDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class BatchRegistratorDialog : public StepDialog
{
    Q_OBJECT

public:
    BatchRegistratorDialog(CloudAccount *account, QList<BatchCamera> cameras, QString projectId,
                           QWidget *parent = nullptr);

    BatchRegistratorDialogState *state() const { return state_; }
    QString title() const override;
    QString closeIconTooltip() const override;
    void close() { finish(); }

    QCoro::Task<> selectCameraGroup();
    QPushButton *groupButton() const { return groupButton_; }
    // The table of the step shown.
    QTableView *shownTable() const;

    // Whether the dialog starts its work once opened (the gallery shows its steps without).
    bool startWhenOpened = true;
    void opened() override;

protected:
    StepPage makePage(int step) override;
    void stateChanged() override;

private:
    QTableView *makeTable(bool namesEditable, QWidget *parent);

    BatchRegistratorDialogState *state_;
    BatchRowsModel *names_;
    BatchRowsModel *progress_;
    QPushButton *groupButton_ = nullptr;
    QLabel *runningText_ = nullptr;
    QLabel *summary_ = nullptr;
    QList<QTableView *> tables_;
};
