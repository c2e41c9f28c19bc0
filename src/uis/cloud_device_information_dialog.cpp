/*
 * Shows three values that identify a camera, each with a button that copies it, and can hand the
 * camera back to a chooser. The constructor builds all of it once from the dialog's own copy of
 * the camera. Two frames share this content: the large one shows the button row at the bottom,
 * while the other hides it and relies on the actions offered for the page's bar. The controls for
 * choosing exist only if a callback was given, and both the button and the action end in choose().
 */
#include "uis/cloud_device_information_dialog.h"

#include "localization/app_localizations.h"
#include "uis/custom_uis.h"
#include "uis/outside_text.h"
#include "uis/theme.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

CloudDeviceInformationDialog::CloudDeviceInformationDialog(Camera camera, std::function<void(Camera)> onChosen,
                                                           QWidget *parent)
    : DialogContent(parent)
    , camera_(std::move(camera))
    , onChosen_(std::move(onChosen))
{
    setObjectName(QStringLiteral("cloudDeviceInformationDialog"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("deviceRows"));
    rows->setMinimumSize(300, 200);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    // The order of this table is the order of the rows and of copyButtons_, so copyButton(2) is
    // the serial number only while that entry stays third.
    const struct
    {
        char16_t glyph;
        QString title;
        QString value;
    } entries[] = {
        {MaterialIcons::badge, texts.deviceName(), camera_.name},
        {MaterialIcons::videocam, texts.modelName(), camera_.modelName},
        {MaterialIcons::numbers, texts.serialNumber(), camera_.serialNumber},
    };
    for (const auto &entry : entries) {
        auto *row = new QHBoxLayout;
        row->setSpacing(16);
        auto *icon = new QLabel(rows);
        icon->setPixmap(MaterialIcons::pixmap(MaterialIcons::icon(entry.glyph), 24, icon));
        row->addWidget(icon);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *title = new QLabel(entry.title, rows);
        title->setObjectName(QStringLiteral("rowTitle"));
        // The cloud's value as it is, never read as rich text.
        QLabel *value = OutsideText::plainLabel(entry.value, rows);
        value->setObjectName(QStringLiteral("rowValue"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, Palette::onSurfaceVariant);
        value->setPalette(palette);
        column->addWidget(title);
        column->addWidget(value);
        // The text column takes all the spare width, which keeps the copy buttons lined up at the
        // right edge whatever the length of the values.
        row->addLayout(column, 1);
        auto *copy = new QToolButton(rows);
        copy->setIcon(MaterialIcons::icon(MaterialIcons::contentCopy));
        copy->setIconSize(QSize(24, 24));
        copy->setToolTip(texts.copy());
        // The copy buttons share one icon and one tooltip, so the row's title is what tells them
        // apart by name.
        Accessibility::nameAfterRow(copy, entry.title);
        copy->setAutoRaise(true);
        // The click comes long after the constructor has returned and its table is gone, so the
        // lambda needs its own copies of both strings.
        const QString rowTitle = entry.title;
        const QString rowValue = entry.value;
        connect(copy, &QToolButton::clicked, this, [this, rowTitle, rowValue] { this->copy(rowTitle, rowValue); });
        row->addWidget(copy);
        copyButtons_ << copy;
        rowsLayout->addLayout(row);
    }
    rowsLayout->addStretch(1);
    layout->addWidget(rows, 1);

    // The box's actions; the page has its close icon and check mark instead.
    buttonRow_ = new QWidget(this);
    auto *buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch(1);
    auto *close = new QPushButton(texts.close(), buttonRow_);
    connect(close, &QPushButton::clicked, this, [this] { finish(); });
    buttons->addWidget(close);
    closeButton_ = close;
    // An empty std::function tests as false. The button and the action then stay null, and the
    // dialog only informs.
    if (onChosen_) {
        auto *choose = new QPushButton(texts.choose(), buttonRow_);
        connect(choose, &QPushButton::clicked, this, &CloudDeviceInformationDialog::choose);
        buttons->addWidget(choose);
        chooseButton_ = choose;
        // Belongs to the dialog and not to the button row, so hiding that row leaves it usable in
        // the page's bar.
        chooseAction_ = new QAction(MaterialIcons::icon(MaterialIcons::check), texts.choose(), this);
        chooseAction_->setToolTip(texts.choose());
        connect(chooseAction_, &QAction::triggered, this, &CloudDeviceInformationDialog::choose);
    }
    layout->addWidget(buttonRow_);
}

QString CloudDeviceInformationDialog::title() const
{
    return AppLocalizations::current().deviceInformation();
}

QString CloudDeviceInformationDialog::closeIconTooltip() const
{
    return AppLocalizations::current().close();
}

QList<QAction *> CloudDeviceInformationDialog::pageBarActions() const
{
    if (chooseAction_)
        return {chooseAction_};
    return {};
}

void CloudDeviceInformationDialog::setLargeFrame(bool large)
{
    // Hiding the container hides Close and Choose together. pageBarActions() does not look at the
    // frame, so its answer is the same in both.
    buttonRow_->setVisible(large);
}

// Does nothing without a callback, since calling an empty std::function would throw. The callback
// receives a copy, so camera_ stays intact and can be chosen again.
void CloudDeviceInformationDialog::choose()
{
    // Closing is the chooser's business: it records the camera and closes what it opened.
    if (onChosen_)
        onChosen_(camera_);
}

void CloudDeviceInformationDialog::copy(const QString &title, const QString &value)
{
    QGuiApplication::clipboard()->setText(value);
    const AppLocalizations &texts = AppLocalizations::current();
    // The two texts are joined with nothing between them, so any space has to come from the
    // translated text. An empty value is copied and announced like any other.
    SnackBar::show(this, title + texts.copied(), texts.close());
}
