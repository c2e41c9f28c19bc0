// Renders every screen and dialog step in English and Japanese, at a large and a small window,
// into PNG files for design review: orvane-gallery --out DIR
// --scale 2 renders at device pixel ratio 2 (a high-density screen), --only REGEX renders the
// pictures whose names match, --check-names fails when a shown button has no accessible name.
#include "localization/app_localizations.h"
#include "uis/admin_password_inputter_dialog.h"
#include "uis/app.h"
#include "uis/app_states.h"
#include "uis/batch_registrator_dialog.h"
#include "uis/change_setting_file.h"
#include "uis/client_enabler_dialog.h"
#include "uis/cloud_account.h"
#include "uis/cloud_device_information_dialog.h"
#include "uis/cloud_devices_content.h"
#include "uis/device_registrator_dialog.h"
#include "uis/custom_uis.h"
#include "uis/device_restorer_dialog.h"
#include "uis/dialog_presenter.h"
#include "uis/home_page.h"
#include "uis/list_export.h"
#include "uis/list_filter.h"
#include "uis/local_device_information_dialog.h"
#include "uis/local_devices_content.h"
#include "uis/log_in_helper_content.h"
#include "uis/logs_receiver_dialog.h"
#include "uis/more_content.h"
#include "uis/sd_card_formatter_dialog.h"
#include "uis/network_setting_dialog.h"
#include "uis/theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>

