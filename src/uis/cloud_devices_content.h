#pragma once

#include "uis/cloud_account.h"
#include "uis/tab_content.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <variant>

class ListFilterBar;
class QLabel;
class QListWidget;
class QStackedWidget;

// A thin divider between two cameras of the list.
struct SeparatorMarker
{
    bool operator==(const SeparatorMarker &) const = default;
};

// One row of the cloud list: a group heading, a camera, or a divider.
using CloudRow = std::variant<CameraGroup, Camera, SeparatorMarker>;

// The cameras of the current project under their camera groups. The Cloud tab, and the body
// of the chooser in which a registration picks the camera it replaces.
class CloudDevicesContent : public TabContent
{
    Q_OBJECT

public:
    using OnChosen = std::function<void(Camera)>;

    // `onChosen`: the details offer "Choose", which calls it. `progressIndicatorEnabled`: a
    // progress view replaces the list while a listing runs.
    explicit CloudDevicesContent(CloudAccount *account, OnChosen onChosen = {},
                                 bool progressIndicatorEnabled = false, QWidget *parent = nullptr);
    explicit CloudDevicesContent(CloudAccount *account, QWidget *parent)
        : CloudDevicesContent(account, {}, false, parent)
    {
    }

    // The rows for groups and cameras in the cloud's order: each camera right after its
    // group's heading (so a group's cameras come out reversed), cameras of unknown groups
    // after all groups, a divider between two cameras that follow each other.
    static QList<CloudRow> buildRows(const QList<CameraGroup> &groups, const QList<Camera> &cameras);

    // The rows the search field's `query` leaves: a camera shows when its name, model, serial
    // number or group name holds the query (regardless of case); a heading only above cameras
    // of its own that show, a divider only between two cameras that show. No query: all rows.
    static QList<CloudRow> filterRows(const QList<CloudRow> &rows, const QString &query);

    // Reads the current project's cameras and groups again and shows them.
    QCoro::Task<> refresh() override;

    QList<CloudRow> items() const { return items_; }
    // The rows shown: `items` through the search field's filter.
    QList<CloudRow> shownItems() const { return shown_; }
    // The search field (none in the chooser of the camera to replace).
    ListFilterBar *filterBar() const override { return filterBar_; }
    // Group, name, model and serial number of each camera, in the order of the list.
    QList<QStringList> exportTable(bool shownOnly) const override;
    QLabel *noMatchLabel() const { return noMatch_; }
    // Replaces the rows shown (the gallery's scenes).
    void setItems(QList<CloudRow> items);

    // Which view shows: the sign-in prompt, the progress view or the list.
    enum class View { prompt, progress, list };
    View shownView() const;
    QListWidget *list() const { return list_; }

    // Shows the details of `camera` (a box on a large window, a page otherwise).
    void showDeviceDialog(const Camera &camera);

private:
    void rebuild();
    void fillList();

    QPointer<CloudAccount> account_;
    OnChosen onChosen_;
    bool progressIndicatorEnabled_;
    QList<CloudRow> items_;
    QList<CloudRow> shown_;
    QStackedWidget *stack_;
    ListFilterBar *filterBar_ = nullptr;
    QLabel *noMatch_;
    QLabel *prompt_;
    QWidget *progress_;
    QListWidget *list_;
};
