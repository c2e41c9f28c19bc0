// The camera registration dialog against the in-process cloud simulator and a camera's
// cloud-client service on loopback: its steps, the request it makes, what it sends the camera
// and how it watches the cloud. The waits between checks are shortened; nothing else is.

#include "uis/device_registrator_dialog.h"

#include "fakes/fake_vesk_service.h"
#include "support/ui/registration_fixture.h"
#include "uis/admin_password_inputter_dialog.h"
#include "uis/app_states.h"
#include "uis/cloud_device_information_dialog.h"
#include "uis/cloud_devices_content.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <memory>

using Step = DeviceRegistratorDialogState::Step;

namespace {

const QString clientId = QStringLiteral("REGclient0123456789abcdef");
// Carries the marker that failures searches the log for, so a leak is noticed even if just part of
// the text is written.
const QString clientSecret = markedSecret(QStringLiteral("REGsecret"));
// Shared by the fake camera, the device handed to the dialog and the camera "Door" already in the
// cloud. That match is what triggers the already-registered check.
const QString serial = QStringLiteral("SN-REG-1");
// A bound for a step to be reached, generous for a slow (sanitizer) build.
constexpr int stepLimit = 30000;

// Gives an address that refuses connections. Port 0 lets the system pick a free port, which has to
// be read before close, since a closed server reports none. A refusal comes at once, where an
// unreachable host would cost a timeout.
QString closedLoopbackAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

} // namespace

class TestDeviceRegistratorDialog : public QObject
{
    Q_OBJECT

private:
    // The project "Demo" with the groups "Entrance" (first) and "Yard" (second).
    RegistrationFixture site_;
    std::unique_ptr<CloudAccount> account_;
    QString emptyProject_;
    QString doorCamera_;
    std::unique_ptr<FakeVeskService> camera_;
    std::unique_ptr<QWidget> window_;
    // Counts the dialog's calls of its success callback: 1 after a registration that finished, 0
    // after a failure.
    int registered_ = 0;
    // Whether `open` lets the dialog start its work.
    bool startWhenOpened_ = true;

    // A dialog over a window of its own, shown as the camera dialog shows it.
    DeviceRegistratorDialog *open(bool replacing, bool adminPasswordNeeded = false, QString project = {},
                                  QString serialNumber = serial, QString address = {})
    {
        // Assigning also destroys a window left from an earlier call. The size gives the large
        // frame.
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 600);
        window_->show();
        // An empty address stands for the fake camera, as an empty project stands for "Demo"
        // below. An empty serial number is passed on as it is, which addressOnlyCamera relies on.
        const Device device{address.isEmpty() ? camera_->callerAddress() : address, QStringLiteral("Gate"),
                            QStringLiteral("NC-100"), serialNumber};
        auto *dialog = new DeviceRegistratorDialog(account_.get(), device, project.isEmpty() ? site_.project : project,
                                                   replacing, adminPasswordNeeded, [this] { ++registered_; });
        // This flag and the shortened waits have to be in place before present, which shows the
        // dialog and lets it begin.
        dialog->startWhenOpened = startWhenOpened_;
        // The 15 is the number of checks made before giving up, and the row "camera never listed"
        // in failures_data expects exactly that.
        dialog->state()->setWaits({std::chrono::milliseconds(20), 15, std::chrono::milliseconds(20)});
        DialogPresenter::of(window_.get())->present(dialog, DialogOptions{.transparentBarrier = true});
        return dialog;
    }

    // The camera comes through to the cloud as soon as it holds the connection information.
    void connectCameraToCloud(const QString &serialNumber = serial)
    {
        // Bound to the current camera_, which init replaces, so a test has to call this itself and
        // the connection ends with that camera. The serial number is captured by value because the
        // lambda runs after the argument is gone.
        connect(camera_.get(), &FakeVeskService::connectionInfoReceived, site_.cloud.get(),
                [this, serialNumber](const QString &info) {
                    site_.cloud->cameraConnected(info, serialNumber, QStringLiteral("NC-100"));
                });
    }

