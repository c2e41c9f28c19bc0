// A person's day with the program, end to end, on the real App: the Local tab lists the cameras,
// the person signs in through the desktop's browser (headless Chromium), registers a camera into
// the second camera group, finds it in the Cloud tab, backs up its registration file and restores
// it onto another camera, switches its cloud client off and on, changes its wired settings,
// formats its SD card with quotas, fetches its logs in pro mode and logs out.
//
// The peers are the in-process simulators on loopback: the cloud simulator over HTTPS, and three
// simulated cameras on addresses of their own (discovery answers, the cloud-client service on its
// real port, the management API on the settings' development port), each reporting itself to the
// cloud simulator once it holds connection information. The tokens go to the session's real
// keyring. Only the file choosers are answered through their test hook. Every check is of what
// the person sees: texts, marks, entries and whether they are enabled. Runs on the xcb platform
// under the Xvfb display of scripts/test-session.

#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "models/cloud_cam_api_caller.h"
#include "uis/admin_password_inputter_dialog.h"
#include "uis/app.h"
#include "uis/app_states.h"
#include "uis/client_enabler_dialog.h"
#include "uis/cloud_devices_content.h"
#include "uis/custom_uis.h"
#include "uis/device_registrator_dialog.h"
#include "uis/device_restorer_dialog.h"
#include "uis/dialog_presenter.h"
#include "uis/file_picker.h"
#include "uis/home_page.h"
#include "uis/local_device_information_dialog.h"
#include "uis/local_devices_content.h"
#include "uis/log_in_helper_content.h"
#include "uis/logs_receiver_dialog.h"
#include "uis/network_setting_dialog.h"
#include "uis/sd_card_formatter_dialog.h"

#include "support/await_task.h"
#include "support/ui/camera_login_typing.h"
#include "fakes/fake_camera.h"
#include "support/headless_browser.h"
#include "support/log_capture.h"
#include "support/loopback_cameras.h"
#include "support/secret_marker.h"
#include "fakes/test_cloud.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Entry = LocalDeviceInformationDialog::Entry;

