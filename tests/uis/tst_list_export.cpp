// The export of a list: the file read back by Python's csv module (an independent CSV reader),
// the choice between the cameras shown and all of them, and a write that fails.

#include "support/await_task.h"
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"
#include "uis/file_picker.h"
#include "uis/list_export.h"
#include "uis/list_filter.h"
#include "uis/local_devices_content.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every row of the CSV file at `path` as Python's csv module reads it (UTF-8 with its
// byte-order mark), or a failure text.
QList<QStringList> readWithPython(const QString &path, QString *failure)
{
    // `newline=''` keeps a "\r\n" inside a cell as it is, and `utf-8-sig` drops the byte-order
    // mark, which would otherwise stick to the first header cell. `json.dumps` writes non-ASCII
    // characters as escapes, so the console's encoding cannot spoil the Japanese texts.
    const QString script = QStringLiteral(
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
        "    print(json.dumps(list(csv.reader(f))))\n");
    QProcess python;
    // The path is an argument of its own, read as `sys.argv[1]`, so it needs no quoting for a
    // shell or for Python.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        *failure = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    QList<QStringList> rows;
    const QJsonArray records = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue &record : records) {
        QStringList row;
        for (const QJsonValue &value : record.toArray())
            row << value.toString();
        rows << row;
    }
    return rows;
}

QList<Device> site()
{
    // Each cell has a purpose: commas, quotes and line breaks need CSV quoting, while a leading =,
    // +, -, @, tab or carriage return has to get a ' in front. "mid=dle" has its = inside and must
    // stay as it is.
    return {
        Device{"192.168.1.10", QString::fromUtf8("倉庫, 北側"), "OV-\"100\"", "SN-1"},
        Device{"192.168.1.11", "=HYPERLINK(\"http://x\")", "two\nlines", "+81"},
        Device{"192.168.1.12", "-1", "@sum", "\tTab"},
        Device{"192.168.1.13", "\rReturn", "a\r\nb", "mid=dle"},
    };
}

// A window holding the Local list with `site()`'s cameras.
struct ListWindow
{
    QWidget window;
    // The window owns the list as its parent, and is declared first because this initializer
    // already takes its address.
    LocalDevicesContent *content = new LocalDevicesContent(nullptr, &window);
    ListWindow()
    {
        window.resize(800, 600);
        content->resize(800, 600);
        window.show();
        // The cameras are handed over directly, so the rows don't depend on what a search of the
        // network would find.
        content->showDevicesForReview(site());
    }
};

} // namespace

