#include "uis/home_page.h"

#include "extensions.h"
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/cloud_devices_content.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"
#include "uis/list_export.h"
#include "uis/list_filter.h"
#include "uis/local_devices_content.h"
#include "uis/log_in_helper_content.h"
#include "uis/more_content.h"
#include "uis/outside_text.h"
#include "uis/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QWidgetAction>
#include <QProgressBar>
#include <QStyleOption>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

Q_LOGGING_CATEGORY(lcHomePage, "home_page")

HomePageState::HomePageState(QObject *parent)
    : QObject(parent)
{
}

void HomePageState::setCurrentTab(int tab)
{
    currentTab_ = tab;
    emit changed();
}

void HomePageState::refresh()
{
    // Started, not awaited: the listing reports through CommonState.
    if (currentTab_ == localTab && localDevicesKey)
        localDevicesKey->refresh();
    else if (currentTab_ == cloudTab && cloudDevicesKey)
        cloudDevicesKey->refresh();
}

QCoro::Task<> HomePageState::addVideocamWithIp()
{
    auto *page = qobject_cast<QWidget *>(parent());
    if (!page)
        co_return;
    QPointer<HomePageState> self(this);
    // Tapping outside does not close it; the typed text is taken as it is (an empty one too).
    auto *dialog = new AddCameraDialog;
    const DialogOptions options{};
    const std::optional<QString> typed = co_await DialogPresenter::of(page)->ask<QString>(dialog, options);
    if (!self || !typed)
        co_return;
    emit self->cameraAddressTyped(*typed);
}

namespace {

struct Destination
{
    char16_t glyph;
    bool outlineWhenUnselected;
    QString label;
};

QList<Destination> destinations()
{
    const AppLocalizations &texts = AppLocalizations::current();
    return {
        {MaterialIcons::videocam, true, texts.local()},
        {MaterialIcons::cloud, false, texts.cloud()},
        {MaterialIcons::moreHoriz, false, texts.more()},
    };
}

} // namespace

HomePage::HomePage(QWidget *parent)
    : HomePage(nullptr, parent)
{
}

HomePage::HomePage(CloudCamAPICaller *apiCaller, QWidget *parent)
    : QWidget(parent)
    , state_(new HomePageState(this))
{
    state_->account = new CloudAccount(apiCaller, state_);
    state_->account->setNoticeWindow(this);
    connect(state_->account, &CloudAccount::changed, state_, &HomePageState::changed);
    connect(state_->account, &CloudAccount::userLoaded, state_, [this] {
        // After the project is set: the Cloud tab lists the project just chosen.
        if (state_->currentTab() == HomePageState::cloudTab && state_->cloudDevicesKey)
            state_->cloudDevicesKey->refresh();
    });

    setWindowTitle(title());
    setMinimumSize(320, 400);
    resize(900, 640);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // App bar: title at the left, the tab's actions at the right.
    auto *appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setAttribute(Qt::WA_StyledBackground);
    appBar->setFixedHeight(64);
    auto *barLayout = new QHBoxLayout(appBar);
    barLayout->setContentsMargins(16, 0, 8, 0);
    titleLabel_ = new QLabel(title(), appBar);
    titleLabel_->setObjectName(QStringLiteral("appBarTitle"));
    barLayout->addWidget(titleLabel_);
    barLayout->addStretch(1);
    actionsLayout_ = new QHBoxLayout;
    actionsLayout_->setSpacing(4);
    barLayout->addLayout(actionsLayout_);
    refreshButton_ = new QToolButton(appBar);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    refreshButton_->setIcon(MaterialIcons::icon(MaterialIcons::refresh));
    refreshButton_->setIconSize(QSize(24, 24));
    refreshButton_->setToolTip(AppLocalizations::current().refresh());
    connect(refreshButton_, &QToolButton::clicked, state_, &HomePageState::refresh);
    makeLocalActions();
    actionsLayout_->addWidget(refreshButton_);
    makeAccountActions(appBar);
    makeListActions(appBar);
    root->addWidget(appBar);

    // The strip under the app bar: 3 pixels, an indeterminate bar while searching.
    progressHolder_ = new QWidget(this);
    progressHolder_->setFixedHeight(3);
    auto *stripLayout = new QHBoxLayout(progressHolder_);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(progressHolder_);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(3);
    stripLayout->addWidget(progress_);
    root->addWidget(progressHolder_);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    rail_ = makeNavigation(Qt::Vertical, railButtons_);
    middle->addWidget(rail_);
    contentHolder_ = new QVBoxLayout;
    contentHolder_->setContentsMargins(0, 0, 0, 0);
    middle->addLayout(contentHolder_, 1);
    root->addLayout(middle, 1);
    bottomBar_ = makeNavigation(Qt::Horizontal, barButtons_);
    root->addWidget(bottomBar_);

    connect(state_, &HomePageState::changed, this, &HomePage::rebuild);
    new CommonStateWatcher(this, [this] { rebuild(); });
    applyLayout();
    rebuild();
    // The start-up token check; nobody waits for it. It loads the secure store's libraries, so
    // it starts once the window is on the screen; until it is over the page looks as it does
    // while the store answers (the Log in button waits).
    afterFirstPaint([account = QPointer<CloudAccount>(state_->account)] {
        if (account)
            account->initAsync();
    });
    connect(this, &HomePage::firstPainted, this, [this] {
        // A turn later: whoever waits for the first paint itself comes first.
        QTimer::singleShot(0, this, &HomePage::runAfterFirstPaintWork);
    });
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            runAfterFirstPaintWork();
    });
    QTimer::singleShot(1000, this, &HomePage::runAfterFirstPaintWork);
}