namespace {

const QString clientId = QStringLiteral("E2Ejourney0123456789abcd");
// Made with markedSecret, like the cameras' admin passwords, so that the one search for
// secretMarker in cleanupTestCase covers them together.
const QString clientSecret = markedSecret(QStringLiteral("e2e-journey-client"));

// The cameras of this test alone, on addresses no other test uses. Text order (.10 before .2)
// differs from address order.
struct CameraSpec
{
    const char *address;
    const char *serial;
    qint64 apiVersion;
    // The front camera starts with 3 and the other two with 0; those two are expected to show "Not
    // registered for Orvane" when first opened.
    int clientStatus;
    // The starting value only. Registering the yard camera asks for its admin password, and from
    // then on its dialog is expected to say that admin rights are held.
    bool adminRightsHeld;
};
const CameraSpec frontSpec{"127.0.9.10", "JOURNEY-FRONT", 1, 3, true}; // registered in the cloud
const CameraSpec yardSpec{"127.0.9.2", "JOURNEY-YARD", 1, 0, false};   // registered during the day
const CameraSpec spareSpec{"127.0.9.3", "JOURNEY-SPARE", 1, 0, false}; // restored from the back-up

const QString wiredAddress = QStringLiteral("192.168.0.20"); // the simulated camera's own
// Typed over wiredAddress in changeWiredSettings and expected back when the dialog is opened a
// second time.
const QString newWiredAddress = QStringLiteral("192.168.0.21");

// The visible button (push, tool, radio) inside `root` that shows `text`; null when none does.
QAbstractButton *buttonWithText(QWidget *root, const QString &text)
{
    // Lets callers pass presenter()->top() directly, even at a moment when no dialog is open.
    if (!root)
        return nullptr;
    // Searches at every depth and returns the first match. Hidden buttons are passed over, so a
    // match is something the person could press. The text must be equal to the letter, including
    // case.
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// A wait of a step of the day: fails with the step's name, the condition and what was shown.
#define WAIT_FOR(condition, limit)                                                                  \
    QVERIFY2(waitUntil([&] { return bool(condition); }, limit),                                     \
             qPrintable(QStringLiteral("step \"%1\": not within %2 s: %3%4")                          \
                            .arg(step_)                                                             \
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count())   \
                            .arg(QLatin1String(#condition), shown())))

// Runs one long scenario over shared fields: initTestCase builds the simulators and settings, the
// first step creates the program, and later steps rely on what earlier ones left in the cameras
// and the cloud. The helpers that return a value report trouble as null or false, because QVERIFY
// and WAIT_FOR return without a value and so fit void functions only. The calling step turns that
// result into a failure.
class TestJourney : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // The one test function. The steps below are not slots, so Qt Test does not run them by
    // itself, and their order is fixed in this function's list.
    void aDayWithTheProgram();

private:
    // The steps of the day, in order; each leaves no dialog open.
    void startListsCamerasInAddressOrder();
    void signInMarksRegisteredCameras();
    void registerIntoSecondGroup();
    void cloudTabListsItInThatGroup();
    void backUpRegistrationFile();
    void restoreOntoAnotherCamera();
    void disableAndEnableClient();
    void changeWiredSettings();
    void formatSdCardAndSetQuotas();
    void fetchLogsInProMode();
    void logOutMarksEveryCameraNotLogin();

    // Needs app_, so it may be called only between the first step, which creates the program, and
    // cleanupTestCase, which destroys it.
    HomePage *home() const { return app_->homePage(); }
    DialogPresenter *presenter() const { return DialogPresenter::of(home()); }
    // Null while another tab is shown, because the content is then of another class. The polling
    // helpers test for that before using it.
    LocalDevicesContent *local() const { return qobject_cast<LocalDevicesContent *>(home()->content()); }
    QStringList shownAddresses() const;
    QStringList shownMarks() const;
    // The step's context for a failed wait: the top dialog's text, or the Local tab's rows.
    QString shown() const;
    // Clicks the navigation destination labelled `label` (the rail or the bottom bar).
    bool clickTab(const QString &label);
    // Taps the camera's row in the Local tab once a search has listed it and ended; the dialog
    // once it shows the camera's server information (null when something failed).
    LocalDeviceInformationDialog *openCamera(const char *address);
    // "Close" of the camera dialog; waits until no dialog is open.
    bool closeCamera(LocalDeviceInformationDialog *dialog);
    // Types the camera's user name and password into a maintenance dialog's login and presses
    // "Next".
    bool logIn(StepDialog *dialog, const QString &password);
    FakeCamera *camera(const CameraSpec &spec) const;

    // Each step sets this before its first wait; WAIT_FOR puts it into the failure message.
    QString step_;
    // Holds the settings file, the registration back-up and the fetched logs, and is deleted
    // together with the test object.
    QTemporaryDir work_;
    // The certificate file of the cloud simulator. The program's settings, the simulated cameras
    // and the browser all get it, since each of them talks to the simulator over HTTPS.
    QString ca_;
    std::unique_ptr<LogCapture> log_;
    std::unique_ptr<TestCloud> cloud_;
    LoopbackCameras cameras_;
    std::unique_ptr<App> app_;
    // Kept without an extension: the back-up step expects ".ini" to be added, and the restore step
    // adds it itself to find the file.
    QString backUpPath_;
    HeadlessBrowser browser_;
};

void TestJourney::initTestCase()
{
    // Skipping here leaves log_, cloud_ and app_ null. cleanupTestCase still runs then, which is
    // why it tests the pointers.
    if (const QString why = HeadlessBrowser::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(work_.isValid());
    // Created before the simulators and the program, so that nothing they write escapes the search
    // for secrets.
    log_ = std::make_unique<LogCapture>();

    // The cloud simulator with a project of two camera groups; one camera of the network is
    // registered in it already.
    cloud_ = std::make_unique<TestCloud>(clientId, clientSecret);
    cloud_->setAuthorizePage(FakeCloud::AuthorizePage::AutoAllow);
    cloud_->setUserEmail(QStringLiteral("day.installer@example.com"));
    const QString started = cloud_->startHttps();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    ca_ = cloud_->caFile();
    const QString project = cloud_->addProject(QStringLiteral("Harbour"));
    // Lobby is added first and is therefore the group that the registration dialog offers at the
    // start; the day has to choose Yard deliberately.
    const QString lobby = cloud_->addCameraGroup(project, QStringLiteral("Lobby"));
    cloud_->addCameraGroup(project, QStringLiteral("Yard"));
    // The same serial as the front simulator's. This match is what later makes one of the three
    // cameras show as registered.
    cloud_->addCamera(project, lobby, QStringLiteral("Front door"), QStringLiteral("NC-100"),
                      QString::fromLatin1(frontSpec.serial));

    // The program's settings: the development ones, pointed at this test's cloud, probe listener
    // and management API port.
    const QString listening = cameras_.listen();
    QVERIFY2(listening.isEmpty(), qPrintable(listening));
    // One port serves all three cameras: the settings hold a single lapiPort, and each camera has
    // a loopback address of its own, so they do not collide. Zero means that no free port was
    // found.
    const quint16 lapiPort = freePort(QHostAddress(QString::fromLatin1(yardSpec.address)));
    QVERIFY(lapiPort != 0);
    // Must come before AESEncryption::init() and CloudConnection::fromSettings(), which both read
    // these settings. It needs the cloud to be running and the probe listener to be open, since
    // their values go into the file.
    const QString settings = cameras_.useInSettings(work_.filePath(QStringLiteral("orvane-assistant.ini")),
                                                    QStringLiteral("127.0.9.1"),
                                                    {{QStringLiteral("host"), cloud_->host()},
                                                     {QStringLiteral("clientId"), clientId},
                                                     {QStringLiteral("clientSecret"), clientSecret},
                                                     {QStringLiteral("extraCaFile"), ca_},
                                                     {QStringLiteral("lapiPort"), QString::number(lapiPort)}});
    QVERIFY2(settings.isEmpty(), qPrintable(settings));

    // The registration-file cipher from the settings, as the program fills it at start-up; the
    // simulated cameras share it.
    awaitTask(AESEncryption::init());
    QVERIFY(AESEncryption::ready());

    for (const CameraSpec &spec : {frontSpec, yardSpec, spareSpec}) {
        FakeCameraOptions options = LoopbackCameras::options(spec.address, spec.serial, lapiPort, ca_);
        options.apiVersion = spec.apiVersion;
        options.clientStatus = spec.clientStatus;
        options.adminRightsHeld = spec.adminRightsHeld;
        // Each camera gets a password of its own, made from its serial. The steps read it back
        // through camera(spec)->options(), so it is written in one place, and a password used on
        // the wrong camera would not match.
        options.adminPassword = markedSecret(QStringLiteral("admin-") + QString::fromLatin1(spec.serial));
        QString error;
        FakeCamera *camera = cameras_.add(options, &error);
        QVERIFY2(camera, qPrintable(error));
        camera->lapi()->totalCapability = 30436;
        // Away for a moment after a format, as a camera restarting its card.
        camera->lapi()->unavailableAfterFormatMs = 1500;
    }

    // The desktop's browser: headless Chromium.
    const QString installed = browser_.install(ca_);
    QVERIFY2(installed.isEmpty(), qPrintable(installed));

    // A day that begins signed out: nothing of an earlier run in the keyring.
    {
        // Built from the settings, as the program does it, so it clears the same keyring entries
        // that the program would read at start-up. The caller is gone again before the first step.
        CloudCamAPICaller cleaner(CloudConnection::fromSettings());
        awaitTask(cleaner.removeSaved());
    }
    backUpPath_ = work_.filePath(QStringLiteral("yard-registration"));
}

void TestJourney::cleanupTestCase()
{
    // Answers queued for a file chooser are shared state of FilePicker, so a day cut short could
    // leave one waiting.
    FilePicker::resetTestAnswers();
    // The program goes first, while the cameras and the cloud it talks to still exist. Its
    // shutdown messages then also reach the log that is searched below.
    app_.reset();
    // The result is kept and checked last. A failing QVERIFY2 returns at once, and the tokens
    // would then stay in the keyring.
    const bool browserEnded = browser_.stop();
    cameras_.clear();
    // A day cut short leaves no tokens behind for the tests that share the session's keyring.
    if (cloud_) {
        CloudCamAPICaller cleaner(CloudConnection::fromSettings());
        awaitTask(cleaner.removeSaved());
    }
    if (log_ && cloud_) {
        // Two searches complement each other: the cloud's own secrets, such as it lists them, and
        // the marker carried by the client secret and the camera passwords.
        for (const QString &secret : cloud_->secrets())
            QVERIFY2(!log_->contains(secret), "a secret of the cloud reached the log");
        QVERIFY2(!log_->contains(secretMarker), "a password or secret reached the log");
    }
    QVERIFY2(browserEnded, "a browser process outlived the day");
}

FakeCamera *TestJourney::camera(const CameraSpec &spec) const
{
    // Finds the simulator by address, so that a step can read its password, count its formats or
    // compare its log archive.
    return cameras_.camera(QHostAddress(QString::fromLatin1(spec.address)));
}

QStringList TestJourney::shownAddresses() const
{
    // In the model's order, which is the order of the rows. Away from the Local tab the list is
    // empty, so a wait for an address simply goes on.
    QStringList shown;
    if (local())
        for (const Device &device : local()->model()->devices())
            shown << device.ipAddress;
    return shown;
}

QStringList TestJourney::shownMarks() const
{
    QStringList marks;
    // The mark of a row is read from its tooltip text. The result lines up with shownAddresses():
    // the same index means the same camera.
    if (LocalDevicesContent *content = local())
        for (int row = 0; row < content->model()->rowCount(); ++row)
            marks << content->model()->data(content->model()->index(row), Qt::ToolTipRole).toString();
    return marks;
}

QString TestJourney::shown() const
{
    // A wait can fail before the program exists, and home() would then follow a null pointer.
    if (!app_)
        return QString();
    // The top dialog is described before the tab beneath it, as it is what the person is looking
    // at. With no dialog open the casts give null and the Local tab's rows are reported.
    if (auto *dialog = qobject_cast<StepDialog *>(presenter()->top()))
        return QStringLiteral("\n  the dialog shows step %1: %2").arg(dialog->shownStepName(), dialog->shownText());
    if (auto *device = qobject_cast<LocalDeviceInformationDialog *>(presenter()->top()))
        return QStringLiteral("\n  the camera dialog shows: %1 / %2 / %3")
            .arg(device->statusLine(), device->statusDetail(), device->entryStates().join(QStringLiteral(", ")));
    if (local())
        return QStringLiteral("\n  the Local tab lists: %1 marked %2")
            .arg(shownAddresses().join(QLatin1Char(' ')), shownMarks().join(QStringLiteral(", ")));
    return QString();
}

bool TestJourney::clickTab(const QString &label)
{
    // The property sets navigation buttons apart from other tool buttons with the same text, and
    // visibility picks the one in use. The result is false when there is none; the caller decides
    // what that means.
    for (QToolButton *button : home()->findChildren<QToolButton *>())
        if (button->property("navigation").toBool() && button->isVisible() && button->text() == label) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    return false;
}

LocalDeviceInformationDialog *TestJourney::openCamera(const char *address)
{
    const QString wanted = QString::fromLatin1(address);
    // Changes the tab only when needed, so that a step may begin on either tab.
    if (home()->state()->currentTab() != HomePageState::localTab && !clickTab(QStringLiteral("Local")))
        return nullptr;
    // Waiting for the search to end matters as much as the address: a list that still changes
    // could move the row between finding its index and clicking it.
    if (!waitUntil([&] { return local() && !local()->searchRunning() && shownAddresses().contains(wanted); }, 30s))
        return nullptr;
    const int row = shownAddresses().indexOf(wanted);
    QListView *view = local()->view();
    const QModelIndex index = local()->model()->index(row);
    // A row outside the visible part has a rectangle outside the viewport, and a click at its
    // centre would miss the view.
    view->scrollTo(index);
    QPointer<LocalDeviceInformationDialog> opened;
    // Connected before the click and disconnected right after it, so the dialog must be announced
    // while the click is being handled. The lambda writes to a local variable and must not outlive
    // this call.
    const auto connection = connect(local(), &LocalDevicesContent::deviceDialogOpened, this, [&](DialogContent *d) {
        opened = qobject_cast<LocalDeviceInformationDialog *>(d);
    });
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    disconnect(connection);
    // Should the dialog be destroyed during the wait, the QPointer turns null, the wait ends early
    // and the caller gets null, not a dangling pointer.
    if (!opened || !waitUntil([&] { return !opened || opened->listeningSeconds().has_value(); }, 30s))
        return nullptr;
    return opened;
}

bool TestJourney::closeCamera(LocalDeviceInformationDialog *dialog)
{
    // A null dialog or a missing button gives false. After the click the wait is for an open count
    // of 0, so another dialog left underneath also makes this fail.
    QAbstractButton *close = buttonWithText(dialog, QStringLiteral("Close"));
    if (!close)
        return false;
    close->click();
    return waitUntil([&] { return presenter()->openCount() == 0; }, 30s);
}

bool TestJourney::logIn(StepDialog *dialog, const QString &password)
{
    // On the screen, not only on the dialog's shown step.
    return dialog->isVisible() && typeCameraLogin(dialog, password);
}

void TestJourney::aDayWithTheProgram()
{
    // Each step begins where the one before left the person; the day ends at the first failure.
    using Step = void (TestJourney::*)();
    // Pointers to members keep the day as a plain list. A new step must be put where its starting
    // state exists: restoring, for example, needs the file that the back-up step wrote.
    for (const Step step : {&TestJourney::startListsCamerasInAddressOrder, &TestJourney::signInMarksRegisteredCameras,
                            &TestJourney::registerIntoSecondGroup, &TestJourney::cloudTabListsItInThatGroup,
                            &TestJourney::backUpRegistrationFile, &TestJourney::restoreOntoAnotherCamera,
                            &TestJourney::disableAndEnableClient, &TestJourney::changeWiredSettings,
                            &TestJourney::formatSdCardAndSetQuotas, &TestJourney::fetchLogsInProMode,
                            &TestJourney::logOutMarksEveryCameraNotLogin}) {
        (this->*step)();
        // A failed check returns from its step only, not from this function. Without this question
        // the next steps would run on a state they do not expect and bury the first failure.
        if (QTest::currentTestFailed())
            return;
    }
}

void TestJourney::startListsCamerasInAddressOrder()
{
    step_ = QStringLiteral("start");
    // Created here and not in initTestCase, so that start-up is itself part of the day. The
    // settings and the cipher are ready by then. English is asked for by name because the checks
    // compare texts.
    app_ = std::make_unique<App>(*qApp, QStringLiteral("en"));
    home()->resize(1000, 720);
    home()->show();
    QVERIFY2(QTest::qWaitForWindowExposed(home(), 30000), "step \"start\": the window was not shown within 30 s");
    QCOMPARE(home()->windowTitle(), QStringLiteral("Orvane Assistant"));
    // Before start-up has finished, "not logged in" would hold whatever the keyring contains.
    WAIT_FOR(home()->state()->account->startupFinished, 30s);
    QVERIFY(!AppStates::commonStateProvider()->loggedIn());
    WAIT_FOR(home()->logInButton()->isVisible() && home()->logInButton()->isEnabled(), 30s);

    step_ = QStringLiteral("the Local tab lists the cameras in address order");
    QCOMPARE(home()->state()->currentTab(), int(HomePageState::localTab));
    // Ordered by the value of the last number: 2, 3, 10. This gives the row order used by all the
    // mark checks: yard, spare, front.
    const QStringList inOrder{yardSpec.address, spareSpec.address, frontSpec.address};
    WAIT_FOR(local() && !local()->searchRunning() && shownAddresses() == inOrder, 30s);
    WAIT_FOR(home()->refreshButton()->isEnabled() && home()->addCameraButton()->isEnabled(), 10s);
    QCOMPARE(LocalDevicesModel::subtitle(local()->model()->devices().at(0)),
             QStringLiteral("Device name: Cam-2, Model name: NC-100, Serial number: JOURNEY-YARD"));
    // One mark for each of the three rows. Even the front camera, known to the cloud, shows "Not
    // Login", as nobody has signed in to ask.
    QCOMPARE(shownMarks(), QStringList(3, QStringLiteral("Not Login")));
}

void TestJourney::signInMarksRegisteredCameras()
{
    step_ = QStringLiteral("sign in");
    QTest::mouseClick(home()->logInButton(), Qt::LeftButton);
    LogInHelperContent *signIn = nullptr;
    // The assignment inside the condition is intended: each poll stores the cast of the top
    // dialog, and the wait ends when it is not null. The prompts for the admin password are caught
    // in the same way.
    WAIT_FOR((signIn = qobject_cast<LogInHelperContent *>(presenter()->top())), 30s);
    // Written out in place of WAIT_FOR so that the browser's log is part of the message; a sign-in
    // can stall in the browser while the dialog shows nothing new.
    QVERIFY2(waitUntil([&] { return signIn->shownText() == QStringLiteral("Logging in finished!"); }, 60s),
             qPrintable(QStringLiteral("the sign-in did not finish; it shows \"%1\"; browser log:\n%2")
                            .arg(signIn->shownText(), browser_.log())));
    // No later step opens a web page. cleanupTestCase calls stop() again, for a day that fails
    // before this line.
    QVERIFY2(browser_.stop(), "a browser process outlived its stop");
    QVERIFY(signIn->clickButton(QStringLiteral("Finish")));
    WAIT_FOR(AppStates::commonStateProvider()->loggedIn() && presenter()->openCount() == 0, 30s);
    WAIT_FOR(home()->accountButton()->isVisible() && !home()->logInButton()->isVisible(), 30s);

    step_ = QStringLiteral("the marks show registered and unregistered cameras");
    // In row order: yard and spare are unknown to the cloud, and front was added to it in
    // initTestCase.
    WAIT_FOR(shownMarks() == (QStringList{"Unregistered", "Unregistered", "Registered"}), 30s);
}

void TestJourney::registerIntoSecondGroup()
{
    step_ = QStringLiteral("open an unregistered camera");
    LocalDeviceInformationDialog *device = openCamera(yardSpec.address);
    QVERIFY2(device, qPrintable(step_ + shown()));
    QCOMPARE(device->rowValues(), (QStringList{yardSpec.address, "Cam-2", "NC-100", yardSpec.serial}));
    // Only the ending is compared, because the text before it is a remaining time that keeps
    // running down.
    QVERIFY(device->statusLine().endsWith(QStringLiteral(" left until Listening")));
    QCOMPARE(device->statusDetail(), QStringLiteral("Admin rights not held, Not registered for Orvane"));
    // The three ways to register are open, while enabling and backing up are disabled because
    // there is no registration yet to act on. The last label is Japanese in the English program
    // too and is compared as it stands.
    QCOMPARE(device->entryStates(),
             (QStringList{"Register for Orvane", "Register for Orvane to replace another",
                          "Restore Orvane from registration file", "Enable Orvane (disabled)",
                          "Back up registration file (disabled)", "Format a SD card", "ネットワーク設定"}));

    step_ = QStringLiteral("register it into the second group");
    QPointer<DeviceRegistratorDialog> dialog;
    // Connected before the entry is clicked. The check straight after the click does not wait, so
    // the signal has to come during click(). Holding the dialog in a QPointer makes it null, not
    // dangling, once it is destroyed.
    connect(device, &LocalDeviceInformationDialog::registratorOpened, this,
            [&](DialogContent *d) { dialog = qobject_cast<DeviceRegistratorDialog *>(d); });
    device->entry(Entry::registerNew)->click();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("Register the device"));
    // Its cloud client needs the admin password first.
    AdminPasswordInputterDialog *prompt = nullptr;
    WAIT_FOR((prompt = qobject_cast<AdminPasswordInputterDialog *>(presenter()->top())), 30s);
    QTest::keyClicks(prompt->passwordInput(), camera(yardSpec)->options().adminPassword);
    prompt->okButton()->click();
    // The prompt lay on top of the registration dialog. Only when that dialog is on top again, at
    // its first step, has the password been accepted.
    WAIT_FOR(presenter()->top() == dialog && dialog->shownStepName() == QStringLiteral("introducing"), 30s);
    QVERIFY2(dialog->shownText().contains(QStringLiteral("Starting registration for network camera Cam-2 (127.0.9.2).")),
             qPrintable(dialog->shownText()));
    // Starts at the first group of the project. Leaving it would make the check of the Cloud tab
    // pass for a dialog that ignores the choice.
    QCOMPARE(dialog->groupButton()->text(), QStringLiteral("Lobby"));
    dialog->groupButton()->click();
    WAIT_FOR(qobject_cast<CameraGroupChooserDialog *>(presenter()->top()), 10s);
    QAbstractButton *yard = buttonWithText(presenter()->top(), QStringLiteral("Yard"));
    QVERIFY2(yard, "the group chooser shows no \"Yard\"");
    yard->click();
    WAIT_FOR(presenter()->top() == dialog && dialog->groupButton()->text() == QStringLiteral("Yard"), 10s);
    QTest::keyClicks(dialog->cameraNameInput(), QStringLiteral("Yard gate"));
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    // The camera reports itself to the cloud; the checks two seconds apart find it.
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 60s);
    QCOMPARE(dialog->shownText(), QStringLiteral("Network camera registration is succeded!"));
    QVERIFY(dialog->clickButton(QStringLiteral("Finish")));
    WAIT_FOR(presenter()->top() == device, 10s);
    // The camera dialog underneath is the same one as before the registration, so this shows that
    // it takes up the change without being opened again.
    WAIT_FOR(device->statusLine() == QStringLiteral("Time expired."), 10s);
    QVERIFY(closeCamera(device));
    // Only the first row, the yard camera, has changed; the spare camera stays unregistered until
    // its own step and beyond in this list.
    WAIT_FOR(!local()->searchRunning() && shownMarks() == (QStringList{"Registered", "Unregistered", "Registered"}),
             30s);
}

void TestJourney::cloudTabListsItInThatGroup()
{
    step_ = QStringLiteral("the Cloud tab lists it in the second group");
    QVERIFY(clickTab(QStringLiteral("Cloud")));
    // Rows that are neither group nor camera are left out, so the expected list has names only.
    // While another tab is shown the result is empty and the wait goes on.
    const auto rows = [this] {
        QStringList names;
        if (auto *cloudTab = qobject_cast<CloudDevicesContent *>(home()->content()))
            for (const CloudRow &row : cloudTab->items()) {
                if (const auto *group = std::get_if<CameraGroup>(&row))
                    names << QStringLiteral("[") + group->name + QStringLiteral("]");
                else if (const auto *camera = std::get_if<Camera>(&row))
                    names << camera->name;
            }
        return names;
    };
    // The order carries the meaning: a camera belongs to the last group heading above it, so "Yard
    // gate" must follow "[Yard]".
    const QStringList expected{"[Lobby]", "Front door", "[Yard]", "Yard gate"};
    QVERIFY2(waitUntil([&] { return rows() == expected; }, 30s),
             qPrintable(QStringLiteral("step \"%1\": the Cloud tab lists %2").arg(step_, rows().join(QStringLiteral(", ")))));
    // Leaves the tab only after its search has ended, so the next step does not begin in the
    // middle of one.
    WAIT_FOR(!AppStates::commonStateProvider()->searching(), 30s);
    QVERIFY(clickTab(QStringLiteral("Local")));
}

void TestJourney::backUpRegistrationFile()
{
    step_ = QStringLiteral("back up its registration file");
    LocalDeviceInformationDialog *device = openCamera(yardSpec.address);
    QVERIFY2(device, qPrintable(step_ + shown()));
    QCOMPARE(device->statusDetail(), QStringLiteral("Admin rights held, Orvane enabled"));
    // The reverse of the list before registration: the three ways to register are now disabled,
    // and disabling and backing up are open.
    QCOMPARE(device->entryStates(),
             (QStringList{"Register for Orvane (disabled)", "Register for Orvane to replace another (disabled)",
                          "Restore Orvane from registration file (disabled)", "Disable Orvane",
                          "Back up registration file", "Format a SD card", "ネットワーク設定"}));
    // Resetting also clears the recorded titles and proposed names, so the comparisons below see
    // this chooser alone. The answer has to be queued before the click that asks for it.
    FilePicker::resetTestAnswers();
    FilePicker::answerNext(backUpPath_);
    device->entry(Entry::backUp)->click();
    WAIT_FOR(SnackBar::current(device) && SnackBar::current(device)->text() == QStringLiteral("Registration file backed up!"),
             30s);
    QCOMPARE(FilePicker::askedTitles(), QStringList{QStringLiteral("Enter file name to save a file")});
    // The program's proposal is recorded although the test answers with a path of its own, so both
    // the suggestion and the handling of a different name are covered.
    QCOMPARE(FilePicker::proposedNames(), QStringList{QStringLiteral("vesk_cloud_rec.ini")});
    // No extension chosen: ".ini" is added.
    QVERIFY(QFile::exists(backUpPath_ + QStringLiteral(".ini")));
    QVERIFY(closeCamera(device));
}

void TestJourney::restoreOntoAnotherCamera()
{
    step_ = QStringLiteral("restore it onto another camera");
    LocalDeviceInformationDialog *device = openCamera(spareSpec.address);
    QVERIFY2(device, qPrintable(step_ + shown()));
    QCOMPARE(device->statusDetail(), QStringLiteral("Admin rights not held, Not registered for Orvane"));
    QVERIFY(device->entry(Entry::restore)->isEnabled());
    QPointer<DeviceRestorerDialog> restorer;
    // Same pattern as in registration: connect, click, then check at once that the dialog was
    // announced.
    connect(device, &LocalDeviceInformationDialog::restorerOpened, this,
            [&](DialogContent *d) { restorer = qobject_cast<DeviceRestorerDialog *>(d); });
    device->entry(Entry::restore)->click();
    QVERIFY(restorer);
    QCOMPARE(restorer->title(), QStringLiteral("Restore the device"));
    QVERIFY2(restorer->shownText().startsWith(QStringLiteral("Restoring Orvane into Cam-3 (127.0.9.3).")),
             qPrintable(restorer->shownText()));
    FilePicker::resetTestAnswers();
    // The file written by the back-up step, now with the extension that was added there. The two
    // steps cannot change places.
    FilePicker::answerNext(backUpPath_ + QStringLiteral(".ini"));
    QVERIFY(restorer->clickButton(QStringLiteral("Next")));
    AdminPasswordInputterDialog *prompt = nullptr;
    WAIT_FOR((prompt = qobject_cast<AdminPasswordInputterDialog *>(presenter()->top())), 30s);
    // The spare camera's own password, not that of the yard camera whose file is being restored.
    QTest::keyClicks(prompt->passwordInput(), camera(spareSpec)->options().adminPassword);
    prompt->okButton()->click();
    WAIT_FOR(presenter()->top() == restorer && restorer->shownStepName() == QStringLiteral("finished"), 30s);
    QCOMPARE(restorer->shownText(), QStringLiteral("Restoration finished!"));
    QCOMPARE(FilePicker::askedTitles(), QStringList{QStringLiteral("Choose a file to use for restoration.")});
    QVERIFY(restorer->clickButton(QStringLiteral("Finish")));
    WAIT_FOR(presenter()->top() == device, 10s);
    QVERIFY(closeCamera(device));

    // Opened again, the camera shows its restored registration.
    device = openCamera(spareSpec.address);
    QVERIFY2(device, qPrintable(step_ + shown()));
    // Compares the ending only, which leaves the part about admin rights open for this camera.
    QVERIFY2(device->statusDetail().endsWith(QStringLiteral(", Orvane enabled")), qPrintable(device->statusDetail()));
    QVERIFY(device->entry(Entry::backUp)->isEnabled());
    QVERIFY(!device->entry(Entry::restore)->isEnabled());
    QVERIFY(closeCamera(device));
}

void TestJourney::disableAndEnableClient()
{
    // Off first, then on, so the camera ends as it began and the later steps find it enabled.
    for (const bool enable : {false, true}) {
        step_ = enable ? QStringLiteral("enable its client") : QStringLiteral("disable its client");
        LocalDeviceInformationDialog *device = openCamera(yardSpec.address);
        QVERIFY2(device, qPrintable(step_ + shown()));
        QCOMPARE(device->statusDetail(), enable ? QStringLiteral("Admin rights held, Orvane disabled")
                                                : QStringLiteral("Admin rights held, Orvane enabled"));
        // One entry serves both directions, and its text names the action that is possible now.
        // While the client is enabled it therefore reads "Disable Orvane".
        QPushButton *entry = device->entry(Entry::enableDisable);
        QCOMPARE(entry->text(), enable ? QStringLiteral("Enable Orvane") : QStringLiteral("Disable Orvane"));
        QVERIFY(entry->isEnabled());
        QPointer<ClientEnablerDialog> enabler;
        connect(device, &LocalDeviceInformationDialog::enablerOpened, this,
                [&](DialogContent *d) { enabler = qobject_cast<ClientEnablerDialog *>(d); });
        entry->click();
        QVERIFY(enabler);
        // No password prompt is answered here: the status line has just said that the admin rights
        // are held.
        WAIT_FOR(enabler->shownStepName() == QStringLiteral("finished"), 30s);
        QVERIFY(enabler->shownText().contains(enable ? QStringLiteral("Orvane enabled!") : QStringLiteral("Orvane disabled!")));
        QVERIFY(enabler->clickButton(QStringLiteral("Finish")));
        WAIT_FOR(presenter()->top() == device, 10s);
        QVERIFY(closeCamera(device));
    }
    // The loop looks at the status before each change, so the result of the last one needs this
    // further opening.
    LocalDeviceInformationDialog *device = openCamera(yardSpec.address);
    QVERIFY2(device, qPrintable(step_ + shown()));
    QCOMPARE(device->statusDetail(), QStringLiteral("Admin rights held, Orvane enabled"));
    QVERIFY(closeCamera(device));
}

void TestJourney::changeWiredSettings()
{
    step_ = QStringLiteral("change its wired settings");
    LocalDeviceInformationDialog *device = openCamera(yardSpec.address);
    QVERIFY2(device, qPrintable(step_ + shown()));
    QPointer<NetworkSettingDialog> dialog;
    connect(device, &LocalDeviceInformationDialog::networkSettingOpened, this,
            [&](DialogContent *d) { dialog = qobject_cast<NetworkSettingDialog *>(d); });
    device->entry(Entry::network)->click();
    QVERIFY(dialog);
    QVERIFY(dialog->shownText().contains(QStringLiteral("ネットワークの設定を変更します。")));
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("enteringPassword"), 10s);
    // The maintenance dialogs ask for user name and password on a step of their own, unlike
    // registration, which puts a separate prompt on top.
    QVERIFY(logIn(dialog, camera(yardSpec)->options().adminPassword));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("selectSetting"), 30s);
    QVERIFY(dialog->clickButton(QStringLiteral("Next"))); // wired is chosen at first
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("ethSetting"), 30s);
    QLineEdit *address = dialog->addressInput(NetworkSettingDialogstate::Step::ethSetting, 0);
    QVERIFY(address);
    QCOMPARE(address->text(), wiredAddress);
    QVERIFY(!dialog->dhcpSwitch(NetworkSettingDialogstate::Step::ethSetting)->isChecked());
    // The button that applies the settings is disabled while nothing has changed and becomes
    // enabled once another address is typed.
    QVERIFY(!dialog->buttonEnabled(QStringLiteral("設定")));
    // Selecting the old text makes the typed address replace it; otherwise the keys would be added
    // to what is there.
    address->selectAll();
    QTest::keyClicks(address, newWiredAddress);
    QVERIFY(dialog->buttonEnabled(QStringLiteral("設定")));
    QVERIFY(dialog->clickButton(QStringLiteral("設定")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 30s);
    QVERIFY(dialog->shownText().contains(QStringLiteral("ネットワーク設定を完了しました。")));
    // The label of the closing button is not spelled out: the check is that a single button
    // remains, and that one is pressed.
    const QStringList finish = dialog->shownButtons();
    QCOMPARE(finish.size(), 1);
    QVERIFY(dialog->clickButton(finish.first()));
    WAIT_FOR(presenter()->top() == device, 10s);

    // Opened again, the dialog reads the camera's new wired address.
    dialog = nullptr;
    device->entry(Entry::network)->click();
    QVERIFY(dialog);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    QVERIFY(logIn(dialog, camera(yardSpec)->options().adminPassword));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("selectSetting"), 30s);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("ethSetting"), 30s);
    QCOMPARE(dialog->addressInput(NetworkSettingDialogstate::Step::ethSetting, 0)->text(), newWiredAddress);
    // Leaves from the middle of the dialog without applying anything, so this second visit only
    // reads.
    QVERIFY(dialog->clickButton(QStringLiteral("Cancel")));
    WAIT_FOR(presenter()->top() == device, 10s);
    QVERIFY(closeCamera(device));
}

