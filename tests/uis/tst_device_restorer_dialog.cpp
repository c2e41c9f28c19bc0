// The restore-from-file dialog against a fake camera (cloud-client service on port 60013 and
// management API on the development port, on a loopback address of its own), with registration
// files made by the test and the admin password given through the dialog's prompt seam.

#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "models/vesk_api_caller.h"
#include "uis/device_restorer_dialog.h"

#include "fakes/fake_camera.h"
#include "support/log_capture.h"
#include "support/secret_marker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using Step = DeviceRestorerDialogState::Step;
using Account = FakeLapiServer::Account;

namespace {

// The passwords are built with markedSecret so that one search for secretMarker in logLeaksSecret
// covers all of them, whichever password a log line might carry.
const QString typedPassword = markedSecret(QStringLiteral("camera-admin"));
const QString fileUser = QStringLiteral("cloud-SN0000009");
const QString filePassword = markedSecret(QStringLiteral("cloud-user-pass"));

// The plain content of a registration file of another camera, with an admin password of its own.
QByteArray registrationContent(const nlohmann::ordered_json &user = fileUser.toStdString())
{
    // ordered_json keeps the keys in the order they are added here. The comparison of dumps in
    // restoresAccountAndSendsFile therefore also notices a changed key order, not only changed
    // values.
    nlohmann::ordered_json content;
    content["version"] = 2;
    content["device"]["admin_pass"] = markedSecret(QStringLiteral("old-admin")).toStdString();
    content["device"]["serial_num"] = "SN0000009";
    // The user is passed as JSON and not as a string, so a test can put a null here (nullptr) as
    // well as a name such as "admin".
    content["device"]["user"] = user;
    content["device"]["pass"] = filePassword.toStdString();
    content["device"]["server"] = "cloud.example";
    return QByteArray::fromStdString(content.dump());
}

// Needs the key table that initTestCase sets. sentContent decrypts with the same table, so what
// goes in here can be compared with what the camera took.
QByteArray encrypted(const QByteArray &plain)
{
    return AESEncryption::encryptCloudRecIni(QString::fromUtf8(plain)).toUtf8();
}

// One test's camera, dialog, files and captured log. Members are destroyed in reverse order of
// declaration, so the dialog goes away before the camera it talks to.
struct Fixture
{
    std::unique_ptr<FakeCamera> camera;
    std::unique_ptr<DeviceRestorerDialog> dialog;
    QTemporaryDir folder;
    LogCapture log;
    int passwordAsked = 0;

    // A camera on its own loopback address: the cloud-client service on 60013 and the management
    // API on the development settings' port, as the program reaches a camera by its address.
    bool start(int host, bool vesk = true, bool lapi = true)
    {
        FakeCameraOptions options;
        // The host number becomes the last part of the address: start(4) puts the camera on
        // 127.0.4.4. Each test function that starts a camera passes a number of its own, because
        // the two ports are the same for all of them.
        options.address = QHostAddress(QStringLiteral("127.0.4.%1").arg(host));
        options.veskPort = VeskAPICaller::defaultPort;
        options.lapiPort = 8080;
        options.vesk = vesk;
        options.lapi = lapi;
        options.deviceName = QStringLiteral("Gate");
        options.adminPassword = typedPassword;
        camera = std::make_unique<FakeCamera>(options);
        QString error;
        // QVERIFY returns without a value and so cannot be used in a bool function. The reason is
        // logged here and the callers wrap start in QVERIFY.
        if (!camera->start(&error)) {
            qWarning().noquote() << error;
            return false;
        }
        dialog = std::make_unique<DeviceRestorerDialog>(camera->device());
        // Replaces the password prompt: the argument is ignored and the answer comes at once. The
        // optional leaves room for a cancelled prompt, which is std::nullopt in
        // stopsWithoutPasswordOrFile.
        dialog->state()->askAdminPassword = [this](QString) -> QCoro::Task<std::optional<QString>> {
            ++passwordAsked;
            co_return typedPassword;
        };
        dialog->show();
        return true;
    }

