// The file picker's test hook: the answers a test gives stand in for the desktop's dialogs, in
// order, and the names it proposed are kept.

#include "uis/file_picker.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QWidget>

#include <optional>

class TestFilePicker : public QObject
{
    Q_OBJECT

private slots:
    void filePickerTestHook();
};

void TestFilePicker::filePickerTestHook()
{
    QWidget window;
    FilePicker::answerNext(QStringLiteral("/tmp/in.json"));
    FilePicker::answerNext(std::nullopt);
    QList<std::optional<QString>> answers;
    QCoro::connect(FilePicker::shared().openFile(&window, "Open", {"json"}), &window,
                   [&](std::optional<QString> path) { answers << path; });
    QCoro::connect(FilePicker::shared().saveFile(&window, "Save", "example.ini", {"ini"}), &window,
                   [&](std::optional<QString> path) { answers << path; });
    QTRY_COMPARE(answers.size(), 2);
    QCOMPARE(answers[0], std::optional<QString>(QStringLiteral("/tmp/in.json")));
    QVERIFY(!answers[1].has_value());
    QCOMPARE(FilePicker::proposedNames().last(), QStringLiteral("example.ini"));
}

QTEST_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
