/*
 * Registers a list of chosen cameras into one camera group of a cloud project, one after the
 * other, and shows the progress in a table. The state object reads the project, asks for a shared
 * admin password if a camera needs one, then works through its rows; each row ends as registered
 * or as failed with a reason, and failed rows can be retried. Two table models read the rows
 * straight from that state, and the dialog builds a page per step and refreshes buttons, texts and
 * tables. The work runs in coroutines, which check after an await that the state still exists.
 */
#include "uis/batch_registrator_dialog.h"

#include "localization/app_localizations.h"
#include "models/local_device_connector.h"
#include "uis/admin_password_inputter_dialog.h"
#include "uis/device_registrator_dialog.h"
#include "uis/outside_text.h"
#include "uis/theme.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcBatchRegistratorDialog, "batch_registrator_dialog")

using Step = BatchRegistratorDialogState::Step;
using Status = BatchRegistratorDialogState::Status;
using Reason = BatchRegistratorDialogState::Reason;

// ---------------------------------------------------------------------------------------------
// State

BatchRegistratorDialogState::BatchRegistratorDialogState(CloudAccount *account, QList<BatchCamera> chosen,
                                                         QString projectId, QObject *parent)
    : StepState(Step::prepering, parent)
    , account_(account)
    , projectId_(std::move(projectId))
    , registration_(new CameraRegistration(account ? account->apiCaller() : nullptr, &clientApiCaller,
                                           &lcBatchRegistratorDialog, this))
    , connector_(new LocalDeviceConnector(this))
{
    for (const BatchCamera &camera : chosen) {
        Row row;
        row.device = camera.device;
        row.adminPasswordNeeded = camera.adminPasswordNeeded;
        // The name as the camera announced it: its escapes stay as they are.
        row.name = camera.device.deviceName;
        rows << row;
    }
    connect(registration_, &CameraRegistration::changed, this, &BatchRegistratorDialogState::followRegistration);
}

void BatchRegistratorDialogState::unexpectedFailure(const QString &)
{
    // Something nobody expected ended the run: what is registered stays so, the rest is shown
    // as not done, and the person may retry or close.
    running_ = false;
    // In these two steps no camera has been started, so there are no row results to show and the
    // error page takes the place of the table.
    if (step == Step::prepering || step == Step::enteringPassword) {
        setStep(Step::showingErrorCloudRead);
        return;
    }
    // Rows that already have a result keep it, including their reason. Marking the others as
    // failed is what lets retryFailed() pick them up again.
    for (Row &row : rows) {
        if (row.status != Status::registered && row.status != Status::failed) {
            row.status = Status::failed;
            row.reason = Reason::cloudFailed;
        }
    }
    // With no current row, a late signal from the registration is ignored by followRegistration()
    // and cannot overwrite these results.
    currentRow_ = -1;
    setStep(Step::finished);
}

// Yields an empty id when the index points at no group, for example -1, or 3 with three groups
// (valid are 0 to 2).
QString BatchRegistratorDialogState::chosenGroupId() const
{
    if (selectedCameraGroupIndex >= 0 && selectedCameraGroupIndex < cameraGroups.size())
        return cameraGroups[selectedCameraGroupIndex].id;
    return QString();
}

// Replaces the known cameras with a fresh reading and tells whether that worked. On failure the
// former list stays as it was. A missing cloud client takes the same path as a failed request,
// through the exception thrown here.
QCoro::Task<bool> BatchRegistratorDialogState::readCameras()
{
    // The pointer turns null when the state is destroyed during the await. From then on no member
    // may be touched, so the check comes before anything else after resuming.
    QPointer<BatchRegistratorDialogState> self(this);
    Listing<Camera> read;
    bool failed = false;
    try {
        if (!apiCaller())
            throw CloudTransportException(QStringLiteral("no cloud client"));
        read = co_await apiCaller()->listCameras(projectId_);
    } catch (const CloudException &) {
        failed = true;
    }
    if (!self)
        co_return false;
    if (failed || read.outcome != ListingOutcome::listed) {
        qCWarning(lcBatchRegistratorDialog).noquote() << QStringLiteral("Reading the project's cameras failed.");
        co_return false;
    }
    cameras = read.records;
    co_return true;
}

