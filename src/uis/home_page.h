#pragma once

#include <QPointer>
#include <QWidget>

#include "models/cloud_cam_api_caller.h"
#include "uis/cloud_account.h"
#include "uis/tab_content.h"

#include <QCoro/QCoroTask>

#include <functional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;
class QHBoxLayout;
class CommonStateWatcher;
class QMenu;

// The frame's own state: which tab is shown, and handles on the tab contents while they exist.
class HomePageState : public QObject
{
    Q_OBJECT

public:
    enum Tab { localTab = 0, cloudTab = 1, moreTab = 2 };

    explicit HomePageState(QObject *parent = nullptr);

    int currentTab() const { return currentTab_; }
    void setCurrentTab(int tab);

    // The Local and Cloud contents, while they exist.
    QPointer<TabContent> localDevicesKey;
    QPointer<TabContent> cloudDevicesKey;

    // Asks the current tab's content to refresh, without waiting for it.
    void refresh();

    // The add-camera action: asks for an address, then opens that camera in the Local tab's
    // device dialog. Nobody waits for it.
    QCoro::Task<> addVideocamWithIp();
    // ---- cloud account ----
    // The person's cloud session, with the program's one cloud client, shared by the tabs and
    // every dialog that talks to the cloud.
    CloudAccount *account = nullptr;
    // The program's one cloud client (the account's).
    CloudCamAPICaller *apiCaller() const { return account ? account->apiCaller() : nullptr; }
    // A sign-in (its dialog, then the reading of the user) is under way.
    bool signingIn = false;

    // The "Logging in" dialog over `host`'s window, then the user's information and a refresh.
    QCoro::Task<> logIn(QWidget *host);
    // Deletes the stored tokens, tells the user, and leaves the logged-in state.
    QCoro::Task<> logOut(QWidget *host);
    void setCurrentProjectID(const QString &id);

signals:
    void changed();
    // The add-camera dialog was answered with `address`: the Local tab, while it exists, opens
    // that camera's device dialog.
    void cameraAddressTyped(const QString &address);

private:
    int currentTab_ = localTab;
};

// The one main window: app bar with per-tab actions, progress strip, navigation (a rail at the
// left on a large window, a bar at the bottom otherwise) and the selected tab's content.
class HomePage : public QWidget
{
    Q_OBJECT

public:
    explicit HomePage(QWidget *parent = nullptr);
    // With a cloud client of the caller's (tests, the gallery); the page takes it over.
    explicit HomePage(CloudCamAPICaller *apiCaller, QWidget *parent = nullptr);

    static QString title();
    HomePageState *state() const { return state_; }
    TabContent *content() const { return content_; }
    // The navigation shown now: true for the side rail, false for the bottom bar.
    bool railShown() const;
    QToolButton *refreshButton() const { return refreshButton_; }
    // The Local tab's "add camera by IP address" action.
    QToolButton *addCameraButton() const { return addCameraButton_; }
    QProgressBar *progressStrip() const { return progress_; }
    // The app bar's action buttons, left to right.
    QList<QWidget *> appBarActions() const;
    // The cloud account's app bar action: the Log in button or the account menu's button.
    QToolButton *logInButton() const { return logInButton_; }
    QToolButton *accountButton() const { return accountButton_; }
    // The menus are made the first time they are asked for (opened, or here): the first paint
    // does without them.
    QMenu *accountMenu() const;
    // After the account action: the search icon that opens the list's search field on a small
    // window, and the "more" menu (Local and Cloud tabs).
    QToolButton *searchButton() const { return searchButton_; }
    QToolButton *moreButton() const { return moreButton_; }
    QMenu *moreMenu() const;
    QAction *exportAction() const;
    // "Select" (Local tab, signed in): the selection of cameras to register at once.
    QAction *selectAction() const;

    // Runs `work` one turn of the event loop after the page's first paint (at once when that
    // is over): start-up work the first picture need not wait for. A page that is not shown
    // runs it in the next turn; one shown but never drawn, after a second.
    void afterFirstPaint(std::function<void()> work);

signals:
    // The page has been drawn for the first time.
    void firstPainted();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void showTab(int tab);
    void applyLayout();
    QWidget *makeNavigation(Qt::Orientation orientation, QList<QToolButton *> &buttons);
    // The cloud account's part of the app bar.
    void makeAccountActions(QWidget *appBar);
    void rebuildAccountActions();
    void fillAccountMenu();
    void toggleAccountMenu();

    HomePageState *state_;
    QLabel *titleLabel_;
    QHBoxLayout *actionsLayout_;
    QToolButton *refreshButton_;
    // The Local half of the app bar.
    QToolButton *addCameraButton_;
    void makeLocalActions();
    void rebuildLocalActions(int tab);
    QWidget *progressHolder_;
    QProgressBar *progress_;
    QWidget *rail_;
    QWidget *bottomBar_;
    QList<QToolButton *> railButtons_;
    QList<QToolButton *> barButtons_;
    QBoxLayout *contentHolder_;
    QPointer<TabContent> content_;
    int shownTab_ = -1;
    bool painted_ = false;
    void runAfterFirstPaintWork();
    bool firstPaintOver_ = false;
    QList<std::function<void()>> afterFirstPaint_;

    // The search icon and the "more" menu.
    void makeListActions(QWidget *appBar);
    void rebuildListActions(int tab);
    QToolButton *searchButton_ = nullptr;
    QToolButton *moreButton_ = nullptr;
    QMenu *moreMenu_ = nullptr;
    QAction *exportAction_ = nullptr;
    QAction *selectAction_ = nullptr;
    void makeMoreMenu();
    // The "more" menu's entries and visibility for the tab shown, once the menu exists.
    void updateMoreMenu();
    void updateSelectAction();

    QToolButton *logInButton_ = nullptr;
    QToolButton *accountButton_ = nullptr;
    QMenu *accountMenu_ = nullptr;
    void makeAccountMenu();
};
