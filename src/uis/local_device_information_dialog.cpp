/*
 * Shows one camera's address, names and serial number, asks the camera for its status and opens
 * the dialogs that work on it. receiveServerInfo() fetches the status, takeOver() stores it in
 * status_, and build() turns it, with the login and pro mode from the common state, into texts and
 * enabled entries. A one-second timer runs build() again to count down to listeningEnd_, which the
 * first answer with a count fixes. The widgets are made once, in the constructor, and arrange()
 * moves them between the large and the small frame. The network and file work runs in coroutines
 * that can outlive the dialog, so they test a QPointer after their waits before touching it.
 */
#include "uis/local_device_information_dialog.h"

#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "models/configuration.h"
#include "uis/app_states.h"
#include "uis/client_enabler_dialog.h"
#include "uis/device_restorer_dialog.h"
#include "uis/device_registrator_dialog.h"
#include "uis/custom_uis.h"
#include "uis/logs_receiver_dialog.h"
#include "uis/sd_card_formatter_dialog.h"
#include "uis/network_setting_dialog.h"
#include "uis/outside_text.h"
#include "uis/theme.h"

#include <QClipboard>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLocalDeviceInformationDialog, "local_device_information_dialog")

namespace {

// The end of the listening time before the camera has told it.
const QDateTime notSet(QDate(2000, 1, 1), QTime(0, 0));

// `orientation` is that of the line itself: horizontal between things stacked one above the other,
// vertical between columns. The style sheet's color is what the frame draws its line with.
QFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::outlineVariant.name()));
    return line;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; padding: 8px 16px 4px 16px;")
                             .arg(Palette::secondary.name()));
    return label;
}

// A small box with a title and one button that closes it.
class MessageContent : public DialogContent
{
public:
    // The message itself is the title, so callers pass the whole sentence as `title` and the body
    // holds nothing but the button. It is made without a parent and handed straight to present().
    MessageContent(const QString &title, const QString &button)
        : title_(title)
    {
        setObjectName(QStringLiteral("messageDialog"));
        auto *layout = new QHBoxLayout(this);
        layout->addStretch(1);
        auto *ok = new QPushButton(button, this);
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, [this] { finish(); });
    }
    QString title() const override { return title_; }

private:
    QString title_;
};

} // namespace