// Reads the cameras and then the groups; the groups are not asked for when the first reading
// failed. Either failure leads to the same error step. An empty group list is a step of its own,
// since the reading worked but there is nowhere to register to.
QCoro::Task<> BatchRegistratorDialogState::initAsync()
{
    QPointer<BatchRegistratorDialogState> self(this);
    const bool camerasRead = co_await readCameras();
    if (!self)
        co_return;
    Listing<CameraGroup> groups;
    bool groupsRead = false;
    if (camerasRead) {
        try {
            if (!apiCaller())
                throw CloudTransportException(QStringLiteral("no cloud client"));
            groups = co_await apiCaller()->listCameraGroups(projectId_);
            groupsRead = groups.outcome == ListingOutcome::listed;
        } catch (const CloudException &) {
            groupsRead = false;
        }
        if (!self)
            co_return;
    }
    if (!groupsRead) {
        qCWarning(lcBatchRegistratorDialog).noquote() << QStringLiteral("Reading the project failed.");
        setStep(Step::showingErrorCloudRead);
        co_return;
    }
    if (groups.records.isEmpty()) {
        setStep(Step::showingErrorNoCameraGroup);
        co_return;
    }
    // The groups are stored and announced before the password is asked for, so they are in place
    // when the introduction appears.
    cameraGroups = groups.records;
    emit changed();
    co_await switchToEnteringPasswordStep();
}

QCoro::Task<> BatchRegistratorDialogState::switchToEnteringPasswordStep()
{
    QPointer<BatchRegistratorDialogState> self(this);
    // Asked once, on the first camera that needs it; the dialog proves it there.
    auto first = std::find_if(rows.cbegin(), rows.cend(), [](const Row &row) { return row.adminPasswordNeeded; });
    if (first == rows.cend() || !askAdminPassword) {
        setStep(Step::introducing);
        co_return;
    }
    // Copied out of the row, because the iterator must not be relied on once the await has let
    // other code run and change the rows.
    const QString address = first->device.ipAddress;
    setStep(Step::enteringPassword);
    const std::optional<QString> password = co_await askAdminPassword(address);
    if (!self)
        co_return;
    // Cancelled: the cameras that need it ask for their own in their rows.
    adminPassword = password;
    // Tests whether there is a password, not whether it has text: an accepted empty password
    // counts. The dialog has proved it on this address, so registerRow() need not check it there
    // again; the other cameras are still checked one by one.
    if (password)
        provenAddresses_.insert(address);
    setStep(Step::introducing);
}

void BatchRegistratorDialogState::setSelectedCameraGroupIndex(int index)
{
    selectedCameraGroupIndex = index;
    emit changed();
}

void BatchRegistratorDialogState::setName(int row, const QString &name)
{
    if (row < 0 || row >= rows.size())
        return;
    rows[row].name = name;
    emit changed();
}

// Takes text just for a row that asks for its own password. The fresh mark makes nextRow() offer
// the row again during a run although it has failed before, and it also lets an empty text count
// as a typed password.
void BatchRegistratorDialogState::setRowPassword(int row, const QString &password)
{
    if (row < 0 || row >= rows.size() || !rows[row].asksOwnPassword())
        return;
    rows[row].ownPassword = password;
    rows[row].ownPasswordFresh = true;
    emit changed();
}

// True with at least one group, at least one row and no empty name. A name made of a single space
// passes.
bool BatchRegistratorDialogState::readyToRegister() const
{
    if (cameraGroups.isEmpty() || rows.isEmpty())
        return false;
    // As in the single registration: any non-empty name counts and is sent as typed.
    return std::none_of(rows.cbegin(), rows.cend(), [](const Row &row) { return row.name.isEmpty(); });
}

int BatchRegistratorDialogState::registeredCount() const
{
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const Row &row) { return row.status == Status::registered; }));
}

int BatchRegistratorDialogState::failedCount() const
{
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const Row &row) { return row.status == Status::failed; }));
}

