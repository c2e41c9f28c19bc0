#include "uis/cloud_devices_content.h"

#include "extensions.h"
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/cloud_device_information_dialog.h"
#include "uis/custom_uis.h"
#include "uis/list_filter.h"
#include "uis/outside_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcCloudDevices, "cloud_devices_content")

namespace {

constexpr int rowRole = Qt::UserRole + 1;

QWidget *cameraRow(const Camera &camera)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("cameraRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 24, 8);
    layout->setSpacing(16);
    auto *icon = new QLabel(row);
    icon->setPixmap(MaterialIcons::pixmap(MaterialIcons::icon(MaterialIcons::videocam), 24, icon));
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = OutsideText::plainLabel(camera.name, row);
    title->setObjectName(QStringLiteral("cameraTitle"));
    QLabel *subtitle =
        OutsideText::plainLabel(AppLocalizations::current().modelName() + QStringLiteral(": ") + camera.modelName, row);
    subtitle->setObjectName(QStringLiteral("cameraSubtitle"));
    QPalette palette = subtitle->palette();
    palette.setColor(QPalette::WindowText, Palette::onSurfaceVariant);
    subtitle->setPalette(palette);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    return row;
}

QWidget *groupHeading(const CameraGroup &group)
{
    QLabel *heading = OutsideText::plainLabel(group.name);
    heading->setObjectName(QStringLiteral("groupHeading"));
    heading->setStyleSheet(QStringLiteral("QLabel#groupHeading { background: %1; color: %2; padding: 4px 16px; }")
                               .arg(Palette::surfaceVariant.name(), Palette::onSurfaceVariant.name()));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::Medium);
    heading->setFont(font);
    return heading;
}

QWidget *divider()
{
    auto *line = new QFrame;
    line->setObjectName(QStringLiteral("cameraSeparator"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("QFrame#cameraSeparator { background: %1; border: none; margin: 0 16px; }")
                            .arg(Palette::outlineVariant.name()));
    return line;
}

// The rows are widgets of their own; under them only the frame of the current row is drawn.
class CurrentRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem current = option;
        initStyleOption(&current, index);
        RowList::paintCurrentRow(painter, current);
    }
};

} // namespace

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
    list_ = new QListWidget(listPage);
    list_->setObjectName(QStringLiteral("cloudDeviceList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int index = item->data(rowRole).toInt();
        if (index >= 0 && index < shown_.size())
            if (const auto *camera = std::get_if<Camera>(&shown_[index]))
                showDeviceDialog(*camera);
    });
    // Reached with Tab; the arrows move between the cameras and Enter opens one.
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setAccessibleName(AppLocalizations::current().cloudDevicesListName());
    list_->setItemDelegate(new CurrentRowDelegate(list_));
    RowList::openOnEnter(list_, [this](const QModelIndex &current) {
        const int index = current.data(rowRole).toInt();
        if (index >= 0 && index < shown_.size())
            if (const auto *camera = std::get_if<Camera>(&shown_[index]))
                showDeviceDialog(*camera);
    });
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
    QList<CloudRow> rows;
    for (const CameraGroup &group : groups)
        rows.append(group);
    for (const Camera &camera : cameras) {
        qsizetype heading = -1;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto *group = std::get_if<CameraGroup>(&rows[i]);
            if (group && group->id == camera.cameraGroup) {
                heading = i;
                break;
            }
        }
        if (heading >= 0)
            rows.insert(heading + 1, camera);
        else
            rows.append(camera);
    }
    QList<CloudRow> items;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        items.append(rows[i]);
        if (std::holds_alternative<Camera>(rows[i]) && i + 1 < rows.size()
            && std::holds_alternative<Camera>(rows[i + 1]))
            items.append(SeparatorMarker{});
    }
    return items;
}

QList<CloudRow> CloudDevicesContent::filterRows(const QList<CloudRow> &rows, const QString &query)
{
    if (query.isEmpty())
        return rows;
    // A camera's group is the first heading of its id, as the rows were built.
    QHash<QString, QString> groupNames;
    for (const CloudRow &row : rows)
        if (const auto *group = std::get_if<CameraGroup>(&row))
            if (!groupNames.contains(group->id))
                groupNames.insert(group->id, group->name);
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
    QHash<QString, QString> groupNames;
    for (const CloudRow &row : items_)
        if (const auto *group = std::get_if<CameraGroup>(&row))
            if (!groupNames.contains(group->id))
                groupNames.insert(group->id, group->name);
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
        setItems(buildRows(groups.records, cameras.records));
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
    list_->clear();
    for (qsizetype index = 0; index < shown_.size(); ++index) {
        auto *item = new QListWidgetItem(list_);
        item->setData(rowRole, int(index));
        QWidget *widget = nullptr;
        if (const auto *camera = std::get_if<Camera>(&shown_[index])) {
            widget = cameraRow(*camera);
            item->setFlags(Qt::ItemIsEnabled);
            // What the row shows, for a screen reader.
            item->setData(Qt::AccessibleTextRole, camera->name + QStringLiteral(", ")
                                                      + AppLocalizations::current().modelName()
                                                      + QStringLiteral(": ") + camera->modelName);
        } else if (const auto *group = std::get_if<CameraGroup>(&shown_[index])) {
            widget = groupHeading(*group);
            item->setFlags(Qt::NoItemFlags);
            item->setData(Qt::AccessibleTextRole, group->name);
        } else {
            widget = divider();
            item->setFlags(Qt::NoItemFlags);
        }
        item->setSizeHint(widget->sizeHint());
        list_->setItemWidget(item, widget);
    }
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