void HomePage::afterFirstPaint(std::function<void()> work)
{
    if (firstPaintOver_)
        QTimer::singleShot(0, this, std::move(work));
    else
        afterFirstPaint_.append(std::move(work));
}

void HomePage::runAfterFirstPaintWork()
{
    if (firstPaintOver_)
        return;
    firstPaintOver_ = true;
    for (const std::function<void()> &work : std::exchange(afterFirstPaint_, {}))
        work();
}

QString HomePage::title()
{
    return AppLocalizations::current().appTitle();
}

QWidget *HomePage::makeNavigation(Qt::Orientation orientation, QList<QToolButton *> &buttons)
{
    auto *navigation = new QWidget(this);
    navigation->setObjectName(orientation == Qt::Vertical ? QStringLiteral("navigationRail")
                                                          : QStringLiteral("navigationBar"));
    QBoxLayout *layout = orientation == Qt::Vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(navigation))
                                                     : new QHBoxLayout(navigation);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);
    const auto all = destinations();
    for (int index = 0; index < all.size(); ++index) {
        auto *button = new QToolButton(navigation);
        button->setProperty("navigation", true);
        button->setCheckable(true);
        Accessibility::markAsPageTab(button);
        button->setAutoExclusive(false);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setText(all[index].label);
        button->setIconSize(QSize(24, 24));
        button->setMinimumWidth(72);
        if (orientation == Qt::Horizontal)
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(button, &QToolButton::clicked, state_, [this, index] { state_->setCurrentTab(index); });
        layout->addWidget(button);
        buttons << button;
    }
    if (orientation == Qt::Vertical)
        layout->addStretch(1);
    Accessibility::markAsPageTabList(navigation);
    return navigation;
}

bool HomePage::railShown() const
{
    return rail_->isVisibleTo(this);
}

QList<QWidget *> HomePage::appBarActions() const
{
    QList<QWidget *> shown;
    for (int i = 0; i < actionsLayout_->count(); ++i) {
        QWidget *widget = actionsLayout_->itemAt(i)->widget();
        if (widget && widget->isVisibleTo(this))
            shown << widget;
    }
    return shown;
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void HomePage::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, &HomePage::firstPainted);
    }
}

void HomePage::applyLayout()
{
    const bool large = largeScreen(static_cast<double>(width()));
    rail_->setVisible(large);
    bottomBar_->setVisible(!large);
    setProperty(SnackBar::bottomInsetProperty, large ? 0 : bottomBar_->sizeHint().height());
    // A small window keeps the list's search field out of sight until it is opened.
    if (content_ && content_->filterBar())
        content_->filterBar()->setCompact(!large);
    searchButton_->setVisible(!large && content_ && content_->filterBar());
}