// Does not break off the camera under way: it raises a flag that runQueue() reads before it takes
// the next row. Without a run, or when pressed a second time, it does nothing.
void BatchRegistratorDialogState::stop()
{
    if (!running_ || stopRequested)
        return;
    stopRequested = true;
    qCInfo(lcBatchRegistratorDialog).noquote() << QStringLiteral("Stopping after the camera under way.");
    emit changed();
}

// Waiting rows come first, in table order, then rows with a freshly typed password; -1 means
// nothing is left. If row 0 failed but has a fresh password, row 1 is registered and row 2 waits,
// the answer is 2 first and 0 after that.
int BatchRegistratorDialogState::nextRow() const
{
    for (int index = 0; index < rows.size(); ++index)
        if (rows[index].status == Status::waiting)
            return index;
    for (int index = 0; index < rows.size(); ++index)
        if (rows[index].asksOwnPassword() && rows[index].ownPasswordFresh)
            return index;
    return -1;
}

// Ends a row with its reason and announces it, so callers need not emit again. The log gets the
// enum's key as text, which needs Reason to be known to Qt's meta-object system.
void BatchRegistratorDialogState::failRow(int index, Reason reason)
{
    rows[index].status = Status::failed;
    rows[index].reason = reason;
    qCInfo(lcBatchRegistratorDialog).noquote()
        << QStringLiteral("Camera not registered: ") + rows[index].device.serialNumber + QStringLiteral(", ")
               + QString::fromLatin1(QMetaEnum::fromType<Reason>().valueToKey(int(reason)));
    emit changed();
}

// Carries the progress of the registration object over to the row under way. The object knows
// nothing of rows, so currentRow_ decides where its signals land; outside a row they are dropped.
void BatchRegistratorDialogState::followRegistration()
{
    if (currentRow_ < 0 || currentRow_ >= rows.size())
        return;
    Row &row = rows[currentRow_];
    // Copied at every signal, so that the status text can count the checks while the phase stays
    // the same.
    row.checksMade = registration_->checksMade();
    switch (registration_->phase()) {
    case CameraRegistration::Phase::idle:
        return;
    case CameraRegistration::Phase::receiving:
    case CameraRegistration::Phase::sending:
        row.status = Status::sending;
        break;
    case CameraRegistration::Phase::checking:
        row.status = Status::checking;
        break;
    case CameraRegistration::Phase::registered:
        row.status = Status::registered;
        qCInfo(lcBatchRegistratorDialog).noquote() << QStringLiteral("Camera registered: ") + row.device.serialNumber;
        break;
    case CameraRegistration::Phase::failed:
        // failRow() emits the change itself, which is why these cases return instead of going on
        // to the emit at the end.
        switch (registration_->failure()) {
        case CameraRegistration::Failure::noConnectionInfo:
            failRow(currentRow_, Reason::noConnectionInfo);
            return;
        case CameraRegistration::Failure::notDelivered:
            failRow(currentRow_, Reason::cameraUnreachable);
            return;
        case CameraRegistration::Failure::loginRefused:
            failRow(currentRow_, Reason::loginRefused);
            return;
        case CameraRegistration::Failure::none:
        case CameraRegistration::Failure::notListed:
            failRow(currentRow_, Reason::notListed);
            return;
        }
        return;
    }
    emit changed();
}

// Starts the first run, using the cameras read when the dialog opened. A second call while a run
// is going on is ignored.
QCoro::Task<> BatchRegistratorDialogState::registerAll()
{
    if (!readyToRegister() || running_)
        co_return;
    stopRequested = false;
    co_await runQueue();
}

// Puts failed rows back to waiting, reads the project's cameras again and runs the queue.
// Registered rows are left alone and are not sent again.
QCoro::Task<> BatchRegistratorDialogState::retryFailed()
{
    QPointer<BatchRegistratorDialogState> self(this);
    if (running_ || failedCount() == 0)
        co_return;
    // Set before the await: it refuses a second retry while the cameras are being read, and it
    // lets stop() take effect during that time.
    running_ = true;
    stopRequested = false;
    for (Row &row : rows) {
        if (row.status == Status::failed) {
            // A row that asks for its own password keeps asking until one is typed.
            if (row.asksOwnPassword() && !row.ownPasswordFresh && row.ownPassword.isEmpty() && !adminPassword)
                continue;
            row.status = Status::waiting;
            row.reason = Reason::none;
            row.checksMade = 0;
        }
    }
    setStep(Step::registering);
    // A camera that showed up meanwhile must not be registered a second time in the group.
    const bool read = co_await readCameras();
    if (!self)
        co_return;
    if (!read) {
        // Just the rows put back to waiting get the cloud reason. A row skipped above keeps its
        // own, so it still says what it lacks.
        running_ = false;
        for (int index = 0; index < rows.size(); ++index)
            if (rows[index].status == Status::waiting)
                failRow(index, Reason::cloudFailed);
        setStep(Step::finished);
        co_return;
    }
    co_await runQueue();
}

