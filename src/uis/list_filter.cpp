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
    QAction *searchIcon = field_->addAction(MaterialIcons::icon(searchGlyph), QLineEdit::LeadingPosition);
    searchIcon->setText(texts.searchCameras());
    field_->setClearButtonEnabled(true);
    // The field's own buttons are named for screen readers like every icon button.
    for (QAction *action : field_->findChildren<QAction *>()) {
        if (action != searchIcon) {
            action->setText(texts.clear());
            action->setToolTip(texts.clear());
        }
    }
    layout->addWidget(field_);
    connect(field_, &QLineEdit::textChanged, this, [this] {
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