void HomePage::showTab(int tab)
{
    // Only the selected tab's content exists: a switch makes the new one afresh.
    if (content_)
        delete content_;
    TabContent *content = nullptr;
    switch (tab) {
    case HomePageState::localTab: {
        // The program's one cloud client, once the account half of the page has made it.
        auto *local = new LocalDevicesContent(state_->account, this);
        connect(state_, &HomePageState::cameraAddressTyped, local, [local](const QString &address) {
            local->showDeviceDialog(Device{address, QString(), QString(), QString()});
        });
        state_->localDevicesKey = local;
        content = local;
        break;
    }
    case HomePageState::cloudTab:
        content = new CloudDevicesContent(state_->account, this);
        state_->cloudDevicesKey = content;
        break;
    default:
        content = new MoreContent(this);
        break;
    }
    content_ = content;
    contentHolder_->addWidget(content);
    shownTab_ = tab;
    applyLayout();
}

void HomePage::rebuild()
{
    const int tab = state_->currentTab();
    if (tab != shownTab_)
        showTab(tab);

    const auto all = destinations();
    for (QList<QToolButton *> *buttons : {&railButtons_, &barButtons_}) {
        for (int index = 0; index < buttons->size(); ++index) {
            const bool selected = index == tab;
            QToolButton *button = (*buttons)[index];
            button->setChecked(selected);
            const QColor color = selected ? Palette::onSecondaryContainer : Palette::onSurfaceVariant;
            button->setIcon(MaterialIcons::icon(all[index].glyph, color,
                                                all[index].outlineWhenUnselected && !selected));
        }
    }

    CommonState *common = AppStates::commonStateProvider();
    const bool onMore = tab == HomePageState::moreTab;
    refreshButton_->setVisible(!onMore);
    refreshButton_->setEnabled(!common->searching());
    progress_->setVisible(common->searching());
    rebuildLocalActions(tab);
    rebuildAccountActions();
    rebuildListActions(tab);
}

// ---------------------------------------------------------------------------------------------
// Cloud account: start-up token check, signing in and out, the account menu.

namespace {

// The notice after a log-out: a text of at most three lines and one button.
class LoggedOutNotice : public DialogContent
{
public:
    explicit LoggedOutNotice(bool loginRemoved)
    {
        setObjectName(QStringLiteral("loggedOutNotice"));
        const AppLocalizations &texts = AppLocalizations::current();
        auto *layout = new QVBoxLayout(this);
        auto *label = new QLabel(loginRemoved ? texts.loginInformationDeleted() : texts.loggedOutLoginKept(), this);
        label->setObjectName(QStringLiteral("loggedOutText"));
        label->setWordWrap(true);
        // The plain notice keeps to three lines; the longer one about a kept login is shown whole.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * (loginRemoved ? 3 : 6));
        layout->addWidget(label, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *ok = new QPushButton(texts.loggedOutOk(), this);
        buttons->addWidget(ok);
        layout->addLayout(buttons);
        connect(ok, &QPushButton::clicked, this, [this] { finish(true); });
    }
    QString title() const override { return AppLocalizations::current().loggedOut(); }
    bool hasCloseIcon() const override { return false; }
};

// A caption or the e-mail address in the account menu: text that is not an entry.
QWidgetAction *menuText(QMenu *menu, const QString &text, const QMargins &inset, bool email)
{
    // The e-mail address comes from the cloud: never read as rich text.
    QLabel *label = OutsideText::plainLabel(text, menu);
    label->setContentsMargins(inset);
    QFont font = label->font();
    // Not an entry: drawn as text, not greyed out as a disabled entry would be.
    QPalette palette = label->palette();
    if (email) {
        label->setObjectName(QStringLiteral("accountEmail"));
        font.setWeight(QFont::Medium); // one step bolder than the body text
        palette.setColor(QPalette::Disabled, QPalette::WindowText, Palette::onSurface);
    } else {
        label->setObjectName(QStringLiteral("accountCaption"));
        font.setPointSizeF(font.pointSizeF() * 0.85);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, Palette::onSurfaceVariant);
    }
    label->setPalette(palette);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    action->setText(OutsideText::forMnemonicText(text));
    action->setEnabled(false);
    menu->addAction(action);
    return action;
}

} // namespace