// Works through the rows one at a time until none is left or a stop is requested. Callers set or
// clear stopRequested beforehand; this method leaves it as it finds it.
QCoro::Task<> BatchRegistratorDialogState::runQueue()
{
    QPointer<BatchRegistratorDialogState> self(this);
    // A "Cancel" while the cloud was read again for a retry holds: no camera starts.
    running_ = true;
    setStep(Step::registering);
    qCInfo(lcBatchRegistratorDialog).noquote()
        << QStringLiteral("Registering ") + QString::number(rows.size()) + QStringLiteral(" cameras into ") + chosenGroupId();
    // The next row is looked up anew after each camera, not taken from a fixed list, so a password
    // typed during the run is still used in it.
    for (int index = nextRow(); index >= 0 && !stopRequested; index = nextRow()) {
        co_await registerRow(index);
        if (!self)
            co_return;
    }
    // Rows still wait here after a stop. They become failed with the reason "cancelled", which
    // makes them open to retryFailed(). If the stop came during the last camera, there is nothing
    // to cancel.
    for (int index = 0; index < rows.size(); ++index)
        if (rows[index].status == Status::waiting)
            failRow(index, Reason::cancelled);
    // Reset before the last step is set, because retryFailed() refuses to start as long as this is
    // true.
    running_ = false;
    currentRow_ = -1;
    qCInfo(lcBatchRegistratorDialog).noquote() << QStringLiteral("Batch ended: ") + QString::number(registeredCount())
                                                      + QStringLiteral(" registered, ") + QString::number(failedCount())
                                                      + QStringLiteral(" failed");
    setStep(Step::finished);
}

