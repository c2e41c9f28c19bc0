// The SD card formatter against the in-process fake camera: the format, the wait while the camera
// is away, the division of the card and the two quota writes, and every way it can fail.

#include "uis/sd_card_formatter_dialog.h"

#include "support/ui/camera_login_typing.h"
#include "fakes/fake_camera.h"
#include "support/log_capture.h"
#include "uis/app_states.h"
#include "uis/local_device_information_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>

using Step = SDCardFormatterDialogState::Step;
using namespace std::chrono_literals;

namespace {

// How the camera fails a format in `failuresEndInTheirErrorStep`.
enum class FormatFailure { unreachable, formatRefused, noCapacity, neverBack, timeUnauthorized, quotasRefused };

const QString quotaPath = QStringLiteral("/LAPI/V1.0/Channels/0/Storage/Quota");

// Bundles the fake camera with what the tests need from it: the management server, whose fields
// set up the failures, and the administrator password to log in with.
struct LapiCamera
{
    FakeCamera camera{FakeCameraOptions{}};

    bool start()
    {
        // Only the management API is used here.
        return camera.start();
    }
    FakeLapiServer *lapi() const { return camera.lapi(); }
    QString password() const { return camera.options().adminPassword; }
};

// A dialog in a window of its own, shown by the presenter as the camera dialog shows it, with
// short waits: stages of 10 ms, polls every 20 ms.
struct Frame
{
    QWidget window;
    QPointer<SDCardFormatterDialog> dialog;