private slots:
    void initTestCase()
    {
        VERIFY_STEP(site_.startCloud(clientId, clientSecret, QStringLiteral("Demo"), QStringLiteral("Entrance"),
                                     QStringLiteral("Yard")));
        // The same camera already in the first group.
        doorCamera_ = site_.cloud->addCamera(site_.project, site_.firstGroup, QStringLiteral("Door"),
                                             QStringLiteral("NC-100"), serial);
        // Placed in the second group so that the replacing test can tell the replaced camera's
        // group from the default, which is the first.
        site_.cloud->addCamera(site_.project, site_.secondGroup, QStringLiteral("Old gate"), QStringLiteral("NC-90"),
                               QStringLiteral("SN-OLD"));
        // Stays without groups, for the error that ends a registration before it begins.
        emptyProject_ = site_.cloud->addProject(QStringLiteral("No groups"));
        account_ = std::make_unique<CloudAccount>(site_.signedInCaller());
    }

    void init()
    {
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
        CommonState *common = AppStates::commonStateProvider();
        common->setLoggedIn(true);
        common->setCurrentProjectID(site_.project);
        // A new camera on a free port for each row, so its recorded requests and its connection
        // information start out empty.
        camera_ = std::make_unique<FakeVeskService>();
        QVERIFY(camera_->listen(QHostAddress::LocalHost, 0));
        camera_->setSerialNumber(serial);
        camera_->setApiVersion(0);
        camera_->setListening(600);
        // The simulator is shared by all tests and is not rebuilt. Its registrations are not
        // cleared here, so a test has to compare counts or take the last one.
        site_.cloud->clearRequests();
        site_.cloud->clearRawAnswers();
        // A test that ended the session signs in again.
        if (account_->apiCaller()->accessToken().isEmpty())
            site_.cloud->signIn(*account_->apiCaller());
        registered_ = 0;
    }

    void cleanup()
    {
        // The window goes first and takes the dialog with it, so the dialog does not see its
        // camera disappear.
        window_.reset();
        camera_.reset();
    }

    // New mode: the groups, the first chosen, "Next" following the name, the already-registered
    // check against the start-up list, and a registration that ends once the camera is listed.
    void newCamera_data()
    {
        // Group 0 is "Entrance", where "Door" has the device's own serial number, so the check
        // stops the registration. Group 1 is "Yard", whose one camera has another serial number,
        // so the same device goes through.
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("end");
        QTest::newRow("same camera already in the chosen group") << 0 << "showingErrorCheck";
        QTest::newRow("same camera in another group goes on") << 1 << "finished";
    }

    void newCamera()
    {
        QFETCH(int, group);
        QFETCH(QString, end);
        // Created before the dialog so that it also records what is logged during the start.
        LogCapture log;
        // Connected for both rows. In the row that ends with the check it must not fire, as the
        // camera is sent nothing.
        connectCameraToCloud();
        DeviceRegistratorDialog *dialog = open(false);
        QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("introducing"));
        QVERIFY(dialog->shownText().contains(QStringLiteral("Starting registration for network camera Gate (")));
        QCOMPARE(dialog->title(), QStringLiteral("Register the device"));
        // The first group until another is picked.
        QCOMPARE(dialog->groupButton()->text(), QStringLiteral("Entrance"));
        QCOMPARE(dialog->shownButtons(), (QStringList{"Cancel", "Next"}));
        QVERIFY(!dialog->buttonEnabled(QStringLiteral("Next")));
        // A single space is enough to enable "Next": the name has to be non-empty and is not
        // trimmed first.
        QTest::keyClicks(dialog->cameraNameInput(), QStringLiteral(" "));
        QVERIFY(dialog->buttonEnabled(QStringLiteral("Next")));
        dialog->cameraNameInput()->clear();
        QVERIFY(!dialog->buttonEnabled(QStringLiteral("Next")));
        QTest::keyClicks(dialog->cameraNameInput(), QStringLiteral("Gate north"));
        QVERIFY(dialog->buttonEnabled(QStringLiteral("Next")));

        // Group 0 is left untouched, so that row also proves that the preselected group is the one
        // that gets checked.
        if (group != 0) {
            dialog->groupButton()->click();
            auto *chooser = qobject_cast<CameraGroupChooserDialog *>(DialogPresenter::of(window_.get())->top());
            QVERIFY(chooser);
            QCOMPARE(chooser->list()->count(), 2);
            chooser->chooseRow(group);
            QTRY_COMPARE(dialog->groupButton()->text(), QStringLiteral("Yard"));
        }
        // Registrations add up over rows and tests, so the count before the click is the baseline
        // for "nothing was requested".
        const int registrationsBefore = site_.cloud->registrations().size();
        QVERIFY(dialog->clickButton(QStringLiteral("Next")));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), end, stepLimit);
        // The check runs on the list read at the start. It has to end the registration before a
        // request reaches the cloud and before the camera is contacted.
        if (end == QLatin1String("showingErrorCheck")) {
            QCOMPARE(site_.cloud->registrations().size(), registrationsBefore);
            QVERIFY(camera_->requests().isEmpty());
            QCOMPARE(dialog->shownButtons(), QStringList{"Exit"});
            QVERIFY(log.contains(QStringLiteral("serialNumber: SN-REG-1 == SN-REG-1")));
            QCOMPARE(registered_, 0);
            return;
        }
        // The last registration is the one just made. Its fields show what the dialog asked for,
        // and an empty replacingCameraId marks a new camera.
        const FakeCloud::Registration made = site_.cloud->registrations().last();
        QCOMPARE(made.cameraGroupId, site_.secondGroup);
        QCOMPARE(made.name, QStringLiteral("Gate north"));
        QCOMPARE(made.replacingCameraId, QString());
        // The camera has to receive the cloud's text unchanged.
        QCOMPARE(camera_->connectionInfo(), made.connectionInfo);
        QVERIFY(dialog->shownText().contains(QStringLiteral("Network camera registration is succeded!")));
        QCOMPARE(dialog->shownButtons(), QStringList{"Finish"});
        QCOMPARE(registered_, 1);
        // The log states the length of the connection information and not its content. The loop
        // below checks the cloud's secrets against the whole log.
        QVERIFY(log.contains(QStringLiteral("_connectionInfo: %1").arg(made.connectionInfo.size())));
        for (const QString &secret : site_.cloud->secrets())
            QVERIFY2(!log.contains(secret), "a secret of the cloud reached the log");
    }

    // Replacing: no name, no check; the chooser opens with the cloud's cameras; a choice closes
    // the details and the chooser; the request names the replaced camera.
    void replacing()
    {
        LogCapture log;
        DeviceRegistratorDialog *dialog = open(true);
        QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("introducingWhenReplacing"));
        QVERIFY(dialog->shownText().contains(QStringLiteral("instead of an already registered one")));
        DialogPresenter *presenter = DialogPresenter::of(window_.get());
        QVERIFY(dialog->clickButton(QStringLiteral("Next")));
        // Compared without waiting: the click changes the step and opens the chooser before it
        // returns.
        QCOMPARE(dialog->shownStepName(), QStringLiteral("choosing"));
        auto *chooser = qobject_cast<CloudDeviceChooserDialog *>(presenter->top());
        QVERIFY(chooser);
        QCOMPARE(chooser->title(), QStringLiteral("Choose a device to replace"));

        // Closed without a choice: "Choose" opens it again, "Next" stays disabled.
        chooser->finish();
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QTRY_COMPARE(presenter->top(), static_cast<DialogContent *>(dialog));
        QVERIFY(!dialog->buttonEnabled(QStringLiteral("Next")));
        QVERIFY(dialog->shownText().contains(QStringLiteral("Choose a network camera to replace.")));
        auto *choose = dialog->findChild<QPushButton *>(QStringLiteral("chooseReplacedButton"));
        QVERIFY(choose && choose->isVisible());
        choose->click();
        // Looked up again, since the chooser closed above is not the one that "Choose" has just
        // opened.
        chooser = qobject_cast<CloudDeviceChooserDialog *>(presenter->top());
        QVERIFY(chooser);

        // The list of the cloud's cameras; the details of "Old gate" choose it.
        QTRY_VERIFY(!chooser->content()->items().isEmpty());
        Camera old;
        for (const CloudRow &row : chooser->content()->items())
            if (const auto *camera = std::get_if<Camera>(&row); camera && camera->name == QLatin1String("Old gate"))
                old = *camera;
        // An id that is still empty means "Old gate" was not among the rows. Failing here is
        // clearer than failing later on an empty choice.
        QVERIFY(!old.id.isEmpty());
        chooser->content()->showDeviceDialog(old);
        auto *details = qobject_cast<CloudDeviceInformationDialog *>(presenter->top());
        QVERIFY(details);
        details->choose();
        // Three dialogs were open: registration, chooser and details. One choice has to close the
        // upper two and leave the registration.
        QTRY_COMPARE(presenter->openCount(), 1);
        QVERIFY(dialog->shownText().contains(
            QStringLiteral("Network camera Old gate (model name NC-90) has been chosen as replacement source.")));
        QVERIFY(!choose->isVisible());
        QVERIFY(dialog->buttonEnabled(QStringLiteral("Next")));

        // The camera takes the replaced one's place.
        connectCameraToCloud();
        // The camera is connected just before this click, which is early enough because the
        // connection information is posted after it.
        QVERIFY(dialog->clickButton(QStringLiteral("Next")));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), QStringLiteral("finished"), stepLimit);
        const FakeCloud::Registration made = site_.cloud->registrations().last();
        // Nobody picked a group or typed a name in this mode. Both come from the replaced camera,
        // hence the second group and "Old gate".
        QCOMPARE(made.cameraGroupId, site_.secondGroup);
        QCOMPARE(made.name, QStringLiteral("Old gate"));
        QCOMPARE(made.replacingCameraId, old.id);
        QCOMPARE(registered_, 1);
    }

    // The ends that are not a success, each with "Exit".
    void failures_data()
    {
        // The text drives failures, which compares it whole or by its start and end. "camera away,
        // password" matches both "camera away" and "password", so renaming a fault can silently
        // turn it off.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("end");
        // How often the cloud was asked for the new camera: 0 if the registration failed earlier,
        // 1 if the first check ended it and 15 if every check allowed by open was used up.
        QTest::addColumn<int>("checks");
        QTest::newRow("project without groups") << "no groups" << "showingErrorNoCameraGroup" << 0;
        QTest::newRow("camera never listed") << "never listed" << "showingError" << 15;
        QTest::newRow("connection information not delivered") << "camera away" << "showingError" << 0;
        QTest::newRow("log-in record not delivered") << "camera away, password" << "showingError" << 0;
        // A read that failed is no empty project: said as such.
        QTest::newRow("cloud unreachable at the start") << "cloud away" << "showingErrorCloudRead" << 0;
        QTest::newRow("groups answered with an error") << "groups error" << "showingErrorCloudRead" << 0;
        // An error answer to the registration request: nothing is posted to the camera.
        QTest::newRow("no connection information") << "no info" << "showingError" << 0;
        // The cloud ends the login during the checks (the refresh token refused too).
        QTest::newRow("login ended during the checks") << "login ends" << "showingError" << 1;
    }

    // The fault is set up before the dialog opens, because the dialog reads the groups at once.
    // "never listed" has no branch of its own: connectCameraToCloud is not called here, so the
    // camera takes the information and never shows up in the cloud.
    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, end);
        QFETCH(int, checks);
        LogCapture log;
        const bool password = fault.endsWith(QLatin1String("password"));
        // A password asked for would show: the no-group error comes before it.
        AdminPasswordInputterDialog::answerNext(markedSecret(QStringLiteral("admin")));
        // Holds the usual account while the dialog is opened with one that points at a closed
        // port. open reads account_, so the two are swapped around it and swapped back once the
        // end is reached.
        std::unique_ptr<CloudAccount> away;
        if (fault == QLatin1String("cloud away")) {
            away = std::make_unique<CloudAccount>(new CloudCamAPICaller(
                CloudConnection{closedLoopbackAddress(), clientId, clientSecret, site_.cloud->caFile()}));
            std::swap(away, account_);
        }
        const QString tokenPath = QStringLiteral("/api/v1/auth/oauth/token/");
        if (fault == QLatin1String("groups error"))
            site_.cloud->setRawAnswer(QStringLiteral("/api/v1/projects/%1/camera_groups/").arg(site_.project),
                                 R"({"detail":"Server error."})", "application/json", 500);
        // The groups can still be read, so the dialog gets as far as "Next" and fails on the
        // registration request itself.
        if (fault == QLatin1String("no info"))
            site_.cloud->setRawAnswer(QStringLiteral("/api/v1/projects/%1/cameraregistrationrequests_v2/").arg(site_.project),
                                 R"({"detail":"Bad request."})", "application/json", 400);
        // Tied to the moment the camera receives the information: the registration request has
        // succeeded by then, and the first check is the first call to meet the expired token.
        if (fault == QLatin1String("login ends")) {
            // Once the camera holds the information, the access token expires and the cloud
            // refuses the refresh token.
            connect(camera_.get(), &FakeVeskService::connectionInfoReceived, site_.cloud.get(), [this, tokenPath] {
                site_.cloud->expireAccessTokens();
                site_.cloud->setRawAnswer(tokenPath, R"({"error":"invalid_grant"})", "application/json", 400);
            });
        }
        // In these two rows the dialog ends before the input step, so there is no name to type and
        // no "Next" to press.
        const bool readsFail = fault == QLatin1String("cloud away") || fault == QLatin1String("groups error");
        // Just the device's address changes. The fake camera keeps running but is not the one the
        // dialog contacts.
        const QString address = fault.startsWith(QLatin1String("camera away")) ? closedLoopbackAddress() : QString();
        // "SN-NEW" belongs to no camera in the cloud, so the first group can stay selected without
        // setting off the already-registered check. The row without groups asks for a password on
        // purpose, to show that its error comes first.
        DeviceRegistratorDialog *dialog = open(false, password || fault == QLatin1String("no groups"),
                                               fault == QLatin1String("no groups") ? emptyProject_ : QString(),
                                               QStringLiteral("SN-NEW"), address);
        if (fault != QLatin1String("no groups") && !readsFail) {
            QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("introducing"));
            QTest::keyClicks(dialog->cameraNameInput(), QStringLiteral("New"));
            QVERIFY(dialog->clickButton(QStringLiteral("Next")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), end, 20000);
        if (away)
            std::swap(away, account_);
        QCOMPARE(dialog->shownButtons(), QStringList{"Exit"});
        // The step name is the same for several faults; the number of checks tells where the
        // registration stopped.
        QCOMPARE(dialog->state()->checksMade(), checks);
        QCOMPARE(registered_, 0);
        if (readsFail)
            QCOMPARE(dialog->shownText(), QStringLiteral("Could not read the camera groups from Orvane. Check the "
                                                         "network connection and try again."));
        if (fault == QLatin1String("no info"))
            QCOMPARE(camera_->connectionInfo(), QString());
        // The refused refresh token is tried once and not again, which would otherwise repeat with
        // each remaining check.
        if (fault == QLatin1String("login ends"))
            QCOMPARE(site_.cloud->requestsTo(tokenPath).size(), 1);
        if (fault == QLatin1String("no groups")) {
            QVERIFY(dialog->shownText().contains(QStringLiteral("There is no camera group to register.")));
            // The password was not asked for: the answer waits for the next dialog.
            QCOMPARE(dialog->state()->adminPassword, QString());
        }
        // Takes back an answer that was not used, so it cannot reach the next dialog that asks for
        // a password.
        AdminPasswordInputterDialog::answerNext(std::nullopt);
        for (const QString &secret : site_.cloud->secrets())
            QVERIFY2(!log.contains(secret), "a secret of the cloud reached the log");
        // The client secret and the admin password both carry the marker, so this one search
        // covers the two of them.
        QVERIFY(!log.contains(secretMarker));
        dialog->clickButton(QStringLiteral("Exit"));
        QTRY_COMPARE(DialogPresenter::of(window_.get())->openCount(), 0);
    }

    // A camera entered by address (no serial number): finished after the wait, without checks.
    void addressOnlyCamera()
    {
        // The empty serial number leaves nothing to look for in the cloud's list. The dialog has
        // to finish even though the camera is never connected to the cloud here.
        DeviceRegistratorDialog *dialog = open(false, false, QString(), QString());
        QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("introducing"));
        QTest::keyClicks(dialog->cameraNameInput(), QStringLiteral("By address"));
        // Cleared after the input step is reached, so the lists read at the start do not count as
        // checks.
        site_.cloud->clearRequests();
        QVERIFY(dialog->clickButton(QStringLiteral("Next")));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), QStringLiteral("finished"), stepLimit);
        QCOMPARE(dialog->state()->checksMade(), 0);
        QCOMPARE(registered_, 1);
        int reads = 0;
        // Adds 1 for a GET whose path contains "cameras". The registration path has
        // "cameraregistrationrequests_v2" and the groups path "camera_groups", so neither is
        // counted.
        for (const FakeCloud::RecordedRequest &request : site_.cloud->requests())
            reads += request.method == "GET" && request.path.contains(QLatin1String("cameras"));
        QCOMPARE(reads, 0);
    }

    // The admin password goes to the camera first, encrypted; the camera then takes the
    // connection information.
    void adminPasswordFirst()
    {
        // Replaces the values from init: the camera now wants a log-in record before it accepts
        // connection information.
        camera_->setApiVersion(1);
        camera_->setAdminRightsHeld(false);
        const QString password = markedSecret(QStringLiteral("camera-admin"));
        camera_->setAdminPassword(password);
        const QString serialNumber = QStringLiteral("SN-ADMIN");
        camera_->setSerialNumber(serialNumber);
        connectCameraToCloud(serialNumber);
        // Has to be queued before open, because the password is asked for before the input step
        // appears.
        AdminPasswordInputterDialog::answerNext(password);
        DeviceRegistratorDialog *dialog = open(false, true, QString(), serialNumber);
        QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("introducing"));
        QCOMPARE(dialog->state()->adminPassword, password);
        QTest::keyClicks(dialog->cameraNameInput(), QStringLiteral("Yard cam"));
        // Picks the second group directly in the state, as newCamera already covers the chooser.
        dialog->state()->setSelectedCameraGroupIndex(1);
        QVERIFY(dialog->clickButton(QStringLiteral("Next")));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), QStringLiteral("finished"), stepLimit);
        // Exactly two requests, with the log-in first. The other order would offer the information
        // to a camera that has not yet granted admin rights.
        QCOMPARE(camera_->requests().size(), 2);
        QCOMPARE(camera_->requests().at(0).path, QByteArray("/LogIn"));
        // The password must not be readable in what was sent, while the record the camera got out
        // of it must equal the one built from the same password.
        QVERIFY(!camera_->requests().at(0).body.contains(password.toUtf8()));
        QCOMPARE(camera_->lastLogIn(), VeskAPICaller::logInRecord(password));
        QCOMPARE(camera_->requests().at(1).path, QByteArray("/QR_coad"));
    }

    // The frames: "Cancel" on the large one only; the close icon works in the input steps only.
    void frames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("large") << 900 << QStringList{"Cancel", "Next"};
        QTest::newRow("small") << 420 << QStringList{"Next"};
    }

    void frames()
    {
        QFETCH(int, width);
        QFETCH(QStringList, buttons);
        // Keeps the dialog from starting, so that previewStep can show each step without real work
        // changing it. The flag is a member shared with the other tests and is put back right
        // after open has used it.
        startWhenOpened_ = false;
        DeviceRegistratorDialog *dialog = open(false);
        startWhenOpened_ = true;
        // The dialog was opened at 900 and has to follow the window to its new width. The frame is
        // polled for because the resize may arrive later.
        window_->resize(width, 700);
        QTRY_COMPARE(dialog->largeFrame(), width > 500);
        for (int position = 0; position < dialog->stepCount(); ++position) {
            dialog->previewStep(position);
            const QString name = dialog->stepName(position);
            // The three steps that wait for the person. Closing is allowed in these; during the
            // working steps and at the ends the icon has to be disabled.
            const bool input = name == QLatin1String("introducing") || name == QLatin1String("introducingWhenReplacing")
                               || name == QLatin1String("choosing");
            QCOMPARE(dialog->closeIconEnabled(), input);
            // The input steps show the row's buttons and the working steps none. The ends fall
            // through both branches, and their buttons are checked in the tests that reach them.
            if (input)
                QCOMPARE(dialog->shownButtons(), buttons);
            else if (name == QLatin1String("prepering") || name == QLatin1String("enteringPassword")
                     || name == QLatin1String("receiving") || name == QLatin1String("sending")
                     || name == QLatin1String("checking"))
                QCOMPARE(dialog->shownButtons(), QStringList());
        }
        QCOMPARE(dialog->closeIconTooltip(), QStringLiteral("Cancel"));
    }
};

QTEST_MAIN(TestDeviceRegistratorDialog)
#include "tst_device_registrator_dialog.moc"