namespace {

// A window size and the word for it in the picture names.
struct Size
{
    const char *name;
    QSize size;
};

// The names end the file names, as in "home-local-en-large.png", and can be matched with --only;
// renaming one renames its pictures.
const Size sizes[] = {{"large", QSize(900, 600)}, {"small", QSize(420, 800)}};

// Runs the event loop for at least `ms` milliseconds so that layouts, paints, timers and
// animations can get done. processEvents() returns early when nothing is pending, hence the loop
// around it. Nothing signals that a screen is finished: callers choose the time, from 50 ms for a
// plain screen to 400 ms after opening a dialog.
void settle(int ms = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One dialog for stepDialogSteps(): the start of its picture names, the home tab behind it, and
// the options it is presented with. `make` is a function and not a dialog because a new one is
// needed for each picture, and one more to ask for the steps.
struct StepDialogEntry
{
    QString name;
    int tab;
    DialogOptions options;
    std::function<StepDialog *()> make;
};

// A browser that opens nothing: the gallery's sign-in screens never leave the machine.
class NoBrowser : public BrowserOpener
{
public:
    // Returning true reports the page as opened, so a sign-in takes the way it takes when the
    // browser starts.
    bool openUrl(const QUrl &) override { return true; }
};

// The "more" menu where the program opens it, below its button, its right edge at the button's:
// the offscreen screen is smaller than the large window, and a popup is kept on its screen.
void placeUnderMoreButton(HomePage &page)
{
    // The button's lower right corner in screen coordinates, less the menu's width, is the menu's
    // upper left corner: with the corner at x = 880 and a menu 200 wide, the menu starts at 680.
    // The menu must have been shown before, so that its width is the final one; callers click and
    // settle first.
    QToolButton *button = page.moreButton();
    const QPoint below = button->mapToGlobal(QPoint(button->width(), button->height()));
    page.moreMenu()->move(below - QPoint(page.moreMenu()->width(), 0));
}

// A cloud client for the pictures: it reaches no cloud (nothing listens on the discard port of
// the loopback address) and opens no browser.
CloudCamAPICaller *galleryCaller()
{
    auto *caller = new CloudCamAPICaller(CloudConnection{QStringLiteral("127.0.0.1:9"), QStringLiteral("gallery"),
                                                         QString(), QString()});
    caller->setBrowserOpener(std::make_shared<NoBrowser>());
    // Keeps a request from holding up the pictures where the connection is not refused at once.
    caller->setRequestTimeout(std::chrono::seconds(1));
    return caller;
}

// The session of such a client, for the screens that take one; it goes with the screen it is
// given to (set as the screen's child).
CloudAccount *galleryAccount()
{
    return new CloudAccount(galleryCaller());
}

// The network setting dialog as a camera on Wi-Fi fills it: the link refreshed, three networks
// scanned, the first chosen, a key typed.
StepDialog *galleryNetworkSettingDialog()
{
    // Another unreachable loopback address, so the dialog has no camera to talk to and shows what
    // is filled in here.
    auto *dialog = new NetworkSettingDialog(QStringLiteral("127.0.0.1:1"));
    StateEdit state(dialog->state());
    state->login->userNameField = QStringLiteral("admin");
    state->login->passwordField = QStringLiteral("camera-password");
    // The login step as after a refused password.
    state->login->passwordIncorrect = true;
    state->ipAddressField = QStringLiteral("192.168.0.40");
    state->netmaskField = QStringLiteral("255.255.255.0");
    state->gatewayField = QStringLiteral("192.168.0.1");
    // The entries have to be there before one is chosen by its index below. They differ in their
    // modes: two have a non-zero AuthMode, "guest" has zeros only.
    state->scanEntries = nlohmann::ordered_json::parse(R"([
        {"SSID": "office", "AuthMode": 2, "EncryptType": 2},
        {"SSID": "guest", "AuthMode": 0, "EncryptType": 0},
        {"SSID": "lab", "AuthMode": 2, "EncryptType": 4}])");
    // Index 0 is "office", the same network the link fields below name. The key is filled in after
    // the choice, so it belongs to the chosen network.
    state->chooseScanEntry(0);
    state->wifiKeyField = QStringLiteral("wifi-key");
    // The text is taken in the language installed at this moment, so the dialog has to be made
    // after the language is switched; stepDialogs() hands out this function, and it is called anew
    // for each language.
    state->linkStatus = AppLocalizations::current().networkLinkConnected();
    state->linkSSID = QStringLiteral("office");
    state->linkAddress = QStringLiteral("192.168.0.40");
    state->setSignalPercent(65);
    return dialog;
}

// The registration dialog with two groups, the second chosen and a name typed (new mode), or
// a camera chosen to be replaced (replacing mode).
StepDialog *registrator(bool replacing)
{
    // The dialog takes the account in its constructor, so the account is made first and becomes
    // the dialog's child afterwards. From then on it is deleted with the dialog.
    CloudAccount *account = galleryAccount();
    auto *dialog = new DeviceRegistratorDialog(
        account, Device{QStringLiteral("192.168.1.10"), QStringLiteral("Gate"), QStringLiteral("NC-100"), QStringLiteral("SN000010")},
        QStringLiteral("p1"), replacing, false, [] {});
    // Cleared before the dialog is handed back, because the caller presents it next and opening it
    // would otherwise start its work.
    dialog->startWhenOpened = false;
    account->setParent(dialog);
    DeviceRegistratorDialogState *state = dialog->state();
    state->cameraGroups = {{QStringLiteral("g1"), QStringLiteral("Entrance")}, {QStringLiteral("g2"), QStringLiteral("Warehouse")}};
    // Index 1 is "g2", Warehouse; the camera to be replaced below carries the same group id.
    state->selectedCameraGroupIndex = 1;
    // The branch has to agree with the `replacing` flag given to the constructor above. In the new
    // mode the name goes through the state's own check instead of being written into a field.
    if (replacing)
        state->replacedCamera = Camera{QStringLiteral("c3"), QStringLiteral("Dock 1"), QStringLiteral("OV-D310"),
                                       QStringLiteral("OVD3100042"), QStringLiteral("g2")};
    else
        state->checkCameraName(QStringLiteral("Gate north"));
    return dialog;
}

// The registration of several cameras: two groups, the second chosen, six cameras in every
// state a row can show (the summary counts them).
StepDialog *batchRegistrator()
{
    using State = BatchRegistratorDialogState;
    CloudAccount *account = galleryAccount();
    QList<BatchCamera> cameras;
    // The second name has an escaped space (%20), so the picture shows what the dialog makes of an
    // escaped name.
    const char *names[] = {"Gate", "Front%20door", "Lobby", "Back yard", "Far pole", "Spare"};
    // Index 0 to 5 gives the serial numbers SN000010 to SN000015. The last value is true for even
    // rows and false for odd ones, so both occur.
    for (int index = 0; index < 6; ++index)
        cameras << BatchCamera{Device{QStringLiteral("192.168.1.%1").arg(10 + index), QString::fromLatin1(names[index]),
                                      QStringLiteral("NC-100"), QStringLiteral("SN0000%1").arg(10 + index)},
                               index % 2 == 0};
    auto *dialog = new BatchRegistratorDialog(account, cameras, QStringLiteral("p1"));
    // Cleared before the dialog is presented, as in registrator(), so that the rows keep the
    // states given below.
    dialog->startWhenOpened = false;
    account->setParent(dialog);
    StateEdit state(dialog->state());
    state->cameraGroups = {{QStringLiteral("g1"), QStringLiteral("Entrance")}, {QStringLiteral("g2"), QStringLiteral("Warehouse")}};
    state->selectedCameraGroupIndex = 1;
    // The numbers run from 0 to 5 and rely on one row for each of the six cameras above; with
    // fewer cameras they would reach past the end of the rows. The result is two registered, two
    // failed for different reasons, one being checked and one being sent.
    state->rows[0].status = State::Status::registered;
    state->rows[1].status = State::Status::registered;
    state->rows[2].status = State::Status::failed;
    state->rows[2].reason = State::Reason::passwordIncorrect;
    state->rows[3].status = State::Status::checking;
    state->rows[3].checksMade = 3;
    state->rows[4].status = State::Status::sending;
    state->rows[5].status = State::Status::failed;
    state->rows[5].reason = State::Reason::notListed;
    return dialog;
}

// The camera cloud-client switch, sending nothing.
StepDialog *idleEnabler(bool enable)
{
    auto *dialog = new ClientEnablerDialog(Device{QStringLiteral("127.0.0.1:1"), {}, {}, {}}, enable);
    // Has to be cleared before the dialog is opened, which is when it would send.
    dialog->sendWhenOpened = false;
    return dialog;
}

// The step dialogs of the program, each as its opener shows it.
QList<StepDialogEntry> stepDialogs()
{
    const DialogOptions dismissible{.barrierDismissible = true};
    return {
        {QStringLiteral("convert-decrypt"), HomePageState::moreTab, dismissible,
         [] { return new ChangeSettingFileDialog(false); }},
        {QStringLiteral("convert-encrypt"), HomePageState::moreTab, dismissible,
         [] { return new ChangeSettingFileDialog(true); }},
        {QStringLiteral("client-enabler"), HomePageState::localTab, dismissible,
         [] { return idleEnabler(true); }},
        {QStringLiteral("client-disabler"), HomePageState::localTab, dismissible,
         [] { return idleEnabler(false); }},
        {QStringLiteral("device-restorer"), HomePageState::localTab, DialogOptions{.transparentBarrier = true},
         [] { return new DeviceRestorerDialog(Device{QStringLiteral("127.0.0.2"), QStringLiteral("Gate"), {}, {}}); }},
        {QStringLiteral("sd-card-formatter"), HomePageState::localTab, DialogOptions{},
         [] {
             // A 29 GB card with the proposed division, a wait half way, the new error text.
             auto *dialog = new SDCardFormatterDialog(QStringLiteral("127.0.0.1:9"));
             // The login has a state object of its own, so it gets a second StateEdit. Locals go
             // in reverse order: the login's edit ends first, then the dialog's.
             StateEdit state(dialog->state());
             StateEdit login(state->login);
             login->userNameField = QStringLiteral("admin");
             state->totalGigabytes = 29;
             state->orvaneQuota = 14;
             // Runs after the total and the first quota are set and before the fields below,
             // because their texts are copied from the other quotas in the state.
             state->updateReadOnlyQuotas();
             state->orvaneQuotaField = QStringLiteral("14");
             state->videoQuotaField = QString::number(state->videoQuota);
             state->snapshotQuotaField = QString::number(state->snapshotQuota);
             state->smartSnapshotQuotaField = QString::number(state->smartSnapshotQuota);
             // About 0.44, so the progress display is caught part of the way.
             state->progress = 4.0 / 9.0;
             state->errorCode = SDCardFormatterDialogState::ErrorCode::cameraNotBack;
             return dialog;
         }},
        {QStringLiteral("logs-receiver"), HomePageState::localTab, DialogOptions{},
         [] {
             auto *dialog = new LogsReceiverDialog(QStringLiteral("127.0.0.1:9"));
             // The login after a refused try: the tallest it gets in its low box.
             StateEdit state(dialog->state());
             // As in the SD card dialog above, the login state is edited through a StateEdit of
             // its own.
             StateEdit login(state->login);
             login->userNameField = QStringLiteral("admin");
             login->passwordIncorrect = true;
             state->errorCode = LogsReceiverDialogState::ErrorCode::writeFailed;
             return dialog;
         }},
        {QStringLiteral("network-setting"), HomePageState::localTab, DialogOptions{}, galleryNetworkSettingDialog},
        {QStringLiteral("registrator"), HomePageState::localTab, DialogOptions{},
         [] { return registrator(false); }},
        {QStringLiteral("registrator-replacing"), HomePageState::localTab, DialogOptions{},
         [] { return registrator(true); }},
        {QStringLiteral("batch-registrator"), HomePageState::localTab, DialogOptions{}, batchRegistrator},
        {QStringLiteral("log-in"), HomePageState::localTab, DialogOptions{},
         [] {
             // The session goes with the screen.
             CloudAccount *account = galleryAccount();
             // The content takes the account first and becomes its parent afterwards, so both are
             // deleted together.
             auto *content = new LogInHelperContent(account);
             account->setParent(content);
             return content;
         }},
    };
}

// Takes the pictures and keeps the count and the list of problems from which main makes the exit
// code. The scene methods ask wanted() before they build a page, so --only also saves the time of
// the scenes left out; save() asks again, because some scenes save a menu under a name of its own.
class Gallery
{
public:
    Gallery(QString out, QRegularExpression only, qreal scale, bool checkNames)
        : out_(std::move(out))
        , only_(std::move(only))
        , scale_(scale)
        , checkNames_(checkNames)
    {
    }