void TestJourney::formatSdCardAndSetQuotas()
{
    step_ = QStringLiteral("format its SD card and set quotas");
    LocalDeviceInformationDialog *device = openCamera(yardSpec.address);
    QVERIFY2(device, qPrintable(step_ + shown()));
    QPointer<SDCardFormatterDialog> dialog;
    // The intervals are set inside the signal handler, so they hold before "Next" is pressed and
    // any waiting starts.
    connect(device, &LocalDeviceInformationDialog::sdCardFormatterOpened, this, [&](DialogContent *d) {
        dialog = qobject_cast<SDCardFormatterDialog *>(d);
        // The waits for the camera after the format and the first quota write: the same stages
        // and polls, shorter, so the day is not spent watching them.
        if (dialog) {
            dialog->state()->stageInterval = 100ms;
            dialog->state()->pollInterval = 200ms;
        }
    });
    device->entry(Entry::formatSdCard)->click();
    QVERIFY(dialog);
    QVERIFY(dialog->shownText().startsWith(QStringLiteral("Formatting a SD card that is inserted")));
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    // The question before anything is erased.
    WAIT_FOR(presenter()->top() != dialog && buttonWithText(presenter()->top(), QStringLiteral("OK")), 10s);
    QVERIFY(buttonWithText(presenter()->top(), QStringLiteral("Cancel")));
    buttonWithText(presenter()->top(), QStringLiteral("OK"))->click();
    WAIT_FOR(presenter()->top() == dialog && dialog->shownStepName() == QStringLiteral("enteringPassword"), 10s);
    QVERIFY(logIn(dialog, camera(yardSpec)->options().adminPassword));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("formatting"), 30s);
    // The person cannot close the dialog while the card is being formatted.
    QVERIFY(!dialog->closeIconEnabled());
    // The simulated camera is away for 1500 ms after the format, which is longer than several
    // polls of 200 ms, so reaching this step shows that unanswered polls are borne.
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("inputtingQuotas"), 60s);
    QCOMPARE(dialog->shownText(),
             QStringLiteral("This SD card has 29 GB of free space. Input a quota that is used by Orvane."));
    QCOMPARE(dialog->orvaneQuotaInput()->text(), QStringLiteral("14"));
    // Worked from the proposal: 29 - 14 leaves 15 GB. A quarter is 3.75, rounded down to 3 for
    // each kind of snapshot, and video gets the remaining 15 - 3 - 3 = 9.
    QCOMPARE(dialog->readOnlyQuotaTexts(), (QStringList{"9", "3", "3"}));
    dialog->orvaneQuotaInput()->selectAll();
    QTest::keyClicks(dialog->orvaneQuotaInput(), QStringLiteral("9"));
    // 20 GB left: a quarter to each kind of snapshot, the rest to video.
    QCOMPARE(dialog->readOnlyQuotaTexts(), (QStringList{"10", "5", "5"}));
    QVERIFY(dialog->buttonEnabled(QStringLiteral("Next")));
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 60s);
    QCOMPARE(dialog->shownText(), QStringLiteral("This SD card is successfully formatted!"));
    QVERIFY(dialog->clickButton(QStringLiteral("Finish")));
    WAIT_FOR(presenter()->top() == device, 10s);
    // Counted in the simulator: going through the wait and the quota writes must not have
    // formatted the card a second time.
    QCOMPARE(camera(yardSpec)->lapi()->formatCount, 1);
    QVERIFY(closeCamera(device));
}

