/*
 * Drives the dialog that encrypts a registration file or decrypts it again, and checks the step it
 * stops at and the files it leaves. Where the picker is not replaced, its answers are queued
 * before Next is clicked, the input path first and the output path second; run() does this for the
 * conversion tests. Two tests put a picker of their own in its place and take it out again with
 * setShared(nullptr). Language, key table and queued answers are shared by the whole process, so
 * init() sets them anew before each test.
 */
#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "uis/app_states.h"
#include "uis/change_setting_file.h"
#include "uis/dialog_presenter.h"
#include "uis/home_page.h"
#include "uis/more_content.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include <stdexcept>

using Step = ChangeSettingFileDialogState::Step;

namespace {

// The conversions are compared with this byte for byte. The keys inside "device" are not in
// alphabetical order, so a conversion that sorted them would show, and the Japanese text shows
// whether UTF-8 survives. Without "device" the encryption ends in an error step.
const QByteArray content =
    R"({"device":{"serial_num":"SN-1","admin_pass":"pw","user":"u","pass":"p","zeta":1},"extra":"日本"})";

// A file that cannot be opened gives the same empty result as an empty one, so callers compare
// with known content or check for emptiness.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates an existing file. Bytes still buffered when the count is compared are
// flushed by the destructor of QFile on return.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An open-file dialog that stays open until the test answers it.
class HeldFilePicker : public QObject, public FilePicker
{
    Q_OBJECT

public:
    // Suspends until answered() is emitted and reads the answer only then, so a test must set it
    // before emitting.
    QCoro::Task<std::optional<QString>> openFile(QWidget *, QString, QStringList) override
    {
        co_await qCoro(this, &HeldFilePicker::answered);
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> saveFile(QWidget *, QString, QString, QStringList) override
    {
        ++saveAsked;
        co_return answer;
    }
    std::optional<QString> answer;
    int saveAsked = 0;

signals:
    void answered();
};

// A file dialog that fails in a way nobody planned for.
class BrokenFilePicker : public FilePicker
{
public:
    QCoro::Task<std::optional<QString>> openFile(QWidget *, QString, QStringList) override
    {
        throw std::logic_error("broken");
        // Not reached, but a co_return makes this function a coroutine: the exception is kept in
        // the task and comes out where the dialog awaits it. Without it, the call itself would
        // throw.
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> saveFile(QWidget *, QString, QString, QStringList) override
    {
        throw std::logic_error("broken");
        co_return std::nullopt;
    }
};

// Records whether a widget was painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Once set, the flag stays set. The filter returns false so that the widget still gets its
        // events.
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

class TestChangeSettingFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void decryptThenEncryptAgain();
    void failures_data();
    void failures();
    void existingOutputIsReplaced();
    void renamedOutputAsksBeforeReplacing_data();
    void renamedOutputAsksBeforeReplacing();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void withExtension_data();
    void withExtension();
    void closeIconOnlyBeforeStarting();
    void japaneseTexts();
    void moreTabEntriesFollowProMode();
    void closedDialogStopsTheConversion();
    void unexpectedFailureEndsInAnErrorStep();
    void waitingStepIsDrawn();

private:
    // One folder serves all tests and rows of this object, so files of earlier ones are still
    // there. A test that expects a file to be missing needs a name that no other test writes.
    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }
    Step run(bool encrypting, std::optional<QString> input, std::optional<QString> output);
};

// Runs before each data row too. That undoes the Japanese catalogue of japaneseTexts() and the
// empty key table of one row of failures().
void TestChangeSettingFile::init()
{
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    AESEncryption::setKeyTable(AESEncryption::generateKeyTable());
    FilePicker::resetTestAnswers();
}

// Plays one conversion and returns the step it came to rest at. No input means a cancelled open
// dialog; the dialog then asks for no output, and an answer queued for it would be left over.
Step TestChangeSettingFile::run(bool encrypting, std::optional<QString> input, std::optional<QString> output)
{
    FilePicker::answerNext(input);
    if (input)
        FilePicker::answerNext(output);
    ChangeSettingFileDialog dialog(encrypting);
    QSignalSpy finished(&dialog, &DialogContent::finished);
    dialog.clickButton(AppLocalizations::current().next());
    (void)QTest::qWaitFor([&] {
        // These three are the steps on the way. The first step is not among them, so the click has
        // to leave it at once, or the wait would end too early. After a timeout the step still
        // reached is returned and fails the caller's comparison.
        const Step step = dialog.state()->step;
        return step != Step::fileWaiting && step != Step::waiting && step != Step::selectOutputFile;
    });
    return dialog.state()->step;
}

void TestChangeSettingFile::decryptThenEncryptAgain()
{
    // Uses the key table set by init(), the same one the dialog decrypts with.
    const QString encrypted = AESEncryption::encryptCloudRecIni(QString::fromUtf8(content));
    QVERIFY(writeAll(path("backup.ini"), encrypted.toUtf8()));

    // Decrypt: a name without a dot gets ".json"; the content comes out as it went in.
    QCOMPARE(run(false, path("backup.ini"), path("plain")), Step::finished);
    QCOMPARE(readAll(path("plain.json")), content);

    // Encrypt again: a name with any dot is kept as it is.
    QCOMPARE(run(true, path("plain.json"), path("again.txt")), Step::finished);
    const QByteArray again = readAll(path("again.txt"));
    QVERIFY(!again.isEmpty());
    QVERIFY(again != encrypted.toUtf8()); // fresh key name and IV
    // Two encryptions of the same content differ, so the result can be judged only by decrypting
    // it.
    QCOMPARE(AESEncryption::decryptCloudRecIni(QString::fromUtf8(again)).toUtf8(), content);
    QVERIFY(!QFile::exists(path("again.txt.ini")));
}

void TestChangeSettingFile::failures_data()
{
    QTest::addColumn<bool>("encrypting");
    QTest::addColumn<QByteArray>("input");   // empty: no file chosen
    QTest::addColumn<QString>("output");     // empty: save dialog cancelled
    QTest::addColumn<bool>("emptyKeyTable");
    QTest::addColumn<int>("step");
    QTest::newRow("no input chosen") << true << QByteArray() << "out" << false << int(Step::showingErrorNotSelectFile);
    QTest::newRow("no output chosen") << true << content << "" << false << int(Step::showingErrorNotSelectFile);
    QTest::newRow("json without device") << true << QByteArray(R"({"serial_num":"x"})") << "out" << false
                                         << int(Step::showingErrorEncodeDecode);
    QTest::newRow("not json") << true << QByteArray("hello") << "out" << false << int(Step::showingErrorEncodeDecode);
    QTest::newRow("not an encrypted file") << false << QByteArray("bm90IGEgZmlsZQ==") << "out" << false
                                           << int(Step::showingErrorEncodeDecode);
    QTest::newRow("key table lacks the key") << true << content << "out" << true
                                             << int(Step::showingErrorEncodeDecode);
    // The conversion succeeds and the output becomes "missing/out.ini", but nothing creates the
    // folder, so the run ends at the write error and not at the conversion error.
    QTest::newRow("folder does not exist") << true << content << "missing/out" << false
                                           << int(Step::showingErrorFileWrite);
}

void TestChangeSettingFile::failures()
{
    QFETCH(bool, encrypting);
    QFETCH(QByteArray, input);
    QFETCH(QString, output);
    QFETCH(bool, emptyKeyTable);
    QFETCH(int, step);
    if (emptyKeyTable)
        AESEncryption::setKeyTable({});
    // Stays without a value for a row with empty input, which run() plays as a cancelled open
    // dialog; the output below works the same way.
    std::optional<QString> inputPath;
    if (!input.isEmpty()) {
        inputPath = path("input");
        QVERIFY(writeAll(*inputPath, input));
    }
    std::optional<QString> outputPath;
    if (!output.isEmpty())
        outputPath = path(output);
    const Step reached = run(encrypting, inputPath, outputPath);
    QCOMPARE(int(reached), step);
    QVERIFY(!QFile::exists(path("out.ini")));
}

void TestChangeSettingFile::existingOutputIsReplaced()
{
    QVERIFY(writeAll(path("in.json"), content));
    // Far longer than the encrypted content: had the old file been overwritten without truncation,
    // its tail would keep the size at 10000.
    QVERIFY(writeAll(path("existing.ini"), QByteArray(10000, 'x')));
    QCOMPARE(run(true, path("in.json"), path("existing.ini")), Step::finished);
    const QByteArray written = readAll(path("existing.ini"));
    QVERIFY(written.size() < 10000); // not appended to, nor left partly
    QCOMPARE(AESEncryption::decryptCloudRecIni(QString::fromUtf8(written)).toUtf8(), content);
}

void TestChangeSettingFile::renamedOutputAsksBeforeReplacing_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("yes: replaced") << true;
    QTest::newRow("no: kept, as a cancelled save") << false;
}