    // Whether the picture `name` is asked for (every picture without --only).
    bool wanted(const QString &name) const { return only_.pattern().isEmpty() || only_.match(name).hasMatch(); }

    // Waits, grabs the widget, draws open menus into it, compares the pixel ratio and writes the
    // file. Does nothing for a name that is not wanted, so scenes may call it without asking
    // first.
    void save(QWidget *widget, const QString &name)
    {
        if (!wanted(name))
            return;
        // Lets pending layouts and paints arrive even when the scene did not wait itself.
        settle();
        const QString path = QDir(out_).filePath(name + QStringLiteral(".png"));
        // Renders the widget and its children into a picture without reading the screen. Windows
        // of their own, such as menus, are not part of it.
        QPixmap picture = widget->grab();
        if (widget->isWindow()) {
            // A menu open over the window is a window of its own: drawn in where it shows.
            QPainter painter(&picture);
            // Both positions are in screen coordinates, and their difference is the place in the
            // picture: a window at (100, 50) with a menu at (300, 90) has the menu drawn at (200,
            // 40). `menu != widget` matters when the saved widget is the menu itself, which is a
            // window too.
            const QPoint origin = widget->mapToGlobal(QPoint());
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *menu = qobject_cast<QMenu *>(top); menu && menu->isVisible() && menu != widget)
                    painter.drawPixmap(menu->mapToGlobal(QPoint()) - origin, menu->grab());
        }
        // A picture at a lower ratio than asked for would hide blurry drawing.
        if (!qFuzzyCompare(picture.devicePixelRatio(), scale_))
            problems_ << QStringLiteral("%1: drawn at ratio %2, not %3").arg(name).arg(picture.devicePixelRatio()).arg(scale_);
        // A wrong pixel ratio is only noted above and does not stop the picture from being
        // written; it shows in the exit code at the end.
        picture.save(path);
        if (checkNames_)
            checkNames(widget, name);
        ++written_;
    }

    int written() const { return written_; }
    const QStringList &problems() const { return problems_; }

    // Every button shown must have a name a screen reader can say.
    void checkNames(QWidget *widget, const QString &name)
    {
        // Starts from the window, so buttons outside the saved widget but in the same window are
        // looked at too. A saved menu is its own window and is checked by itself.
        for (QAbstractButton *button : widget->window()->findChildren<QAbstractButton *>()) {
            // Hidden buttons, such as those of a step not shown, are left out; they are checked in
            // the pictures that show them.
            if (!button->isVisible())
                continue;
            // The trimmed text counts, so a name made of spaces is reported as missing. The class
            // and object name in the message help to find the button.
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                problems_ << QStringLiteral("%1: a %2 (%3) has no accessible name")
                                 .arg(name, QLatin1String(button->metaObject()->className()), button->objectName());
        }
    }

