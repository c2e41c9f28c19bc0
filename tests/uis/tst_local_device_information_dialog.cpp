// The camera dialog: the server information and the entries it enables, the listening countdown,
// copying, and the back-up of the registration file, against the fake cloud-client service.

#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "uis/app_states.h"
#include "uis/client_enabler_dialog.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"
#include "uis/file_picker.h"
#include "uis/local_device_information_dialog.h"

#include "support/await_task.h"
#include "fakes/fake_vesk_service.h"
#include "support/log_capture.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Entry = LocalDeviceInformationDialog::Entry;

namespace {

// A fake camera and the dialog that reads it, for the tests that need a real answer. The camera is
// declared first, so it outlives the dialog. Tests that only feed values in by hand make a dialog
// without it.
struct Fixture
{
    FakeVeskService camera;
    std::unique_ptr<LocalDeviceInformationDialog> dialog;

    // Gives false when the fake cannot listen, so the calling test can stop with QVERIFY; the
    // dialog is then still null. Port 0 lets the system pick a free port.
    bool open(int clientStatus, qint64 apiVersion, bool adminRights = false)
    {
        if (!camera.listen(QHostAddress::LocalHost, 0))
            return false;
        // The fake is set up before the dialog is made, so the first answer already carries these
        // values. A change made later would not be seen by a dialog that reads its camera once per
        // opening.
        camera.setClientStatus(clientStatus);
        camera.setApiVersion(apiVersion);
        camera.setAdminRightsHeld(adminRights);
        // A registered client keeps its registration file (what a back-up saves).
        camera.setSerialNumber(QStringLiteral("SN1"));
        if (clientStatus != 0)
            camera.setRegistrationFile(camera.generatedRegistrationFile());
        // The address holds the port as well, because the fake listens on whatever port the system
        // gave it.
        const Device device{QStringLiteral("127.0.0.1:%1").arg(camera.port()), QStringLiteral("Gate"),
                            QStringLiteral("NC-100"), QStringLiteral("SN1")};
        // No parent widget: the unique_ptr alone owns the dialog, which lets the destructor end it
        // at a chosen moment.
        dialog = std::make_unique<LocalDeviceInformationDialog>(device, nullptr);
        dialog->show();
        return true;
    }

    // The dialog's reads of the camera end before the camera goes (a read left suspended when
    // the last test ends is never freed).
    ~Fixture()
    {
        // Destroyed by hand rather than with the members, because the wait below has to come after
        // the dialog and before the camera. After a failed open() the pointer is null and this
        // does nothing.
        dialog.reset();
        // The wait runs the event loop, which the pending exchanges need in order to end. The
        // camera member still exists here, since members go only after the destructor's body.
        QTRY_VERIFY_WITH_TIMEOUT(VeskAPICaller::exchangesUnderWay() == 0, 30000);
    }
};

} // namespace

// Qt Test finds the private slots by name: initTestCase runs once before the tests, cleanup after
// every test and data row, and a slot ending in _data fills the rows for the test of the same
// name. Renaming one of a pair without the other cuts the test off from its rows.
class TestLocalDeviceInformationDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void entriesFollowServerInfo_data();
    void entriesFollowServerInfo();
    void pendingLooksUnregistered();
    void unreachableCameraStaysUnknown();
    void addressOnlyDeviceCopiesEmptyText();
    void countdown_data();
    void countdown();
    void finishedRegistrationExpiresAtNextTick();
    void proModeAddsRetrieveLogs();
    void backUpPath_data();
    void backUpPath();
    void backUpWritesCameraBytes();
    void backUpWriteFailureSaysSo();
    void enableEntryOpensEnablerWithOppositeState();
    void listeningOutOfRange_data();
    void listeningOutOfRange();
    void backUpRefusesWhatIsNoRegistrationFile();
    void backUpAsksBeforeReplacingAnotherName_data();
    void backUpAsksBeforeReplacingAnotherName();
    void cameraValuesShownAsTheyAre();
    void closeIconSaysClose();
    void enablerIsABoxOnAnyWindow_data();
    void enablerIsABoxOnAnyWindow();
    void maintenanceBoxesKeepTheWindowUndimmed();
};

