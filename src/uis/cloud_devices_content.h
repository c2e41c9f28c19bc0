#pragma once

#include "uis/cloud_account.h"
#include "uis/tab_content.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <variant>

class ListFilterBar;
class QLabel;
class QListView;
class QStackedWidget;

// A thin divider between two cameras of the list.
struct SeparatorMarker
{
    bool operator==(const SeparatorMarker &) const = default;
};

// One row of the cloud list: a group heading, a camera, or a divider.
using CloudRow = std::variant<CameraGroup, Camera, SeparatorMarker>;

// The rows the Cloud list shows. A camera can be opened; a heading and a divider cannot, so the
// arrows pass over them.
class CloudRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { subtitleRole = Qt::UserRole + 1, kindRole };
    enum class Kind { heading, camera, divider };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<CloudRow> rows);
    const QList<CloudRow> &rows() const { return rows_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // "Model name: …" in the user's language.
    static QString subtitle(const Camera &camera);

private:
    QList<CloudRow> rows_;
};

// Draws one row of the Cloud list: a camera (its icon, name and model), a group's heading on a
// shaded band, or a thin divider.
class CloudRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a camera row's icon is drawn.
    static QRect iconRect(const QRect &row);
    static QFont headingFont(const QFont &base);

private:
    mutable QIcon icon_;
};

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
    QListView *list() const { return list_; }
    CloudRowsModel *model() const { return model_; }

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
    CloudRowsModel *model_;
    QListView *list_;
};