    // One home page per language and size; `scene` prepares it and names the picture.
    void homeScenes(const QString &lang, const Size &size)
    {
        // One state for the whole application, shared by all pages. Unlike a page it outlives a
        // scene, so whatever a scene sets in it has to be set back before the next one.
        CommonState *common = AppStates::commonStateProvider();
        // Builds a new page for each picture and drops it afterwards, so changes to the page
        // itself cannot reach the next scene. `prepare` runs on the page already shown, since
        // clicks, focus and visibility tests need that. Everything happens before shot() returns,
        // which lets the scenes capture locals by reference.
        auto shot = [&](const QString &scene, const std::function<void(HomePage &)> &prepare) {
            if (!wanted(QStringLiteral("home-%1-%2-%3").arg(scene, lang, QLatin1String(size.name))))
                return;
            HomePage page;
            // Given before show(), so the first layout already has the final size.
            page.resize(size.size);
            page.show();
            prepare(page);
            save(&page, QStringLiteral("home-%1-%2-%3").arg(scene, lang, QLatin1String(size.name)));
            // The notice is removed after the picture is taken and while the page still exists.
            if (auto *snack = SnackBar::current(&page))
                delete snack;
        };
        // Tab 0 is the local one, 1 the cloud one and 2 the "more" one.
        shot(QStringLiteral("local"), [](HomePage &page) { page.state()->setCurrentTab(0); });
        shot(QStringLiteral("cloud"), [](HomePage &page) { page.state()->setCurrentTab(1); });
        shot(QStringLiteral("more"), [](HomePage &page) { page.state()->setCurrentTab(2); });
        shot(QStringLiteral("searching"), [common](HomePage &) { common->setSearching(true); });
        // Stands outside the scene, so it also runs when --only left the scene out; the picture is
        // already written by now. The other resets between the scenes work the same way.
        common->setSearching(false);
        shot(QStringLiteral("pro-mode-notice"), [](HomePage &page) {
            const AppLocalizations &texts = AppLocalizations::current();
            SnackBar::show(&page, texts.movedToProMode(), texts.close());
        });
        // The Local tab with fixed rows: signed out (every row "Not Login"), and signed in with
        // one camera registered in the project.
        const QList<Device> devices{
            {QStringLiteral("192.168.1.10"), QStringLiteral("Gate"), QStringLiteral("NC-100"), QStringLiteral("SN000010")},
            {QStringLiteral("192.168.1.2"), QStringLiteral("Entrance"), QStringLiteral("NC-200"), QStringLiteral("SN000002")},
            {QStringLiteral("192.168.2.1"), QStringLiteral("Warehouse"), QStringLiteral("NC-100"), QStringLiteral("SN000201")},
        };
        shot(QStringLiteral("local-devices"), [&](HomePage &page) {
            // The scene does not choose a tab and relies on a new page starting on the Local tab.
            // With another content the cast gives null, and the page is pictured without the rows.
            if (auto *local = qobject_cast<LocalDevicesContent *>(page.content()))
                local->showDevicesForReview(devices);
        });
        shot(QStringLiteral("local-devices-signed-in"), [&](HomePage &page) {
            // Set before the rows are shown, so they are built for somebody signed in.
            common->setLoggedIn(true);
            if (auto *local = qobject_cast<LocalDevicesContent *>(page.content())) {
                // Only the serial number is filled in. It is the one of the second device,
                // "Entrance", so that row alone has a matching registered camera.
                Camera registered;
                registered.serialNumber = QStringLiteral("SN000002");
                local->setRememberedCameras(QList<Camera>{registered});
                local->showDevicesForReview(devices);
            }
        });
        // Back to signed out for the scenes that follow, which do not set it themselves.
        common->setLoggedIn(false);
        // The list worked with the keyboard: focused, the second row current.
        shot(QStringLiteral("local-devices-keyboard"), [&](HomePage &page) {
            if (auto *local = qobject_cast<LocalDevicesContent *>(page.content())) {
                local->showDevicesForReview(devices);
                // The reason says that the focus came by the Tab key, as it does for a person
                // working with the keyboard.
                local->view()->setFocus(Qt::TabFocusReason);
                // Row 1 is the second one, which tells the current row apart from a list that
                // simply starts at the top.
                local->view()->setCurrentIndex(local->model()->index(1));
            }
        });
        // The search field: a query that finds one camera, one that finds none (the field opened
        // from the app bar's search icon on a small window), the "more" menu, the export choice.
        for (const auto &[scene, query] : {std::pair{QStringLiteral("local-filter"), QStringLiteral("gate")},
                                           std::pair{QStringLiteral("local-filter-no-match"), QStringLiteral("dock")}}) {
            // `query = query` makes a copy under the same name: a structured binding is not an
            // ordinary variable, and compilers differ in whether a lambda may capture it directly.
            shot(scene, [&, query = query](HomePage &page) {
                if (auto *local = qobject_cast<LocalDevicesContent *>(page.content())) {
                    local->showDevicesForReview(devices);
                    // On a small window the search field is opened by this button first, and the
                    // text is entered after that. Where the button is hidden, the field is used
                    // directly.
                    if (page.searchButton()->isVisible())
                        page.searchButton()->click();
                    local->filterBar()->field()->setText(query);
                }
            });
        }
        shot(QStringLiteral("more-menu"), [&, common](HomePage &page) {
            if (auto *local = qobject_cast<LocalDevicesContent *>(page.content()))
                local->showDevicesForReview(devices);
            // The menu as it is between searches: "Export list…" enabled.
            common->setSearching(false);
            // Lets the page take in the rows and the changed search state before the menu opens.
            settle(200);
            QMenu *menu = page.moreMenu();
            page.moreButton()->click();
            // The menu has its final width only once it is shown, and placeUnderMoreButton()
            // calculates with that width.
            settle(200);
            placeUnderMoreButton(page);
            // Saved under its own name from inside the scene, so --only has to match the scene's
            // name as well to get here. "more-menu" matches both; "^more-menu-open" matches only
            // the inner one and the scene is not run.
            save(menu, QStringLiteral("more-menu-open-%1-%2").arg(lang, QLatin1String(size.name)));
            // Left open: the page's picture shows it over the window.
        });
        // Signed in, the Local tab's menu also offers "Select".
        shot(QStringLiteral("more-menu-signed-in"), [&, common](HomePage &page) {
            // Set before the click, because the menu's entries depend on it. This scene saves no
            // separate menu picture; the menu appears over the window only.
            common->setLoggedIn(true);
            common->setSearching(false);
            if (auto *local = qobject_cast<LocalDevicesContent *>(page.content()))
                local->showDevicesForReview(devices);
            settle(200);
            page.moreButton()->click();
            settle(200);
            placeUnderMoreButton(page);
        });
        // Undoes the login of the scene above.
        common->setLoggedIn(false);
        // The selection of cameras to register at once: one chosen, one that may be chosen, one
        // registered, one that did not answer, one still being asked.
        shot(QStringLiteral("local-selecting"), [&, common](HomePage &page) {
            common->setLoggedIn(true);
            common->setSearching(false);
            if (auto *local = qobject_cast<LocalDevicesContent *>(page.content())) {
                // A copy with two more rows, so there are five cameras for the five kinds of
                // choice below; the shared list stays as it is for the other scenes.
                QList<Device> more = devices;
                more << Device{QStringLiteral("192.168.2.7"), QStringLiteral("Pole"), QStringLiteral("NC-100"),
                               QStringLiteral("SN000207")}
                     << Device{QStringLiteral("192.168.2.9"), QStringLiteral("Dock%202"), QStringLiteral("NC-200"),
                               QStringLiteral("SN000209")};
                Camera registered;
                registered.serialNumber = QStringLiteral("SN000002");
                // SN000002 is the remembered camera and also the one marked as registered below,
                // so the two parts of the row agree.
                local->setRememberedCameras(QList<Camera>{registered});
                local->showDevicesForReview(more);
                using Kind = SelectionChoice::Kind;
                // The choices are found by serial number, not by row. The second value of each
                // marks the chosen cameras: it is true for SN000010 only, and the last argument
                // lists that same serial number. Both have to be changed together.
                local->showChoicesForReview({{QStringLiteral("SN000010"), {Kind::choosable, true}},
                                             {QStringLiteral("SN000002"), {Kind::registered, false}},
                                             {QStringLiteral("SN000201"), {Kind::choosable, false}},
                                             {QStringLiteral("SN000207"), {Kind::noAnswer, false}},
                                             {QStringLiteral("SN000209"), {Kind::reading, false}}},
                                            {QStringLiteral("SN000010")});
            }
        });
        // Undoes the login of the selection scene before the export scenes.
        common->setLoggedIn(false);
        shot(QStringLiteral("export-scope"), [&](HomePage &page) {
            if (auto *local = qobject_cast<LocalDevicesContent *>(page.content())) {
                local->showDevicesForReview(devices);
                // NC-100 is the model of "Gate" and "Warehouse" but not of "Entrance", so the
                // filter leaves part of the list and the choice between filtered and full list has
                // a meaning.
                local->filterBar()->field()->setText(QStringLiteral("NC-100"));
            }
            DialogPresenter::of(&page)->present(new ExportScopeDialog,
                                                DialogOptions{.barrierDismissible = true, .boxOnAnyWindow = true});
            // Longer than the default wait, so the dialog has finished opening when the picture is
            // taken.
            settle(400);
        });
        shot(QStringLiteral("export-failed"), [&](HomePage &page) {
            DialogPresenter::of(&page)->present(new ExportFailedDialog,
                                                DialogOptions{.barrierDismissible = true, .boxOnAnyWindow = true});
            settle(400);
        });
        shot(QStringLiteral("add-camera"), [](HomePage &page) {
            DialogPresenter::of(&page)->present(new AddCameraDialog);
            settle(400);
        });
        // The admin password prompt: empty, typed and masked, shown in clear, refused, unreachable.
        for (const QString &state : {QStringLiteral("empty"), QStringLiteral("typed"), QStringLiteral("shown"),
                                     QStringLiteral("incorrect"), QStringLiteral("unreachable")}) {
            // `state` may be captured by reference because shot() runs the function before the
            // loop moves on.
            shot(QStringLiteral("admin-password-") + state, [&state](HomePage &page) {
                auto *dialog = new AdminPasswordInputterDialog(QStringLiteral("127.0.0.1:1"));
                DialogPresenter::of(&page)->present(dialog, DialogOptions{.barrierDismissible = true});
                {
                    // The braces end the edit before settle() runs the events, so the prompt is
                    // drawn with all the values in place.
                    StateEdit prompt(dialog->state());
                    // Each name differs from "typed" in one thing: no password, the password in
                    // clear, the refusal, or the camera that cannot be reached. "typed" itself
                    // sets only the password.
                    if (state != QLatin1String("empty"))
                        prompt->passwordField = QStringLiteral("camera-pass");
                    prompt->showingPassword = state == QLatin1String("shown");
                    prompt->passwordIncorrect = state == QLatin1String("incorrect");
                    if (state == QLatin1String("unreachable"))
                        prompt->cameraFailure = AdminPasswordInputterDialogState::CameraFailure::unreachable;
                }
                settle(400);
            });
        }
        // The camera dialog: unknown status, counting, expired; every state of the entries.
        struct DeviceScene
        {
            // The members with defaults come last, so an entry stops at its last value that
            // matters: "disabled-expired" gives true for `expired` and leaves the other two false.
            QString name;
            std::optional<ServerInfo> info;
            bool expired = false;
            bool signedIn = false;
            bool proMode = false;
        };
        // The expired scene has 0 where the others have 125 or 600 seconds, so one second later
        // its time is over. Without a ServerInfo the dialog is left as it is after the refused
        // request.
        const QList<DeviceScene> deviceScenes{
            {QStringLiteral("unknown"), std::nullopt},
            {QStringLiteral("unregistered-signed-in"), ServerInfo{1, 125, 0, false}, false, true},
            {QStringLiteral("enabled-pro-mode"), ServerInfo{1, 125, 3, true}, false, true, true},
            {QStringLiteral("disabled-expired"), ServerInfo{1, 0, 1, false}, true},
            {QStringLiteral("disabled-api-0"), ServerInfo{0, 600, 1, false}},
        };
        for (const DeviceScene &scene : deviceScenes) {
            shot(QStringLiteral("device-") + scene.name, [&](HomePage &page) {
                // Both flags are set for every scene, also to false, so no scene inherits them
                // from the one before.
                common->setLoggedIn(scene.signedIn);
                common->setProMode(scene.proMode);
                // Loopback port 1: refused at once, so the dialog keeps the state given here.
                auto *dialog = new LocalDeviceInformationDialog(
                    Device{QStringLiteral("127.0.0.1:1"), QStringLiteral("Gate"), QStringLiteral("NC-100"),
                           QStringLiteral("SN000010")},
                    nullptr);
                const QDateTime start = QDateTime::currentDateTime();
                // The clock stands still at the moment the dialog is made, so the time spent in
                // settle() does not count down and the picture shows the same remaining time on
                // each run. `start` is copied into the function because the dialog may ask for the
                // time after this scene's locals are gone.
                dialog->setClock([start] { return start; });
                DialogPresenter::of(&page)->present(dialog, DialogOptions{.barrierDismissible = true});
                settle(400);
                // Comes after the wait: the refused request is over by then and cannot replace the
                // values given here.
                if (scene.info)
                    dialog->takeOver(*scene.info);
                if (scene.expired) {
                    // Moves the standing clock on by one second and calls tick() by hand, so the
                    // end of the countdown is reached without really waiting for it.
                    dialog->setClock([start] { return start.addSecs(1); });
                    dialog->tick();
                }
            });
        }
        // Both flags go back to their starting values for the scenes that follow.
        common->setLoggedIn(false);
        common->setProMode(false);
        // The restore dialog as the camera dialog opens it, over that dialog.
        shot(QStringLiteral("device-restore-opened"), [](HomePage &page) {
            auto *dialog = new LocalDeviceInformationDialog(
                Device{QStringLiteral("127.0.0.1:1"), QStringLiteral("Gate"), QStringLiteral("NC-100"),
                       QStringLiteral("SN000010")},
                nullptr);
            DialogPresenter::of(&page)->present(dialog, DialogOptions{.barrierDismissible = true});
            settle(400);
            // The camera's answer is given before the entry is clicked, as for a person who sees
            // the status first. The second wait is for the restore dialog that the click opens.
            dialog->takeOver(ServerInfo{1, 125, 0, false});
            dialog->entry(LocalDeviceInformationDialog::Entry::restore)->click();
            settle(400);
        });
        shot(QStringLiteral("confirmation"), [](HomePage &page) {
            DialogPresenter::of(&page)->confirm(QStringLiteral("Orvane Assistant"),
                                                AppLocalizations::current().aboutThisApplication(),
                                                AppLocalizations::current().ok(),
                                                AppLocalizations::current().cancel());
            settle(400);
        });
        // The function is passed on instead of being built again, so these pictures get the same
        // names with language and size.
        cameraValueScenes(shot);
    }