QCoro::Task<> HomePageState::logIn(QWidget *host)
{
    QPointer<HomePageState> self(this);
    QPointer<CloudAccount> cloud = account;
    if (!cloud || !cloud->startupFinished || signingIn || !host)
        co_return;
    signingIn = true;
    emit changed();
    QPointer<QWidget> window(host);
    auto *content = new LogInHelperContent(cloud);
    const std::shared_ptr<SignInExchange> exchange = content->state()->exchange();
    // Whether an exchange ran to its end for this sign-in (not cancelled before or during it).
    const auto exchanged = std::make_shared<bool>(false);
    connect(exchange.get(), &SignInExchange::settled, this, [exchange, exchanged] { *exchanged = !exchange->discarded; });
    const DialogOptions options{.barrierDismissible = false};
    co_await DialogPresenter::of(host)->exec(content, options);
    if (!self || !cloud)
        co_return;
    if (exchange->running) {
        // A cancelled exchange still under way undoes its tokens when it ends (within the
        // cloud's time limit); the user is read after that.
        co_await qCoro(exchange.get(), &SignInExchange::settled, std::chrono::seconds(45));
        if (!self || !cloud)
            co_return;
    }
    // Without a token (cancelled, the time limit, the port taken, a failed exchange) the
    // account sends nothing and leaves the person logged out.
    const bool signedIn = co_await cloud->loadUserInformation();
    if (!self)
        co_return;
    // A sign-in without tokens already said so in the dialog. One whose tokens then did not
    // give a usable login (the user or the projects not read) ended on "finished" there, and
    // must not pass for one that worked.
    if (*exchanged && exchange->gaveTokens && !signedIn && window) {
        const AppLocalizations &texts = AppLocalizations::current();
        SnackBar::show(window, texts.signInFailed(), texts.close(), 8000);
    }
    signingIn = false;
    emit changed();
    refresh();
}

QCoro::Task<> HomePageState::logOut(QWidget *host)
{
    QPointer<HomePageState> self(this);
    QPointer<CloudAccount> cloud = account;
    if (!cloud)
        co_return;
    QPointer<QWidget> window(host);
    const bool removed = co_await cloud->removeStoredLogin();
    if (!self || !cloud)
        co_return;
    if (window) {
        // A login the store still holds is said: the next start would sign in with it.
        auto *notice = new LoggedOutNotice(removed);
        const DialogOptions options{.barrierDismissible = false};
        co_await DialogPresenter::of(window)->exec(notice, options);
        if (!self || !cloud)
            co_return;
    }
    cloud->finishLogOut();
    refresh();
}

void HomePageState::setCurrentProjectID(const QString &id)
{
    if (account)
        account->setCurrentProjectID(id);
    if (currentTab_ == cloudTab)
        refresh();
}

namespace {

// The account menu. Its project entries are checkable, the current one checked, so that a
// screen reader tells which project is current; on the screen the check-mark icon alone shows
// it, drawn as on any other entry (the style would frame the icon of a checked entry).
class AccountMenu : public QMenu
{
public:
    AccountMenu(QWidget *opener, QWidget *parent)
        : QMenu(parent)
        , opener_(opener)
    {
    }

protected:
    // A press outside the menu closes it; the window system then hands the same press to what
    // lies under it. On the button that opened the menu that would open it again at once: the
    // press that closes the menu there ends with the menu.
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint global = event->globalPosition().toPoint();
        const bool onOpener = opener_ && !rect().contains(event->position().toPoint())
                              && QRect(opener_->mapToGlobal(QPoint(0, 0)), opener_->size()).contains(global);
        setAttribute(Qt::WA_NoMouseReplay, onOpener);
        QMenu::mousePressEvent(event);
    }

    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override
    {
        QMenu::initStyleOption(option, action);
        option->checkType = QStyleOptionMenuItem::NotCheckable;
        option->checked = false;
        option->menuHasCheckableItems = false;
    }

private:
    QPointer<QWidget> opener_;
};

} // namespace

void HomePage::makeAccountActions(QWidget *appBar)
{
    const AppLocalizations &texts = AppLocalizations::current();
    logInButton_ = new QToolButton(appBar);
    logInButton_->setObjectName(QStringLiteral("logInButton"));
    logInButton_->setIcon(MaterialIcons::icon(MaterialIcons::personOff, Palette::onSurfaceVariant, true));
    logInButton_->setIconSize(QSize(24, 24));
    logInButton_->setToolTip(texts.logIn());
    connect(logInButton_, &QToolButton::clicked, this, [this] { state_->logIn(this); });
    actionsLayout_->addWidget(logInButton_);

    accountButton_ = new QToolButton(appBar);
    accountButton_->setObjectName(QStringLiteral("accountButton"));
    accountButton_->setIcon(MaterialIcons::icon(MaterialIcons::person));
    accountButton_->setIconSize(QSize(24, 24));
    accountButton_->setToolTip(texts.accountMenu());
    connect(accountButton_, &QToolButton::clicked, this, &HomePage::toggleAccountMenu);
    actionsLayout_->addWidget(accountButton_);
}