void TestChangeSettingFile::renamedOutputAsksBeforeReplacing()
{
    QFETCH(bool, replace);
    QVERIFY(writeAll(path("in.json"), content));
    // Written again for each row, since the first row replaces it.
    QVERIFY(writeAll(path("site.ini"), "kept"));
    // "site" becomes "site.ini": the save dialog asked about another name.
    DialogPresenter::answerNextConfirmation(replace);
    // The picker returns "site", which has no dot, so the dialog writes to the existing "site.ini"
    // and has to ask. Yes ends at finished; no ends at the step of a cancelled save and leaves
    // "kept" in the file.
    const Step reached = run(true, path("in.json"), path("site"));
    QCOMPARE(reached, replace ? Step::finished : Step::showingErrorNotSelectFile);
    QCOMPARE(readAll(path("site.ini")) == "kept", !replace);
}

void TestChangeSettingFile::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
#ifndef Q_OS_WIN // Windows has no named pipes in the file system
    QTest::newRow("a FIFO") << "fifo";
#endif
    QTest::newRow("a folder") << "folder";
}

void TestChangeSettingFile::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    // The kind is part of the name, so the FIFO and the folder do not meet in the shared folder.
    const QString input = path(kind + QStringLiteral("-input.json"));
    if (kind == QStringLiteral("fifo"))