    // Camera values shown exactly as the camera sent them (markup, '&', a tab, a very long
    // name), and the frames of the boxes the camera dialog opens, on both window sizes.
    void cameraValueScenes(const std::function<void(const QString &, const std::function<void(HomePage &)> &)> &shot)
    {
        // If a label read the name as rich text, the tags would vanish and "x" would appear in
        // bold; shown as plain text, the tags stay readable. The serial number of 300 letters
        // without a space gives a label no place to break the line.
        const Device odd{QStringLiteral("127.0.0.1:1"), QStringLiteral("<b>x</b> & Gate <i>1</i>"),
                         QStringLiteral("NC\t100 & <i>1</i>"), QString(300, QLatin1Char('S'))};
        // Opens the camera dialog with a standing clock and a given answer, and returns it so that
        // a scene can click an entry right away. The page has to be alive, as the dialog is
        // presented over it.
        const auto cameraDialog = [](HomePage &page, const Device &device, const ServerInfo &info) {
            auto *dialog = new LocalDeviceInformationDialog(device, nullptr);
            const QDateTime start = QDateTime::currentDateTime();
            dialog->setClock([start] { return start; });
            DialogPresenter::of(&page)->present(dialog, DialogOptions{.barrierDismissible = true});
            // Waits for the refused request before the answer below is given, so its failure
            // cannot come later and win.
            settle(400);
            dialog->takeOver(info);
            return dialog;
        };
        shot(QStringLiteral("device-outside-text"), [&](HomePage &page) {
            cameraDialog(page, odd, ServerInfo{1, 125, 0, false});
        });
        shot(QStringLiteral("device-outside-text-restore"), [&](HomePage &page) {
            cameraDialog(page, odd, ServerInfo{1, 125, 0, false})->entry(LocalDeviceInformationDialog::Entry::restore)->click();
            settle(400);
        });
        shot(QStringLiteral("device-listening-out-of-range"), [&](HomePage &page) {
            // The largest number a qint64 can hold stands where the other scenes have 125; adding
            // anything to it would overflow.
            cameraDialog(page, odd, ServerInfo{1, std::numeric_limits<qint64>::max(), 3, true});
        });
        const Device gate{QStringLiteral("127.0.0.1:1"), QStringLiteral("Gate"), QStringLiteral("NC-100"),
                          QStringLiteral("SN000010")};
        // The enable/disable box on any window, at its finished step with the 100-pixel mark.
        shot(QStringLiteral("device-enabler-finished"), [&](HomePage &page) {
            LocalDeviceInformationDialog *dialog = cameraDialog(page, gate, ServerInfo{1, 125, 3, true});
            // Filled by the signal below. A QPointer becomes null when the box is deleted, so the
            // test after the wait also covers a box that is already gone.
            QPointer<ClientEnablerDialog> enabler;
            // The click creates the box, so this scene never holds it before it opens. The signal
            // is the chance to switch sending off, and it has to be connected before the click.
            QObject::connect(dialog, &LocalDeviceInformationDialog::enablerOpened, dialog,
                             [&enabler](DialogContent *opened) {
                                 enabler = qobject_cast<ClientEnablerDialog *>(opened);
                                 if (enabler)
                                     enabler->sendWhenOpened = false;
                             });
            dialog->entry(LocalDeviceInformationDialog::Entry::enableDisable)->click();
            settle(400);
            // Step 1 is the finished step. Null when the click opened no such box; the camera
            // dialog alone is then pictured.
            if (enabler)
                enabler->previewStep(1);
            settle(400);
        });
        // The SD card, network and logs boxes over the camera dialog: a transparent barrier.
        AppStates::commonStateProvider()->setProMode(true);
        // Each entry is clicked in a page and dialog of its own, so the boxes never lie over each
        // other.
        for (const auto &[name, entry] : {std::pair{QStringLiteral("sd-card"), LocalDeviceInformationDialog::Entry::formatSdCard},
                                          std::pair{QStringLiteral("network"), LocalDeviceInformationDialog::Entry::network},
                                          std::pair{QStringLiteral("logs"), LocalDeviceInformationDialog::Entry::logs}}) {
            shot(QStringLiteral("device-%1-opened").arg(name), [&, entry = entry](HomePage &page) {
                cameraDialog(page, gate, ServerInfo{1, 125, 3, true})->entry(entry)->click();
                settle(400);
            });
        }
        // Pro mode is on only for the three scenes above. The reset is outside the scenes and runs
        // whichever of them were wanted.
        AppStates::commonStateProvider()->setProMode(false);
    }