// Takes one camera through the duplicate check, the password check and the registration. Failures
// end up in the row and not with the caller, so runQueue() can go on to the next camera.
QCoro::Task<> BatchRegistratorDialogState::registerRow(int index)
{
    QPointer<BatchRegistratorDialogState> self(this);
    currentRow_ = index;
    rows[index].status = Status::sending;
    rows[index].reason = Reason::none;
    rows[index].checksMade = 0;
    emit changed();
    // Device and group are copied, so they stay the same for this camera whatever happens to the
    // rows or the selection during the awaits.
    const Device device = rows[index].device;
    const QString groupId = chosenGroupId();
    qCInfo(lcBatchRegistratorDialog).noquote() << QStringLiteral("Camera under way: ") + device.serialNumber;

    // Against the cameras read for this run: the same camera in another group does not stop it.
    for (const Camera &camera : std::as_const(cameras)) {
        // Both must match: the serial number and the chosen group. A match ends the row before any
        // password is checked or anything is sent.
        if (camera.serialNumber == device.serialNumber && camera.cameraGroup == groupId) {
            CameraRegistration::logMatch(&lcBatchRegistratorDialog, camera, device.serialNumber, groupId);
            failRow(index, Reason::alreadyInGroup);
            co_return;
        }
    }

    QString password;
    if (rows[index].adminPasswordNeeded) {
        // A row's own password goes before the shared one. A fresh one counts even when it is
        // empty; an older one counts if it has text. With neither, and no shared password, the row
        // fails without contacting the camera.
        const bool own = rows[index].ownPasswordFresh || !rows[index].ownPassword.isEmpty();
        if (!own && !adminPassword) {
            failRow(index, Reason::noPassword);
            co_return;
        }
        password = own ? rows[index].ownPassword : *adminPassword;
        // The password is used up by this attempt. Were the mark left on, nextRow() could offer
        // the row again with the same text.
        rows[index].ownPasswordFresh = false;
        // Nothing goes to a camera before it took the password: a wrong one would be handed to
        // its cloud client as the admin login.
        if (own || !provenAddresses_.contains(device.ipAddress)) {
            CameraLogin login;
            login.userNameField = QStringLiteral("admin");
            login.passwordField = password;
            // Each check gets its own connector with the time limits of the common one. It is a
            // child of the state, so if the state goes away during the check the connector goes
            // with it, and the early return needs no clean-up.
            auto *checker = new LocalDeviceConnector(this);
            checker->connectTimeLimit = connector_->connectTimeLimit;
            checker->idleTimeLimit = connector_->idleTimeLimit;
            const CameraLogin::Outcome outcome = co_await login.checkPassword(checker, device.ipAddress);
            if (!self)
                co_return;
            checker->deleteLater();
            switch (outcome) {
            case CameraLogin::Outcome::accepted:
                if (!own)
                    provenAddresses_.insert(device.ipAddress);
                break;
            case CameraLogin::Outcome::refused:
                failRow(index, Reason::passwordIncorrect);
                co_return;
            case CameraLogin::Outcome::unreachable:
                failRow(index, Reason::cameraUnreachable);
                co_return;
            }
        }
    }

    // The password stays empty for a camera that needs none; adminPasswordNeeded tells that case
    // from an accepted empty password.
    CameraRegistration::Target target;
    target.device = device;
    target.projectId = projectId_;
    target.groupId = groupId;
    target.name = rows[index].name;
    target.adminPasswordNeeded = rows[index].adminPasswordNeeded;
    target.adminPassword = password;
    // The exception is just noted in the catch block and handled further down, because the row may
    // be touched only after the check that the state still exists.
    bool failed = false;
    try {
        // The outcome is not returned: during this await followRegistration() writes the phases,
        // success and refusals into the row. What arrives here as an exception is the one case it
        // does not cover.
        co_await registration_->run(target, waits_);
    } catch (const std::exception &) {
        // The request to the cloud failed: this camera only; the next one may go.
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        failRow(index, Reason::cloudFailed);
}

// ---------------------------------------------------------------------------------------------
// The table

BatchRowsModel::BatchRowsModel(BatchRegistratorDialogState *state, QObject *parent)
    : QAbstractTableModel(parent)
    , state_(state)
{
}

// A flat table: Qt asks for the children of a cell as well, and a valid parent must give 0.
int BatchRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(state_->rows.size());
}

int BatchRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columnCount_);
}

QString BatchRowsModel::reasonText(Reason reason)
{
    const AppLocalizations &texts = AppLocalizations::current();
    switch (reason) {
    case Reason::none:
        return QString();
    case Reason::alreadyInGroup:
        return texts.batchReasonAlreadyInGroup();
    case Reason::passwordIncorrect:
        return texts.batchReasonPasswordIncorrect();
    case Reason::noPassword:
        return texts.batchReasonNoPassword();
    case Reason::cameraUnreachable:
        return texts.batchReasonCameraUnreachable();
    case Reason::cloudFailed:
        return texts.batchReasonCloudFailed();
    case Reason::noConnectionInfo:
        return texts.batchReasonNoConnectionInfo();
    case Reason::notListed:
        return texts.batchReasonNotListed();
    case Reason::loginRefused:
        return texts.batchReasonLoginRefused();
    case Reason::cancelled:
        return texts.batchReasonCancelled();
    }
    return QString();
}

// While checking, the text takes two numbers: the checks made and the number allowed. With 3 made
// and 20 allowed, 3 is filled in first and then 20. A failed row has its reason set into the text.
QString BatchRowsModel::statusText(const BatchRegistratorDialogState::Row &row) const
{
    const AppLocalizations &texts = AppLocalizations::current();
    switch (row.status) {
    case Status::waiting:
        return texts.batchWaiting();
    case Status::sending:
        return texts.batchSending();
    case Status::checking:
        return texts.batchChecking().arg(row.checksMade).arg(state_->waits().checks);
    case Status::registered:
        return texts.batchRegistered();
    case Status::failed:
        return texts.batchFailed().arg(reasonText(row.reason));
    }
    return QString();
}