#ifndef Q_OS_WIN
        QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
#else
        QFAIL("no FIFO on Windows");
#endif
    else
        QVERIFY(QDir().mkpath(input));
    // Opening a FIFO would wait for a writer for ever: the read error instead, at once.
    QCOMPARE(run(true, input, path("unread")), Step::showingErrorEncodeDecode);
    QVERIFY(!QFile::exists(path("unread.ini")));
}

void TestChangeSettingFile::withExtension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no dot") << "/tmp/backup" << "/tmp/backup.ini";
    QTest::newRow("other extension kept") << "/tmp/backup.txt" << "/tmp/backup.txt";
    QTest::newRow("dot in a folder only") << "/tmp/a.b/backup" << "/tmp/a.b/backup.ini";
    QTest::newRow("trailing dot kept") << "/tmp/backup." << "/tmp/backup.";
}

// Only a dot in the last part of the path counts: "/tmp/a.b/backup" gets ".ini", while
// "/tmp/backup." already has its dot and stays. The function works on the text alone, so the paths
// need not exist.
void TestChangeSettingFile::withExtension()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(ChangeSettingFileDialogState::withExtension(chosen, QStringLiteral("ini")), written);
}

void TestChangeSettingFile::closeIconOnlyBeforeStarting()
{
    ChangeSettingFileDialog dialog(true);
    QCOMPARE(dialog.title(), QStringLiteral("Registration file encryption"));
    QCOMPARE(dialog.shownText(), QStringLiteral("Encrypt the configuration file"));
    QCOMPARE(dialog.shownButtons(), (QStringList{"Cancel", "Next"}));
    QVERIFY(dialog.closeIconEnabled());
    FilePicker::answerNext(std::nullopt);
    dialog.clickButton(QStringLiteral("Next"));
    QTRY_COMPARE(dialog.state()->step, Step::showingErrorNotSelectFile);
    // Once the conversion has been started, the icon stays off even at an error step, and Exit is
    // the way out.
    QVERIFY(!dialog.closeIconEnabled());
    QCOMPARE(dialog.shownButtons(), QStringList{"Exit"});
    QSignalSpy finished(&dialog, &DialogContent::finished);
    dialog.clickButton(QStringLiteral("Exit"));
    QCOMPARE(finished.count(), 1);
}

void TestChangeSettingFile::japaneseTexts()
{
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("ja")));
    ChangeSettingFileDialog dialog(false);
    QCOMPARE(dialog.title(), QStringLiteral("登録情報ファイル復号化"));
    QVERIFY(writeAll(path("bad.ini"), "garbage"));
    // Just one answer is queued: content that cannot be decrypted reaches the error step without
    // an output path.
    FilePicker::answerNext(path("bad.ini"));
    dialog.clickButton(QStringLiteral("次へ"));
    QTRY_COMPARE(dialog.state()->step, Step::showingErrorEncodeDecode);
    QCOMPARE(dialog.shownText(), QStringLiteral("変換に失敗しました\nOrvaneの登録情報ファイルではない可能性があります"));
    QCOMPARE(FilePicker::askedTitles().last(), QStringLiteral("復号化するファイルを選択してください"));
}