    // Sets the waits before presenting, so they are in place before a button can start the format.
    // A width of 900 gives the box with Cancel and Next, a width of 420 the small frame with Next
    // alone.
    explicit Frame(const QString &address, std::chrono::milliseconds limit = 60s, bool large = true)
    {
        window.resize(large ? 900 : 420, 600);
        window.show();
        dialog = new SDCardFormatterDialog(address);
        dialog->state()->stageInterval = 10ms;
        dialog->state()->pollInterval = 20ms;
        dialog->state()->waitLimit = limit;
        DialogPresenter::of(&window)->present(dialog, DialogOptions{});
    }
    SDCardFormatterDialog *operator->() const { return dialog.data(); }
};

// Types the user name and `password` into the login step and presses "Next".
void logIn(SDCardFormatterDialog &dialog, const QString &password)
{
    // A failing QVERIFY leaves only this helper: the test is marked failed, but its caller runs on
    // until a check of its own fails.
    QVERIFY(typeCameraLogin(&dialog, password));
}

// The quota writes the camera took, as (total, record, picture, AI picture).
QList<QList<qint64>> quotaWrites(const FakeLapiServer &lapi)
{
    QList<QList<qint64>> writes;
    for (const FakeLapiServer::Request &request : lapi.requests()) {
        // Reads of the same path are left out, and so are attempts without an accepted login, so a
        // write that needed a login round first counts once. A write that the camera refuses is
        // counted too.
        if (request.path != quotaPath || request.method != "PUT" || !request.authenticated)
            continue;
        const auto body = nlohmann::ordered_json::parse(request.body.toStdString());
        writes << QList<qint64>{body["TotalCapability"].get<qint64>(), body["RecordQuota"].get<qint64>(),
                                body["PictureQuota"].get<qint64>(), body["AIPictureQuota"].get<qint64>()};
    }
    return writes;
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside the anonymous namespace and
// ahead of the test data that uses the type.
Q_DECLARE_METATYPE(FormatFailure)

class TestSDCardFormatterDialog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void formatsWaitsAndDividesTheCard();
    void formatAnsweredOnlyWhenDone();
    void failuresEndInTheirErrorStep_data();
    void failuresEndInTheirErrorStep();
    void orvaneQuotaDividesTheRest_data();
    void orvaneQuotaDividesTheRest();
    void framesAndConfirmation_data();
    void framesAndConfirmation();
    void cameraDialogEntryOpensIt();
};

void TestSDCardFormatterDialog::cleanup()
{
    // QtTest calls cleanup after every test function and data row, so pro mode left on by one
    // cannot reach the next through the shared state.
    AppStates::commonStateProvider()->setProMode(false);
}

void TestSDCardFormatterDialog::formatsWaitsAndDividesTheCard()
{
    LogCapture capture;
    LapiCamera camera;
    QVERIFY(camera.start());
    camera.lapi()->totalCapability = 30436;
    // Away after the format until the test brings it back.
    camera.lapi()->unavailableAfterFormatMs = 10 * 60 * 1000;
    Frame dialog(camera.camera.lapiAddress());
    SDCardFormatterDialogState *state = dialog->state();

    // The progress of the format's wait; the camera comes back once the bar runs without end,
    // and the quotas must not be read before that.
    QList<int> progress;
    bool awayWhenPolling = false;
    bool quotasReadWhileAway = false;
    // Runs on every change of the state. It reads the step at the moment of the signal, which a
    // check from the test body could miss between two turns of the event loop.
    connect(state, &SDCardFormatterDialogState::changed, this, [&] {
        if (state->step == Step::inputtingQuotas && camera.lapi()->unavailable())
            quotasReadWhileAway = true;
        if (state->step != Step::formatting)
            return;
        // An empty progress means the bar without end and is stored as -1. Otherwise the factor
        // 900 turns ninths into whole numbers: 1/9 becomes 100, 9/9 becomes 900.
        const int value = state->progress ? qRound(*state->progress * 900) : -1;
        // The signal may repeat with the same value. Storing only differences keeps the list exact
        // and starts the timer below once, on the turn to -1.
        if (progress.isEmpty() || progress.last() != value) {
            progress << value;
            if (value < 0) {
                awayWhenPolling = camera.lapi()->unavailable();
                // 200 ms leaves room for several polls at 20 ms, so the dialog has to keep asking
                // while the camera is away. With the server as context, the timer is dropped if
                // the server goes first.
                QTimer::singleShot(200, camera.lapi(), &FakeLapiServer::endUnavailability);
            }
        }
    });

    QCOMPARE(dialog->shownStepName(), QStringLiteral("introducing"));
    QVERIFY(dialog->shownText().startsWith(QStringLiteral("Formatting a SD card that is inserted")));
    QCOMPARE(dialog->shownButtons(), (QStringList{"Cancel", "Next"}));
    // The answer has to be set before the click, because the click itself raises the question.
    DialogPresenter::answerNextConfirmation(true);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("enteringPassword"));

    // A wrong password: the camera's second 401 keeps the login with its error text.
    logIn(*dialog.dialog, QStringLiteral("not-the-password"));
    QTRY_VERIFY(dialog->shownText().contains(QStringLiteral("Password is not correct")));
    QCOMPARE(dialog->shownStepName(), QStringLiteral("enteringPassword"));
    QCOMPARE(camera.lapi()->formatCount, 0);

