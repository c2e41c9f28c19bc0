#include "uis/cloud_devices_content.h"

#include "extensions.h"
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/cloud_device_information_dialog.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"
#include "uis/list_filter.h"
#include "uis/theme.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

Q_LOGGING_CATEGORY(lcCloudDevices, "cloud_devices_content")

namespace {

// The sizes of the rows, as the Material list items they stand for.
constexpr int rowInsetStart = 16;
constexpr int rowInsetEnd = 24;
constexpr int rowInsetVertical = 8;
constexpr int iconSide = 24;
constexpr int iconGap = 16;
constexpr int subtitleGap = 2;
constexpr int headingPaddingVertical = 4;
constexpr int headingPaddingHorizontal = 16;
constexpr int dividerInset = 16;

CloudRowsModel::Kind kindOf(const CloudRow &row)
{
    if (std::holds_alternative<Camera>(row))
        return CloudRowsModel::Kind::camera;
    if (std::holds_alternative<CameraGroup>(row))
        return CloudRowsModel::Kind::heading;
    return CloudRowsModel::Kind::divider;
}

// A camera's group is the first heading of its id, as the rows are built.
QHash<QString, QString> groupNamesOf(const QList<CloudRow> &rows)
{
    QHash<QString, QString> names;
    for (const CloudRow &row : rows)
        if (const auto *group = std::get_if<CameraGroup>(&row))
            if (!names.contains(group->id))
                names.insert(group->id, group->name);
    return names;
}

// The rows of `CloudDevicesContent::buildRows`, made a slice at a time: thousands of cameras are
// put in order between two repaints of the window rather than in one long pause. Each camera
// goes right after the first heading of its group, so the cameras of a group stand under it in
// the reverse of the cloud's order; they are gathered per heading first, then written out.
class RowsAssembly
{
public:
    RowsAssembly(const QList<CameraGroup> &groups, const QList<Camera> &cameras)
        : groups_(groups)
        , cameras_(cameras)
        , underHeading_(groups.size())
    {
        for (qsizetype i = 0; i < groups_.size(); ++i)
            if (!firstHeading_.contains(groups_[i].id))
                firstHeading_.insert(groups_[i].id, i);
        rows_.reserve(groups_.size() + 2 * cameras_.size());
    }

    // Does the next slice of the work; false once the rows are complete.
    bool step()
    {
        qsizetype budget = sliceSize;
        for (; nextCamera_ < cameras_.size() && budget > 0; ++nextCamera_, --budget) {
            const Camera &camera = cameras_[nextCamera_];
            const auto heading = firstHeading_.constFind(camera.cameraGroup);
            if (heading != firstHeading_.constEnd())
                underHeading_[*heading].append(&camera);
            else
                ungrouped_.append(&camera);
        }
        for (; nextGroup_ < groups_.size() && budget > 0; ++nextGroup_) {
            rows_.append(groups_[nextGroup_]);
            afterCamera_ = false;
            const QList<const Camera *> &own = underHeading_[nextGroup_];
            for (auto camera = own.crbegin(); camera != own.crend(); ++camera)
                addCamera(**camera);
            budget -= 1 + own.size();
        }
        for (; nextUngrouped_ < ungrouped_.size() && budget > 0; ++nextUngrouped_, --budget)
            addCamera(*ungrouped_[nextUngrouped_]);
        return nextCamera_ < cameras_.size() || nextGroup_ < groups_.size() || nextUngrouped_ < ungrouped_.size();
    }

    QList<CloudRow> take() { return std::move(rows_); }

private:
    // Cameras looked at, or rows written, per slice.
    static constexpr qsizetype sliceSize = 500;

    void addCamera(const Camera &camera)
    {
        if (afterCamera_)
            rows_.append(SeparatorMarker{});
        rows_.append(camera);
        afterCamera_ = true;
    }