// Reads the row from the state at each call and keeps no copy, so a refresh needs no more than a
// signal. An unknown column or role gives an empty value.
QVariant BatchRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= state_->rows.size())
        return {};
    const BatchRegistratorDialogState::Row &row = state_->rows[index.row()];
    switch (index.column()) {
    case addressColumn:
        if (role == Qt::DisplayRole)
            return row.device.ipAddress;
        break;
    case nameColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
            return row.name;
        break;
    case statusColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return statusText(row);
        if (role == Qt::ForegroundRole) {
            if (row.status == Status::failed)
                return QBrush(Palette::error);
            if (row.status == Status::registered)
                return QBrush(Palette::secondary);
        }
        break;
    case passwordColumn:
        // A row that does not ask shows an empty password cell.
        if (!row.asksOwnPassword())
            break;
        // Shows one dot per character, so four typed characters give four dots, or a prompt in a
        // paler colour while nothing is typed. The clear text leaves through EditRole alone, for
        // the editor, which masks it.
        if (role == Qt::DisplayRole)
            return row.ownPassword.isEmpty() ? AppLocalizations::current().batchEnterRowPassword()
                                             : QString(row.ownPassword.size(), QChar(0x2022));
        if (role == Qt::ForegroundRole && row.ownPassword.isEmpty())
            return QBrush(Palette::onSurfaceVariant);
        if (role == Qt::EditRole)
            return row.ownPassword;
        break;
    default:
        break;
    }
    return {};
}

// Passes edits on to the state, which both models share. False tells the view that nothing was
// taken.
bool BatchRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    if (index.column() == nameColumn && namesEditable_) {
        state_->setName(index.row(), value.toString());
        return true;
    }
    if (index.column() == passwordColumn) {
        state_->setRowPassword(index.row(), value.toString());
        // Announced here for this one cell, because refresh() leaves a password cell alone as long
        // as its row goes on asking.
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

// Names can be edited just in the model made for the introduction, passwords just where the row
// asks. As the state of a row changes, so does the answer, without anything to reset.
Qt::ItemFlags BatchRowsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.row() >= state_->rows.size())
        return flags;
    if (index.column() == nameColumn && namesEditable_)
        flags |= Qt::ItemIsEditable;
    if (index.column() == passwordColumn && state_->rows[index.row()].asksOwnPassword())
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant BatchRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const AppLocalizations &texts = AppLocalizations::current();
    switch (section) {
    case addressColumn:
        return texts.ipAddressLabel();
    case nameColumn:
        return texts.registratorCameraName();
    case statusColumn:
        return texts.batchStatusColumn();
    case passwordColumn:
        return texts.batchPasswordColumn();
    default:
        return {};
    }
}

// Redraws the columns from address to status as a whole and treats the password cells one by one.
// It must not reset the model, since that would close an open editor.
void BatchRowsModel::refresh()
{
    if (rowCount() == 0)
        return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, statusColumn));
    // A password cell is redrawn only when its row starts or stops asking: one being typed in
    // would otherwise lose its text at each check of another camera.
    for (int row = 0; row < rowCount(); ++row) {
        // asking_ remembers what each row said at the last refresh. A row going from not asking to
        // asking is signalled once; at the next refresh both values agree and its cell is left in
        // peace.
        const bool asks = state_->rows[row].asksOwnPassword();
        if (row >= asking_.size() || asking_[row] != asks) {
            asking_.resize(rowCount());
            asking_[row] = asks;
            emit dataChanged(index(row, passwordColumn), index(row, passwordColumn));
        }
    }
}

// Leaves the choice of editor to Qt and masks it if it is a line edit, so the typed password does
// not show in clear.
QWidget *BatchPasswordDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setAccessibleName(AppLocalizations::current().batchPasswordColumn());
    }
    return editor;
}

// ---------------------------------------------------------------------------------------------
// View

