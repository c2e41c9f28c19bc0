#include "uis/home_page.h"

#include "extensions.h"
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/custom_uis.h"
#include "uis/local_devices_content.h"
#include "uis/more_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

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
    const Device device{*typed, QString(), QString(), QString()};
    if (auto *local = qobject_cast<LocalDevicesContent *>(self->localDevicesKey.data()))
        local->showDeviceDialog(device);
}

namespace {

// Placeholder content until the Local and Cloud listings exist.
class EmptyTabContent : public TabContent
{
public:
    using TabContent::TabContent;
};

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
    : QWidget(parent)
    , state_(new HomePageState(this))
{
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
}

void HomePage::showTab(int tab)
{
    // Only the selected tab's content exists: a switch makes the new one afresh.
    if (content_)
        delete content_;
    TabContent *content = nullptr;
    switch (tab) {
    case HomePageState::localTab:
        // The program's one cloud client, once the account half of the page has made it.
        content = new LocalDevicesContent(findChild<CloudCamAPICaller *>(), this);
        state_->localDevicesKey = content;
        break;
    case HomePageState::cloudTab:
        content = new EmptyTabContent(this);
        state_->cloudDevicesKey = content;
        break;
    default:
        content = new MoreContent(this);
        break;
    }
    content_ = content;
    contentHolder_->addWidget(content);
    shownTab_ = tab;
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
