#include "uis/local_devices_content.h"

#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/custom_uis.h"
#include "uis/list_filter.h"
#include "uis/local_device_information_dialog.h"
#include "models/client_status.h"
#include "models/network_backend.h"
#include "models/vesk_api_caller.h"
#include "uis/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QStyle>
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

void LocalDevicesModel::setSelection(bool selecting, QHash<QString, SelectionChoice> choices, QSet<QString> chosen)
{
    selecting_ = selecting;
    choices_ = std::move(choices);
    chosen_ = std::move(chosen);
    if (!devices_.isEmpty())
        emit dataChanged(index(0), index(int(devices_.size()) - 1));
}

QString LocalDevicesModel::choiceText(int row) const
{
    if (!selecting_ || row < 0 || row >= devices_.size())
        return QString();
    const AppLocalizations &texts = AppLocalizations::current();
    switch (choices_.value(devices_[row].serialNumber).kind) {
    case SelectionChoice::Kind::reading:
        return texts.selectionReading();
    case SelectionChoice::Kind::choosable:
        return QString();
    case SelectionChoice::Kind::registered:
        return texts.selectionRegistered();
    case SelectionChoice::Kind::noAnswer:
        return texts.selectionNoAnswer();
    }
    return QString();
}

Qt::ItemFlags LocalDevicesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (selecting_ && index.isValid())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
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
    case Qt::AccessibleTextRole: {
        // What the row shows, the mark as its text, for a screen reader.
        const QString why = choiceText(index.row());
        return device.ipAddress + QStringLiteral(", ") + marks_[index.row()].tooltip + QStringLiteral(", ")
            + subtitle(device) + (why.isEmpty() ? QString() : QStringLiteral(", ") + why);
    }
    case Qt::CheckStateRole:
        if (!selecting_)
            return {};
        return chosen_.contains(device.serialNumber) ? Qt::Checked : Qt::Unchecked;
    case choiceRole:
        return choiceText(index.row());
    case deviceRole:
        return QVariant::fromValue(device);
    default:
        return {};
    }
}

namespace {

// Room for the check box at the start of the row in the selection mode.
int selectionIndent(const QModelIndex &index)
{
    const auto *model = qobject_cast<const LocalDevicesModel *>(index.model());
    return model && model->selecting() ? 40 : 0;
}

} // namespace

QRect LocalDeviceDelegate::markRect(const QRect &row)
{
    return QRect(row.left() + 16, row.top() + (row.height() - 24) / 2, 24, 24);
}

QRect LocalDeviceDelegate::checkRect(const QRect &row)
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
    const int indent = selectionIndent(index);
    const QString why = model->choiceText(index.row());
    if (model->selecting()) {
        // The check box; a camera that cannot be chosen has a disabled one and says why.
        QStyleOptionViewItem box(option);
        box.rect = checkRect(row);
        box.state = QStyle::State_None;
        if (why.isEmpty())
            box.state |= QStyle::State_Enabled;
        box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }
    const LeadingIcon &mark = model->marks()[index.row()];
    // Three marks only: each icon is made once per delegate, not once per painted row.
    QIcon &icon = icons_[int(mark.mark)];
    if (icon.isNull())
        icon = MaterialIcons::icon(mark.glyph, Palette::onSurfaceVariant, mark.outlined);
    icon.paint(painter, markRect(row).translated(indent, 0));

    const int textLeft = row.left() + indent + 16 + 24 + 16;
    const QRect textArea(textLeft, row.top() + 12, row.right() - textLeft - 16, row.height() - 24);
    QFont titleFont = option.font;
    titleFont.setPixelSize(16);
    painter->setFont(titleFont);
    painter->setPen(Palette::onSurface);
    QRect titleRect(textArea.left(), textArea.top(), textArea.width(), textArea.height() / 2);
    if (!why.isEmpty()) {
        // Why it cannot be chosen, at the end of the title line.
        QFont whyFont = option.font;
        whyFont.setPixelSize(13);
        const int whyWidth = QFontMetrics(whyFont).horizontalAdvance(why) + 8;
        painter->save();
        painter->setFont(whyFont);
        painter->setPen(Palette::onSurfaceVariant);
        painter->drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, why);
        painter->restore();
        titleRect.setRight(titleRect.right() - whyWidth);
    }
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
        if (markRect(option.rect).translated(selectionIndent(index), 0).contains(event->pos()))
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
    // The selection's bar goes here, under the search field, once a selection starts; Escape
    // ends the selection.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (selecting_)
            stopSelecting();
    });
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
    connect(view_, &QListView::clicked, this, &LocalDevicesContent::activate);
    // Reached with Tab; the arrows move the current row and Enter opens it.
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->setAccessibleName(AppLocalizations::current().localDevicesListName());
    RowList::openOnEnter(view_, [this](const QModelIndex &index) { activate(index); });
    // Tab reaches the list first, as it always did, then the search field (Ctrl+F goes there
    // at once).
    QWidget::setTabOrder(view_, filterBar_->field());

    new CommonStateWatcher(this, [this] { build(); });
    // The first search starts once the tab has been painted, so the window comes up without the
    // network's start-up (sockets, interfaces, the network library's first use) in front of it.
    // A tab that is not on screen searches right after it is made; one on screen that is not
    // painted (a minimised window) within a second searches then.
    if (searchWhenShown) {
        firstSearchDue_ = true;
        view_->viewport()->installEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (!isVisible())
                startFirstSearch();
        });
        QTimer::singleShot(1000, this, &LocalDevicesContent::startFirstSearch);
    }
}

