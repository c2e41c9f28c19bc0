#include "uis/more_content.h"

#include "localization/app_localizations.h"
#include "models/settings.h"
#include "uis/app_states.h"
#include "uis/custom_uis.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
enum Entry { aboutEntry = 1 };
} // namespace

MoreContent::MoreContent(QWidget *parent)
    : TabContent(parent)
    , state_(new MoreContentState(this))
    , list_(new QListWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setObjectName(QStringLiteral("moreList"));
    layout->addWidget(list_);
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { activate(list_->row(item)); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { activate(list_->row(item)); });
    new CommonStateWatcher(this, [this] { rebuild(); });
    rebuild();

    // Turning to this tab ends the search indication of the Local tab.
    QTimer::singleShot(0, this, [] {
        CommonState *common = AppStates::commonStateProvider();
        if (common->searching())
            common->setSearching(false);
    });
}

void MoreContent::rebuild()
{
    const AppLocalizations &texts = AppLocalizations::current();
    list_->clear();
    auto *about = new QListWidgetItem(texts.aboutThisApplication(), list_);
    about->setData(Qt::UserRole, aboutEntry);
    about->setSizeHint(QSize(0, 56));
}

QStringList MoreContent::entryTitles() const
{
    QStringList titles;
    for (int row = 0; row < list_->count(); ++row)
        titles << list_->item(row)->text();
    return titles;
}

void MoreContent::activate(int row)
{
    QListWidgetItem *item = list_->item(row);
    if (!item)
        return;
    if (item->data(Qt::UserRole).toInt() == aboutEntry)
        showAboutDialog();
}

QCoro::Task<> MoreContent::showAboutDialog()
{
    QPointer<MoreContent> self(this);
    const QString version = QCoreApplication::applicationVersion();
    if (!self)
        co_return;
    const QString name = AppLocalizations::current().appTitle();
    initAssets();
    auto *box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(name);
    box->setIconPixmap(QPixmap(QStringLiteral(":/images/about_icon.png"))
                           .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<h3>%1</h3><p>%2</p>").arg(name.toHtmlEscaped(), version.toHtmlEscaped()));
    box->setInformativeText(Settings::legalese().toHtmlEscaped());
    box->setStandardButtons(QMessageBox::Close);
    box->open();
}