QMenu *HomePage::accountMenu() const
{
    if (!accountMenu_)
        const_cast<HomePage *>(this)->makeAccountMenu();
    return accountMenu_;
}

void HomePage::makeAccountMenu()
{
    accountMenu_ = new AccountMenu(accountButton_, this);
    accountMenu_->setObjectName(QStringLiteral("accountMenu"));
    accountMenu_->setToolTipsVisible(true);
}

void HomePage::rebuildAccountActions()
{
    const bool shown = state_->currentTab() != HomePageState::moreTab;
    const bool loggedIn = AppStates::commonStateProvider()->loggedIn();
    logInButton_->setVisible(shown && !loggedIn);
    logInButton_->setEnabled(state_->account->startupFinished && !state_->signingIn);
    accountButton_->setVisible(shown && loggedIn);
    if (!accountMenu_)
        return; // filled when it is first opened
    if (!(shown && loggedIn))
        accountMenu_->hide();
    else if (accountMenu_->isVisible())
        fillAccountMenu();
}

void HomePage::fillAccountMenu()
{
    const AppLocalizations &texts = AppLocalizations::current();
    accountMenu_->clear();
    menuText(accountMenu_, texts.loggedInAs(), Paddings::menuGroup, false);
    menuText(accountMenu_, state_->account->userEmail, Paddings::menuUserEmail, true);
    accountMenu_->addSeparator();
    menuText(accountMenu_, texts.projects(), Paddings::menuGroup, false);
    const QString current = AppStates::commonStateProvider()->currentProjectID();
    for (const Project &project : std::as_const(state_->account->projects)) {
        // The check mark keeps its space on every entry; only the current one shows it.
        const QColor color = project.id == current ? Palette::onSurface : QColor(Qt::transparent);
        // The cloud's name shown as it is: an '&' in it is no shortcut. A very long one is cut,
        // whole in its tooltip, so that the menu stays within the window.
        const QString shown = accountMenu_->fontMetrics().elidedText(project.name, Qt::ElideRight, 400);
        QAction *entry = accountMenu_->addAction(MaterialIcons::icon(MaterialIcons::check, color),
                                                 OutsideText::forMnemonicText(shown));
        if (shown != project.name)
            entry->setToolTip(project.name);
        entry->setData(project.id);
        // Checked on the current entry, for screen readers (the menu draws the mark alone).
        entry->setCheckable(true);
        entry->setChecked(project.id == current);
        entry->setProperty("currentProject", project.id == current);
        const QString id = project.id;
        connect(entry, &QAction::triggered, this, [this, id] {
            accountMenu_->hide();
            state_->setCurrentProjectID(id);
        });
    }
    accountMenu_->addSeparator();
    QAction *logOut = accountMenu_->addAction(texts.logOut());
    logOut->setObjectName(QStringLiteral("logOutEntry"));
    connect(logOut, &QAction::triggered, this, [this] {
        accountMenu_->hide();
        state_->logOut(this);
    });
}

void HomePage::toggleAccountMenu()
{
    if (accountMenu()->isVisible()) {
        accountMenu_->hide();
        return;
    }
    fillAccountMenu();
    const QPoint below = accountButton_->mapToGlobal(QPoint(accountButton_->width(), accountButton_->height()));
    accountMenu_->popup(below - QPoint(accountMenu_->sizeHint().width(), 0));
}

// ---- The Local half of the app bar ----

void HomePage::makeLocalActions()
{
    // The first action of the bar: a camera with a plus.
    addCameraButton_ = new QToolButton(this);
    addCameraButton_->setObjectName(QStringLiteral("addCameraButton"));
    addCameraButton_->setIcon(MaterialIcons::icon(char16_t(0xe070)));
    addCameraButton_->setIconSize(QSize(24, 24));
    addCameraButton_->setToolTip(AppLocalizations::current().addCameraByIpAddress());
    connect(addCameraButton_, &QToolButton::clicked, state_, [this] { state_->addVideocamWithIp(); });
    actionsLayout_->addWidget(addCameraButton_);
}