    logIn(*dialog.dialog, camera.password());
    QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("formatting"));
    QVERIFY(!dialog->buttonEnabled(QStringLiteral("Next")));
    QVERIFY(!dialog->closeIconEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), QStringLiteral("inputtingQuotas"), 30000);
    QCOMPARE(camera.lapi()->formatCount, 1);
    // Ten values from 0 to 900 and then -1, each once: the bar fills stage by stage, and only
    // after the full bar does the open-ended wait begin.
    QCOMPARE(progress, (QList<int>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, -1}));
    QVERIFY(awayWhenPolling);
    QVERIFY(!quotasReadWhileAway);

    // 30436 MB: 29 GB, half of it proposed for Orvane, the rest divided.
    QCOMPARE(dialog->shownText(),
             QStringLiteral("This SD card has 29 GB of free space. Input a quota that is used by Orvane."));
    // 29 halves to 14 in whole numbers, which leaves 15. A quarter of 15, rounded down, is 3 for
    // each of the last two fields, and the first takes the other 9.
    QCOMPARE(dialog->orvaneQuotaInput()->text(), QStringLiteral("14"));
    QCOMPARE(dialog->readOnlyQuotaTexts(), (QStringList{"9", "3", "3"}));
    QVERIFY(dialog->buttonEnabled(QStringLiteral("Next")));

    // The writes count in MB with 1024 to the GB: 29 GB is 29696, 9 GB is 9216 and 3 GB is 3072.
    // The first AI picture quota is 14 + 3 = 17 GB, or 17408, so the three quotas fill the total.
    // The second write drops it to 3072, which leaves 14 GB outside all three.
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), QStringLiteral("finished"), 30000);
    QCOMPARE(dialog->shownText(), QStringLiteral("This SD card is successfully formatted!"));
    QCOMPARE(dialog->shownButtons(), QStringList{QStringLiteral("Finish")});
    // First the Orvane share with the smart snapshots, then the smart snapshots alone.
    QCOMPARE(quotaWrites(*camera.lapi()),
             (QList<QList<qint64>>{{29696, 9216, 3072, 17408}, {29696, 9216, 3072, 3072}}));
    QCOMPARE(camera.lapi()->recordQuota, 9216);
    QCOMPARE(camera.lapi()->pictureQuota, 3072);
    QCOMPARE(camera.lapi()->aiPictureQuota, 3072);

    QVERIFY(dialog->clickButton(QStringLiteral("Finish")));
    QTRY_VERIFY(!dialog.dialog);
    QVERIFY(!capture.contains(camera.password()));
    QVERIFY(!capture.contains(QStringLiteral("not-the-password")));
}

void TestSDCardFormatterDialog::formatAnsweredOnlyWhenDone()
{
    // A camera that sends nothing until the card is formatted: 3 s here, three times the
    // shortened no-progress limit of every other request.
    LapiCamera camera;
    QVERIFY(camera.start());
    // Delays are keyed by request path, so this one falls on the format alone.
    camera.lapi()->answerDelayMs.insert(QStringLiteral("/LAPI/V1.0/Channel/0/Media/SDFormat"), 3000);
    Frame dialog(camera.camera.lapiAddress());
    // Set before the first click, so that it is in place for the whole run. A format held to this
    // limit would be given up after 1 s, before its answer at 3 s.
    dialog->state()->connector->idleTimeLimit = 1s;
    DialogPresenter::answerNextConfirmation(true);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("enteringPassword"));
    logIn(*dialog.dialog, camera.password());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), QStringLiteral("inputtingQuotas"), 30000);
    QCOMPARE(camera.lapi()->formatCount, 1);
}

void TestSDCardFormatterDialog::failuresEndInTheirErrorStep_data()
{
    QTest::addColumn<FormatFailure>("failure");
    QTest::addColumn<QString>("text");
    // This is the number of formats the camera carried out, not the number asked for: the refused
    // one stays at 0, while failures after the erase expect 1.
    QTest::addColumn<int>("formats");
    QTest::newRow("camera unreachable at login")
        << FormatFailure::unreachable << "Could not communicate properly with the network camera." << 0;
    QTest::newRow("format refused") << FormatFailure::formatRefused << "Formatting failed. Please try again later." << 0;
    QTest::newRow("card without capacity") << FormatFailure::noCapacity << "Formatting failed. Please try again later." << 1;
    // The text names 10 minutes whatever the limit; the run itself gives up after the 500 ms
    // passed to Frame.
    QTest::newRow("camera never back")
        << FormatFailure::neverBack
        << "The network camera did not come back within 10 minutes. The SD card may need to be formatted again." << 1;
    // The format goes through and the refusal comes with the time request of the wait, so the
    // expected text is the general one and not that of a camera that stays away.
    QTest::newRow("login refused while waiting")
        << FormatFailure::timeUnauthorized << "Could not communicate properly with the network camera." << 1;
    QTest::newRow("quota write refused")
        << FormatFailure::quotasRefused << "The network camera refused the quotas. Please format the SD card again." << 1;
}