    // The cloud account and the Cloud tab: signed in with two projects, the second current.
    void cloudScenes(const QString &lang, const Size &size)
    {
        // The shared application state again; the end of this method sets it back to signed out
        // with no project.
        CommonState *common = AppStates::commonStateProvider();
        const QList<CameraGroup> groups{{QStringLiteral("g1"), QStringLiteral("Entrance")},
                                        {QStringLiteral("g2"), QStringLiteral("Warehouse")}};
        // Camera c4 names the group "gx", which is not among the groups above, so the list also
        // has to show a camera whose group is unknown.
        const QList<Camera> cameras{
            {QStringLiteral("c1"), QStringLiteral("Front door"), QStringLiteral("OV-C200"), QStringLiteral("OVC2001234"), QStringLiteral("g1")},
            {QStringLiteral("c2"), QStringLiteral("Lobby"), QStringLiteral("OV-C200"), QStringLiteral("OVC2005678"), QStringLiteral("g1")},
            {QStringLiteral("c3"), QStringLiteral("Dock 1"), QStringLiteral("OV-D310"), QStringLiteral("OVD3100042"), QStringLiteral("g2")},
            {QStringLiteral("c4"), QStringLiteral("Parking"), QStringLiteral("OV-D310"), QStringLiteral("OVD3100077"), QStringLiteral("gx")},
        };
        // Like the function in homeScenes(), but the page gets the unreachable cloud client and an
        // account that is filled in before `prepare` runs. The flag decides between a signed-in
        // page and a signed-out one with the same account data.
        auto shot = [&](const QString &scene, bool loggedIn, const std::function<void(HomePage &)> &prepare) {
            if (!wanted(QStringLiteral("home-%1-%2-%3").arg(scene, lang, QLatin1String(size.name))))
                return;
            HomePage page(galleryCaller());
            page.resize(size.size);
            page.show();
            settle(100); // the start-up check of the gallery's client is over
            {
                // The braces end the edit before `prepare`, so the scene starts on a page that
                // already knows the account.
                StateEdit home(page.state());
                home->account->startupFinished = true;
                home->account->userEmail = QStringLiteral("installer@example.com");
                home->account->projects = {{QStringLiteral("p1"), QStringLiteral("Head office")},
                                           {QStringLiteral("p2"), QStringLiteral("Warehouse site")}};
                // The project is set before the login flag, so whatever reacts to the login finds
                // "p2" as the current project.
                common->setCurrentProjectID(QStringLiteral("p2"));
                common->setLoggedIn(loggedIn);
            }
            prepare(page);
            save(&page, QStringLiteral("home-%1-%2-%3").arg(scene, lang, QLatin1String(size.name)));
            // current() is asked again after each deletion, so several notices are removed one
            // after the other until none is left.
            for (SnackBar *snack = SnackBar::current(&page); snack; snack = SnackBar::current(&page))
                delete snack;
        };
        // Brings the page to the Cloud tab with the fixed rows and returns its content, or null if
        // the tab shows something else. Opening the tab starts a real listing, so the rows are put
        // in only after that has failed.
        auto listed = [&](HomePage &page) {
            page.state()->setCurrentTab(HomePageState::cloudTab);
            settle(300); // the listing of the unreachable cloud has failed and kept the rows
            if (auto *content = qobject_cast<CloudDevicesContent *>(page.content()))
                content->setItems(CloudDevicesContent::buildRows(groups, cameras));
            // The failed listing's notice belongs to the unreachable cloud, not to these scenes.
            for (SnackBar *snack = SnackBar::current(&page); snack; snack = SnackBar::current(&page))
                delete snack;
            return qobject_cast<CloudDevicesContent *>(page.content());
        };
        shot(QStringLiteral("log-in-button"), false, [](HomePage &) {});
        shot(QStringLiteral("cloud-prompt"), false, [](HomePage &page) { page.state()->setCurrentTab(1); });
        shot(QStringLiteral("cloud-list"), true, [&](HomePage &page) { listed(page); });
        // What a failed listing tells the person over the rows it kept: the cloud unreachable or
        // answering without the list, and the cloud refusing the login.
        shot(QStringLiteral("cloud-listing-failed"), true, [&](HomePage &page) {
            const AppLocalizations &texts = AppLocalizations::current();
            // listed() is evaluated first and removes the real notice of the failed listing, so
            // the one shown here is the only one. It stays for 60000 ms, far longer than the waits
            // before the picture.
            SnackBar::show(listed(page), texts.cloudListingFailed(), texts.close(), 60000);
            settle(300);
        });
        // What the person sees once the session has ended: logged out, the prompt, the notice.
        shot(QStringLiteral("cloud-login-expired"), false, [&](HomePage &page) {
            const AppLocalizations &texts = AppLocalizations::current();
            // The signed-out page shows the prompt on this tab; the notice is put over it
            // afterwards, again with a time that outlasts the picture.
            page.state()->setCurrentTab(1);
            SnackBar::show(&page, texts.cloudLoginEnded(), texts.close(), 60000);
            settle(300);
        });
        // The queries find rows in different ways: "entrance" is the name of a group, "OV-D310"
        // the model of two cameras, and "roof" occurs nowhere.
        for (const auto &[scene, query] : {std::pair{QStringLiteral("cloud-filter"), QStringLiteral("entrance")},
                                           std::pair{QStringLiteral("cloud-filter-camera"), QStringLiteral("OV-D310")},
                                           std::pair{QStringLiteral("cloud-filter-no-match"), QStringLiteral("roof")}}) {
            shot(scene, true, [&, query = query](HomePage &page) {
                CloudDevicesContent *content = listed(page);
                // As on the Local tab, the button is there only when the field is not, and it has
                // to be clicked before text is entered.
                if (page.searchButton()->isVisible())
                    page.searchButton()->click();
                if (content)
                    content->filterBar()->field()->setText(query);
                settle(200);
            });
        }
        shot(QStringLiteral("account-menu"), true, [&](HomePage &page) {
            page.accountButton()->click();
            settle(200);
            // The menu gets a picture of its own first. It is hidden afterwards, because save()
            // would otherwise draw it over the page's picture, as the "more" menu scenes want it.
            save(page.accountMenu(), QStringLiteral("account-menu-%1-%2").arg(lang, QLatin1String(size.name)));
            page.accountMenu()->hide();
        });
        // The dialog is pictured twice: without a function to call with the camera, and with one
        // that does nothing, as when a camera is being chosen.
        for (const bool chooser : {false, true}) {
            const QString name = chooser ? QStringLiteral("device-dialog-chooser") : QStringLiteral("device-dialog");
            shot(name, true, [&](HomePage &page) {
                CloudDevicesContent *content = listed(page);
                auto *dialog = new CloudDeviceInformationDialog(cameras[0], chooser ? [](Camera) {} : std::function<void(Camera)>());
                // The barrier depends on the window size, so the two sizes can differ in more than
                // their layout.
                DialogOptions options{.barrierDismissible = true, .transparentBarrier = largeScreen(content)};
                DialogPresenter::of(&page)->present(dialog, options);
                settle(400);
            });
        }
        // The registration's choosers: the camera groups, and the camera to replace.
        shot(QStringLiteral("registrator-group-chooser"), true, [&](HomePage &page) {
            // Index 1 selects "Warehouse", the second group.
            DialogPresenter::of(&page)->present(new CameraGroupChooserDialog(groups, 1),
                                                DialogOptions{.barrierDismissible = true});
            settle(400);
        });
        shot(QStringLiteral("registrator-device-chooser"), true, [&](HomePage &page) {
            // The chooser gets its own unreachable account and becomes its parent, so the account
            // lives as long as the chooser.
            CloudAccount *account = galleryAccount();
            auto *chooser = new CloudDeviceChooserDialog(account, [](Camera) {});
            account->setParent(chooser);
            DialogPresenter::of(&page)->present(
                chooser, DialogOptions{.barrierDismissible = true, .transition = TransitionBuilders::slideUp()});
            settle(300); // the listing of the unreachable cloud has failed and kept the rows
            // The chooser has a list of its own that also tries to load, so the rows again go in
            // after the wait. The second wait is for the new rows to be laid out.
            chooser->content()->setItems(CloudDevicesContent::buildRows(groups, cameras));
            settle(400);
        });
        shot(QStringLiteral("device-dialog-copied"), true, [&](HomePage &page) {
            CloudDevicesContent *content = listed(page);
            // Opens the dialog through the list's own method, so it has to be looked up as the
            // topmost one afterwards instead of being kept in a variable here.
            content->showDeviceDialog(cameras[0]);
            settle(400);
            // Numbered from 0, so this is the third copy button. The wait after it gives the
            // reaction to the click time to appear.
            if (auto *dialog = qobject_cast<CloudDeviceInformationDialog *>(DialogPresenter::of(&page)->top()))
                dialog->copyButton(2)->click();
            settle(300);
        });

        // ---- Cloud values shown exactly (names with '&', markup, a very long name) ----
        {
            const QString longName = QStringLiteral("Long name ").repeated(20); // 200 characters
            const QList<CameraGroup> oddGroups{{QStringLiteral("g1"), QStringLiteral("R&D")},
                                               {QStringLiteral("g2"), QStringLiteral("Gate <i>1</i>")},
                                               {QStringLiteral("g3"), longName}};
            // Each camera is in a different one of the odd groups, so each group has a row under
            // it.
            const QList<Camera> oddCameras{
                {QStringLiteral("c1"), QStringLiteral("<b>x</b>"), QStringLiteral("R&D"), QStringLiteral("SN&1"), QStringLiteral("g1")},
                {QStringLiteral("c2"), QStringLiteral("Gate <i>1</i>"), QStringLiteral("<b>x</b>"), QStringLiteral("SN2"), QStringLiteral("g2")},
                {QStringLiteral("c3"), longName, longName, longName, QStringLiteral("g3")},
            };
            // Replaces the account data that the scene function has just filled in. The current
            // project is still "p2", which now has the name with markup. Called before the menu or
            // the tab is opened, so they are built from these values.
            const auto oddAccount = [&](HomePage &page) {
                page.state()->account->userEmail = QStringLiteral("<b>x</b>@example.com");
                page.state()->account->projects = {{QStringLiteral("p1"), QStringLiteral("R&D")},
                                                   {QStringLiteral("p2"), QStringLiteral("Gate <i>1</i>")},
                                                   {QStringLiteral("p3"), longName}};
            };
            shot(QStringLiteral("outside-text-account-menu"), true, [&](HomePage &page) {
                oddAccount(page);
                page.accountButton()->click();
                settle(200);
                // Saved and hidden like the ordinary account menu above, so the page's picture is
                // without it.
                save(page.accountMenu(), QStringLiteral("outside-text-account-menu-%1-%2").arg(lang, QLatin1String(size.name)));
                page.accountMenu()->hide();
            });
            shot(QStringLiteral("outside-text-cloud-list"), true, [&](HomePage &page) {
                oddAccount(page);
                page.state()->setCurrentTab(HomePageState::cloudTab);
                // The same wait as in listed(): the rows go in after the listing has failed, and
                // its notice is removed afterwards.
                settle(300);
                if (auto *content = qobject_cast<CloudDevicesContent *>(page.content()))
                    content->setItems(CloudDevicesContent::buildRows(oddGroups, oddCameras));
                for (SnackBar *snack = SnackBar::current(&page); snack; snack = SnackBar::current(&page))
                    delete snack;
                settle(200);
            });
            shot(QStringLiteral("outside-text-group-chooser"), true, [&](HomePage &page) {
                DialogPresenter::of(&page)->present(new CameraGroupChooserDialog(oddGroups, 0),
                                                    DialogOptions{.barrierDismissible = true});
                settle(400);
            });
            shot(QStringLiteral("outside-text-device-dialog"), true, [&](HomePage &page) {
                DialogPresenter::of(&page)->present(new CloudDeviceInformationDialog(oddCameras[1], [](Camera) {}),
                                                    DialogOptions{.barrierDismissible = true});
                settle(400);
            });
        }
        // The account state of the pages goes with them, but these two values are shared and would
        // reach the scenes of the next size or language.
        common->setLoggedIn(false);
        common->setCurrentProjectID(QString());
    }

