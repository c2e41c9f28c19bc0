// The logs receiver against the in-process fake camera: the login, the packing polls, the
// download and the save, and the ways each can fail.

#include "uis/logs_receiver_dialog.h"
#include "uis/dialog_presenter.h"

#include "support/ui/camera_login_typing.h"
#include "fakes/fake_camera.h"
#include "support/log_capture.h"
#include "uis/app_states.h"
#include "uis/local_device_information_dialog.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Requests to this path are the packing polls, and polledPaths() recognises them by it.
const QString packStatusPath = QStringLiteral("/LAPI/V1.0/System/Diagnosis/PackStatus");

// How the camera fails the log download in `failuresEndInCommunicationError`.
enum class LogsFailure { unreachable, addressForbidden, neverReady, downloadServerError };

// A dialog in a window of its own, shown by the presenter as the camera dialog shows it, polling
// every 10 ms.
struct Frame
{
    // Declared first and so destroyed last. `dialog` below does not own what it points to.
    QWidget window;
    // Becomes null when the dialog is deleted, which is how the tests see that "Finish" or "OK"
    // has closed it.
    QPointer<LogsReceiverDialog> dialog;

    // The default limit is far longer than the few polls of the ordinary tests take. The failure
    // test passes a short one so that the package that never gets ready ends soon.
    explicit Frame(const QString &address, std::chrono::milliseconds limit = 60s)
    {
        window.resize(900, 600);
        window.show();
        dialog = new LogsReceiverDialog(address);
        // Both times are set before the dialog is shown, and so before any poll can start with the
        // defaults.
        dialog->state()->pollInterval = 10ms;
        dialog->state()->pollLimit = limit;
        DialogPresenter::of(&window)->present(dialog, DialogOptions{});
    }
    // Lets a test write `dialog->` for the dialog and `dialog.dialog` for the pointer. The result
    // is null once the dialog is gone, so nothing may be called through it after that.
    LogsReceiverDialog *operator->() const { return dialog.data(); }
};

// From the introduction to the login, then the user name and `password` typed and "Next".
void logIn(LogsReceiverDialog &dialog, const QString &password)
{
    // After a refused login the dialog is still at the password step, so a second call skips the
    // introduction and only types again.
    if (dialog.shownStepName() == QLatin1String("introducing"))
        QVERIFY(dialog.clickButton(QStringLiteral("Next")));
    QCOMPARE(dialog.shownStepName(), QStringLiteral("enteringPassword"));
    QVERIFY(typeCameraLogin(&dialog, password));
}

// The file paths the packing polls asked about.
QStringList polledPaths(const FakeLapiServer &lapi)
{
    QStringList paths;
    // Only authenticated requests count. A request that the camera first answers with a 401 is
    // left out, so each poll gives one path.
    for (const FakeLapiServer::Request &request : lapi.requests())
        if (request.path == packStatusPath && request.authenticated)
            paths << request.query.mid(int(qstrlen("FilePath=")));
    return paths;
}

QByteArray envelopeWithUrl(const QString &url)
{
    // The codes are the same for every row of addressAnswer, so whether the answer is accepted or
    // refused there depends on the URL alone.
    nlohmann::ordered_json reply = {
        {"Response",
         {{"ResponseURL", "/LAPI/V1.0/System/Diagnosis/FileURL"},
          {"ResponseCode", 0},
          {"SubResponseCode", 0},
          {"StatusCode", 0},
          {"Data", {{"URL", url.toStdString()}}}}}};
    return QByteArray::fromStdString(reply.dump());
}

} // namespace

// Lets the enum be a test data column. The macro has to stand outside any namespace, although the
// enum itself is declared in one.
Q_DECLARE_METATYPE(LogsFailure)

class TestLogsReceiverDialog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void fetchesAndSavesTheArchiveByteForByte();
    void addressAnswer_data();
    void addressAnswer();
    void saveOutcome_data();
    void saveOutcome();
    void renamedArchiveAsksBeforeReplacing_data();
    void renamedArchiveAsksBeforeReplacing();
    void archiveName_data();
    void archiveName();
    void failuresEndInCommunicationError_data();
    void failuresEndInCommunicationError();
    void proModeEntryOpensIt();
};