// The order matters: info_ and operations_ exist before the rows and entries that take them as
// parent, all entries exist before entry() looks them up for the connections, and the close button
// exists before arrange() places it. build() comes last because it writes to the labels and
// entries.
LocalDeviceInformationDialog::LocalDeviceInformationDialog(Device device, CloudAccount *account, QWidget *parent)
    : DialogContent(parent)
    , filePicker(&FilePicker::shared())
    , device_(std::move(device))
    , account_(account)
    , now_([] { return QDateTime::currentDateTime(); })
    , listeningEnd_(notSet)
    , timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("localDeviceInformationDialog"));
    const AppLocalizations &texts = AppLocalizations::current();

    // The information column: four rows with copy buttons, then the status row.
    info_ = new QWidget(this);
    auto *infoLayout = new QVBoxLayout(info_);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    // The labels and `values` are parallel lists, read with the same index. Their order is also
    // the row numbering of copyButton() and rowValues(): 0 is the address, 3 the serial number.
    const QStringList labels{texts.ipAddressLabel(), texts.deviceNameLabel(), texts.modelNameLabel(),
                             texts.serialNumber()};
    const QStringList values{device_.ipAddress, device_.deviceName, device_.modelName, device_.serialNumber};
    for (int i = 0; i < labels.size(); ++i) {
        QAbstractButton *copy = nullptr;
        infoLayout->addWidget(infoRow(labels[i], values[i], &copy));
        copyButtons_ << copy;
    }
    auto *status = new QWidget(info_);
    auto *statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(16, 8, 16, 8);
    statusLayout->setSpacing(2);
    // Both status labels start empty; the build() at the end of the constructor gives them their
    // first state.
    statusLine_ = OutsideText::plainLabel(QString(), status);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setWordWrap(true);
    statusDetail_ = OutsideText::plainLabel(QString(), status);
    statusDetail_->setObjectName(QStringLiteral("statusDetail"));
    statusDetail_->setWordWrap(true);
    statusDetail_->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::onSurfaceVariant.name()));
    statusLayout->addWidget(statusLine_);
    statusLayout->addWidget(statusDetail_);
    infoLayout->addWidget(status);

    // The operations: the cloud client's, a divider, the others.
    operations_ = new QWidget(this);
    auto *opsLayout = new QVBoxLayout(operations_);
    opsLayout->setContentsMargins(0, 0, 0, 0);
    opsLayout->setSpacing(0);
    opsLayout->addWidget(heading(texts.orvaneOperations(), operations_));
    // The order here and in the second loop must follow the numeric values of Entry, because
    // makeEntry() appends to entries_ and entry() uses the enum value as the index. A new entry
    // put in the wrong place would make build() and the connections act on the wrong buttons.
    for (Entry e : {Entry::registerNew, Entry::registerReplace, Entry::restore, Entry::enableDisable, Entry::backUp})
        opsLayout->addWidget(makeEntry(e));
    opsLayout->addWidget(divider(Qt::Horizontal, operations_));
    opsLayout->addWidget(heading(texts.otherOperations(), operations_));
    for (Entry e : {Entry::formatSdCard, Entry::network, Entry::logs})
        opsLayout->addWidget(makeEntry(e));
    opsLayout->addStretch(1);

    // The registration, restore, SD card, network and logs entries open the dialogs that come
    // with those features; until then they show their state and do nothing.
    connect(entry(Entry::enableDisable), &QPushButton::clicked, this, &LocalDeviceInformationDialog::openEnabler);
    connect(entry(Entry::network), &QPushButton::clicked, this, &LocalDeviceInformationDialog::openNetworkSetting);
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its task object, so the click handler returns at the first wait that suspends.
    connect(entry(Entry::backUp), &QPushButton::clicked, this, [this] { backUpRegistrationFile(); });
    connect(entry(Entry::restore), &QPushButton::clicked, this, &LocalDeviceInformationDialog::openRestorer);
    connect(entry(Entry::formatSdCard), &QPushButton::clicked, this, &LocalDeviceInformationDialog::openSdCardFormatter);
    connect(entry(Entry::logs), &QPushButton::clicked, this, &LocalDeviceInformationDialog::openLogsReceiver);
    connect(entry(Entry::registerNew), &QPushButton::clicked, this, [this] { openRegistrator(false); });
    connect(entry(Entry::registerReplace), &QPushButton::clicked, this, [this] { openRegistrator(true); });

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    closeButton_ = new QPushButton(texts.close(), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    connect(closeButton_, &QPushButton::clicked, this, [this] { finish(); });
    arrange();

    // The entries depend on loggedIn() and proMode(), which can change while the dialog is open,
    // so the callback runs the whole build() again.
    new CommonStateWatcher(this, [this] { build(); });
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &LocalDeviceInformationDialog::tick);
    // The timer already runs before the camera has answered; until then its ticks leave the status
    // line at the unknown text.
    timer_->start();
    // The request starts from the event loop, once the constructor has returned. With `this` as
    // context, the call is dropped if the dialog is deleted first.
    QTimer::singleShot(0, this, [this] { receiveServerInfo(); });
    build();
}

LocalDeviceInformationDialog::~LocalDeviceInformationDialog() = default;

QString LocalDeviceInformationDialog::title() const
{
    return AppLocalizations::current().localDeviceInformation();
}

QString LocalDeviceInformationDialog::closeIconTooltip() const
{
    // The page only shows the camera: its icon closes it, nothing is cancelled.
    return AppLocalizations::current().close();
}

// Makes one row in info_ and returns it, with its copy button in `*copy`, which must not be null.
// The value is fixed here: the row and its button keep the text they were made with.
QWidget *LocalDeviceInformationDialog::infoRow(const QString &label, const QString &value, QAbstractButton **copy)
{
    auto *row = new QWidget(info_);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 6, 8, 6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(label, row);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::onSurfaceVariant.name()));
    // The camera's own texts (from any datagram on the search port): shown as they are.
    auto *shown = OutsideText::plainLabel(value, row);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // values_ grows by one per call, in step with the caller's copyButtons_, so both share the row
    // index.
    values_ << shown;
    texts->addWidget(title);
    texts->addWidget(shown);
    layout->addLayout(texts, 1);
    auto *button = new QToolButton(row);
    button->setIcon(MaterialIcons::icon(MaterialIcons::contentCopy));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(AppLocalizations::current().copyTooltip());
    // All copy buttons have the same tooltip, so each one takes its row's label to be told apart
    // by name.
    Accessibility::nameAfterRow(button, label);
    button->setAutoRaise(true);
    // Captured by value, since the references passed to infoRow() are gone by the time of a click.
    connect(button, &QToolButton::clicked, this, [this, value, label] { copyText(value, label); });
    layout->addWidget(button);
    *copy = button;
    return row;
}