BatchRegistratorDialog::BatchRegistratorDialog(CloudAccount *account, QList<BatchCamera> cameras, QString projectId,
                                               QWidget *parent)
    : StepDialog(new BatchRegistratorDialogState(account, std::move(cameras), std::move(projectId)),
                 QMetaEnum::fromType<Step>(), parent)
    , state_(static_cast<BatchRegistratorDialogState *>(stepState()))
    , names_(new BatchRowsModel(state_, this))
    , progress_(new BatchRowsModel(state_, this))
{
    // The state had to be created before the base class and so without a parent; a few lines on it
    // becomes the dialog's child and is deleted with it. Both models share it and differ in
    // whether names can be edited.
    setObjectName(QStringLiteral("batchRegistratorDialog"));
    state_->setParent(this);
    names_->setNamesEditable(true);
    // The state reaches the password dialog through this function and so needs no widget of its
    // own. The address is moved into the coroutine, which keeps it for as long as it waits.
    state_->askAdminPassword = [this](QString address) -> QCoro::Task<std::optional<QString>> {
        return AdminPasswordInputterDialog::ask(this, std::move(address));
    };
    // Deferred to the event loop, when the constructor has finished and the object is complete.
    QTimer::singleShot(0, this, [this] { stateChanged(); });
}

void BatchRegistratorDialog::opened()
{
    // The state is the timer's context: if it is destroyed before the timer fires, nothing starts.
    if (startWhenOpened)
        QTimer::singleShot(0, state_, [state = state_] { state->start(state->initAsync()); });
}

QString BatchRegistratorDialog::title() const
{
    return AppLocalizations::current().batchTitle();
}

QString BatchRegistratorDialog::closeIconTooltip() const
{
    return AppLocalizations::current().cancel();
}

QCoro::Task<> BatchRegistratorDialog::selectCameraGroup()
{
    return CameraGroupChooserDialog::chooseInto(this, state_);
}