// The prepared answers, the recorded titles and the pro mode outlive a single test. Without the
// reset, the comparisons of the asked titles would also see those of earlier tests.
void TestLogsReceiverDialog::cleanup()
{
    FilePicker::resetTestAnswers();
    AppStates::commonStateProvider()->setProMode(false);
}

void TestLogsReceiverDialog::fetchesAndSavesTheArchiveByteForByte()
{
    // Made before the dialog, so the checks for the passwords further down cover everything logged
    // from the start.
    LogCapture capture;
    FakeCamera camera{FakeCameraOptions{}};
    QVERIFY(camera.start());
    // The package is ready at the third poll, which is why the same path is expected exactly three
    // times below.
    camera.lapi()->packPollsUntilReady = 3;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Frame dialog(camera.lapiAddress());
    QCOMPARE(dialog->title(), QStringLiteral("Retrieve logs"));
    QCOMPARE(dialog->shownText(),
             QStringLiteral("Retrieving logs from this network camera. Press \"Next\" button to proceed."));
    QCOMPARE(dialog->shownButtons(), (QStringList{"Cancel", "Next"}));

    // A wrong password: the camera's second 401 keeps the login with its error text.
    logIn(*dialog.dialog, QStringLiteral("not-the-password"));
    QTRY_VERIFY(dialog->shownText().contains(QStringLiteral("Password is not correct")));
    QCOMPARE(dialog->shownStepName(), QStringLiteral("enteringPassword"));
    // A refused login must stop before the packing is asked about.
    QVERIFY(polledPaths(*camera.lapi()).isEmpty());

    // An existing file of that name is replaced, once the person has said so (".tgz" added
    // names another file than the one the save dialog asked about).
    const QString chosen = folder.filePath(QStringLiteral("camera-logs"));
    // The file to be replaced has the name with the extension, while the file picker below answers
    // with the name without it.
    QFile old(chosen + QStringLiteral(".tgz"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
    old.close();
    // Both answers are prepared before the login, because after it the dialog goes on to the save
    // and the question about replacing without another step of the test.
    FilePicker::answerNext(chosen);
    DialogPresenter::answerNextConfirmation(true);
    logIn(*dialog.dialog, camera.options().adminPassword);
    QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("finished"));
    QCOMPARE(dialog->shownText(), QStringLiteral("Logs are retrieved!"));
    QCOMPARE(dialog->shownButtons(), QStringList{QStringLiteral("Finish")});
    // Each poll has to name the file that the camera gave in its URL, unchanged from one poll to
    // the next.
    QCOMPARE(polledPaths(*camera.lapi()), QStringList(3, camera.lapi()->logFilePath));
    QCOMPARE(FilePicker::askedTitles(), QStringList{QStringLiteral("Enter a file name for logs archive")});
    QCOMPARE(FilePicker::proposedNames(), QStringList{QStringLiteral("logs.tgz")});
    QFile saved(chosen + QStringLiteral(".tgz"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), camera.lapi()->logPackage);
    // The archive is written under the extended name only, with nothing left under the name as
    // chosen.
    QVERIFY(!QFile::exists(chosen));

    QVERIFY(capture.contains(QStringLiteral("_filePath: ") + camera.lapi()->logFilePath));
    QVERIFY(capture.contains(QStringLiteral("Packing finished. Receiving...")));
    QVERIFY(capture.contains(QString::number(camera.lapi()->logPackage.size()) + QStringLiteral(" bytes received.")));
    // The log shows the path as the person chose it, without the added ".tgz".
    QVERIFY(capture.contains(QStringLiteral("path: ") + chosen));
    // Neither the right password nor the refused one may appear in the log.
    QVERIFY(!capture.contains(camera.options().adminPassword));
    QVERIFY(!capture.contains(QStringLiteral("not-the-password")));

    QVERIFY(dialog->clickButton(QStringLiteral("Finish")));
    QTRY_VERIFY(!dialog.dialog);
}

void TestLogsReceiverDialog::addressAnswer_data()
{
    QTest::addColumn<QString>("url");
    // The path the packing is asked about; empty: none is, the answer is refused.
    QTest::addColumn<QString>("filePath");
    QTest::newRow("with =") << "http://cam/LAPI/V1.0/System/FileDownload/FileStream?FilePath=/mnt/log/p.tgz"
                            << "/mnt/log/p.tgz";
    // The path is everything after the first "=", here "/mnt/a=b.tgz". Cutting at the last one
    // would leave only "b.tgz".
    QTest::newRow("two =, the first counts") << "http://cam/x?FilePath=/mnt/a=b.tgz" << "/mnt/a=b.tgz";
    // Nothing follows the "=", and an empty path is refused just like a URL without any "=".
    QTest::newRow("ending in =") << "http://cam/x?FilePath=" << "";
    QTest::newRow("without =") << "http://cam/x/mnt/log/p.tgz" << "";
    QTest::newRow("empty") << "" << "";
}

void TestLogsReceiverDialog::addressAnswer()
{
    QFETCH(QString, url);
    QFETCH(QString, filePath);
    FakeCamera camera{FakeCameraOptions{}};
    QVERIFY(camera.start());
    FakeLapiServer::CannedReply reply;
    reply.body = envelopeWithUrl(url);
    camera.lapi()->setCannedReply(QStringLiteral("/LAPI/V1.0/System/Diagnosis/FileURL"), reply);
    // The fake camera has to know the same path as the canned URL gives, so that the poll for it
    // is answered and the download can follow.
    camera.lapi()->logFilePath = filePath;
    camera.lapi()->packPollsUntilReady = 1;
    Frame dialog(camera.lapiAddress());
    // Cancels the save, so the accepted rows also end at "showingError". The texts below tell them
    // from the refused ones.
    FilePicker::answerNext(std::nullopt);
    logIn(*dialog.dialog, camera.options().adminPassword);
    QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("showingError"));
    if (filePath.isEmpty()) {
        QCOMPARE(dialog->shownText(), QStringLiteral("Invalid information received."));
        // The refusal comes before the packing: an unusable URL must not lead to a single poll.
        QVERIFY(polledPaths(*camera.lapi()).isEmpty());
    } else {
        // Packed and downloaded; the save was then cancelled.
        QCOMPARE(polledPaths(*camera.lapi()), QStringList{filePath});
        QCOMPARE(dialog->shownText(), QStringLiteral("Operation canceled."));
    }
    QCOMPARE(dialog->shownButtons(), QStringList{QStringLiteral("OK")});
}