void TestSDCardFormatterDialog::failuresEndInTheirErrorStep()
{
    QFETCH(FormatFailure, failure);
    QFETCH(QString, text);
    QFETCH(int, formats);
    LapiCamera camera;
    QVERIFY(camera.start());
    QString address = camera.camera.lapiAddress();
    switch (failure) {
    // The braces are needed for the local server, and their end closes it before the dialog
    // connects. The fake camera still runs, so its format count can show that it was not reached.
    case FormatFailure::unreachable: {
        // A port that was just free: nothing listens there once the probe goes.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        break;
    }
    case FormatFailure::formatRefused:
        camera.lapi()->formatSucceeds = false;
        break;
    case FormatFailure::noCapacity:
        // The format itself succeeds here; the missing capacity is met only afterwards, hence the
        // count of 1 with the same text as a refused format.
        camera.lapi()->totalCapability = 0;
        break;
    case FormatFailure::neverBack:
        camera.lapi()->unavailableAfterFormatMs = 10 * 60 * 1000;
        break;
    case FormatFailure::timeUnauthorized:
        camera.lapi()->setFailure(QStringLiteral("/LAPI/V1.0/System/Time"), FakeLapiServer::Failure::UnauthorizedLoop);
        break;
    case FormatFailure::quotasRefused:
        camera.lapi()->quotaWritesSucceed = false;
        break;
    }
    // Built after the switch, since the unreachable row replaces the address. 500 ms allows about
    // 25 polls of 20 ms before the wait is given up.
    Frame dialog(address, 500ms);
    DialogPresenter::answerNextConfirmation(true);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("enteringPassword"));
    logIn(*dialog.dialog, camera.password());
    if (failure == FormatFailure::quotasRefused) {
        QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), QStringLiteral("inputtingQuotas"), 30000);
        QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(dialog->shownStepName(), QStringLiteral("showingError"), 30000);
    QCOMPARE(dialog->shownText(), text);
    QCOMPARE(dialog->shownButtons(), QStringList{QStringLiteral("OK")});
    QCOMPARE(camera.lapi()->formatCount, formats);
    // Only the refused row reached the first quota write, and went no further.
    QCOMPARE(quotaWrites(*camera.lapi()).size(), failure == FormatFailure::quotasRefused ? 1 : 0);
    QVERIFY(dialog->clickButton(QStringLiteral("OK")));
    QTRY_VERIFY(!dialog.dialog);
}

void TestSDCardFormatterDialog::orvaneQuotaDividesTheRest_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("readOnly");
    QTest::addColumn<bool>("accepted");
    const QStringList zeros{"0", "0", "0"};
    QTest::newRow("proposed half") << "14" << "14" << QStringList{"9", "3", "3"} << true;
    // 1 leaves 28: a quarter is 7 for each of the last two fields, and 14 stay for the first.
    QTest::newRow("smallest") << "1" << "1" << QStringList{"14", "7", "7"} << true;
    // 25 leaves 4, the least that still gives every field a whole GB: 2, 1 and 1.
    QTest::newRow("largest") << "25" << "25" << QStringList{"2", "1", "1"} << true;
    // 26 leaves 3, whose quarter rounds down to 0, so the quota is refused although it is smaller
    // than the card.
    QTest::newRow("one too many") << "26" << "26" << zeros << false;
    QTest::newRow("whole card") << "29" << "29" << zeros << false;
    QTest::newRow("beyond the card") << "30" << "30" << zeros << false;
    QTest::newRow("zero") << "0" << "0" << zeros << false;
    QTest::newRow("empty") << "" << "" << zeros << false;
    QTest::newRow("letters dropped") << "2x5 " << "25" << QStringList{"2", "1", "1"} << true;
    // Twenty digits exceed a 64-bit integer. The text stays as typed and is refused rather than
    // wrapped round to some other number.
    QTest::newRow("too long for a number") << "99999999999999999999" << "99999999999999999999" << zeros << false;
}