    // Returns the path of the written file. QFile closes when it goes out of scope at the return,
    // so the bytes are flushed before the dialog opens the path. A second call in one fixture
    // would replace the first file, since the name is fixed.
    QString writeFile(const QByteArray &bytes)
    {
        const QString path = folder.filePath(QStringLiteral("vesk_cloud_rec.ini"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // "Next", with `path` as the chosen file (none: the chooser cancelled).
    void next(std::optional<QString> path)
    {
        // The answer is queued before the click, because the flow that the click starts will ask
        // FilePicker for it. A failing QVERIFY leaves only this helper, and the calling test
        // carries on to its wait for ended().
        FilePicker::answerNext(std::move(path));
        QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    }

    // True for every step except the three in which work is still going on. The step shown as
    // "introducing" counts as ended too, so the answer means something only after Next has been
    // clicked.
    bool ended() const
    {
        const Step step = dialog->state()->step;
        return step != Step::enteringPassword && step != Step::waitingFile && step != Step::sending;
    }

    // The registration content the camera received, decrypted with the key table.
    nlohmann::ordered_json sentContent() const
    {
        // Takes the first upload and ignores later ones. The two ways to fail give different
        // values, but neither is an object: no upload gives a JSON null, and text that cannot be
        // parsed gives a discarded value. A caller checks is_object() before reading fields.
        for (const FakeVeskService::Request &request : camera->vesk()->requests()) {
            if (request.path == "/QR_coad") {
                const QString plain = AESEncryption::decryptCloudRecIni(QString::fromUtf8(request.body));
                // The last argument turns off exceptions, so broken text becomes a discarded value
                // instead of ending the test with a throw.
                return nlohmann::ordered_json::parse(plain.toStdString(), nullptr, false);
            }
        }
        return nullptr;
    }

    bool logLeaksSecret() const
    {
        // The log is captured from the moment the fixture is made, so lines written while the
        // camera and the dialog start are searched as well.
        for (const QString &line : log.lines())
            if (line.contains(secretMarker))
                return true;
        return false;
    }
};

} // namespace

// Qt Test runs the private slots: initTestCase once at the start, cleanup after every data row,
// and each _data slot before the test it feeds. Every test that uses the camera builds a new
// Fixture per row, so accounts and recorded requests do not carry over.
class TestDeviceRestorerDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void introduction_data();
    void introduction();
    void restoresAccountAndSendsFile_data();
    void restoresAccountAndSendsFile();
    void notRegistrationFileChangesNothing_data();
    void notRegistrationFileChangesNothing();
    void stopsWithoutPasswordOrFile_data();
    void stopsWithoutPasswordOrFile();
    void failuresEndInSendingError_data();
    void failuresEndInSendingError();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
};

void TestDeviceRestorerDialog::initTestCase()
{
    // A fresh table for each run. It has to be set this early because
    // notRegistrationFileChangesNothing_data already encrypts while it builds its rows, before any
    // test body runs.
    AESEncryption::setKeyTable(AESEncryption::generateKeyTable());
}

// The queued chooser answers and the current language are shared by the whole process. Without
// this reset, an unused answer or the Japanese row of introduction would reach the next test, and
// stopsWithoutPasswordOrFile counts the chooser's titles from zero. It also runs after a row that
// failed.
void TestDeviceRestorerDialog::cleanup()
{
    FilePicker::resetTestAnswers();
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
}

void TestDeviceRestorerDialog::introduction_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("large");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    const QString english = QStringLiteral(
        "Restoring Orvane into Gate (127.0.4.1). Press \"Next\" button and choose a coonfig file.\n\n"
        "If you delete the registration on the cloud side, it cannot be restored using this function. "
        "Please re-register with Orvane.");
    const QString japanese = QStringLiteral(
        "Gate (127.0.4.1)に対してOrvaneの復旧を行います。 \"次へ\"ボタンを押し、登録情報ファイルを選択してください。\n\n"
        "クラウド側の登録を削除した場合は、本機能では復旧できません。Orvaneに再登録してください。");
    // In the small window "Cancel" is not among the buttons. The close icon is checked in all
    // three rows, so there is still a way out.
    QTest::newRow("English, large") << "en" << true << english << QStringList{"Cancel", "Next"};
    QTest::newRow("English, small") << "en" << false << english << QStringList{"Next"};
    QTest::newRow("Japanese, large") << "ja" << true << japanese << QStringList{"キャンセル", "次へ"};
}

void TestDeviceRestorerDialog::introduction()
{
    QFETCH(QString, language);
    QFETCH(bool, large);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    AppLocalizations::setCurrent(lookupAppLocalizations(language));
    QWidget window;
    // The widths lie on either side of the point where the presenter changes between box and page.
    window.resize(large ? 900 : 420, 700);
    window.show();
    // No camera is started here: Next is never clicked, and the name and address are needed only
    // for the text. The presenter puts the dialog into its own frame, so the test does not delete
    // it.
    auto *dialog = new DeviceRestorerDialog(Device{QStringLiteral("127.0.4.1"), QStringLiteral("Gate"), {}, {}});
    DialogPresenter *presenter = DialogPresenter::of(&window);
    presenter->present(dialog, DialogOptions{.transparentBarrier = true});
    QCOMPARE(dialog->shownStepName(), QStringLiteral("introducing"));
    QCOMPARE(dialog->title(), language == QLatin1String("en") ? QStringLiteral("Restore the device")
                                                             : QStringLiteral("デバイスの復旧"));
    QCOMPARE(dialog->shownText(), text);
    QCOMPARE(dialog->shownButtons(), buttons);
    QVERIFY(dialog->closeIconEnabled());
    // A click outside does not close it.
    QVERIFY(!presenter->clickBarrier());
    QCOMPARE(presenter->openCount(), 1);
}

void TestDeviceRestorerDialog::restoresAccountAndSendsFile_data()
{
    // The camera's accounts besides "admin"; afterwards the file's user must have the file's
    // password, with `level` and `permission`, and the camera `accounts` accounts in all.
    QTest::addColumn<QList<Account>>("existing");
    QTest::addColumn<qint64>("level");
    QTest::addColumn<qint64>("permission");
    QTest::addColumn<int>("accounts");
    const QString stale = markedSecret(QStringLiteral("stale"));
    // With only "admin" on the camera, the file's user is created with level 1 and permission
    // 4071, which makes two accounts.
    QTest::newRow("new account") << QList<Account>{} << qint64(1) << qint64(4071) << 2;
    // The account is already there with level 2 and permission 9. Both must stay; only the
    // password changes, from the stale one to the file's, and the count stays at two.
    QTest::newRow("existing account keeps its level")
        << QList<Account>{{7, fileUser, stale, 2, 9}} << qint64(2) << qint64(9) << 2;
    // CLOUD-SN0000009 must not be taken for cloud-SN0000009. It stays as it is and the user from
    // the file is added with the values of a new account: "admin", the upper-case one and the new
    // one make three.
    QTest::newRow("a name in other letter case is another account")
        << QList<Account>{{7, fileUser.toUpper(), stale, 2, 9}} << qint64(1) << qint64(4071) << 3;
}

void TestDeviceRestorerDialog::restoresAccountAndSendsFile()
{
    QFETCH(QList<Account>, existing);
    QFETCH(qint64, level);
    QFETCH(qint64, permission);
    QFETCH(int, accounts);
    Fixture f;
    QVERIFY(f.start(1));
    // Added before Next is clicked, so that the dialog finds these accounts when it looks for the
    // file's user.
    f.camera->lapi()->accounts.append(existing);
    // The file comes from another camera (serial number and admin password of its own).
    f.next(f.writeFile(encrypted(registrationContent())));
    // The flow is asynchronous. QTRY_VERIFY keeps the event loop running while it polls; a plain
    // QVERIFY would look before anything had been sent.
    QTRY_VERIFY(f.ended());
    QCOMPARE(f.dialog->shownStepName(), QStringLiteral("finished"));
    QCOMPARE(f.dialog->shownText(), QStringLiteral("Restoration finished!"));
    QCOMPARE(f.dialog->shownButtons(), QStringList{QStringLiteral("Finish")});
    QCOMPARE(FilePicker::askedTitles().last(), QStringLiteral("Choose a file to use for restoration."));

    FakeLapiServer *lapi = f.camera->lapi();
    QCOMPARE(lapi->accounts.size(), accounts);
    const Account *restored = lapi->account(fileUser);
    QVERIFY(restored);
    QCOMPARE(restored->password, filePassword);
    QCOMPARE(restored->level, level);
    QCOMPARE(restored->basePermission, permission);
    // Only the upper-case row has something to check in this loop: the first row has no other
    // account, and in the second the listed account is the restored one.
    for (const Account &other : std::as_const(existing))
        if (other.name != fileUser)
            QCOMPARE(lapi->account(other.name)->password, other.password);

    // The content the camera took: this run's admin password, everything else as in the file.
    const nlohmann::ordered_json sent = f.sentContent();
    QVERIFY(sent.is_object());
    // Starts from the same content as the file and replaces a single value. Assigning to a key
    // that exists keeps its place, so the two dumps are equal only if the dialog changed nothing
    // else and kept the order.
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(registrationContent().toStdString());
    expected["device"]["admin_pass"] = typedPassword.toStdString();
    QCOMPARE(QString::fromStdString(sent.dump()), QString::fromStdString(expected.dump()));
    QCOMPARE(f.camera->vesk()->clientStatus(), 3);
    QVERIFY(!f.logLeaksSecret());
}

void TestDeviceRestorerDialog::notRegistrationFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // This content decrypts and parses but lacks one field, so its row gets past the decryption
    // and tests the check of the fields.
    nlohmann::ordered_json noSerial = nlohmann::ordered_json::parse(registrationContent().toStdString());
    noSerial["device"].erase("serial_num");
    // The JSON itself is complete, so this row would pass as a registration file if the dialog
    // accepted content that was never encrypted.
    QTest::newRow("plain content, not encrypted") << registrationContent();
    QTest::newRow("empty file") << QByteArray();
    // The brackets do not belong to the base64 alphabet.
    QTest::newRow("not base64") << QByteArray("[device]\nuser=x\n");
    QTest::newRow("encrypted, without serial number") << encrypted(QByteArray::fromStdString(noSerial.dump()));
    // The file names no account to restore: nothing could make the client sign in again.
    QTest::newRow("encrypted, user null") << encrypted(registrationContent(nullptr));
}