void TestLogsReceiverDialog::saveOutcome_data()
{
    QTest::addColumn<QString>("chosen");   // relative to a fresh folder; "-" cancels
    QTest::addColumn<QString>("written");  // the file expected afterwards; empty: none
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("text");
    QTest::newRow("cancelled") << "-" << "" << "showingError" << "Operation canceled.";
    // The folder "missing" does not exist, and saving must fail and not create it.
    QTest::newRow("folder missing") << "missing/logs.tgz" << "" << "showingError"
                                    << "The logs archive could not be written.";
    QTest::newRow("saved as chosen") << "logs.tgz" << "logs.tgz" << "finished" << "Logs are retrieved!";
    QTest::newRow("extension added") << "logs" << "logs.tgz" << "finished" << "Logs are retrieved!";
}

void TestLogsReceiverDialog::saveOutcome()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QFETCH(QString, step);
    QFETCH(QString, text);
    LogCapture capture;
    FakeCamera camera{FakeCameraOptions{}};
    QVERIFY(camera.start());
    camera.lapi()->packPollsUntilReady = 1;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // QTest columns hold plain strings here, so "-" stands for a cancelled dialog and is turned
    // into std::nullopt.
    if (chosen == QLatin1String("-"))
        FilePicker::answerNext(std::nullopt);
    else
        FilePicker::answerNext(folder.filePath(chosen));
    Frame dialog(camera.lapiAddress());
    logIn(*dialog.dialog, camera.options().adminPassword);
    QTRY_COMPARE(dialog->shownStepName(), step);
    QCOMPARE(dialog->shownText(), text);
    // Folders are listed too, so a "missing" folder created by the save would show up, as would
    // any half-written file beside the archive.
    const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(files, written.isEmpty() ? QStringList() : QStringList{written});
    // A cancelled choice is logged as well, with "null" in place of a path.
    if (chosen == QLatin1String("-"))
        QVERIFY(capture.contains(QStringLiteral("path: null")));
}