void HomePage::rebuildLocalActions(int tab)
{
    addCameraButton_->setVisible(tab == HomePageState::localTab);
    addCameraButton_->setEnabled(!AppStates::commonStateProvider()->searching());
}

// ---- The search icon and the "more" menu ----

void HomePage::makeListActions(QWidget *appBar)
{
    const AppLocalizations &texts = AppLocalizations::current();
    searchButton_ = new QToolButton(appBar);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    searchButton_->setIcon(MaterialIcons::icon(char16_t(0xe8b6)));
    searchButton_->setIconSize(QSize(24, 24));
    searchButton_->setToolTip(texts.openSearch());
    searchButton_->hide();
    connect(searchButton_, &QToolButton::clicked, this, [this] {
        if (content_ && content_->filterBar())
            content_->filterBar()->open();
    });
    actionsLayout_->addWidget(searchButton_);

    moreButton_ = new QToolButton(appBar);
    moreButton_->setObjectName(QStringLiteral("moreButton"));
    moreButton_->setIcon(MaterialIcons::icon(MaterialIcons::moreVert));
    moreButton_->setIconSize(QSize(24, 24));
    moreButton_->setToolTip(texts.moreActions());
    // Opened below the button, its right edge at the button's, as the account menu.
    connect(moreButton_, &QToolButton::clicked, this, [this] {
        QMenu *menu = moreMenu();
        if (menu->isVisible()) {
            menu->hide();
            return;
        }
        const QPoint below = moreButton_->mapToGlobal(QPoint(moreButton_->width(), moreButton_->height()));
        menu->popup(below - QPoint(menu->sizeHint().width(), 0));
    });
    actionsLayout_->addWidget(moreButton_);
}

QMenu *HomePage::moreMenu() const
{
    if (!moreMenu_)
        const_cast<HomePage *>(this)->makeMoreMenu();
    return moreMenu_;
}

QAction *HomePage::exportAction() const
{
    moreMenu();
    return exportAction_;
}

QAction *HomePage::selectAction() const
{
    moreMenu();
    return selectAction_;
}

void HomePage::makeMoreMenu()
{
    const AppLocalizations &texts = AppLocalizations::current();
    moreMenu_ = new QMenu(this);
    moreMenu_->setObjectName(QStringLiteral("moreMenu"));
    exportAction_ = moreMenu_->addAction(texts.exportList());
    exportAction_->setObjectName(QStringLiteral("exportListEntry"));
    connect(exportAction_, &QAction::triggered, this, [this] {
        if (content_)
            ListExport::exportList(this, content_);
    });
    selectAction_ = moreMenu_->addAction(texts.selectCameras());
    selectAction_->setObjectName(QStringLiteral("selectEntry"));
    connect(selectAction_, &QAction::triggered, this, [this] {
        if (auto *local = qobject_cast<LocalDevicesContent *>(content_.data()))
            local->startSelecting();
    });
    connect(moreMenu_, &QMenu::aboutToShow, this, &HomePage::updateSelectAction);
    updateMoreMenu();
}

void HomePage::rebuildListActions(int tab)
{
    const bool listTab = tab != HomePageState::moreTab;
    moreButton_->setVisible(listTab);
    searchButton_->setVisible(listTab && !largeScreen(static_cast<double>(width())) && content_
                              && content_->filterBar());
    updateMoreMenu();
}

void HomePage::updateMoreMenu()
{
    if (!moreMenu_)
        return;
    const bool listTab = state_->currentTab() != HomePageState::moreTab;
    if (!listTab)
        moreMenu_->hide();
    // A list being filled would be written half.
    exportAction_->setEnabled(listTab && !AppStates::commonStateProvider()->searching());
    updateSelectAction();
}

void HomePage::updateSelectAction()
{
    // Registering needs the cloud; a selection already under way is not started again.
    auto *local = qobject_cast<LocalDevicesContent *>(content_.data());
    selectAction_->setVisible(local && AppStates::commonStateProvider()->loggedIn());
    selectAction_->setEnabled(local && !local->selecting());
}