void TestDeviceRestorerDialog::notRegistrationFileChangesNothing()
{
    QFETCH(QByteArray, bytes);
    Fixture f;
    QVERIFY(f.start(2));
    f.next(f.writeFile(bytes));
    QTRY_VERIFY(f.ended());
    QCOMPARE(f.dialog->shownStepName(), QStringLiteral("showingErrorNotIniFile"));
    QCOMPARE(f.dialog->shownText(), QStringLiteral("It is not an orvane configuration file."));
    QCOMPARE(f.dialog->shownButtons(), QStringList{QStringLiteral("Exit")});
    // No request at either service: the file is judged before the camera is contacted at all. The
    // single account left is "admin".
    QVERIFY(f.camera->lapi()->requests().isEmpty());
    QVERIFY(f.camera->vesk()->requests().isEmpty());
    QCOMPARE(f.camera->lapi()->accounts.size(), 1);
}

void TestDeviceRestorerDialog::stopsWithoutPasswordOrFile_data()
{
    QTest::addColumn<bool>("passwordGiven");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("chooserOpened");
    // The password is asked for first. Cancelling it ends the flow before the chooser opens, hence
    // 0 here and 1 in the other row.
    QTest::newRow("admin password dialog cancelled")
        << false << "showingErrorAdmin" << "Admin password not set" << 0;
    QTest::newRow("file chooser cancelled") << true << "showingErrorNotSelectFile" << "No file selected." << 1;
}