// Each export gets its path from an answer queued in FilePicker, so no desktop dialog opens. The
// answer has to be queued before `exportList()` starts.
class TestListExport : public QObject
{
    Q_OBJECT

private:
    // One folder serves all tests and is removed with this object, so each data row needs a file
    // name of its own.
    QTemporaryDir folder_;

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
        // Turned off before the first ListWindow is shown, so that no search of the list's own
        // interferes with the cameras given to it.
        LocalDevicesContent::searchWhenShown = false;
    }

    void cleanup()
    {
        // The answers outlive a test; one left unused by a failed test would be taken by the next
        // export.
        FilePicker::resetTestAnswers();
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    }

    // Exactly what the list shows comes back, a ' before what a spreadsheet would compute
    // and nothing else changed; the header in the screen's language.
    void readBackByPython_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("header");
        QTest::newRow("English")
            << "en" << QStringList{"IP address", "Device name", "Model name", "Serial number", "Orvane registration"};
        QTest::newRow("Japanese") << "ja"
                                  << QStringList{QString::fromUtf8("IPアドレス"), QString::fromUtf8("デバイス名"),
                                                 QString::fromUtf8("型番"), QString::fromUtf8("シリアルナンバー"),
                                                 QString::fromUtf8("Orvane登録")};
    }

    void readBackByPython()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, header);
        // Set before the list is made and kept through the export, since both the header and the
        // registration mark are expected in this language.
        AppLocalizations::setCurrent(lookupAppLocalizations(language));
        ListWindow list;
        QWidget &window = list.window;
        LocalDevicesContent *content = list.content;
        const QString path = folder_.filePath(language + QStringLiteral("-cameras.csv"));
        FilePicker::answerNext(path);
        QVERIFY(awaitTask(ListExport::exportList(&window, content)));
        QCOMPARE(FilePicker::proposedNames().value(0), QStringLiteral("cameras.csv"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Checked on the raw bytes, because the Python reader accepts a file with or without the
        // mark.
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF"));
        QString failure;
        const QList<QStringList> rows = readWithPython(path, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString mark = AppLocalizations::current().markNotLogin();
        // The added ' is part of the cell, so the reader returns it: "-1" comes back as "'-1",
        // while "a\r\nb" returns with both its line-break characters.
        const QList<QStringList> expected{
            header,
            {"192.168.1.10", QString::fromUtf8("倉庫, 北側"), "OV-\"100\"", "SN-1", mark},
            {"192.168.1.11", "'=HYPERLINK(\"http://x\")", "two\nlines", "'+81", mark},
            {"192.168.1.12", "'-1", "'@sum", "'\tTab", mark},
            {"192.168.1.13", "'\rReturn", "a\r\nb", "mid=dle", mark},
        };
        QCOMPARE(rows, expected);
    }

    void shownOrAll_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("cameras");
        QTest::newRow("no filter: not asked, all") << "" << "" << 4;
        QTest::newRow("filter, only the shown") << "1.11" << "exportShownButton" << 1;
        QTest::newRow("filter, all cameras") << "1.11" << "exportAllButton" << 4;
    }

    void shownOrAll()
    {
        QFETCH(QString, query);
        QFETCH(QString, choice);
        QFETCH(int, cameras);
        ListWindow list;
        QWidget &window = list.window;
        LocalDevicesContent *content = list.content;
        content->filterBar()->field()->setText(query);
        // The row's tag becomes part of the file name: "filter, only the shown" gives
        // "scope-filter__only_the_shown.csv".
        const QString path = folder_.filePath(QStringLiteral("scope-%1.csv").arg(QTest::currentDataTag()).replace(' ', '_').replace(':', '_').replace(',', '_'));
        FilePicker::answerNext(path);
        DialogPresenter *presenter = DialogPresenter::of(&window);
        // Not awaited yet: with a filter set, the export pauses at the scope dialog until the test
        // presses a button. With no filter nothing is pressed, so it has to finish unaided.
        auto exporting = ListExport::exportList(&window, content);
        if (!choice.isEmpty()) {
            QTRY_VERIFY(qobject_cast<ExportScopeDialog *>(presenter->top()));
            auto *button = presenter->top()->findChild<QPushButton *>(choice);
            QVERIFY(button);
            button->click();
        }
        QVERIFY(awaitTask(std::move(exporting)));
        QVERIFY(!qobject_cast<ExportScopeDialog *>(presenter->top()));
        QString failure;
        const QList<QStringList> rows = readWithPython(path, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // One more for the header. Records are counted, not lines of text, so the line breaks
        // inside cells add nothing: four cameras give five rows.
        QCOMPARE(rows.size(), cameras + 1);
    }

    // A file that cannot be written is said, and no success is.
    void failedWrite()
    {
        ListWindow list;
        QWidget &window = list.window;
        LocalDevicesContent *content = list.content;
        // The parent folder doesn't exist, so opening the file fails even for a user whom
        // permissions would not stop.
        const QString path = folder_.filePath(QStringLiteral("no-such-folder/cameras.csv"));
        FilePicker::answerNext(path);
        DialogPresenter *presenter = DialogPresenter::of(&window);
        // Announced before the export starts. It also makes the warning compulsory, as Qt Test
        // fails a test whose announced message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Writing the camera list failed: ")));
        auto exporting = ListExport::exportList(&window, content);
        QTRY_VERIFY(qobject_cast<ExportFailedDialog *>(presenter->top()));
        auto *text = presenter->top()->findChild<QLabel *>(QStringLiteral("exportFailedText"));
        QVERIFY(text);
        QCOMPARE(text->text(), AppLocalizations::current().exportWriteFailed());
        // Another snack bar, or none, is accepted; only the success text is ruled out.
        QVERIFY(!SnackBar::current(&window) || SnackBar::current(&window)->text() != AppLocalizations::current().exportDone());
        presenter->top()->findChild<QPushButton *>()->click();
        // The export ends only after the failure dialog is dismissed, and its result has to be
        // false.
        QVERIFY(!awaitTask(std::move(exporting)));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestListExport)
#include "tst_list_export.moc"