// Makes the table for the introduction (names editable, status hidden) or for progress and result.
// Each one is added to tables_, through which stateChanged() and shownTable() find it.
QTableView *BatchRegistratorDialog::makeTable(bool namesEditable, QWidget *parent)
{
    auto *table = new QTableView(parent);
    table->setObjectName(namesEditable ? QStringLiteral("batchNamesTable") : QStringLiteral("batchProgressTable"));
    table->setModel(namesEditable ? names_ : progress_);
    table->setItemDelegateForColumn(BatchRowsModel::passwordColumn, new BatchPasswordDelegate(table));
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // A single click opens an editor; which cells allow one is decided by flags() in the model.
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // A failure's reason wraps within its cell rather than being cut.
    table->setWordWrap(true);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->verticalHeader()->setMinimumSectionSize(30);
    table->horizontalHeader()->setSectionResizeMode(BatchRowsModel::addressColumn, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(BatchRowsModel::nameColumn,
                                                    namesEditable ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(BatchRowsModel::statusColumn, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(BatchRowsModel::passwordColumn, QHeaderView::Stretch);
    table->setColumnHidden(BatchRowsModel::statusColumn, namesEditable);
    // Hidden at first in both kinds. stateChanged() shows it in the progress tables once a row
    // asks for a password; in the names table it stays hidden.
    table->setColumnHidden(BatchRowsModel::passwordColumn, true);
    table->setAccessibleName(AppLocalizations::current().batchTitle());
    tables_ << table;
    return table;
}

// The table of the step on screen, or null in a step without one.
QTableView *BatchRegistratorDialog::shownTable() const
{
    for (QTableView *table : tables_)
        if (table->isVisible())
            return table;
    return nullptr;
}

// Builds the page for one step. Texts and buttons that change later are kept in members, and
// stateChanged() fills them in.
StepPage BatchRegistratorDialog::makePage(int value)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const auto close = [this] { this->close(); };
    const QSize box(640, 420);
    const auto stepLabel = [](const QString &text, QWidget *parent) {
        QLabel *label = OutsideText::plainLabel(text, parent);
        label->setObjectName(QStringLiteral("stepText"));
        label->setWordWrap(true);
        return label;
    };
    // The heading comes without a parent and is adopted by the page's body, which then owns it.
    const auto tablePage = [&](QLabel *heading, bool namesEditable, const QList<StepButton> &buttons) {
        auto *body = new QWidget;
        auto *layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        heading->setParent(body);
        layout->addWidget(heading);
        layout->addWidget(makeTable(namesEditable, body), 1);
        return customPage(body, buttons);
    };
    switch (Step(value)) {
    case Step::prepering:
        return {busyPage(texts.prepering()), false, box};
    case Step::enteringPassword:
        return {busyPage(texts.registratorWaitingForAdminPassword()), false, box};
    case Step::introducing: {
        auto *body = new QWidget;
        auto *layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(stepLabel(texts.batchIntroduction().arg(state_->rows.size()), body));
        layout->addWidget(new QLabel(texts.registratorChooseCameraGroup(), body));
        groupButton_ = makeCameraGroupButton(body);
        connect(groupButton_, &QPushButton::clicked, this, [this] { selectCameraGroup(); });
        auto *groupRow = new QHBoxLayout;
        groupRow->addWidget(groupButton_);
        groupRow->addStretch(1);
        layout->addLayout(groupRow);
        layout->addWidget(makeTable(true, body), 1);
        QWidget *page = customPage(body, {{texts.cancel(), close, StepButton::Role::largeFrameOnly},
                                          {texts.batchRegister(), [this] { state_->start(state_->registerAll()); }}});
        return {page, true, box};
    }
    case Step::registering:
        runningText_ = stepLabel(texts.batchRegistering(), nullptr);
        // "Cancel" asks the run to stop here and does not close the dialog, so the camera under
        // way is finished and the result is shown.
        return {tablePage(runningText_, false, {{texts.cancel(), [this] { state_->stop(); }}}), false, box};
    case Step::finished:
        // Created empty; the counts are set by stateChanged().
        summary_ = stepLabel(QString(), nullptr);
        return {tablePage(summary_, false,
                          {{texts.batchRetryFailed(), [this] { state_->start(state_->retryFailed()); }},
                           {texts.finish(), close}}),
                true, box};
    case Step::showingErrorNoCameraGroup:
        return {textPage(texts.registratorNoCameraGroup(), {{texts.exit(), close}}), false, box};
    case Step::showingErrorCloudRead:
        return {textPage(texts.cameraGroupsReadFailed(), {{texts.exit(), close}}), false, box};
    }
    return {textPage(QString(), {}), false, box};
}

// Brings the buttons, texts and tables in line with the state. It can run at any step, so parts
// that may not have been built yet are tested first.
void BatchRegistratorDialog::stateChanged()
{
    const AppLocalizations &texts = AppLocalizations::current();
    // Buttons are looked up by step and text, so the text here must be the same as the one given
    // in makePage().
    if (QAction *go = stepAction(int(Step::introducing), texts.batchRegister()))
        go->setEnabled(state_->readyToRegister());
    if (QAction *cancel = stepAction(int(Step::registering), texts.cancel()))
        cancel->setEnabled(!state_->stopRequested);
    if (QAction *retry = stepAction(int(Step::finished), texts.batchRetryFailed()))
        retry->setEnabled(state_->failedCount() > 0);
    if (groupButton_) {
        const int index = state_->selectedCameraGroupIndex;
        const QList<CameraGroup> &groups = state_->cameraGroups;
        // Without a valid selection the button stays without text.
        groupButton_->setText(index >= 0 && index < groups.size() ? OutsideText::forMnemonicText(groups[index].name)
                                                                  : QString());
    }
    if (runningText_)
        runningText_->setText(state_->stopRequested ? texts.batchStopping() : texts.batchRegistering());
    if (summary_)
        summary_->setText(texts.batchSummary().arg(state_->registeredCount()).arg(state_->failedCount()));
    // One asking row is enough to show the column for the whole table; it disappears again when no
    // row asks any more.
    const bool asksPasswords = std::any_of(state_->rows.cbegin(), state_->rows.cend(),
                                           [](const BatchRegistratorDialogState::Row &row) { return row.asksOwnPassword(); });
    for (QTableView *table : std::as_const(tables_))
        if (table->model() == progress_)
            table->setColumnHidden(BatchRowsModel::passwordColumn, !asksPasswords);
    for (BatchRowsModel *model : {names_, progress_})
        model->refresh();
}