    // Held (shared, never changed) so that the pointers below stay valid.
    const QList<CameraGroup> groups_;
    const QList<Camera> cameras_;
    QHash<QString, qsizetype> firstHeading_;
    QList<QList<const Camera *>> underHeading_;
    QList<const Camera *> ungrouped_;
    QList<CloudRow> rows_;
    qsizetype nextCamera_ = 0;
    qsizetype nextGroup_ = 0;
    qsizetype nextUngrouped_ = 0;
    bool afterCamera_ = false;
};

// `buildRows`, letting the event loop run whenever a few milliseconds of work have passed.
QCoro::Task<QList<CloudRow>> buildRowsBetweenRepaints(QList<CameraGroup> groups, QList<Camera> cameras)
{
    using namespace std::chrono_literals;
    RowsAssembly assembly(groups, cameras);
    QElapsedTimer slice;
    slice.start();
    while (assembly.step()) {
        if (slice.elapsed() >= 4) {
            co_await QCoro::sleepFor(0ms);
            slice.restart();
        }
    }
    co_return assembly.take();
}

void openCamera(CloudDevicesContent *content, const QModelIndex &index)
{
    const auto *model = qobject_cast<const CloudRowsModel *>(index.model());
    if (!model || !index.isValid() || index.row() >= model->rows().size())
        return;
    if (const auto *camera = std::get_if<Camera>(&model->rows()[index.row()]))
        content->showDeviceDialog(*camera);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Model and delegate

void CloudRowsModel::setRows(QList<CloudRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int CloudRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QString CloudRowsModel::subtitle(const Camera &camera)
{
    return AppLocalizations::current().modelName() + QStringLiteral(": ") + camera.modelName;
}

QVariant CloudRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const CloudRow &row = rows_[index.row()];
    if (role == kindRole)
        return int(kindOf(row));
    if (const auto *camera = std::get_if<Camera>(&row)) {
        switch (role) {
        case Qt::DisplayRole:
            return camera->name;
        case subtitleRole:
            return subtitle(*camera);
        case Qt::AccessibleTextRole:
            // What the row shows, for a screen reader.
            return camera->name + QStringLiteral(", ") + subtitle(*camera);
        default:
            return {};
        }
    }
    if (const auto *group = std::get_if<CameraGroup>(&row))
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return group->name;
    return {};
}

Qt::ItemFlags CloudRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return Qt::NoItemFlags;
    return std::holds_alternative<Camera>(rows_[index.row()]) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QRect CloudRowDelegate::iconRect(const QRect &row)
{
    return QRect(row.left() + rowInsetStart, row.top() + (row.height() - iconSide) / 2, iconSide, iconSide);
}

QFont CloudRowDelegate::headingFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::Medium);
    return font;
}

QSize CloudRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // As wide as the list: a long name is elided, never a reason to scroll sideways.
    switch (CloudRowsModel::Kind(index.data(CloudRowsModel::kindRole).toInt())) {
    case CloudRowsModel::Kind::camera: {
        const int texts = 2 * option.fontMetrics.height() + subtitleGap;
        return QSize(0, std::max(iconSide, texts) + 2 * rowInsetVertical);
    }
    case CloudRowsModel::Kind::heading:
        return QSize(0, QFontMetrics(headingFont(option.font)).height() + 2 * headingPaddingVertical);
    case CloudRowsModel::Kind::divider:
        break;
    }
    return QSize(0, 1);
}

void CloudRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = option.rect;
    painter->save();
    switch (CloudRowsModel::Kind(index.data(CloudRowsModel::kindRole).toInt())) {
    case CloudRowsModel::Kind::camera: {
        RowList::paintCurrentRow(painter, option);
        // One icon for every row, made once.
        if (icon_.isNull())
            icon_ = MaterialIcons::icon(MaterialIcons::videocam);
        icon_.paint(painter, iconRect(row));
        const int left = row.left() + rowInsetStart + iconSide + iconGap;
        const int width = row.right() - rowInsetEnd - left + 1;
        const QFontMetrics metrics = option.fontMetrics;
        const int lines = 2 * metrics.height() + subtitleGap;
        const int top = row.top() + (row.height() - lines) / 2;
        painter->setFont(option.font);
        painter->setPen(Palette::onSurface);
        painter->drawText(QRect(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data().toString(), Qt::ElideRight, width));
        painter->setPen(Palette::onSurfaceVariant);
        painter->drawText(QRect(left, top + metrics.height() + subtitleGap, width, metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(CloudRowsModel::subtitleRole).toString(), Qt::ElideRight, width));
        break;
    }
    case CloudRowsModel::Kind::heading: {
        painter->fillRect(row, Palette::surfaceVariant);
        const QFont font = headingFont(option.font);
        const QFontMetrics metrics(font);
        const QRect text = row.adjusted(headingPaddingHorizontal, headingPaddingVertical, -headingPaddingHorizontal,
                                        -headingPaddingVertical);
        painter->setFont(font);
        painter->setPen(Palette::onSurfaceVariant);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        break;
    }
    case CloudRowsModel::Kind::divider:
        painter->fillRect(QRect(row.left() + dividerInset, row.top(), row.width() - 2 * dividerInset, 1),
                          Palette::outlineVariant);
        break;
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// The view

CloudDevicesContent::CloudDevicesContent(CloudAccount *account, OnChosen onChosen,
                                         bool progressIndicatorEnabled, QWidget *parent)
    : TabContent(parent)
    , account_(account)
    , onChosen_(std::move(onChosen))
    , progressIndicatorEnabled_(progressIndicatorEnabled)
{
    setObjectName(QStringLiteral("cloudDevicesContent"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    auto *promptPage = new QWidget(stack_);
    auto *promptLayout = new QVBoxLayout(promptPage);
    promptLayout->setContentsMargins(Paddings::fullScreenDialog);
    prompt_ = new QLabel(AppLocalizations::current().toShowDevicesOnCloud(), promptPage);
    prompt_->setObjectName(QStringLiteral("cloudPrompt"));
    prompt_->setAlignment(Qt::AlignCenter);
    prompt_->setWordWrap(true);
    promptLayout->addWidget(prompt_);
    stack_->addWidget(promptPage);

    progress_ = new QWidget(stack_);
    auto *progressLayout = new QVBoxLayout(progress_);
    progressLayout->addStretch(1);
    auto *indicator = new BusyIndicator(progress_);
    progressLayout->addWidget(indicator, 0, Qt::AlignHCenter);
    progressLayout->addSpacing(10);
    auto *preparing = new QLabel(AppLocalizations::current().prepering(), progress_);
    preparing->setObjectName(QStringLiteral("preparingText"));
    preparing->setAlignment(Qt::AlignCenter);
    progressLayout->addWidget(preparing);
    progressLayout->addStretch(1);
    stack_->addWidget(progress_);

    // The list's page: the search field (not in the chooser, whose list is short-lived and
    // picked from), the list, or the text that the field hides every camera.
    auto *listPage = new QWidget(stack_);
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    if (!onChosen_) {
        filterBar_ = new ListFilterBar(this);
        listLayout->addWidget(filterBar_);
        connect(filterBar_, &ListFilterBar::queryChanged, this, &CloudDevicesContent::fillList);
    }
    noMatch_ = ListFilterBar::makeNoMatchLabel(listPage);
    listLayout->addWidget(noMatch_, 1);
    model_ = new CloudRowsModel(this);
    list_ = new QListView(listPage);
    list_->setObjectName(QStringLiteral("cloudDeviceList"));
    list_->setModel(model_);
    list_->setItemDelegate(new CloudRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Thousands of rows are measured a batch at a time between repaints, the rows in sight first.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(2000);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex &index) { openCamera(this, index); });
    // Reached with Tab; the arrows move between the cameras and Enter opens one.
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setAccessibleName(AppLocalizations::current().cloudDevicesListName());
    RowList::openOnEnter(list_, [this](const QModelIndex &current) { openCamera(this, current); });
    listLayout->addWidget(list_, 1);
    stack_->addWidget(listPage);
    // Tab reaches the list first, as it always did, then the search field (Ctrl+F goes there
    // at once).
    if (filterBar_)
        QWidget::setTabOrder(list_, filterBar_->field());

    new CommonStateWatcher(this, [this] { rebuild(); });
    rebuild();
    // Listed right after this build, as a task of its own.
    if (AppStates::commonStateProvider()->loggedIn())
        QTimer::singleShot(0, this, [this] { refresh(); });
}

QList<CloudRow> CloudDevicesContent::buildRows(const QList<CameraGroup> &groups, const QList<Camera> &cameras)
{
    RowsAssembly assembly(groups, cameras);
    while (assembly.step()) {
    }
    return assembly.take();
}

QList<CloudRow> CloudDevicesContent::filterRows(const QList<CloudRow> &rows, const QString &query)
{
    if (query.isEmpty())
        return rows;
    const QHash<QString, QString> groupNames = groupNamesOf(rows);
    const auto shows = [&](const Camera &camera) {
        QStringList values{camera.name, camera.modelName, camera.serialNumber};
        const auto group = groupNames.constFind(camera.cameraGroup);
        if (group != groupNames.constEnd())
            values << *group;
        return ListFilterBar::matches(values, query);
    };
    QList<CloudRow> out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (const auto *group = std::get_if<CameraGroup>(&rows[i])) {
            // Only above cameras of its own that show: the cameras of unknown groups follow the
            // last heading without belonging to it.
            bool above = false;
            for (qsizetype j = i + 1; j < rows.size() && !std::holds_alternative<CameraGroup>(rows[j]); ++j) {
                const auto *camera = std::get_if<Camera>(&rows[j]);
                if (camera && camera->cameraGroup == group->id && shows(*camera)) {
                    above = true;
                    break;
                }
            }
            if (above)
                out.append(*group);
        } else if (const auto *camera = std::get_if<Camera>(&rows[i])) {
            if (!shows(*camera))
                continue;
            if (!out.isEmpty() && std::holds_alternative<Camera>(out.last()))
                out.append(SeparatorMarker{});
            out.append(*camera);
        }
    }
    return out;
}

QList<QStringList> CloudDevicesContent::exportTable(bool shownOnly) const
{
    const AppLocalizations &texts = AppLocalizations::current();
    QList<QStringList> table{{texts.exportCameraGroupColumn(), texts.exportCameraNameColumn(), texts.modelNameLabel(),
                              texts.serialNumber()}};
    const QHash<QString, QString> groupNames = groupNamesOf(items_);
    for (const CloudRow &row : shownOnly ? shown_ : items_)
        if (const auto *camera = std::get_if<Camera>(&row))
            table.append({groupNames.value(camera->cameraGroup), camera->name, camera->modelName, camera->serialNumber});
    return table;
}

QCoro::Task<> CloudDevicesContent::refresh()
{
    QPointer<CloudDevicesContent> self(this);
    QPointer<CloudCamAPICaller> caller = account_ ? account_->apiCaller() : nullptr;
    CommonState *common = AppStates::commonStateProvider();
    // Logged out, the view shows the sign-in prompt: a listing without a login would only be
    // refused.
    if (!common->loggedIn()) {
        rebuild();
        co_return;
    }
    common->setSearching(true);
    const QString projectID = common->currentProjectID();
    Listing<Camera> cameras;
    Listing<CameraGroup> groups;
    QString problem;
    try {
        if (!caller)
            throw CloudTransportException(QStringLiteral("no cloud client"));
        cameras = co_await caller->listCameras(projectID);
        // An error answer to the first listing makes the second one pointless.
        if (cameras.outcome == ListingOutcome::listed) {
            if (!caller)
                throw CloudTransportException(QStringLiteral("no cloud client"));
            groups = co_await caller->listCameraGroups(projectID);
        }
    } catch (const CloudException &error) {
        problem = error.message();
    } catch (const std::exception &) {
        problem = QStringLiteral("unusable answer");
    }
    // An answer without the records (the login refused, an error object) is no empty project.
    ListingOutcome outcome = cameras.outcome;
    if (outcome == ListingOutcome::listed)
        outcome = groups.outcome;
    if (problem.isEmpty() && outcome == ListingOutcome::notSignedIn)
        problem = QStringLiteral("the cloud refused the login");
    else if (problem.isEmpty() && outcome == ListingOutcome::unusableAnswer)
        problem = QStringLiteral("an answer without the list");
    if (!problem.isEmpty()) {
        // The rows shown stay as they were; the Refresh button comes back. The person is told,
        // or the old (or empty) list would pass for the cloud's answer.
        qCWarning(lcCloudDevices).noquote() << QStringLiteral("Listing the cloud's cameras failed: ") + problem;
        // A login the cloud refused even after the refresh has ended the session: the account
        // has logged the person out and said so once; the prompt shows.
        if (self && common->loggedIn()) {
            const AppLocalizations &texts = AppLocalizations::current();
            SnackBar::show(self, texts.cloudListingFailed(), texts.close(), 8000);
        }
    } else if (self) {
        QList<CloudRow> rows = co_await buildRowsBetweenRepaints(groups.records, cameras.records);
        if (self)
            setItems(std::move(rows));
    }
    common->setSearching(false);
}

void CloudDevicesContent::setItems(QList<CloudRow> items)
{
    items_ = std::move(items);
    fillList();
    rebuild();
}

void CloudDevicesContent::fillList()
{
    const QString query = filterBar_ ? filterBar_->query() : QString();
    shown_ = filterRows(items_, query);
    const bool noMatch = !query.isEmpty() && shown_.isEmpty();
    noMatch_->setText(noMatch ? ListFilterBar::noMatchText(query) : QString());
    noMatch_->setVisible(noMatch);
    list_->setVisible(!noMatch);
    model_->setRows(shown_);
}

CloudDevicesContent::View CloudDevicesContent::shownView() const
{
    return View(stack_->currentIndex());
}

void CloudDevicesContent::rebuild()
{
    CommonState *common = AppStates::commonStateProvider();
    View view = View::list;
    if (!common->loggedIn())
        view = View::prompt;
    else if (progressIndicatorEnabled_ && common->searching())
        view = View::progress;
    stack_->setCurrentIndex(int(view));
}

void CloudDevicesContent::showDeviceDialog(const Camera &camera)
{
    auto *dialog = new CloudDeviceInformationDialog(camera, onChosen_);
    const bool large = largeScreen(this);
    DialogOptions options;
    options.barrierDismissible = true;
    // The box sits on a transparent page, so the copy notice shows above it.
    options.transparentBarrier = large;
    options.transition = TransitionBuilders::slideLeft();
    DialogPresenter::of(this)->present(dialog, options);
}