void TestDeviceRestorerDialog::stopsWithoutPasswordOrFile()
{
    QFETCH(bool, passwordGiven);
    QFETCH(QString, step);
    QFETCH(QString, text);
    QFETCH(int, chooserOpened);
    Fixture f;
    QVERIFY(f.start(3));
    // Swaps the answer that start installed for a cancelled prompt. This has to happen before Next
    // is clicked.
    if (!passwordGiven)
        f.dialog->state()->askAdminPassword = [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };
    // Queued in both rows. With the password prompt cancelled nobody takes it, and cleanup throws
    // it away.
    FilePicker::answerNext(std::nullopt);
    QVERIFY(f.dialog->clickButton(QStringLiteral("Next")));
    QTRY_VERIFY(f.ended());
    QCOMPARE(f.dialog->shownStepName(), step);
    QCOMPARE(f.dialog->shownText(), text);
    QCOMPARE(f.dialog->shownButtons(), QStringList{QStringLiteral("Exit")});
    // Unlike on the introduction, the close icon is disabled here, which leaves "Exit" as the way
    // out.
    QVERIFY(!f.dialog->closeIconEnabled());
    // FilePicker records one title for each time it was opened.
    QCOMPARE(FilePicker::askedTitles().size(), chooserOpened);
    QVERIFY(f.camera->lapi()->requests().isEmpty());
    QVERIFY(f.camera->vesk()->requests().isEmpty());
}

