#include "uis/list_filter.h"

#include "localization/app_localizations.h"
#include "uis/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

namespace {

constexpr char16_t searchGlyph = 0xe8b6;

} // namespace

ListFilterBar::ListFilterBar(QWidget *list)
    : QWidget(list)
    , field_(new QLineEdit(this))
{
    setObjectName(QStringLiteral("listFilterBar"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    field_->setObjectName(QStringLiteral("listFilterField"));
    field_->setPlaceholderText(texts.searchCameras());
    field_->setAccessibleName(texts.searchCameras());
    searchIcon_ = field_->addAction(MaterialIcons::icon(searchGlyph), QLineEdit::LeadingPosition);
    searchIcon_->setText(texts.searchCameras());
    layout->addWidget(field_);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            addClearButton();
        updateShown();
        emit queryChanged();
    });
    // The whole window's Ctrl+F: only one list exists at a time, and an open dialog keeps the
    // shortcuts of the window behind it from firing.
    auto *find = new QShortcut(QKeySequence::Find, list);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, &ListFilterBar::open);
    updateShown();
}

QString ListFilterBar::query() const
{
    return field_->text().trimmed();
}

void ListFilterBar::setCompact(bool compact)
{
    compact_ = compact;
    updateShown();
}

void ListFilterBar::open()
{
    opened_ = true;
    updateShown();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

bool ListFilterBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_ && event->type() == QEvent::FocusIn)
        addClearButton();
    return QWidget::eventFilter(watched, event);
}

void ListFilterBar::addClearButton()
{
    // The clear button shows only while the field holds text, so it is made once the field
    // takes the keyboard (it then fades in with the first letter) or holds text: its icon comes
    // from the style's icon lookup, which loads the image plugins, work the window's start need
    // not wait for.
    if (field_->isClearButtonEnabled())
        return;
    field_->setClearButtonEnabled(true);
    // The field's own buttons are named for screen readers like every icon button.
    const QString clear = AppLocalizations::current().clear();
    for (QAction *action : field_->findChildren<QAction *>()) {
        if (action != searchIcon_) {
            action->setText(clear);
            action->setToolTip(clear);
        }
    }
}

void ListFilterBar::updateShown()
{
    // A filter that hides rows is never out of sight, or the list would look incomplete.
    setVisible(!compact_ || opened_ || !field_->text().isEmpty());
}

bool ListFilterBar::matches(const QStringList &values, const QString &query)
{
    if (query.isEmpty())
        return true;
    for (const QString &value : values)
        if (value.contains(query, Qt::CaseInsensitive))
            return true;
    return false;
}

QLabel *ListFilterBar::makeNoMatchLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("noMatchText"));
    // The query is the person's own text: shown as typed, never as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(24, 24, 24, 24);
    label->hide();
    return label;
}

QString ListFilterBar::noMatchText(const QString &query)
{
    return AppLocalizations::current().noCameraMatches().arg(query);
}
