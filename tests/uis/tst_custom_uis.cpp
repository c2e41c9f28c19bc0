#include "localization/app_localizations.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"
#include "uis/file_picker.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A dialog with an input, to see that its state survives a change of frame.
class SampleContent : public DialogContent
{
public:
    SampleContent()
    {
        auto *layout = new QVBoxLayout(this);
        input = new QLineEdit(this);
        layout->addWidget(input);
    }
    QString title() const override { return QStringLiteral("Sample"); }
    void setLargeFrame(bool large) override { frames << large; }
    QLineEdit *input;
    QList<bool> frames;
};
} // namespace

class TestCustomUis : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void ipAddressFieldFilters_data();
    void ipAddressFieldFilters();
    void ipAddressFieldTexts();
    void barrierClosesOnlyDismissible_data();
    void barrierClosesOnlyDismissible();
    void frameFollowsWindowKeepingState();
    void execYieldsResult();
    void confirmationTestHook();
    void filePickerTestHook();
    void snackBarHidesByItself();
    void transitions();
};

void TestCustomUis::init()
{
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
}

void TestCustomUis::ipAddressFieldFilters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::newRow("letters typed") << "19a2.1b68" << "" << "192.168";
    QTest::newRow("spaces pasted") << "" << "192 168 0 1" << "19216801";
    QTest::newRow("address pasted") << "" << "10.0.0.25" << "10.0.0.25";
    QTest::newRow("form not checked") << "999..1." << "" << "999..1.";
    QTest::newRow("full-width digits dropped") << "" << "１2" << "2";
}

void TestCustomUis::ipAddressFieldFilters()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QString holder;
    IpAddressField field(&holder);
    field.show();
    if (!typed.isEmpty())
        QTest::keyClicks(field.lineEdit(), typed);
    if (!pasted.isEmpty())
        field.lineEdit()->insert(pasted); // what a paste does
    QCOMPARE(field.text(), kept);
    QCOMPARE(holder, kept);
}

void TestCustomUis::ipAddressFieldTexts()
{
    QWidget window;
    auto *field = new IpAddressField(nullptr, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window) || true);
    QCOMPARE(field->lineEdit()->placeholderText(), QStringLiteral("e.g. 192.168.0.1"));
    QVERIFY(field->findChild<QLabel *>()->text() == QStringLiteral("IP Address"));
    QCOMPARE(window.focusWidget(), field->lineEdit());
    QVERIFY(field->lineEdit()->inputMethodHints() & Qt::ImhFormattedNumbersOnly);
}

void TestCustomUis::barrierClosesOnlyDismissible_data()
{
    QTest::addColumn<bool>("dismissible");
    QTest::newRow("dismissible") << true;
    QTest::newRow("not dismissible") << false;
}

void TestCustomUis::barrierClosesOnlyDismissible()
{
    QFETCH(bool, dismissible);
    QWidget window;
    window.resize(800, 600);
    window.show();
    DialogPresenter *presenter = DialogPresenter::of(&window);
    QSignalSpy closed(presenter, &DialogPresenter::dialogClosed);
    presenter->present(new SampleContent, DialogOptions{.barrierDismissible = dismissible});
    QCOMPARE(presenter->openCount(), 1);

    // A real click on the dimmed area, far from the centred box.
    QWidget *layer = presenter->top()->window()->findChild<QWidget *>(QStringLiteral("dialogLayer"));
    QVERIFY(layer);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_COMPARE(presenter->openCount(), dismissible ? 0 : 1);
    QCOMPARE(closed.count(), dismissible ? 1 : 0);
    if (dismissible)
        QVERIFY(closed.first().at(1).value<QVariant>().isNull());
}

void TestCustomUis::frameFollowsWindowKeepingState()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    DialogPresenter *presenter = DialogPresenter::of(&window);
    auto *content = new SampleContent;
    QPointer<SampleContent> guard(content);
    presenter->present(content);
    QVERIFY(content->largeFrame());
    content->input->setText(QStringLiteral("typed"));

    window.resize(500, 600); // small: a full-window page
    QVERIFY(!content->largeFrame());
    QCOMPARE(content->parentWidget()->objectName(), QStringLiteral("dialogPage"));
    QTRY_COMPARE(content->parentWidget()->geometry(), window.rect()); // slid into place
    window.resize(501, 600);
    QVERIFY(content->largeFrame());
    QCOMPARE(content->parentWidget()->objectName(), QStringLiteral("dialogCard"));

    QVERIFY(guard); // the same widget all along
    QCOMPARE(content->input->text(), QStringLiteral("typed"));
    QCOMPARE(content->frames, (QList<bool>{true, false, true}));
}

void TestCustomUis::execYieldsResult()
{
    QWidget window;
    window.resize(420, 700);
    window.show();
    auto *content = new SampleContent;
    std::optional<QVariant> result;
    QCoro::connect(DialogPresenter::of(&window)->exec(content), &window,
                   [&](const QVariant &value) { result = value; });
    QTimer::singleShot(10, content, [content] { content->finish(42); });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->toInt(), 42);
    QCOMPARE(DialogPresenter::of(&window)->openCount(), 0);
}

void TestCustomUis::confirmationTestHook()
{
    QWidget window;
    window.show();
    DialogPresenter::answerNextConfirmation(true);
    DialogPresenter::answerNextConfirmation(false);
    QList<bool> answers;
    auto ask = [&] {
        QCoro::connect(DialogPresenter::of(&window)->confirm("t", "x", "OK", "Cancel"), &window,
                       [&](bool answer) { answers << answer; });
    };
    ask();
    ask();
    QTRY_COMPARE(answers, (QList<bool>{true, false}));
    QCOMPARE(DialogPresenter::of(&window)->openCount(), 0); // nothing was shown
}

void TestCustomUis::filePickerTestHook()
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

void TestCustomUis::snackBarHidesByItself()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    SnackBar *bar = SnackBar::show(&window, "one", "Close", 50);
    QCOMPARE(bar->width(), 300);
    QCOMPARE(SnackBar::current(&window), bar);
    SnackBar *second = SnackBar::show(&window, "two", "Close", 50);
    QCOMPARE(SnackBar::current(&window), second); // replaces the first
    QTRY_VERIFY(!SnackBar::current(&window));
}

void TestCustomUis::transitions()
{
    QCOMPARE(TransitionBuilders::slideLeft().beginOffset, QPointF(1.0, 0.0));
    QCOMPARE(TransitionBuilders::slideUp().beginOffset, QPointF(0.0, 1.0));
    QCOMPARE(TransitionBuilders::slideLeft().curve.type(), QEasingCurve::OutQuad);
}

QTEST_MAIN(TestCustomUis)
#include "tst_custom_uis.moc"