    // Every step of every step dialog, over the home page, shown through the dialog's own
    // step review. A new dialog adds one line to `stepDialogs`.
    void stepDialogSteps(const QString &lang, const Size &size)
    {
        for (const StepDialogEntry &entry : stepDialogs()) {
            // A dialog that is never presented, made only to ask for the number and names of its
            // steps. It lets unwanted pictures be skipped without opening a page, and is deleted
            // at the end of this entry's turn.
            std::unique_ptr<StepDialog> probe(entry.make());
            const int count = probe->stepCount();
            for (int position = 0; position < count; ++position) {
                // Made from dialog, step, language and size, so a name is distinct only if no two
                // steps of a dialog share a name; otherwise the later picture would replace the
                // earlier.
                const QString name = QStringLiteral("%1-%2-%3-%4")
                                         .arg(entry.name, probe->stepName(position), lang, QLatin1String(size.name));
                if (!wanted(name))
                    continue;
                HomePage page;
                page.resize(size.size);
                page.show();
                // Chosen before the dialog opens, so the tab from which the program opens it is
                // visible behind it.
                page.state()->setCurrentTab(entry.tab);
                // A new dialog for each step, so a step does not show traces of the one pictured
                // before it. It is handed to the presenter and not deleted here.
                StepDialog *dialog = entry.make();
                DialogPresenter::of(&page)->present(dialog, entry.options);
                // Called after present(), so the step asked for replaces whatever the opening
                // itself has shown.
                dialog->previewStep(position);
                settle(400);
                save(&page, name);
            }
        }
    }