// One key table generated for the whole run, set before any test because backUpWritesCameraBytes
// deciphers the saved file through AESEncryption in this same process.
void TestLocalDeviceInformationDialog::initTestCase()
{
    AESEncryption::setKeyTable(AESEncryption::generateKeyTable());
}

// Sign-in, pro mode and the file picker's queued answers are shared by the whole process, so a
// value left behind would change the next row. It runs after a failed test too. The language is
// not reset here: a test that changes it must put it back itself.
void TestLocalDeviceInformationDialog::cleanup()
{
    AppStates::commonStateProvider()->setLoggedIn(false);
    AppStates::commonStateProvider()->setProMode(false);
    FilePicker::resetTestAnswers();
}

// Each row pairs one server answer and sign-in state with the texts expected. Across the rows, the
// two register entries need an unregistered camera and a signed-in user, restoring needs only an
// unregistered camera, and enabling and backing up need a registered camera whose API version is
// not 0.
void TestLocalDeviceInformationDialog::entriesFollowServerInfo_data()
{
    QTest::addColumn<int>("clientStatus");
    QTest::addColumn<int>("apiVersion");
    QTest::addColumn<bool>("adminRights");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("entries");
    // The mark entryStates() puts after the text of an entry that cannot be used.
    const QString d = QStringLiteral(" (disabled)");
    // These two entries stay enabled in every row, whatever the camera's status or the sign-in.
    // The second is expected in Japanese beside the English ones.
    const QStringList other{"Format a SD card", QStringLiteral("ネットワーク設定")};
    QTest::newRow("not registered, signed in")
        << 0 << 1 << false << true << "Admin rights not held, Not registered for Orvane"
        << QStringList{"Register for Orvane", "Register for Orvane to replace another",
                       "Restore Orvane from registration file", "Enable Orvane" + d, "Back up registration file" + d}
               + other;
    // Signing out takes away just the two register entries; restoring from a file stays possible.
    QTest::newRow("not registered, signed out")
        << 0 << 1 << false << false << "Admin rights not held, Not registered for Orvane"
        << QStringList{"Register for Orvane" + d, "Register for Orvane to replace another" + d,
                       "Restore Orvane from registration file", "Enable Orvane" + d, "Back up registration file" + d}
               + other;
    // The fixture gives the fake a registration file for any status but 0, so here the camera has
    // one and the back-up entry is still disabled: the entry follows the status, not the file.
    QTest::newRow("status 2 means nothing")
        << 2 << 1 << false << true << "Admin rights not held, Not registered for Orvane"
        << QStringList{"Register for Orvane", "Register for Orvane to replace another",
                       "Restore Orvane from registration file", "Enable Orvane" + d, "Back up registration file" + d}
               + other;
    // A registered camera, but API version 0 keeps both the enable and the back-up entry disabled.
    QTest::newRow("disabled, API version 0")
        << 1 << 0 << false << true << "Admin rights not held, Orvane disabled"
        << QStringList{"Register for Orvane" + d, "Register for Orvane to replace another" + d,
                       "Restore Orvane from registration file" + d, "Enable Orvane" + d,
                       "Back up registration file" + d}
               + other;
    // Admin rights change the detail line only: other tests open with status 3 and no such rights,
    // and find the same entries enabled.
    QTest::newRow("enabled, admin rights")
        << 3 << 1 << true << true << "Admin rights held, Orvane enabled"
        << QStringList{"Register for Orvane" + d, "Register for Orvane to replace another" + d,
                       "Restore Orvane from registration file" + d, "Disable Orvane", "Back up registration file"}
               + other;
}