void TestLogsReceiverDialog::renamedArchiveAsksBeforeReplacing_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("step");
    QTest::newRow("yes: replaced") << true << "finished";
    // Refusing to replace ends in the same step and with the same text as cancelling the save
    // dialog, so no separate outcome exists for it.
    QTest::newRow("no: kept, as a cancelled save") << false << "showingError";
}

void TestLogsReceiverDialog::renamedArchiveAsksBeforeReplacing()
{
    QFETCH(bool, replace);
    QFETCH(QString, step);
    FakeCamera camera{FakeCameraOptions{}};
    QVERIFY(camera.start());
    camera.lapi()->packPollsUntilReady = 1;
    QTemporaryDir folder;
    QFile existing(folder.filePath(QStringLiteral("logs.tgz")));
    // write() returns the number of bytes, 4 for "kept", so the condition also makes sure that the
    // old content is complete.
    QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("kept") == 4);
    // Closing writes the buffered bytes to disk, so the dialog finds the file with its content.
    existing.close();
    // "logs" typed: the save dialog asked about "logs", the archive goes to "logs.tgz".
    FilePicker::answerNext(folder.filePath(QStringLiteral("logs")));
    // Answers the question whether the existing "logs.tgz" may be replaced. It has to be set
    // before the login, as that question comes up without another step of the test.
    DialogPresenter::answerNextConfirmation(replace);
    Frame dialog(camera.lapiAddress());
    logIn(*dialog.dialog, camera.options().adminPassword);
    QTRY_COMPARE(dialog->shownStepName(), step);
    if (!replace)
        QCOMPARE(dialog->shownText(), QStringLiteral("Operation canceled."));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    const QByteArray content = existing.readAll();
    // One comparison serves both rows: the old content must be there exactly when replacing was
    // refused.
    QCOMPARE(content == "kept", !replace);
    if (replace)
        QCOMPARE(content, camera.lapi()->logPackage);
}

void TestLogsReceiverDialog::archiveName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("path");
    QTest::newRow("no dot") << "/tmp/logs" << "/tmp/logs.tgz";
    QTest::newRow("ends in .tgz") << "/tmp/logs.tgz" << "/tmp/logs.tgz";
    // Only the lower-case ending counts, so ".TGZ" is treated like any other extension and gets
    // ".tgz" added.
    QTest::newRow("upper case") << "/tmp/logs.TGZ" << "/tmp/logs.TGZ.tgz";
    QTest::newRow("other extension") << "/tmp/logs.tar" << "/tmp/logs.tar.tgz";
    QTest::newRow("dot in a folder only") << "/tmp/a.b/logs" << "/tmp/a.b/logs.tgz";
    // A leading dot makes a hidden file's name and not an extension, so even ".tgz" gets the
    // ending added.
    QTest::newRow("only a leading dot") << ".tgz" << ".tgz.tgz";
    // Only the end of the name is looked at. ".tgz" in the middle does not count.
    QTest::newRow("tgz inside") << "/tmp/logs.tgz.bak" << "/tmp/logs.tgz.bak.tgz";
}

void TestLogsReceiverDialog::archiveName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, path);
    // The function is static and only works on the text, so neither a dialog nor a camera is
    // needed, and the folders need not exist.
    QCOMPARE(LogsReceiverDialogState::archivePath(chosen), path);
}

// Each row breaks another stage, from the connection to the download, and all must end in the same
// message.
void TestLogsReceiverDialog::failuresEndInCommunicationError_data()
{
    QTest::addColumn<LogsFailure>("failure");
    QTest::newRow("camera unreachable") << LogsFailure::unreachable;
    QTest::newRow("address refused") << LogsFailure::addressForbidden;
    QTest::newRow("package never ready") << LogsFailure::neverReady;
    QTest::newRow("download refused") << LogsFailure::downloadServerError;
}