// Makes the button without a text; build() sets its text, enabled state and visibility. Its
// position in entries_ is the key by which entry() finds it, so each Entry is made exactly once.
QPushButton *LocalDeviceInformationDialog::makeEntry(Entry which)
{
    auto *button = new QPushButton(operations_);
    button->setFlat(true);
    button->setProperty("entry", int(which));
    // A flat row: the theme's button colours and hover tint, its text at the left.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                         "border-radius: 18px; padding: 10px 16px; min-height: 20px; "
                                         "text-align: left; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(Palette::primary.name(), Palette::secondaryContainer.name(),
                                   Palette::outline.name()));
    entries_ << button;
    return button;
}

// Builds a new holder for the present frame, moves info_, operations_ and closeButton_ into it and
// only then deletes the old one. A widget left behind would be deleted with the old holder, while
// its member pointer would still be used.
void LocalDeviceInformationDialog::arrange()
{
    // Both frames hold the same widgets; only their arrangement changes.
    QWidget *old = holder_;
    holder_ = new QWidget(this);
    if (largeFrame()) {
        auto *layout = new QVBoxLayout(holder_);
        layout->setContentsMargins(0, 0, 0, 8);
        auto *columns = new QHBoxLayout;
        columns->setSpacing(0);
        info_->setParent(holder_);
        info_->setFixedWidth(250);
        columns->addWidget(info_, 0, Qt::AlignTop);
        columns->addWidget(divider(Qt::Vertical, holder_));
        auto *scroll = new QScrollArea(holder_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area takes ownership of operations_ here; the next arrange() takes it out
        // again before the area is deleted.
        scroll->setWidget(operations_);
        columns->addWidget(scroll, 1);
        layout->addLayout(columns, 1);
        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(16, 0, 16, 0);
        buttons->addStretch(1);
        closeButton_->setParent(holder_);
        buttons->addWidget(closeButton_);
        closeButton_->show();
        layout->addLayout(buttons);
    } else {
        auto *layout = new QVBoxLayout(holder_);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(holder_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *list = new QWidget;
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(0);
        // Lifts the fixed width of 250 that the large frame set, which would otherwise stay on the
        // widget and keep the column narrow on the small one.
        info_->setMinimumWidth(0);
        info_->setMaximumWidth(QWIDGETSIZE_MAX);
        listLayout->addWidget(info_);
        listLayout->addWidget(divider(Qt::Horizontal, list));
        listLayout->addWidget(operations_);
        scroll->setWidget(list);
        layout->addWidget(scroll);
        // The page's bar has the close icon; the button row is the box's.
        closeButton_->setParent(holder_);
        // Although hidden, the button has moved to the new holder, so it survives for a later
        // switch to the large frame.
        closeButton_->hide();
    }
    // Changing a widget's parent hides it, so both columns are shown explicitly after the move.
    info_->show();
    operations_->show();
    root_->addWidget(holder_);
    // Deleting the old holder also takes it out of root_, which leaves the new one as the only
    // item.
    delete old;
}

// setFixedSize() sets the minimum and the maximum size together, so the small frame has to release
// both, or the page would stay at 520 by 400.
void LocalDeviceInformationDialog::setLargeFrame(bool large)
{
    if (large) {
        setFixedSize(520, 400);
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    arrange();
}

// Splits whole seconds into minutes and seconds: 125 gives 2 and 5, 59 gives 0 and 59. Callers
// pass no negative number, as build() shows the expired text instead.
QString LocalDeviceInformationDialog::remainingText(qint64 seconds)
{
    return AppLocalizations::current().listeningTimeLeft().arg(seconds / 60).arg(seconds % 60);
}

// Looks for a dot only after the last slash, so a dot in a folder name does not count: "/a.b/cam"
// becomes "/a.b/cam.ini", while "/a/cam.txt" stays as chosen.
QString LocalDeviceInformationDialog::backUpPath(const QString &chosen)
{
    const QString name = chosen.section(QLatin1Char('/'), -1);
    return name.contains(QLatin1Char('.')) ? chosen : chosen + QStringLiteral(".ini");
}

bool LocalDeviceInformationDialog::timerRunning() const
{
    return timer_->isActive();
}

void LocalDeviceInformationDialog::tick()
{
    // Worked out anew from the end time instead of subtracting a second, so late or skipped ticks
    // add no error. While the end is still notSet this is a large negative number, which build()
    // replaces before it tests it.
    remainMs_ = now_().msecsTo(listeningEnd_);
    build();
}

// Ends the countdown by moving the end one second into the past. The text does not change here:
// the next tick finds a negative rest, and build() then shows the expired text and stops the
// timer. If the camera has not answered yet, the moved end also keeps a later answer from starting
// a countdown.
void LocalDeviceInformationDialog::updateRemainTime()
{
    listeningEnd_ = now_().addSecs(-1);
}

void LocalDeviceInformationDialog::takeOver(const ServerInfo &info)
{
    status_.takeOver(info);
    build();
}

// Asks the camera once. On failure status_ stays untouched and the status line remains at the
// unknown text, without a message to the person.
QCoro::Task<> LocalDeviceInformationDialog::receiveServerInfo()
{
    QPointer<LocalDeviceInformationDialog> self(this);
    // A caller of its own in this task, so that a dialog closed meanwhile leaves it intact.
    VeskAPICaller caller = caller_;
    caller.ipAddress = device_.ipAddress;
    ServerInfo info;
    try {
        info = co_await caller.getServerInfo();
    } catch (const VeskAPIException &) {
        qCInfo(lcLocalDeviceInformationDialog).noquote() << QStringLiteral("VeskAPIException");
        co_return;
    }
    // The dialog may have been closed during the wait; from here on only `self` tells whether it
    // still exists.
    if (!self)
        co_return;
    self->takeOver(info);
}

// Sets every changing text and state from status_ and the common state. It can run at any time and
// any number of times: by tick, after an answer or on a change of the common state.
void LocalDeviceInformationDialog::build()
{
    const AppLocalizations &texts = AppLocalizations::current();
    CommonState *common = AppStates::commonStateProvider();

    if (!status_.answered) {
        statusLine_->setText(texts.listeningStatusUnknown());
        statusDetail_->hide();
    } else {
        if (!status_.listeningSeconds) {
            // A count no camera means: nothing to count down.
            timer_->stop();
            statusLine_->setText(texts.listeningStatusUnknown());
        } else {
            // Within ±(2^31 - 1) seconds: the milliseconds and the end time are well in range.
            const qint64 seconds = *status_.listeningSeconds;
            // Only the first answer with a count sets the end; later calls count down to the same
            // moment. With 300 seconds at 10:00:00 the end is 10:05:00 and the first text shows 5
            // and 0. remainMs_ is set too, so that this call need not wait for a tick.
            if (listeningEnd_ == notSet) {
                listeningEnd_ = now_().addSecs(seconds);
                remainMs_ = seconds * 1000;
            }
            // Tested in milliseconds, before the division: -500 / 1000 is 0 and would still show
            // as time left. Exactly 0 counts as left, and a negative count from the camera is
            // expired at once.
            if (remainMs_ < 0) {
                timer_->stop();
                statusLine_->setText(texts.timeExpired());
            } else {
                statusLine_->setText(remainingText(remainMs_ / 1000));
            }
        }
        // Not being registered wins over clientEnabled, which matters only for a registered
        // camera.
        const QString registration = !status_.registered ? texts.notRegisteredForOrvane()
                                     : status_.clientEnabled ? texts.orvaneEnabledStatus()
                                                             : texts.orvaneDisabledStatus();
        statusDetail_->setText((status_.adminRightsHeld ? texts.adminRightsHeld() : texts.adminRightsNotHeld())
                               + QStringLiteral(", ") + registration);
        statusDetail_->show();
    }

    const bool loggedIn = common->loggedIn();
    // An API version of 0 or less keeps the enable/disable and backup entries disabled, even for a
    // registered camera.
    const bool versioned = status_.apiVersion > 0;
    const auto set = [this](Entry which, const QString &text, bool enabled, bool shown = true) {
        QPushButton *button = entry(which);
        button->setText(text);
        button->setEnabled(enabled);
        button->setVisible(shown);
    };
    // Registering and restoring are offered only while the camera is unregistered, enabling and
    // backing up only once it is registered, so the two groups are never enabled together. For an
    // unregistered camera without a login, restore is the only enabled entry of the first five.
    const bool registered = status_.registered;
    set(Entry::registerNew, texts.registerForOrvane(), !registered && loggedIn);
    set(Entry::registerReplace, texts.registerToReplace(), !registered && loggedIn);
    set(Entry::restore, texts.restoreFromRegistrationFile(), !registered);
    set(Entry::enableDisable, status_.clientEnabled ? texts.disableOrvane() : texts.enableOrvane(), registered && versioned);
    set(Entry::backUp, texts.backUpRegistrationFile(), registered && versioned);
    set(Entry::formatSdCard, texts.formatSdCard(), true);
    set(Entry::network, texts.networkSetting(), true);
    set(Entry::logs, texts.retrieveLogs(), true, common->proMode());
}

QString LocalDeviceInformationDialog::statusLine() const
{
    return statusLine_->text();
}

QString LocalDeviceInformationDialog::statusDetail() const
{
    // isVisibleTo() tells whether the label itself was hidden by build(). isVisible() would also
    // be false while the dialog as a whole is not on screen.
    return statusDetail_->isVisibleTo(statusDetail_->parentWidget()) ? statusDetail_->text() : QString();
}

QStringList LocalDeviceInformationDialog::rowValues() const
{
    QStringList shown;
    for (const QLabel *label : values_)
        shown << label->text();
    return shown;
}

// Rows run from 0 to 3; any other number gives a null pointer.
QAbstractButton *LocalDeviceInformationDialog::copyButton(int row) const
{
    return copyButtons_.value(row);
}

// A value without a button gives a null pointer. build() uses the result unchecked, so all eight
// entries must exist before it runs.
QPushButton *LocalDeviceInformationDialog::entry(Entry which) const
{
    return entries_.value(int(which));
}

// Lists the entries in their order on the page, leaving out those build() hid, such as the logs
// entry outside pro mode.
QStringList LocalDeviceInformationDialog::entryStates() const
{
    QStringList states;
    for (const QPushButton *button : entries_) {
        // isHidden() looks at the button's own state, so the list is also right before the dialog
        // is shown.
        if (button->isHidden())
            continue;
        states << (button->isEnabled() ? button->text() : button->text() + QStringLiteral(" (disabled)"));
    }
    return states;
}

void LocalDeviceInformationDialog::copyText(const QString &value, const QString &label)
{
    QGuiApplication::clipboard()->setText(value);
    showSnackBar(AppLocalizations::current().copiedSuffix().arg(label));
}

void LocalDeviceInformationDialog::showSnackBar(const QString &text)
{
    SnackBar::show(this, text, AppLocalizations::current().close());
}

void LocalDeviceInformationDialog::openEnabler()
{
    // Passes the opposite of the present state, in line with the entry's text, which build() takes
    // from the same flag.
    auto *enabler = new ClientEnablerDialog(device_, !status_.clientEnabled);
    // The signal goes out before present(), so a directly connected slot gets the dialog before it
    // is shown. The other open methods keep the same order.
    emit enablerOpened(enabler);
    // A box on any window, closed also by a click outside it.
    DialogPresenter::of(this)->present(enabler, DialogOptions{.barrierDismissible = true, .boxOnAnyWindow = true});
}

void LocalDeviceInformationDialog::openRestorer()
{
    // The restore always asks for the admin password; a click outside does not close it.
    auto *restorer = new DeviceRestorerDialog(device_);
    emit restorerOpened(restorer);
    DialogPresenter::of(this)->present(
        restorer, DialogOptions{.transparentBarrier = true, .transition = TransitionBuilders::slideLeft()});
}

void LocalDeviceInformationDialog::openSdCardFormatter()
{
    // Not closed by a click outside: a format under way must not lose its dialog.
    auto *formatter = new SDCardFormatterDialog(device_.ipAddress);
    emit sdCardFormatterOpened(formatter);
    DialogPresenter::of(this)->present(formatter, DialogOptions{.barrierDismissible = false, .transparentBarrier = true});
}

void LocalDeviceInformationDialog::openLogsReceiver()
{
    auto *receiver = new LogsReceiverDialog(device_.ipAddress);
    emit logsReceiverOpened(receiver);
    DialogPresenter::of(this)->present(receiver, DialogOptions{.barrierDismissible = false, .transparentBarrier = true});
}

void LocalDeviceInformationDialog::openNetworkSetting()
{
    // A click outside does not close it; on a small window it slides in from the right.
    auto *dialog = new NetworkSettingDialog(device_.ipAddress);
    emit networkSettingOpened(dialog);
    DialogPresenter::of(this)->present(dialog, DialogOptions{.transparentBarrier = true});
}

// `replacing` tells the two registration entries apart. The project ID and the need for a password
// are read at the moment of the click.
void LocalDeviceInformationDialog::openRegistrator(bool replacing)
{
    // The cloud client needs the admin password when it speaks an API version and does not
    // hold the admin rights yet.
    const bool adminPasswordNeeded = status_.apiVersion > 0 && !status_.adminRightsHeld;
    // The callback belongs to the registration dialog and may run when this one is gone, hence the
    // guarded pointer. When called, it ends the countdown through updateRemainTime().
    QPointer<LocalDeviceInformationDialog> self(this);
    auto *registrator = new DeviceRegistratorDialog(
        account_, device_, AppStates::commonStateProvider()->currentProjectID(), replacing, adminPasswordNeeded,
        [self] {
            if (self)
                self->updateRemainTime();
        });
    emit registratorOpened(registrator);
    // A click outside does not close it; on a large window the box sits on a transparent barrier.
    const DialogOptions options{.barrierDismissible = false, .transparentBarrier = largeScreen(this)};
    DialogPresenter::of(this)->present(registrator, options);
}

// Reads the registration file from the camera, checks it, asks for a path and writes it. Each wait
// can see the dialog closed, which ends the work silently; the bytes and the caller live in the
// coroutine, not in the dialog.
QCoro::Task<> LocalDeviceInformationDialog::backUpRegistrationFile()
{
    QPointer<LocalDeviceInformationDialog> self(this);
    VeskAPICaller caller = caller_;
    caller.ipAddress = device_.ipAddress;
    QByteArray bytes;
    try {
        bytes = co_await caller.getConfig();
    } catch (const VeskAPIException &) {
        co_return; // nothing read from the camera: no message, as for a cancelled save
    }
    if (!self)
        co_return;
    // Only a registration file is offered for saving: a part of one, or anything else the
    // camera sent, would be read back by a restore as "not a registration file". The check needs
    // the key table, which the start fills without waiting.
    co_await AESEncryption::init();
    if (!self)
        co_return;
    Configuration check;
    // Decrypts only to test the content: an empty result means no registration file. `bytes` stays
    // encrypted and is what gets written.
    check.loadEncrypted(bytes);
    if (check.decrypted.isEmpty()) {
        qCInfo(lcLocalDeviceInformationDialog).noquote() << QStringLiteral("not a registration file: ")
                                                                + QString::number(bytes.size()) + QStringLiteral(" bytes");
        const AppLocalizations &texts = AppLocalizations::current();
        DialogPresenter::of(self)->present(new MessageContent(texts.registrationFileNotRead(), texts.okButton()));
        co_return;
    }
    const QStringList extensions{QStringLiteral("ini")};
    const QString title = AppLocalizations::current().enterFileNameToSave();
    const QString proposed = QStringLiteral("vesk_cloud_rec.ini");
    const std::optional<QString> chosen = co_await self->filePicker->saveFile(self, title, proposed, extensions);
    // An empty `chosen` means that no file was picked, which ends the backup without a message.
    if (!self || !chosen)
        co_return;
    const AppLocalizations &texts = AppLocalizations::current();
    // With "/a/cam" chosen the path is "/a/cam.ini", which may already exist, so the question
    // below is about `path` and not only about the chosen name.
    const QString path = backUpPath(*chosen);
    // ".ini" added makes a name the save dialog did not ask about.
    const bool replace = co_await FilePicker::replaceAllowed(self, title, *chosen, path);
    if (!self || !replace)
        co_return;
    qCInfo(lcLocalDeviceInformationDialog).noquote() << QStringLiteral("pathname: ") + path;
    // The camera's bytes unchanged, and the file whole or not at all: an existing file is
    // replaced only once the new one is complete.
    QSaveFile file(path);
    // Evaluated left to right: a failed open skips the write, and a short write skips commit().
    // Without a commit, QSaveFile discards its temporary file and an earlier file at this path
    // stays as it was.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (written) {
        self->showSnackBar(texts.registrationFileBackedUp());
        co_return;
    }
    qCInfo(lcLocalDeviceInformationDialog).noquote() << QStringLiteral("Error: ") + file.errorString();
    DialogPresenter::of(self)->present(new MessageContent(texts.unableToWrite(), texts.okButton()));
}