// The answer arrives later through the event loop, so the test waits for the detail line and then
// compares the entries at once, both being results of the same answer.
void TestLocalDeviceInformationDialog::entriesFollowServerInfo()
{
    QFETCH(int, clientStatus);
    QFETCH(int, apiVersion);
    QFETCH(bool, adminRights);
    QFETCH(bool, loggedIn);
    QFETCH(QString, detail);
    QFETCH(QStringList, entries);
    AppStates::commonStateProvider()->setLoggedIn(loggedIn);
    Fixture f;
    QVERIFY(f.open(clientStatus, apiVersion, adminRights));
    QTRY_COMPARE(f.dialog->statusDetail(), detail);
    QCOMPARE(f.dialog->entryStates(), entries);
    // Only the end of the line is compared, as the time in front of it counts down.
    QVERIFY(f.dialog->statusLine().endsWith(QStringLiteral(" left until Listening")));
    QCOMPARE(f.camera.requests().size(), 1); // read once per opening
}

void TestLocalDeviceInformationDialog::pendingLooksUnregistered()
{
    // Before the camera answers: unknown status, no second line, entries of an unregistered
    // camera of API version 0 (signed in).
    AppStates::commonStateProvider()->setLoggedIn(true);
    // Nothing from here to the last check runs the event loop, so no answer or failure can reach
    // the dialog and its first state is what is compared.
    LocalDeviceInformationDialog dialog(Device{"127.0.0.1:1", "", "", ""}, nullptr);
    QCOMPARE(dialog.statusLine(), QStringLiteral("Listening status unknown"));
    QCOMPARE(dialog.statusDetail(), QString());
    QVERIFY(dialog.entry(Entry::registerNew)->isEnabled());
    QVERIFY(dialog.entry(Entry::restore)->isEnabled());
    QVERIFY(!dialog.entry(Entry::enableDisable)->isEnabled());
    QVERIFY(!dialog.entry(Entry::backUp)->isEnabled());
}

void TestLocalDeviceInformationDialog::unreachableCameraStaysUnknown()
{
    // Finds a port where nobody listens: the system picks a free one, and closing the server
    // leaves it refusing connections. The number is read before close(), after which serverPort()
    // gives 0.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    // Capturing starts before the dialog is made, so the message of a read that fails early is not
    // missed.
    LogCapture capture;
    LocalDeviceInformationDialog dialog(Device{QStringLiteral("127.0.0.1:%1").arg(port), "", "", ""}, nullptr);
    dialog.show();
    // The log is the only sign that the read has failed, because the status line reads the same
    // before and after. Without this wait the checks below could pass while the read is still
    // under way.
    QTRY_VERIFY(capture.messages().contains(QStringLiteral("VeskAPIException")));
    QCOMPARE(dialog.statusLine(), QStringLiteral("Listening status unknown"));
    QVERIFY(!dialog.listeningSeconds());
}

// Copy buttons are numbered like the rows: 0 is the address, 1 the device name. An empty value is
// copied too, and is announced like any other.
void TestLocalDeviceInformationDialog::addressOnlyDeviceCopiesEmptyText()
{
    LocalDeviceInformationDialog dialog(Device{"127.0.0.1:1", "", "", ""}, nullptr);
    dialog.resize(520, 400);
    dialog.show();
    QCOMPARE(dialog.rowValues(), (QStringList{"127.0.0.1:1", "", "", ""}));
    QCOMPARE(dialog.copyButton(1)->toolTip(), QStringLiteral("Copy"));
    // Text put there first, so that an empty clipboard afterwards proves the click copied the
    // empty name rather than doing nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    dialog.copyButton(1)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QVERIFY(SnackBar::current(&dialog));
    QCOMPARE(SnackBar::current(&dialog)->text(), QStringLiteral("Device name copied!"));
    dialog.copyButton(0)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("127.0.0.1:1"));
    QCOMPARE(SnackBar::current(&dialog)->text(), QStringLiteral("IP address copied!"));
}