void TestDeviceRestorerDialog::failuresEndInSendingError_data()
{
    QTest::addColumn<bool>("vesk");
    QTest::addColumn<bool>("lapi");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("accountRestored");
    // Not delivered: the accounts are changed, but no success is shown for a file that never
    // reached the camera.
    QTest::newRow("file not delivered") << false << true << true << "Exception(SendIni): " << true;
    // The accounts come before the upload. When they fail, the file is not sent either, although
    // the cloud-client service is running.
    QTest::newRow("accounts unreachable") << true << false << true << "Exception(Users): " << false;
    // Reading the file comes first of all, so this failure leaves the accounts untouched.
    QTest::newRow("file unreadable") << true << true << false << "Exception(ReadFile): " << false;
}

void TestDeviceRestorerDialog::failuresEndInSendingError()
{
    QFETCH(bool, vesk);
    QFETCH(bool, lapi);
    QFETCH(bool, fileExists);
    QFETCH(QString, logged);
    QFETCH(bool, accountRestored);
    Fixture f;
    QVERIFY(f.start(4, vesk, lapi));
    const QString path = f.writeFile(encrypted(registrationContent()));
    // The chooser still returns the path, as when a file disappears between being chosen and being
    // read.
    if (!fileExists)
        QVERIFY(QFile::remove(path));
    f.next(path);
    QTRY_VERIFY(f.ended());
    QCOMPARE(f.dialog->shownStepName(), QStringLiteral("showingErrorSocket"));
    QCOMPARE(f.dialog->shownText(), QStringLiteral("There was a problem sending the file"));
    QCOMPARE(f.dialog->shownButtons(), QStringList{QStringLiteral("Exit")});
    QVERIFY(f.log.contains(logged));
    // Each service is examined only in the rows where it was started. The row without the
    // cloud-client service shows the account restored, and the other row checked here shows it
    // missing.
    if (lapi)
        QCOMPARE(f.camera->lapi()->account(fileUser) != nullptr, accountRestored);
    // Both rows with this service running fail before the upload, one at the accounts and one at
    // reading the file, so it must have received nothing.
    if (vesk)
        QVERIFY(f.camera->vesk()->requests().isEmpty());
    QVERIFY(!f.logLeaksSecret());
    QVERIFY(f.dialog->clickButton(QStringLiteral("Exit")));
}

void TestDeviceRestorerDialog::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("text");
    // Restoring it would set the admin password to the file's: the installer locked out.
    QTest::newRow("a file for the admin account") << "admin" << "showingErrorAdminFile"
                                                  << "This registration file is for the admin account and cannot be restored.";
    // Opening a FIFO waits for a writer: never a hang, the file-read error instead.
#ifndef Q_OS_WIN // Windows has no named pipes in the file system
    QTest::newRow("a FIFO") << "fifo" << "showingErrorSocket" << "There was a problem sending the file";
#endif
    // The path exists, so a check for existence alone would let it through; it still cannot be
    // read as a file.
    QTest::newRow("a folder") << "folder" << "showingErrorSocket" << "There was a problem sending the file";
}

void TestDeviceRestorerDialog::refusedBeforeAnythingIsSent()
{
    QFETCH(QString, kind);
    QFETCH(QString, step);
    QFETCH(QString, text);
    Fixture f;
    QVERIFY(f.start(5));
    QString path;
    if (kind == QStringLiteral("admin")) {
        path = f.writeFile(encrypted(registrationContent("admin")));
    } else if (kind == QStringLiteral("fifo")) {
        path = f.folder.filePath(QStringLiteral("pipe.ini"));
#ifndef Q_OS_WIN
        // Nothing ever opens the other end for writing, so a plain blocking open of this path
        // would not return.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
        // Not reached as the rows stand, since the "fifo" row is left out on Windows. It makes the
        // mismatch visible if the row and this branch ever get out of step.
        QFAIL("no FIFO on Windows");
#endif
    } else {
        path = f.folder.filePath(QStringLiteral("folder.ini"));
        QVERIFY(QDir().mkpath(path));
    }
    f.next(path);
    // Allows 30 seconds instead of the five that QTRY_VERIFY gives by default. A flow that never
    // ends fails here.
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 30000);
    QCOMPARE(f.dialog->shownStepName(), step);
    QCOMPARE(f.dialog->shownText(), text);
    QCOMPARE(f.dialog->shownButtons(), QStringList{QStringLiteral("Exit")});
    // Both kinds of refusal, the admin file and the unreadable path, must come before the first
    // request, even the one that would only read the accounts.
    QVERIFY(f.camera->lapi()->requests().isEmpty());
    QVERIFY(f.camera->vesk()->requests().isEmpty());
}

// Creates the application object and runs the slots. The .moc file has to be included below
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestDeviceRestorerDialog)
#include "tst_device_restorer_dialog.moc"