    // Taken once for each language at a fixed window size: the box is a window of its own, and the
    // picture holds the box and not the page.
    void aboutBox(const QString &lang)
    {
        if (!wanted(QStringLiteral("about-%1").arg(lang)))
            return;
        HomePage page;
        page.resize(900, 600);
        page.show();
        page.state()->setCurrentTab(2);
        settle();
        // Boxes of an earlier round are given up for deletion before a new one is opened. One may
        // still exist in the search below, which is why that also asks whether the box is visible.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(top))
                box->deleteLater();
        }
        // Relies on showAboutDialog() returning while the box stays open; a call that waits for
        // the box to close would never reach the picture.
        if (auto *more = qobject_cast<MoreContent *>(page.content()))
            more->showAboutDialog();
        settle(100);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) {
                save(box, QStringLiteral("about-%1").arg(lang));
                // Closed after the picture, so it is no longer visible when the next language
                // looks for its box.
                box->close();
            }
        }
    }

private:
    QString out_;
    QRegularExpression only_;
    // The ratio that was asked for; save() compares each picture with it.
    qreal scale_;
    bool checkNames_;
    // Collected over the whole run instead of stopping at the first, so one run reports all the
    // pictures concerned.
    QStringList problems_;
    int written_ = 0;
};

// The value of `--scale` in the arguments, read before the application exists (the ratio is
// fixed when it starts).
QByteArray scaleArgument(int argc, char *argv[])
{
    // Understands both "--scale 2" and "--scale=2" and takes the first one found. A "--scale" at
    // the very end has no value and gives an empty result here; the parser in main reports it
    // later.
    for (int index = 1; index < argc; ++index) {
        const QByteArray argument(argv[index]);
        if (argument == "--scale" && index + 1 < argc)
            return QByteArray(argv[index + 1]);
        // The prefix is 8 characters long, so "--scale=1.5" gives "1.5".
        if (argument.startsWith("--scale="))
            return argument.mid(8);
    }
    return QByteArray();
}

} // namespace

// The environment has to be complete before the QApplication is made, so platform and scale come
// first and the ordinary options after it. The exit code is 1 for bad options, for problems found
// in the pictures and for no picture at all.
int main(int argc, char *argv[])
{
    // Lets the program run without a display. A platform already chosen in the environment is
    // kept, so the pictures can also be made on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray scaleText = scaleArgument(argc, argv);
    // Starts as true because without --scale nothing is converted; 1.0 then passes the range
    // check.
    bool scaleOk = true;
    const double scale = scaleText.isEmpty() ? 1.0 : scaleText.toDouble(&scaleOk);
    if (!scaleOk || scale < 1.0 || scale > 4.0) {
        fprintf(stderr, "orvane-gallery: --scale takes a ratio from 1 to 4\n");
        return 1;
    }
    // The device pixel ratio of the whole program, as on a high-density screen.
    if (!scaleText.isEmpty())
        qputenv("QT_SCALE_FACTOR", scaleText);
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders every screen into PNG files."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("DIR")});
    // The value has already been read from the raw arguments. It is declared here too, so that the
    // parser accepts it and lists it in the help.
    parser.addOption({QStringLiteral("scale"), QStringLiteral("Device pixel ratio to render at (default 1)."),
                      QStringLiteral("RATIO")});
    parser.addOption({QStringLiteral("only"), QStringLiteral("Only the pictures whose names match."),
                      QStringLiteral("REGEX")});
    parser.addOption({QStringLiteral("check-names"),
                      QStringLiteral("Fail when a shown button has no accessible name.")});
    parser.process(application);
    const QRegularExpression only(parser.value(QStringLiteral("only")));
    // Without --only the pattern is empty, which is valid and makes wanted() accept every name.
    if (!only.isValid()) {
        fprintf(stderr, "orvane-gallery: --only is not a regular expression\n");
        return 1;
    }
    const QString out = parser.value(QStringLiteral("out"));
    // mkpath() also succeeds when the folder is already there, so repeated runs can write into the
    // same one.
    if (out.isEmpty() || !QDir().mkpath(out)) {
        fprintf(stderr, "orvane-gallery: give a writable folder with --out DIR\n");
        return 1;
    }

    // The language given here is only the starting one; the loop below installs its own before the
    // first picture.
    App app(application, QStringLiteral("en"));
    // Fixed pictures: no search, and no request to a camera (each dialog is built not to start).
    LocalDevicesContent::searchWhenShown = false;
    Gallery gallery(out, only, scale, parser.isSet(QStringLiteral("check-names")));
    for (const QString &lang : {QStringLiteral("en"), QStringLiteral("ja")}) {
        // Comes before the scenes, because pages and dialogs take their texts when they are built.
        // The home pages are made anew for each picture, so no texts of the former language are
        // carried along.
        App::installLocale(application, lang);
        for (const Size &size : sizes) {
            gallery.homeScenes(lang, size);
            gallery.cloudScenes(lang, size);
            gallery.stepDialogSteps(lang, size);
        }
        // Outside the loop over the sizes, as the about box is pictured once for each language.
        gallery.aboutBox(lang);
    }
    printf("%d pictures in %s\n", gallery.written(), qPrintable(out));
    for (const QString &problem : gallery.problems())
        fprintf(stderr, "orvane-gallery: %s\n", qPrintable(problem));
    // Success needs at least one picture, so a --only expression that matches nothing ends with 1
    // instead of passing unnoticed.
    return gallery.problems().isEmpty() && gallery.written() > 0 ? 0 : 1;
}