void TestSDCardFormatterDialog::orvaneQuotaDividesTheRest()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QStringList, readOnly);
    QFETCH(bool, accepted);
    // No camera runs here: the step is set by hand, without a login or a format.
    Frame dialog(QStringLiteral("127.0.0.1:1"));
    SDCardFormatterDialogState *state = dialog->state();
    // The step as a 29 GB card leaves it: 14 proposed.
    state->totalGigabytes = 29;
    state->orvaneQuota = 14;
    state->updateReadOnlyQuotas();
    state->orvaneQuotaField = QStringLiteral("14");
    state->step = Step::inputtingQuotas;
    // The fields were assigned directly, so the signal has to be sent by hand for the dialog to
    // show the step.
    emit state->changed();
    QLineEdit *input = dialog->orvaneQuotaInput();
    // Edits by key events, as a user makes them, so the field's filtering takes part. For the
    // empty row the Backspace is the only edit.
    input->selectAll();
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClicks(input, typed);
    QCOMPARE(input->text(), shown);
    QCOMPARE(dialog->readOnlyQuotaTexts(), readOnly);
    QCOMPARE(state->quotaInvalid, !accepted);
    QCOMPARE(dialog->buttonEnabled(QStringLiteral("Next")), accepted);
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("orvaneQuotaError"));
    QVERIFY(error);
    QCOMPARE(error->isVisible(), !accepted);
    QCOMPARE(error->text(), QStringLiteral("Orvane quota is invalid"));
}

void TestSDCardFormatterDialog::framesAndConfirmation_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("large") << true << QStringList{"Cancel", "Next"};
    QTest::newRow("small") << false << QStringList{"Next"};
}

void TestSDCardFormatterDialog::framesAndConfirmation()
{
    QFETCH(bool, large);
    QFETCH(QStringList, buttons);
    Frame dialog(QStringLiteral("127.0.0.1:1"), 60s, large);
    QCOMPARE(dialog->title(), QStringLiteral("Format a SD card"));
    QCOMPARE(dialog->shownButtons(), buttons);
    QVERIFY(dialog->closeIconEnabled());
    // Nothing is erased without the second question: cancelling it stays in the introduction.
    DialogPresenter::answerNextConfirmation(false);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    QCOMPARE(dialog->shownStepName(), QStringLiteral("introducing"));
    DialogPresenter::answerNextConfirmation(true);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("enteringPassword"));
    QCOMPARE(dialog->shownButtons(), buttons);
    QVERIFY(dialog->closeIconEnabled());
    // A click outside does not close it.
    QVERIFY(!DialogPresenter::of(&dialog.window)->clickBarrier());
    QVERIFY(dialog.dialog);
}

void TestSDCardFormatterDialog::cameraDialogEntryOpensIt()
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    auto *camera = new LocalDeviceInformationDialog(Device{"127.0.0.1:1", "", "", ""}, nullptr);
    DialogPresenter::of(&window)->present(camera, DialogOptions{.barrierDismissible = true});
    SDCardFormatterDialog *opened = nullptr;
    connect(camera, &LocalDeviceInformationDialog::sdCardFormatterOpened, this,
            [&](DialogContent *d) { opened = qobject_cast<SDCardFormatterDialog *>(d); });
    camera->entry(LocalDeviceInformationDialog::Entry::formatSdCard)->click();
    // Checked without waiting: the signal has to arrive within the click.
    QVERIFY(opened);
    QCOMPARE(opened->state()->ipAddress(), QStringLiteral("127.0.0.1:1"));
    QCOMPARE(DialogPresenter::of(&window)->top(), opened);
}

QTEST_MAIN(TestSDCardFormatterDialog)
#include "tst_sd_card_formatter_dialog.moc"