// Minutes and seconds are shown without leading zeros and without hours: 125 s is 2 * 60 + 5, so
// 2:5, and 3600 s is 60:0, then 59:59 one second later.
void TestLocalDeviceInformationDialog::countdown_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("afterOneSecond");
    QTest::newRow("125 s") << "en" << 125 << "2:5 left until Listening" << "2:4 left until Listening";
    QTest::newRow("125 s, Japanese") << "ja" << 125 << QStringLiteral("あと2分5秒待ち受け中")
                                     << QStringLiteral("あと2分4秒待ち受け中");
    QTest::newRow("one hour") << "en" << 3600 << "60:0 left until Listening" << "59:59 left until Listening";
    // Zero seconds is not expired at once: the line first shows 0:0, and only the next tick turns
    // it into the expired text.
    QTest::newRow("zero: 0:0, then expired") << "en" << 0 << "0:0 left until Listening" << "Time expired.";
    QTest::newRow("zero, Japanese") << "ja" << 0 << QStringLiteral("あと0分0秒待ち受け中")
                                    << QStringLiteral("待ち受け終了");
}

// Time never passes by itself here: the dialog reads the test's own clock, which is moved by one
// second before tick() is called by hand. The dialog is not shown, and takeOver() stands in for
// the camera's answer.
void TestLocalDeviceInformationDialog::countdown()
{
    QFETCH(QString, language);
    QFETCH(int, seconds);
    QFETCH(QString, first);
    QFETCH(QString, afterOneSecond);
    const auto english = AppLocalizationsDelegate::load(QLocale(QLocale::English));
    AppLocalizations::setCurrent(AppLocalizationsDelegate::load(QLocale(language)));
    QDateTime now(QDate(2026, 5, 1), QTime(12, 0));
    LocalDeviceInformationDialog dialog(Device{"127.0.0.1:1", "", "", ""}, nullptr);
    // The clock holds a reference to the local variable, so changing that variable is enough to
    // move the dialog's time.
    dialog.setClock([&now] { return now; });
    dialog.takeOver(ServerInfo{1, seconds, 0, false});
    const QString shownFirst = dialog.statusLine();
    now = now.addSecs(1);
    dialog.tick();
    const QString shownAfter = dialog.statusLine();
    const bool running = dialog.timerRunning();
    // The results are gathered first and the language put back before any comparison: a failing
    // QCOMPARE leaves the function at once, and later tests would then run in the wrong language.
    AppLocalizations::setCurrent(english);
    QCOMPARE(shownFirst, first);
    QCOMPARE(shownAfter, afterOneSecond);
    // A tick that finds no time left also stops the timer, so it is still running only in the rows
    // that began above zero.
    QCOMPARE(running, seconds > 0);
}

// The clock stands still throughout, so 600 s would still read 10:0 at the tick. The expiry
// therefore comes from updateRemainTime() alone.
void TestLocalDeviceInformationDialog::finishedRegistrationExpiresAtNextTick()
{
    QDateTime now(QDate(2026, 5, 1), QTime(12, 0));
    LocalDeviceInformationDialog dialog(Device{"127.0.0.1:1", "", "", ""}, nullptr);
    dialog.setClock([&now] { return now; });
    dialog.takeOver(ServerInfo{1, 600, 0, false});
    QCOMPARE(dialog.statusLine(), QStringLiteral("10:0 left until Listening"));
    dialog.updateRemainTime();
    dialog.tick(); // the next tick, whenever it comes within the second
    QCOMPARE(dialog.statusLine(), QStringLiteral("Time expired."));
    QVERIFY(!dialog.timerRunning());
}

// Pro mode is switched on while the dialog is open, so the entry has to appear without reopening
// it, and after all the others.
void TestLocalDeviceInformationDialog::proModeAddsRetrieveLogs()
{
    LocalDeviceInformationDialog dialog(Device{"127.0.0.1:1", "", "", ""}, nullptr);
    dialog.show();
    QVERIFY(!dialog.entryStates().contains(QStringLiteral("Retrieve logs")));
    AppStates::commonStateProvider()->setProMode(true);
    QTRY_VERIFY(dialog.entryStates().contains(QStringLiteral("Retrieve logs")));
    QCOMPARE(dialog.entryStates().last(), QStringLiteral("Retrieve logs"));
}

