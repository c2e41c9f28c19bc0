/*
 * Fills a scrollable tab with one button per function, and rebuilds that list from scratch
 * whenever the watcher on the common state calls back. Pro mode decides whether the two file
 * conversion entries come before the About entry. Each entry is a title paired with an action, so
 * drawing a row and wiring its click are the same for all of them. The titles are also the handle
 * by which rows are read out and tapped from outside. A rebuild also schedules the reset of the
 * shared search flag.
 */
#include "uis/more_content.h"

#include "localization/app_localizations.h"
#include "models/settings.h"
#include "uis/app_states.h"
#include "uis/change_setting_file.h"
#include "uis/dialog_presenter.h"
#include "uis/theme.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

MoreContent::MoreContent(QWidget *parent)
    : TabContent(parent)
    , state_(new MoreContentState(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    list_ = new QWidget(scroll);
    list_->setObjectName(QStringLiteral("moreList"));
    entries_ = new QVBoxLayout(list_);
    entries_->setContentsMargins(0, 0, 0, 0);
    entries_->setSpacing(0);
    scroll->setWidget(list_);
    layout->addWidget(scroll);
    // The layouts must exist before this watcher and the first rebuild, since both fill entries_.
    // The direct call below draws the list once without depending on a change of state.
    new CommonStateWatcher(this, [this] { rebuild(); });
    rebuild();
}

void MoreContent::rebuild()
{
    const AppLocalizations &texts = AppLocalizations::current();
    // Taking an item out of the layout passes its ownership to the caller, so the widget and the
    // item are both deleted here. The trailing stretch has no widget; deleting its null pointer
    // does nothing.
    while (QLayoutItem *item = entries_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<QPair<QString, std::function<void()>>> entries;
    if (AppStates::commonStateProvider()->proMode()) {
        // A click outside the conversion dialog closes it in any step.
        entries << qMakePair(texts.decryptRegistrationFile(), std::function<void()>([this] {
                                 DialogPresenter::of(this)->present(new ChangeSettingFileDialog(false),
                                                                    DialogOptions{.barrierDismissible = true});
                             }));
        entries << qMakePair(texts.encryptRegistrationFile(), std::function<void()>([this] {
                                 DialogPresenter::of(this)->present(new ChangeSettingFileDialog(true),
                                                                    DialogOptions{.barrierDismissible = true});
                             }));
    }
    entries << qMakePair(texts.aboutThisApplication(), std::function<void()>([this] { showAboutDialog(); }));

    // With pro mode on there are three entries and dividers follow index 0 and 1; with it off the
    // single entry gets none.
    for (int index = 0; index < entries.size(); ++index) {
        auto *row = new QPushButton(entries[index].first, list_);
        row->setObjectName(QStringLiteral("moreEntry"));
        row->setMinimumHeight(56);
        connect(row, &QPushButton::clicked, this, entries[index].second);
        entries_->addWidget(row);
        // A divider after each of the two conversion entries.
        if (index < entries.size() - 1) {
            auto *divider = new QFrame(list_);
            divider->setObjectName(QStringLiteral("divider"));
            divider->setFixedHeight(1);
            entries_->addWidget(divider);
        }
    }
    entries_->addStretch(1);

    // Once drawn, this tab ends any search indication left by the Local or Cloud tab; it does
    // so after every redraw, since a listing may set it again while this tab is shown.
    QTimer::singleShot(0, this, [] {
        CommonState *common = AppStates::commonStateProvider();
        if (common->searching())
            common->setSearching(false);
    });
}

// Rows are found by object name among the children of list_, which leaves the dividers out.
// Children are listed in order of creation, and rebuild creates the rows from top to bottom.
QStringList MoreContent::entryTitles() const
{
    QStringList titles;
    for (QPushButton *row : list_->findChildren<QPushButton *>(QStringLiteral("moreEntry")))
        titles << row->text();
    return titles;
}

// Goes through the button's own click, so the action wired in rebuild runs just as for a person. A
// title that is not shown does nothing.
void MoreContent::tapEntry(const QString &title)
{
    for (QPushButton *row : list_->findChildren<QPushButton *>(QStringLiteral("moreEntry")))
        if (row->text() == title)
            row->click();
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
    // 64 logical pixels, made from the large drawing at the screen's pixel density.
    const qreal ratio = box->devicePixelRatioF();
    // Scaling to 64 times the ratio and then tagging the pixmap with that ratio keeps its size on
    // screen constant: at ratio 2 it has up to 128 pixels a side and still takes 64 logical ones.
    QPixmap icon = QPixmap(QStringLiteral(":/images/about_icon.png"))
                       .scaled(QSize(64, 64) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    icon.setDevicePixelRatio(ratio);
    box->setIconPixmap(icon);
    box->setTextFormat(Qt::RichText);
    // Passing both values in one arg call replaces the markers in a single pass, so a "%2" inside
    // the name would stay as text.
    box->setText(QStringLiteral("<h3>%1</h3><p>%2</p>").arg(name.toHtmlEscaped(), version.toHtmlEscaped()));
    // Both texts are rich text, so the escaped setting shows as written ("&" stays "&").
    box->setInformativeText(QStringLiteral("<p>%1</p>").arg(Settings::legalese().toHtmlEscaped()));
    box->setStandardButtons(QMessageBox::Close);
    // Returns at once; the box then deletes itself on closing through the attribute set above.
    box->open();
}