void TestJourney::fetchLogsInProMode()
{
    step_ = QStringLiteral("enter pro mode with the camera open");
    LocalDeviceInformationDialog *device = openCamera(yardSpec.address);
    QVERIFY2(device, qPrintable(step_ + shown()));
    QVERIFY(!device->entryStates().contains(QStringLiteral("Retrieve logs")));
    // The combination works through the open dialog, wherever the focus is.
    home()->activateWindow();
    // Key events need a widget to go to. When nothing has the focus, the camera dialog takes them.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : device;
    QTest::keyClick(focus, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    WAIT_FOR(SnackBar::current(home()) && SnackBar::current(home())->text() == QStringLiteral("Moved to pro mode."), 10s);
    // Seven entries were there before, at 0 to 6, so the new one comes at 7. value() gives an
    // empty string while it is still missing, which keeps the polling harmless.
    WAIT_FOR(device->entryStates().value(7) == QStringLiteral("Retrieve logs"), 10s);
    // Switching modes must leave the open dialog in place; the steps below go on using the same
    // pointer.
    QCOMPARE(presenter()->top(), device);

    step_ = QStringLiteral("fetch its logs");
    QPointer<LogsReceiverDialog> dialog;
    connect(device, &LocalDeviceInformationDialog::logsReceiverOpened, this, [&](DialogContent *d) {
        dialog = qobject_cast<LogsReceiverDialog *>(d);
        // The polls for the archive: the same, shorter.
        if (dialog)
            dialog->state()->pollInterval = 200ms;
    });
    device->entry(Entry::logs)->click();
    QVERIFY(dialog);
    QCOMPARE(dialog->shownText(),
             QStringLiteral("Retrieving logs from this network camera. Press \"Next\" button to proceed."));
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("enteringPassword"), 10s);
    const QString chosen = work_.filePath(QStringLiteral("yard-logs"));
    // The answer must be waiting before the login, because the file chooser comes up afterwards
    // without another press of a button.
    FilePicker::resetTestAnswers();
    FilePicker::answerNext(chosen);
    QVERIFY(logIn(dialog, camera(yardSpec)->options().adminPassword));
    WAIT_FOR(dialog->shownStepName() == QStringLiteral("finished"), 60s);
    QCOMPARE(dialog->shownText(), QStringLiteral("Logs are retrieved!"));
    QCOMPARE(FilePicker::askedTitles(), QStringList{QStringLiteral("Enter a file name for logs archive")});
    QCOMPARE(FilePicker::proposedNames(), QStringList{QStringLiteral("logs.tgz")});
    // The chosen name has no extension, so ".tgz" is expected to be added, much as ".ini" is for
    // the back-up.
    QFile saved(chosen + QStringLiteral(".tgz"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Byte for byte the archive that the simulator served, so a truncated or converted download
    // would show here.
    QCOMPARE(saved.readAll(), camera(yardSpec)->lapi()->logPackage);
    QVERIFY(dialog->clickButton(QStringLiteral("Finish")));
    WAIT_FOR(presenter()->top() == device, 10s);
    QVERIFY(closeCamera(device));
}

void TestJourney::logOutMarksEveryCameraNotLogin()
{
    step_ = QStringLiteral("log out");
    // Waits for a search still running in the tab, so that logging out does not meet it halfway.
    WAIT_FOR(!local()->searchRunning(), 30s);
    QTest::mouseClick(home()->accountButton(), Qt::LeftButton);
    WAIT_FOR(home()->accountMenu()->isVisible(), 10s);
    QStringList entries;
    QAction *logOut = nullptr;
    // Collects the texts for the comparison and finds "Log out" by its text on the way, so the
    // step does not depend on how many projects come before it.
    for (QAction *action : home()->accountMenu()->actions()) {
        entries << (action->isSeparator() ? QStringLiteral("--") : action->text());
        if (action->text() == QStringLiteral("Log out"))
            logOut = action;
    }
    QCOMPARE(entries, (QStringList{"Logged in as", "day.installer@example.com", "--", "Projects", "Harbour", "--",
                                   "Log out"}));
    QVERIFY2(logOut, "the account menu has no \"Log out\"");
    QVERIFY(logOut->isEnabled());
    logOut->trigger();
    // trigger() runs the action without a click in the menu, so the menu does not close by itself
    // and would cover the dialog.
    home()->accountMenu()->hide();
    // The button reads "Ok" here, while the question before formatting has "OK"; buttonWithText
    // tells the two apart.
    WAIT_FOR(presenter()->openCount() == 1 && buttonWithText(presenter()->top(), QStringLiteral("Ok")), 30s);
    QCOMPARE(presenter()->top()->title(), QStringLiteral("logged out"));
    buttonWithText(presenter()->top(), QStringLiteral("Ok"))->click();
    // The state is checked after the dialog has been confirmed, together with the dialog being
    // gone.
    WAIT_FOR(presenter()->openCount() == 0 && !AppStates::commonStateProvider()->loggedIn(), 30s);
    WAIT_FOR(home()->logInButton()->isVisible() && home()->logInButton()->isEnabled(), 30s);

    step_ = QStringLiteral("every mark shows \"Not Login\"");
    // The cameras stay listed in the same order, since finding them does not need the cloud. Only
    // the marks fall back, also for those registered during the day.
    WAIT_FOR(shownAddresses() == (QStringList{yardSpec.address, spareSpec.address, frontSpec.address})
                 && shownMarks() == QStringList(3, QStringLiteral("Not Login")),
             30s);
}

// Creates the QApplication that the first step hands to App as *qApp.
QTEST_MAIN(TestJourney)
#include "tst_journey.moc"