void TestLogsReceiverDialog::failuresEndInCommunicationError()
{
    QFETCH(LogsFailure, failure);
    FakeCamera camera{FakeCameraOptions{}};
    QVERIFY(camera.start());
    // Ready at the first poll, so the rows that do not change this get past the packing at once.
    // The neverReady case overwrites it.
    camera.lapi()->packPollsUntilReady = 1;
    QString address = camera.lapiAddress();
    switch (failure) {
    case LogsFailure::unreachable: {
        // A port that was just free: nothing listens there once the probe goes.
        QTcpServer closed;
        // Port 0 lets the system pick a free port, which serverPort() then tells.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        break;
    }
    case LogsFailure::addressForbidden:
        camera.lapi()->setFailure(QStringLiteral("/LAPI/V1.0/System/Diagnosis/FileURL"), FakeLapiServer::Failure::Forbidden);
        break;
    case LogsFailure::neverReady:
        // With a poll every 10 ms and a limit of 300 ms there are about 30 polls at most, far from
        // a million, so the limit is what ends the wait.
        camera.lapi()->packPollsUntilReady = 1000000;
        break;
    case LogsFailure::downloadServerError:
        camera.lapi()->setFailure(QStringLiteral("/LAPI/V1.0/System/FileDownload/FileStream"),
                                  FakeLapiServer::Failure::ServerErrorHtml);
        break;
    }
    Frame dialog(address, 300ms);
    // This works for the unreachable camera too, because the introduction and the password step
    // are shown before the camera has answered anything.
    logIn(*dialog.dialog, camera.options().adminPassword);
    QTRY_COMPARE(dialog->shownStepName(), QStringLiteral("showingError"));
    QCOMPARE(dialog->shownText(), QStringLiteral("Could not communicate properly with the network camera."));
    // Every failure comes before the save, so the person must not have been asked for a file name.
    QCOMPARE(FilePicker::askedTitles(), QStringList());
    QVERIFY(dialog->clickButton(QStringLiteral("OK")));
    QTRY_VERIFY(!dialog.dialog);
}

void TestLogsReceiverDialog::proModeEntryOpensIt()
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    // Set before the camera dialog is made, as the entry for the logs is expected to be visible in
    // pro mode.
    AppStates::commonStateProvider()->setProMode(true);
    // The camera dialog's own read of the server information fails on the closed port; the
    // test waits for that end below rather than leave the read suspended at exit.
    LogCapture log;
    auto *camera = new LocalDeviceInformationDialog(Device{"127.0.0.1:1", "", "", ""}, nullptr);
    // The camera dialog itself may be closed by a click outside. The check further down therefore
    // shows that the logs receiver on top of it is presented with its own, stricter option.
    DialogPresenter::of(&window)->present(camera, DialogOptions{.barrierDismissible = true});
    LogsReceiverDialog *opened = nullptr;
    // The signal carries the general dialog type. The cast gives null for any other dialog, so the
    // check of `opened` covers the type as well.
    connect(camera, &LocalDeviceInformationDialog::logsReceiverOpened, this,
            [&](DialogContent *d) { opened = qobject_cast<LogsReceiverDialog *>(d); });
    QTRY_VERIFY(camera->entry(LocalDeviceInformationDialog::Entry::logs)->isVisible());
    camera->entry(LocalDeviceInformationDialog::Entry::logs)->click();
    // Checked without waiting: the click has to open the receiver and emit the signal before it
    // returns.
    QVERIFY(opened);
    // The receiver must take over the address of the camera dialog, port included.
    QCOMPARE(opened->state()->ipAddress(), QStringLiteral("127.0.0.1:1"));
    QCOMPARE(DialogPresenter::of(&window)->top(), opened);
    // A click outside does not close it.
    QVERIFY(!DialogPresenter::of(&window)->clickBarrier());
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("VeskAPIException")), 30000);
}

QTEST_MAIN(TestLogsReceiverDialog)
#include "tst_logs_receiver_dialog.moc"