void TestChangeSettingFile::moreTabEntriesFollowProMode()
{
    HomePage page;
    page.resize(800, 600);
    page.show();
    page.state()->setCurrentTab(HomePageState::moreTab);
    auto *more = qobject_cast<MoreContent *>(page.content());
    QCOMPARE(more->entryTitles(), QStringList{"About this application"});
    // The mode belongs to the shared state and stays on after this test. The single entry expected
    // above needs it to be off at the start.
    AppStates::commonStateProvider()->setProMode(true);
    QTRY_COMPARE(more->entryTitles(), (QStringList{"Decrypt a registration file", "Encrypt a registration file",
                                                   "About this application"}));
    more->tapEntry(QStringLiteral("Encrypt a registration file"));
    auto *dialog = qobject_cast<ChangeSettingFileDialog *>(DialogPresenter::of(&page)->top());
    QVERIFY(dialog);
    QVERIFY(dialog->state()->encrypting());
    QVERIFY(DialogPresenter::of(&page)->clickBarrier()); // a click outside closes it
    QTRY_COMPARE(DialogPresenter::of(&page)->openCount(), 0);
}

void TestChangeSettingFile::closedDialogStopsTheConversion()
{
    auto held = std::make_shared<HeldFilePicker>();
    FilePicker::setShared(held);
    QVERIFY(writeAll(path("held.json"), content));
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto *dialog = new ChangeSettingFileDialog(true);
    DialogPresenter::of(&window)->present(dialog, DialogOptions{.barrierDismissible = true});
    dialog->clickButton(QStringLiteral("Next"));
    // Checked without waiting: the click itself brings the dialog to this step, before the picker
    // has answered.
    QCOMPARE(dialog->state()->step, Step::fileWaiting);
    QPointer<ChangeSettingFileDialog> guard(dialog);
    QVERIFY(DialogPresenter::of(&window)->clickBarrier()); // closed while the file dialog is open
    QTRY_VERIFY(!guard);
    // Set before the signal, because the picker reads it on resuming. The conversion then goes on
    // after its dialog has been deleted and must stop there.
    held->answer = path("held.json");
    emit held->answered();
    // Gives the resumed conversion time in the event loop; without it, the count below could be 0
    // merely because nothing had run yet.
    QTest::qWait(20);
    QCOMPARE(held->saveAsked, 0); // nothing more asked, nothing written
    FilePicker::setShared(nullptr);
}

void TestChangeSettingFile::unexpectedFailureEndsInAnErrorStep()
{
    FilePicker::setShared(std::make_shared<BrokenFilePicker>());
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto *dialog = new ChangeSettingFileDialog(false);
    DialogPresenter::of(&window)->present(dialog);
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    // The exception from the picker must not leave the dialog waiting for a file: it ends at an
    // error step that Exit can close.
    QTRY_COMPARE(dialog->state()->step, Step::showingErrorEncodeDecode);
    QCOMPARE(dialog->shownButtons(), QStringList{"Exit"});
    QVERIFY(dialog->clickButton(QStringLiteral("Exit")));
    QTRY_COMPARE(DialogPresenter::of(&window)->openCount(), 0);
    FilePicker::setShared(nullptr);
}

void TestChangeSettingFile::waitingStepIsDrawn()
{
    const QString encrypted = AESEncryption::encryptCloudRecIni(QString::fromUtf8(content));
    QVERIFY(writeAll(path("drawn.ini"), encrypted.toUtf8()));
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto *dialog = new ChangeSettingFileDialog(false);
    DialogPresenter::of(&window)->present(dialog);
    // Shows the waiting step for a moment so that its label can be found by its text and watched;
    // the dialog then goes back to the first step.
    dialog->previewStep(int(Step::waiting));
    PaintWatch watch;
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>(QStringLiteral("stepText"));
    for (QLabel *label : labels)
        if (label->text() == QStringLiteral("Decryption in progress"))
            label->installEventFilter(&watch);
    dialog->previewStep(int(Step::selectInputFile));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    // The flag is never reset, so a paint caused by the preview would make the last check pass
    // without the conversion having been drawn.
    QVERIFY(!watch.painted);
    FilePicker::answerNext(path("drawn.ini"));
    FilePicker::answerNext(path("drawn-out"));
    QVERIFY(dialog->clickButton(QStringLiteral("Next")));
    QTRY_COMPARE(dialog->state()->step, Step::finished);
    QVERIFY(watch.painted); // the person saw the conversion under way
}

QTEST_MAIN(TestChangeSettingFile)
#include "tst_change_setting_file.moc"