bool LocalDevicesContent::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == view_->viewport() && firstSearchDue_) {
        watched->removeEventFilter(this);
        // After this paint has reached the screen, and a turn later: whatever waits for the
        // window's first paint itself comes first.
        QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, &LocalDevicesContent::startFirstSearch); });
    }
    return TabContent::eventFilter(watched, event);
}

void LocalDevicesContent::startFirstSearch()
{
    if (!std::exchange(firstSearchDue_, false))
        return;
    refresh();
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
    // A search asked for before the first one was due (a sign-in, the refresh button) is the
    // first one.
    firstSearchDue_ = false;
    CommonState *common = AppStates::commonStateProvider();
    common->setSearching(true);

    // A search still running is superseded: its sockets close and its timer stops at once, so
    // the next search has the port to itself. Its list stays shown until the new first tick.
    endSearch();
    if (finder_ && finder_ != shownFinder_)
        finder_->deleteLater();

    finder_ = networkBackend().makeDeviceSearch(this);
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
    if (selecting_) {
        if (!common->loggedIn()) {
            // Registering needs the cloud: signing out ends the selection.
            stopSelecting();
        } else {
            // A camera listed since the selection started is asked too.
            readChoices();
            updateSelection();
        }
    }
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

void LocalDevicesContent::followFinderForReview(DeviceSearch *finder)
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

void LocalDevicesContent::activate(const QModelIndex &index)
{
    const Device device = index.data(LocalDevicesModel::deviceRole).value<Device>();
    if (selecting_)
        toggle(device);
    else
        showDeviceDialog(device);
}

void LocalDevicesContent::startSelecting()
{
    setSelecting(true);
}

void LocalDevicesContent::stopSelecting()
{
    setSelecting(false);
}

void LocalDevicesContent::setSelecting(bool selecting)
{
    if (selecting_ == selecting)
        return;
    selecting_ = selecting;
    // Each selection asks afresh; the reads of an earlier one are dropped.
    ++selection_;
    choices_.clear();
    chosen_.clear();
    readsUnderWay_ = 0;
    if (selecting)
        readChoices();
    updateSelection();
    emit selectingChanged(selecting);
}

void LocalDevicesContent::toggle(const Device &device)
{
    if (!selecting_)
        return;
    const QString serial = device.serialNumber;
    if (chosen_.contains(serial))
        chosen_.remove(serial);
    else if (choices_.value(serial).kind == SelectionChoice::Kind::choosable)
        chosen_.insert(serial);
    updateSelection();
}

QList<BatchCamera> LocalDevicesContent::chosenCameras() const
{
    QList<BatchCamera> cameras;
    for (const Device &device : allDevices_)
        if (chosen_.contains(device.serialNumber))
            cameras << BatchCamera{device, choices_.value(device.serialNumber).adminPasswordNeeded};
    return cameras;
}

QWidget *LocalDevicesContent::selectionBar() const
{
    if (!selectionBar_)
        const_cast<LocalDevicesContent *>(this)->makeSelectionBar();
    return selectionBar_;
}

QPushButton *LocalDevicesContent::registerSelectedButton() const
{
    selectionBar();
    return registerSelectedButton_;
}

// The selection mode's bar: how many are chosen, the way out, and the registration.
void LocalDevicesContent::makeSelectionBar()
{
    const AppLocalizations &texts = AppLocalizations::current();
    selectionBar_ = new QWidget(this);
    selectionBar_->setObjectName(QStringLiteral("selectionBar"));
    auto *row = new QHBoxLayout(selectionBar_);
    row->setContentsMargins(16, 4, 16, 4);
    selectionCount_ = new QLabel(selectionBar_);
    selectionCount_->setObjectName(QStringLiteral("selectionCount"));
    row->addWidget(selectionCount_, 1);
    auto *cancel = new QPushButton(texts.cancel(), selectionBar_);
    cancel->setObjectName(QStringLiteral("cancelSelectionButton"));
    connect(cancel, &QPushButton::clicked, this, &LocalDevicesContent::stopSelecting);
    row->addWidget(cancel);
    registerSelectedButton_ = new QPushButton(texts.registerSelected(), selectionBar_);
    registerSelectedButton_->setObjectName(QStringLiteral("registerSelectedButton"));
    registerSelectedButton_->setProperty("filled", true);
    connect(registerSelectedButton_, &QPushButton::clicked, this, &LocalDevicesContent::registerSelected);
    row->addWidget(registerSelectedButton_);
    selectionBar_->setVisible(selecting_);
    // Under the search field, above the list.
    static_cast<QBoxLayout *>(layout())->insertWidget(layout()->indexOf(filterBar_) + 1, selectionBar_);
    // Tab reaches the two buttons just before the list, as when they were made with it.
    QWidget *before = view_->previousInFocusChain();
    while (before != view_ && before->focusPolicy() == Qt::NoFocus)
        before = before->previousInFocusChain();
    if (before != view_) {
        QWidget::setTabOrder(before, registerSelectedButton_);
        QWidget::setTabOrder(registerSelectedButton_, cancel);
    }
}

void LocalDevicesContent::updateSelection()
{
    model_->setSelection(selecting_, choices_, chosen_);
    if (!selectionBar_ && !selecting_)
        return;
    selectionBar()->setVisible(selecting_);
    const int count = int(chosenCameras().size());
    selectionCount_->setText(AppLocalizations::current().selectionCount().arg(count));
    registerSelectedButton_->setEnabled(count > 0);
}

void LocalDevicesContent::readChoices()
{
    for (const Device &device : std::as_const(allDevices_)) {
        if (readsUnderWay_ >= parallelReads)
            return;
        // A camera entered by address has no serial number to keep it by: not listed here.
        if (device.serialNumber.isEmpty() || choices_.contains(device.serialNumber))
            continue;
        choices_.insert(device.serialNumber, SelectionChoice{});
        ++readsUnderWay_;
        [](QPointer<LocalDevicesContent> self, int selection, Device device) -> QCoro::Task<> {
            VeskAPICaller caller(device.ipAddress);
            caller.setTimeouts(readConnectLimit, readIdleLimit);
            std::optional<ServerInfo> info;
            try {
                info = co_await caller.getServerInfo();
            } catch (const VeskAPIException &) {
                info.reset();
            }
            if (!self || self->selection_ != selection)
                co_return;
            SelectionChoice choice;
            if (!info) {
                qCInfo(lcLocalDevicesContent).noquote() << QStringLiteral("No server info from ") + device.ipAddress;
                choice.kind = SelectionChoice::Kind::noAnswer;
            } else {
                // The rules of the camera dialog: the client status says registered, the API
                // version and the admin rights whether the admin password goes first.
                ClientStatus status;
                status.takeOver(*info);
                choice.kind = status.registered ? SelectionChoice::Kind::registered : SelectionChoice::Kind::choosable;
                choice.adminPasswordNeeded = status.apiVersion > 0 && !status.adminRightsHeld;
            }
            self->choices_.insert(device.serialNumber, choice);
            --self->readsUnderWay_;
            self->readChoices();
            self->updateSelection();
        }(QPointer<LocalDevicesContent>(this), selection_, device);
    }
}

void LocalDevicesContent::showChoicesForReview(QHash<QString, SelectionChoice> choices, QSet<QString> chosen)
{
    selecting_ = true;
    ++selection_;
    choices_ = std::move(choices);
    chosen_ = std::move(chosen);
    updateSelection();
}

void LocalDevicesContent::registerSelected()
{
    const QList<BatchCamera> cameras = chosenCameras();
    if (cameras.isEmpty())
        return;
    auto *dialog = new BatchRegistratorDialog(account_, cameras, AppStates::commonStateProvider()->currentProjectID());
    // Once it closes the selection ends and a new search starts, so the marks follow what was
    // registered.
    connect(dialog, &DialogContent::finished, this, [this] {
        stopSelecting();
        refresh();
    });
    emit batchDialogOpened(dialog);
    DialogPresenter::of(this)->present(dialog, DialogOptions{});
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
