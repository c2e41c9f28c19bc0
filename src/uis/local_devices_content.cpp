#include "uis/local_devices_content.h"

#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/custom_uis.h"
#include "uis/list_filter.h"
#include "uis/local_device_information_dialog.h"
#include "uis/theme.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcLocalDevicesContent, "local_devices_content")

namespace {

constexpr char16_t videocamOff = 0xe04c;

// The address as one 32-bit number, or none unless it is four integer parts.
std::optional<quint64> addressNumber(const QString &address)
{
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint64 number = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const qlonglong value = part.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // Parts beyond a byte still order as the formula says: taken modulo 2^32.
        number = (number * 256 + quint64(value)) & 0xffffffffULL;
    }
    return number;
}

LeadingIcon markFor(bool haveCameras, bool matches, const QString &notLogin, const QString &registered,
                    const QString &unregistered)
{
    if (!haveCameras)
        return {LeadingIcon::Mark::notSignedIn, videocamOff, true, notLogin};
    if (matches)
        return {LeadingIcon::Mark::registered, MaterialIcons::videocam, false, registered};
    return {LeadingIcon::Mark::unregistered, videocamOff, false, unregistered};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Model and delegate

void LocalDevicesModel::setRows(QList<Device> devices, QList<LeadingIcon> marks)
{
    beginResetModel();
    devices_ = std::move(devices);
    marks_ = std::move(marks);
    endResetModel();
}

int LocalDevicesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(devices_.size());
}

QString LocalDevicesModel::subtitle(const Device &device)
{
    const AppLocalizations &texts = AppLocalizations::current();
    return texts.deviceNameLabel() + QStringLiteral(": ") + device.deviceName + QStringLiteral(", ")
        + texts.modelNameLabel() + QStringLiteral(": ") + device.modelName + QStringLiteral(", ")
        + texts.serialNumber() + QStringLiteral(": ") + device.serialNumber;
}

QVariant LocalDevicesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= devices_.size())
        return {};
    const Device &device = devices_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return device.ipAddress;
    case subtitleRole:
        return subtitle(device);
    case markRole:
        return int(marks_[index.row()].mark);
    case Qt::ToolTipRole:
        return marks_[index.row()].tooltip;
    case Qt::AccessibleTextRole:
        // What the row shows, the mark as its text, for a screen reader.
        return device.ipAddress + QStringLiteral(", ") + marks_[index.row()].tooltip + QStringLiteral(", ")
            + subtitle(device);
    case deviceRole:
        return QVariant::fromValue(device);
    default:
        return {};
    }
}

QRect LocalDeviceDelegate::markRect(const QRect &row)
{
    return QRect(row.left() + 16, row.top() + (row.height() - 24) / 2, 24, 24);
}

QSize LocalDeviceDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight);
}

void LocalDeviceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    painter->save();
    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row, Palette::secondaryContainer.lighter(112));
    RowList::paintCurrentRow(painter, option);

    const auto *model = static_cast<const LocalDevicesModel *>(index.model());
    const LeadingIcon &mark = model->marks()[index.row()];
    // Three marks only: each icon is made once per delegate, not once per painted row.
    QIcon &icon = icons_[int(mark.mark)];
    if (icon.isNull())
        icon = MaterialIcons::icon(mark.glyph, Palette::onSurfaceVariant, mark.outlined);
    icon.paint(painter, markRect(row));

    const int textLeft = row.left() + 16 + 24 + 16;
    const QRect textArea(textLeft, row.top() + 12, row.right() - textLeft - 16, row.height() - 24);
    QFont titleFont = option.font;
    titleFont.setPixelSize(16);
    painter->setFont(titleFont);
    painter->setPen(Palette::onSurface);
    const QRect titleRect(textArea.left(), textArea.top(), textArea.width(), textArea.height() / 2);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(index.data().toString(), Qt::ElideRight, titleRect.width()));
    QFont subtitleFont = option.font;
    subtitleFont.setPixelSize(14);
    painter->setFont(subtitleFont);
    painter->setPen(Palette::onSurfaceVariant);
    const QRect subtitleRect(textArea.left(), titleRect.bottom() + 1, textArea.width(), textArea.height() / 2);
    painter->drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(subtitleFont)
                          .elidedText(index.data(LocalDevicesModel::subtitleRole).toString(), Qt::ElideRight,
                                      subtitleRect.width()));

    // A divider between rows.
    if (index.row() + 1 < model->rowCount()) {
        painter->setPen(Palette::outlineVariant);
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    }
    painter->restore();
}