// ".ini" is added only when the file name itself has no dot. Any other extension is kept, and a
// dot in a folder's name does not count: /tmp/dir.d/backup becomes /tmp/dir.d/backup.ini.
void TestLocalDeviceInformationDialog::backUpPath_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("path");
    QTest::newRow("no dot") << "/tmp/backup" << "/tmp/backup.ini";
    QTest::newRow("ends in .ini") << "/tmp/backup.ini" << "/tmp/backup.ini";
    QTest::newRow("other extension") << "/tmp/backup.txt" << "/tmp/backup.txt";
    QTest::newRow("dot in the middle") << "/tmp/back.up.file" << "/tmp/back.up.file";
    QTest::newRow("dot in a folder only") << "/tmp/dir.d/backup" << "/tmp/dir.d/backup.ini";
}

void TestLocalDeviceInformationDialog::backUpPath()
{
    QFETCH(QString, chosen);
    QFETCH(QString, path);
    QCOMPARE(LocalDeviceInformationDialog::backUpPath(chosen), path);
}

// The whole path of a back-up as a person takes it: click, choose a name, agree to replace the
// file, then read the result from disk. The answers must be queued before the click, since the
// dialog asks for them while the back-up runs.
void TestLocalDeviceInformationDialog::backUpWritesCameraBytes()
{
    Fixture f;
    QVERIFY(f.open(3, 1));
    QTRY_VERIFY(f.dialog->entry(Entry::backUp)->isEnabled());
    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("camera-backup"));
    QFile stale(chosen + QStringLiteral(".ini"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // Long filler: if the file were written over without being cut, the rest of it would follow
    // the new bytes and spoil the comparison at the end.
    stale.write(QByteArray(10000, 'x')); // replaced whole
    stale.close();
    FilePicker::answerNext(chosen);
    // ".ini" added names the existing file: replaced once the person says so.
    DialogPresenter::answerNextConfirmation(true);
    f.dialog->entry(Entry::backUp)->click();
    QTRY_VERIFY(SnackBar::current(f.dialog.get()));
    QCOMPARE(SnackBar::current(f.dialog.get())->text(), QStringLiteral("Registration file backed up!"));
    QCOMPARE(FilePicker::proposedNames().last(), QStringLiteral("vesk_cloud_rec.ini"));
    QCOMPARE(FilePicker::askedTitles().last(), QStringLiteral("Enter file name to save a file"));
    // The camera's registration file (it enciphers it afresh for every answer).
    QFile written(chosen + QStringLiteral(".ini"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray saved = written.readAll();
    QVERIFY(!saved.isEmpty());
    // The deciphered text is compared, because two encipherings of the same file need not have the
    // same bytes.
    QCOMPARE(AESEncryption::decryptCloudRecIni(QString::fromUtf8(saved)).toUtf8(), f.camera.registrationFile());
}

// The folder does not exist, so the file cannot be opened for writing. The logged path ends in
// .ini, which shows that the extension is added before the write is tried.
void TestLocalDeviceInformationDialog::backUpWriteFailureSaysSo()
{
    Fixture f;
    QVERIFY(f.open(3, 1));
    QTRY_VERIFY(f.dialog->entry(Entry::backUp)->isEnabled());
    LogCapture capture;
    FilePicker::answerNext(QStringLiteral("/nonexistent-folder/backup"));
    f.dialog->entry(Entry::backUp)->click();
    DialogPresenter *presenter = DialogPresenter::of(f.dialog.get());
    QTRY_COMPARE(presenter->openCount(), 1);
    QCOMPARE(presenter->top()->title(), QStringLiteral("Unable to write!"));
    QVERIFY(capture.contains(QStringLiteral("pathname: /nonexistent-folder/backup.ini")));
    QVERIFY(capture.contains(QStringLiteral("Error: ")));
    QVERIFY(!QFile::exists(QStringLiteral("/nonexistent-folder/backup.ini")));
}

// The entry asks for the opposite of the present state: the camera starts at status 3 (enabled),
// so the enabler carries enable() == false and the camera ends at status 1 (disabled).
void TestLocalDeviceInformationDialog::enableEntryOpensEnablerWithOppositeState()
{
    Fixture f;
    QVERIFY(f.open(3, 1));
    QTRY_COMPARE(f.dialog->entry(Entry::enableDisable)->text(), QStringLiteral("Disable Orvane"));
    QTRY_VERIFY(f.dialog->entry(Entry::enableDisable)->isEnabled());
    ClientEnablerDialog *enabler = nullptr;
    // Connected before the click. Both objects live in this thread, so the lambda runs inside the
    // signal and the pointer can be checked straight after the click, without waiting.
    connect(f.dialog.get(), &LocalDeviceInformationDialog::enablerOpened, this,
            [&](DialogContent *d) { enabler = qobject_cast<ClientEnablerDialog *>(d); });
    f.dialog->entry(Entry::enableDisable)->click();
    QVERIFY(enabler);
    QCOMPARE(enabler->state()->enable(), false);
    // Becomes null if the enabler is deleted while the event loop runs; the waits below would
    // otherwise read a dangling pointer.
    QPointer<ClientEnablerDialog> shown(enabler);
    QTRY_COMPARE(f.camera.clientStatus(), 1);
    // The camera acts on the request before its exchange has ended: the test waits for the
    // dialog to take the answer rather than leave the request suspended at exit.
    QTRY_VERIFY(shown && shown->shownStepName() == QStringLiteral("finished"));
}

// The limit is that of a 32-bit signed integer. 2147483647 is 35791394 * 60 + 7, so it still
// counts down as 35791394:7, while one more is treated as unknown. A small negative number is in
// range and means expired at once, unlike 0, which shows 0:0 first.
void TestLocalDeviceInformationDialog::listeningOutOfRange_data()
{
    QTest::addColumn<qint64>("enabled");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("running");
    QTest::newRow("INT64_MAX") << qint64(INT64_MAX) << "Listening status unknown" << false;
    QTest::newRow("INT64_MIN") << qint64(INT64_MIN) << "Listening status unknown" << false;
    QTest::newRow("2^31") << qint64(2147483648) << "Listening status unknown" << false;
    QTest::newRow("2^31 - 1") << qint64(2147483647) << "35791394:7 left until Listening" << true;
    QTest::newRow("-5") << qint64(-5) << "Time expired." << false;
}

void TestLocalDeviceInformationDialog::listeningOutOfRange()
{
    QFETCH(qint64, enabled);
    QFETCH(QString, line);
    QFETCH(bool, running);
    QDateTime now(QDate(2026, 5, 1), QTime(12, 0));
    LocalDeviceInformationDialog dialog(Device{"127.0.0.1:1", "", "", ""}, nullptr);
    dialog.setClock([&now] { return now; });
    dialog.takeOver(ServerInfo{1, enabled, 3, true});
    QCOMPARE(dialog.statusLine(), line);
    QCOMPARE(dialog.timerRunning(), running);
    // The rest of the answer is shown all the same.
    QCOMPARE(dialog.statusDetail(), QStringLiteral("Admin rights held, Orvane enabled"));
    // A second later an unknown or expired line must be unchanged and its timer still stopped. A
    // running line has moved on by then, so only its timer is checked.
    now = now.addSecs(1);
    dialog.tick();
    QCOMPARE(dialog.timerRunning(), running);
    if (!running)
        QCOMPARE(dialog.statusLine(), line);
}

void TestLocalDeviceInformationDialog::backUpRefusesWhatIsNoRegistrationFile()
{
    Fixture f;
    QVERIFY(f.open(3, 1));
    QTRY_VERIFY(f.dialog->entry(Entry::backUp)->isEnabled());
    // Set only once the entry is enabled, as the dialog first needs a proper server answer. The
    // body is exactly the 9 bytes announced, so the exchange itself succeeds and it is the content
    // that is refused.
    f.camera.setBehaviour(FakeVeskService::Behaviour::Raw, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nnot a reg");
    QTemporaryDir folder;
    // An answer that should stay unused: if the dialog did ask for a name, the back-up could go on
    // and the checks below would show it.
    FilePicker::answerNext(folder.filePath(QStringLiteral("backup.ini")));
    // Awaiting the task, rather than clicking the entry, means the back-up has ended when the
    // checks run. Most of them look for something that did not happen, which proves nothing while
    // work is still pending.
    awaitTask(f.dialog->backUpRegistrationFile());
    DialogPresenter *presenter = DialogPresenter::of(f.dialog.get());
    QCOMPARE(presenter->openCount(), 1);
    QCOMPARE(presenter->top()->title(), QStringLiteral("The registration file could not be read from the network camera."));
    // Asked before anything: no save dialog, nothing written, no confirmation.
    QVERIFY(FilePicker::askedTitles().isEmpty());
    QVERIFY(QDir(folder.path()).isEmpty());
    QVERIFY(!SnackBar::current(f.dialog.get()));
}

void TestLocalDeviceInformationDialog::backUpAsksBeforeReplacingAnotherName_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("yes: replaced") << true;
    QTest::newRow("no: kept, as a cancelled save") << false;
}

// The picker answers "site", and adding the extension makes it site.ini, a file the person did not
// name. The dialog therefore has to ask by itself before replacing it.
void TestLocalDeviceInformationDialog::backUpAsksBeforeReplacingAnotherName()
{
    QFETCH(bool, replace);
    Fixture f;
    QVERIFY(f.open(3, 1));
    QTRY_VERIFY(f.dialog->entry(Entry::backUp)->isEnabled());
    QTemporaryDir folder;
    QFile existing(folder.filePath(QStringLiteral("site.ini")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();
    FilePicker::answerNext(folder.filePath(QStringLiteral("site")));
    DialogPresenter::answerNextConfirmation(replace);
    LogCapture capture;
    awaitTask(f.dialog->backUpRegistrationFile());
    QVERIFY(existing.open(QIODevice::ReadOnly));
    const QByteArray content = existing.readAll();
    if (replace) {
        // Only the change is checked here; backUpWritesCameraBytes compares the content.
        QVERIFY(content != "kept");
        QCOMPARE(SnackBar::current(f.dialog.get())->text(), QStringLiteral("Registration file backed up!"));
    } else {
        // A refusal counts as a cancelled save: no message, no logged path as after a failed
        // write, and no error box.
        QCOMPARE(content, QByteArray("kept"));
        QVERIFY(!SnackBar::current(f.dialog.get()));
        QVERIFY(!capture.contains(QStringLiteral("pathname: ")));
        QCOMPARE(DialogPresenter::of(f.dialog.get())->openCount(), 0);
    }
}

// Values from a camera may hold markup, an ampersand, a tab or 300 characters, and must be shown
// letter for letter.
void TestLocalDeviceInformationDialog::cameraValuesShownAsTheyAre()
{
    const QString name = QStringLiteral("<b>x</b>");
    const QString model = QStringLiteral("Gate <i>1</i> & \tB");
    const QString serial(300, QLatin1Char('S'));
    LocalDeviceInformationDialog dialog(Device{"127.0.0.1:1", name, model, serial}, nullptr);
    dialog.show();
    QCOMPARE(dialog.rowValues(), (QStringList{"127.0.0.1:1", name, model, serial}));
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (dialog.rowValues().contains(label->text()))
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
}

// The same dialog is asked twice, so the tooltip must follow the language of the moment rather
// than the one the dialog was made in. English is back before the last comparison, which may leave
// the function.
void TestLocalDeviceInformationDialog::closeIconSaysClose()
{
    LocalDeviceInformationDialog dialog(Device{"127.0.0.1:1", "", "", ""}, nullptr);
    QCOMPARE(dialog.closeIconTooltip(), QStringLiteral("Close"));
    const auto english = AppLocalizationsDelegate::load(QLocale(QLocale::English));
    AppLocalizations::setCurrent(AppLocalizationsDelegate::load(QLocale(QStringLiteral("ja"))));
    const QString japanese = dialog.closeIconTooltip();
    AppLocalizations::setCurrent(english);
    QCOMPARE(japanese, QStringLiteral("閉じる"));
}

// The box is 400 by 300 where the window has room. At 360 wide it narrows to 360 - 96 = 264 and
// keeps its height.
void TestLocalDeviceInformationDialog::enablerIsABoxOnAnyWindow_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<QSize>("box");
    QTest::newRow("large window: 400 by 300") << 900 << QSize(400, 300);
    QTest::newRow("small window: its width less the insets") << 360 << QSize(360 - 96, 300);
}

// The window gets its width before the enabler opens, and the enabler must keep its box frame even
// where the window is small. The enabler starts its request on opening, so the test lets it finish
// before closing it.
void TestLocalDeviceInformationDialog::enablerIsABoxOnAnyWindow()
{
    QFETCH(int, windowWidth);
    QFETCH(QSize, box);
    Fixture f;
    QVERIFY(f.open(3, 1));
    f.dialog->resize(windowWidth, 640);
    QTRY_VERIFY(f.dialog->entry(Entry::enableDisable)->isEnabled());
    QPointer<ClientEnablerDialog> enabler;
    connect(f.dialog.get(), &LocalDeviceInformationDialog::enablerOpened, this,
            [&](DialogContent *d) { enabler = qobject_cast<ClientEnablerDialog *>(d); });
    f.dialog->entry(Entry::enableDisable)->click();
    QVERIFY(enabler);
    QVERIFY(enabler->largeFrame());
    QTRY_COMPARE(enabler->size(), box);
    QTRY_VERIFY(enabler && enabler->shownStepName() == QStringLiteral("finished"));
    // The finished mark: 100 logical pixels, as on every finished step.
    auto *mark = enabler->findChild<QLabel *>(QStringLiteral("stepCheckMark"));
    QVERIFY(mark);
    // The size is taken in logical pixels, so it holds on any screen: at a pixel ratio of 2 the
    // pixmap is 200 by 200 and still measures 100 by 100 here.
    QCOMPARE(mark->pixmap().deviceIndependentSize(), QSizeF(100, 100));
    // Closed by a click outside.
    QVERIFY(DialogPresenter::of(f.dialog.get())->clickBarrier());
    // The pointer turns null only when the enabler is really deleted, not merely hidden.
    QTRY_VERIFY(!enabler);
}

// Opens the three boxes one after another and compares one pixel near the window's corner, outside
// the box, with its colour before any was open. A dimming layer over the window would change it.
void TestLocalDeviceInformationDialog::maintenanceBoxesKeepTheWindowUndimmed()
{
    Fixture f;
    QVERIFY(f.open(0, 1));
    f.dialog->resize(900, 640);
    // The logs entry is there only in pro mode, and the loop below clicks it.
    AppStates::commonStateProvider()->setProMode(true);
    QTRY_VERIFY(f.dialog->entry(Entry::logs)->isVisible());
    // Draws the dialog anew at each call, so every comparison sees the window as it is at that
    // moment.
    const auto corner = [&f] { return f.dialog->grab().toImage().pixelColor(3, 3); };
    const QColor undimmed = corner();
    for (Entry which : {Entry::formatSdCard, Entry::network, Entry::logs}) {
        DialogPresenter *presenter = DialogPresenter::of(f.dialog.get());
        f.dialog->entry(which)->click();
        QTRY_COMPARE(presenter->openCount(), 1);
        QVERIFY(presenter->top()->largeFrame());
        QCOMPARE(corner(), undimmed);
        presenter->top()->finish();
        // Each box must be gone before the next is opened, or the count would not be 1 on the next
        // round.
        QTRY_COMPARE(presenter->openCount(), 0);
    }
}

// Makes the main function with a QApplication and runs the slots. The moc file is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestLocalDeviceInformationDialog)
#include "tst_local_device_information_dialog.moc"