bool LocalDeviceDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        if (markRect(option.rect).contains(event->pos()))
            QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view);
        else
            QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---------------------------------------------------------------------------------------------
// The view

LocalDevicesContent::LocalDevicesContent(CloudAccount *account, QWidget *parent)
    : TabContent(parent)
    , account_(account)
    , model_(new LocalDevicesModel(this))
    , view_(new QListView(this))
    , filterBar_(new ListFilterBar(this))
    , noMatch_(ListFilterBar::makeNoMatchLabel(this))
{
    setObjectName(QStringLiteral("localDevicesContent"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(filterBar_);
    layout->addWidget(noMatch_, 1);
    // Typing filters the rows at once; the search underneath goes on.
    connect(filterBar_, &ListFilterBar::queryChanged, this, &LocalDevicesContent::build);
    view_->setObjectName(QStringLiteral("localDevicesList"));
    view_->setModel(model_);
    view_->setItemDelegate(new LocalDeviceDelegate(view_));
    view_->setUniformItemSizes(true);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setMouseTracking(true);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(view_, 1);
    connect(view_, &QListView::clicked, this, [this](const QModelIndex &index) {
        showDeviceDialog(index.data(LocalDevicesModel::deviceRole).value<Device>());
    });
    // Reached with Tab; the arrows move the current row and Enter opens it.
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->setAccessibleName(AppLocalizations::current().localDevicesListName());
    RowList::openOnEnter(view_, [this](const QModelIndex &index) {
        showDeviceDialog(index.data(LocalDevicesModel::deviceRole).value<Device>());
    });
    // Tab reaches the list first, as it always did, then the search field (Ctrl+F goes there
    // at once).
    QWidget::setTabOrder(view_, filterBar_->field());

    new CommonStateWatcher(this, [this] { build(); });
    // The first search starts right after the view is made, not inside its first build.
    if (searchWhenShown)
        QTimer::singleShot(0, this, [this] { refresh(); });
}

LocalDevicesContent::~LocalDevicesContent()
{
    if (timer_) {
        // The user left the tab within the five seconds: end the search with the view.
        if (finder_)
            finder_->endReceivingResponses();
        AppStates::commonStateProvider()->setSearching(false);
    }
}

int LocalDevicesContent::compareDevices(const Device &a, const Device &b)
{
    const auto left = addressNumber(a.ipAddress);
    const auto right = addressNumber(b.ipAddress);
    if (left && right)
        return *left < *right ? -1 : (*left > *right ? 1 : 0);
    // QString::compare orders by UTF-16 code units, a prefix first.
    const int order = a.ipAddress.compare(b.ipAddress, Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

LeadingIcon LocalDevicesContent::getLeadingIcon(const std::optional<QList<Camera>> &cameras,
                                                const QString &serialNumber, const QString &notLogin,
                                                const QString &registered, const QString &unregistered)
{
    const bool haveCameras = cameras && !cameras->isEmpty();
    const bool matches = haveCameras && std::any_of(cameras->begin(), cameras->end(), [&](const Camera &camera) {
                             return camera.serialNumber == serialNumber;
                         });
    return markFor(haveCameras, matches, notLogin, registered, unregistered);
}

bool LocalDevicesContent::matchesQuery(const Device &device, const QString &query)
{
    return ListFilterBar::matches({device.ipAddress, device.deviceName, device.modelName, device.serialNumber}, query);
}

QList<QStringList> LocalDevicesContent::exportTable(bool shownOnly) const
{
    const AppLocalizations &texts = AppLocalizations::current();
    QList<QStringList> table{{texts.ipAddressLabel(), texts.deviceNameLabel(), texts.modelNameLabel(),
                              texts.serialNumber(), texts.exportRegistrationColumn()}};
    const QList<Device> &devices = shownOnly ? model_->devices() : allDevices_;
    const QList<LeadingIcon> &marks = shownOnly ? model_->marks() : allMarks_;
    for (qsizetype row = 0; row < devices.size(); ++row) {
        const Device &d = devices[row];
        table.append({d.ipAddress, d.deviceName, d.modelName, d.serialNumber, marks[row].tooltip});
    }
    return table;
}

void LocalDevicesContent::endSearch()
{
    if (finder_)
        finder_->endReceivingResponses();
    delete timer_;
    timer_ = nullptr;
}

QCoro::Task<> LocalDevicesContent::refresh()
{
    CommonState *common = AppStates::commonStateProvider();
    common->setSearching(true);

    // A search still running is superseded: its sockets close and its timer stops at once, so
    // the next search has the port to itself. Its list stays shown until the new first tick.
    endSearch();
    if (finder_ && finder_ != shownFinder_)
        finder_->deleteLater();

    finder_ = new DeviceDiscoverer(this);
    finder_->execute(); // not awaited: it goes on receiving after the probes are out
    cameraRefresh(common);

    ticks_ = 0;
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &LocalDevicesContent::tick);
    timer_->start();
    co_return;
}

void LocalDevicesContent::tick()
{
    if (!finder_)
        return;
    if (shownFinder_ != finder_) {
        if (shownFinder_)
            shownFinder_->deleteLater();
        shownFinder_ = finder_;
    }
    reviewDevices_.reset();
    build();
    if (timer_ && ++ticks_ >= ticksPerSearch) {
        finder_->endReceivingResponses();
        delete timer_;
        timer_ = nullptr;
        AppStates::commonStateProvider()->setSearching(false);
    }
}

void LocalDevicesContent::cameraRefresh(CommonState *common)
{
    if (!common->loggedIn()) {
        if (remembered_)
            remembered_->clear();
        return;
    }
    // One read at a time: builds come in bursts, and the answer only shows at the next build.
    if (!account_ || !account_->apiCaller() || readingCameras_)
        return;
    readingCameras_ = true;
    const QString project = common->currentProjectID();
    [](QPointer<LocalDevicesContent> self, QPointer<CloudCamAPICaller> cloud, QString projectID) -> QCoro::Task<> {
        QList<Camera> cameras;
        bool read = false;
        try {
            const Listing<Camera> listing = co_await cloud->listCameras(projectID);
            cameras = listing.records;
            // An error answer (the login refused, an error object) is a failed read too: taken
            // as an empty project it would turn every mark to "Not Login" while signed in.
            read = listing.outcome == ListingOutcome::listed;
            if (!read)
                qCInfo(lcLocalDevicesContent).noquote() << QStringLiteral("getCameras gave no list; the marks stay");
        } catch (const std::exception &error) {
            Q_UNUSED(error)
            qCInfo(lcLocalDevicesContent).noquote() << QStringLiteral("getCameras failed; the marks stay");
        }
        if (!self)
            co_return;
        self->readingCameras_ = false;
        if (!read)
            co_return; // the marks stay as they were
        if (!cameras.isEmpty())
            self->remembered_ = cameras;
        else if (self->remembered_)
            self->remembered_->clear();
    }(QPointer<LocalDevicesContent>(this), account_->apiCaller(), project);
}

void LocalDevicesContent::build()
{
    CommonState *common = AppStates::commonStateProvider();
    cameraRefresh(common);

    QList<Device> devices;
    if (reviewDevices_)
        devices = *reviewDevices_;
    else if (shownFinder_)
        devices = shownFinder_->discoveredDevices(); // a copy: the finder's order stays its own
    // The order of compareDevices, with each address turned into its number once per build
    // rather than once per comparison.
    struct Keyed
    {
        std::optional<quint64> number;
        const Device *device;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(devices.size());
    for (const Device &d : std::as_const(devices))
        keyed.push_back({addressNumber(d.ipAddress), &d});
    // Numeric and text order mixed can form a cycle ("9.0.0.1" < "10.0.0.1" < "1x" < "9.0.0.1");
    // a merge sort stays within the list whatever the comparisons say, a quicksort may not.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.number && b.number)
            return *a.number < *b.number;
        return a.device->ipAddress.compare(b.device->ipAddress, Qt::CaseSensitive) < 0;
    });
    QList<Device> sorted;
    sorted.reserve(devices.size());
    for (const Keyed &k : keyed)
        sorted << *k.device;
    devices = std::move(sorted);

    const AppLocalizations &texts = AppLocalizations::current();
    const QString notLogin = texts.markNotLogin();
    const QString registered = texts.markRegistered();
    const QString unregistered = texts.markUnregistered();
    // The same decision as getLeadingIcon, with the serial numbers looked up once per build.
    const bool haveCameras = remembered_ && !remembered_->isEmpty();
    QSet<QString> serials;
    if (haveCameras)
        for (const Camera &camera : *remembered_)
            serials.insert(camera.serialNumber);
    QList<LeadingIcon> marks;
    marks.reserve(devices.size());
    for (const Device &device : std::as_const(devices))
        marks << markFor(haveCameras, serials.contains(device.serialNumber), notLogin, registered, unregistered);
    allDevices_ = devices;
    allMarks_ = marks;
    // The search field's filter: only the rows it finds are shown (and moved through).
    const QString query = filterBar_->query();
    if (!query.isEmpty()) {
        QList<Device> shown;
        QList<LeadingIcon> shownMarks;
        for (qsizetype row = 0; row < devices.size(); ++row) {
            if (matchesQuery(devices[row], query)) {
                shown << devices[row];
                shownMarks << marks[row];
            }
        }
        devices = std::move(shown);
        marks = std::move(shownMarks);
    }
    // An empty list without a filter shows nothing, as an empty search always did.
    const bool noMatch = !query.isEmpty() && devices.isEmpty();
    noMatch_->setText(noMatch ? ListFilterBar::noMatchText(query) : QString());
    noMatch_->setVisible(noMatch);
    view_->setVisible(!noMatch);
    // The current row stays on its camera across the rebuild, without announcing it again.
    const QModelIndex current = view_->currentIndex();
    const QString currentAddress = current.isValid() ? model_->devices().value(current.row()).ipAddress : QString();
    int keep = -1;
    if (current.isValid())
        for (qsizetype row = 0; row < devices.size() && keep < 0; ++row)
            if (devices[row].ipAddress == currentAddress)
                keep = int(row);
    model_->setRows(std::move(devices), std::move(marks));
    if (keep >= 0) {
        const QSignalBlocker quiet(view_->selectionModel());
        view_->selectionModel()->setCurrentIndex(model_->index(keep), QItemSelectionModel::NoUpdate);
        view_->viewport()->update();
    }
}

void LocalDevicesContent::showDevicesForReview(const QList<Device> &devices)
{
    reviewDevices_ = devices;
    build();
}

void LocalDevicesContent::followFinderForReview(DeviceDiscoverer *finder)
{
    endSearch();
    finder->setParent(this);
    finder_ = finder;
    shownFinder_ = finder;
    reviewDevices_.reset();
}

QCoro::Task<> LocalDevicesContent::showDeviceDialog(Device device)
{
    QPointer<LocalDevicesContent> self(this);
    auto *dialog = new LocalDeviceInformationDialog(device, account_);
    emit deviceDialogOpened(dialog);
    // A box that a click outside closes on a large window; a page sliding in from the right
    // otherwise (the presenter picks the frame).
    const DialogOptions options{.barrierDismissible = true, .transition = TransitionBuilders::slideLeft()};
    co_await DialogPresenter::of(this)->exec(dialog, options);
    if (!self)
        co_return;
    self->refresh();
}

// ---------------------------------------------------------------------------------------------
// Adding a camera by address

AddCameraDialog::AddCameraDialog(QWidget *parent)
    : DialogContent(parent)
    , field_(new IpAddressField(&typed_, this))
{
    setObjectName(QStringLiteral("addCameraDialog"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(field_);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(texts.cancel(), this);
    auto *ok = new QPushButton(texts.ok(), this);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(ok, &QPushButton::clicked, this, &AddCameraDialog::accept);
    connect(field_->lineEdit(), &QLineEdit::returnPressed, this, &AddCameraDialog::accept);
    setMinimumWidth(360);
}

QString AddCameraDialog::title() const
{
    return AppLocalizations::current().enterCameraIpAddress();
}

void AddCameraDialog::accept()
{
    // The typed text as it is, also when empty: an accepted empty text is not a dismissal.
    finish(QVariant(typed_.isNull() ? QString(QLatin1String("")) : typed_));
}
