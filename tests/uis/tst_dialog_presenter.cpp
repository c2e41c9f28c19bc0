/*
 * Exercises dialogs stacked inside a window: the tests hand small content widgets to the window's
 * presenter, then click, type, resize or finish them and check the focus, the frame and the
 * result. A result goes from finish on the content through exec or ask to a callback attached with
 * QCoro::connect, so the tests wait for it with the event loop running. Keys are sent to the
 * window's handle and not to a widget, so they take the route of real input, shortcuts included.
 * Windows up to 500 pixels wide show a dialog as a full page, wider ones as a box.
 */
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/dialog_presenter.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// A dialog with an input and two buttons, and optionally an action for the page bar.
class FormContent : public DialogContent
{
public:
    // The three controls are the stops that tabNeverLeavesTheTopDialog expects to visit. They are
    // created with this widget as parent, which deletes them.
    FormContent()
    {
        auto *layout = new QVBoxLayout(this);
        input = new QLineEdit(this);
        first = new QPushButton(QStringLiteral("First"), this);
        second = new QPushButton(QStringLiteral("Second"), this);
        layout->addWidget(input);
        layout->addWidget(first);
        layout->addWidget(second);
        choose = new QAction(QStringLiteral("Choose"), this);
    }
    // The action always exists but is offered only when the flag is set. Set withBarAction before
    // present, as pageBarCarriesActions does, so that the presenter sees it when it builds the
    // page.
    QList<QAction *> pageBarActions() const override { return withBarAction ? QList<QAction *>{choose} : QList<QAction *>(); }
    QLineEdit *input;
    QPushButton *first;
    QPushButton *second;
    QAction *choose;
    bool withBarAction = false;
};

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
    // Keeps the whole history and not just the last value, so a test can tell one call per change
    // of frame from repeated or missing calls.
    void setLargeFrame(bool large) override { frames << large; }
    QLineEdit *input;
    QList<bool> frames;
};

// The window of the tests: a button and a line edit behind the dialogs.
struct Window
{
    // Leaves the focus on the button behind, so that a Space let through by a dialog would show up
    // as a click.
    Window()
    {
        auto *layout = new QVBoxLayout(&widget);
        behind = new QPushButton(QStringLiteral("Behind"), &widget);
        behindEdit = new QLineEdit(&widget);
        layout->addWidget(behind);
        layout->addWidget(behindEdit);
        QObject::connect(behind, &QPushButton::clicked, [this] { ++behindClicks; });
        widget.resize(800, 600);
        widget.show();
        widget.activateWindow();
        // Focus and shortcuts work only in an active window, and activation arrives through the
        // event loop. If this fails, only the constructor returns early; the test itself goes on.
        QVERIFY(QTest::qWaitForWindowActive(&widget));
        behind->setFocus();
    }
    QWidget widget;
    QPushButton *behind;
    QLineEdit *behindEdit;
    int behindClicks = 0;
};

// Inside the dialog's frame: its content, or the page's own bar.
bool inside(const QWidget *widget, const QWidget *dialog)
{
    // Climbs from the content to the surrounding widget named "dialogLayer" and takes that as the
    // frame, so a page's bar counts as inside although it is not part of the content. The answer
    // is false when nothing has the focus or when the content is in no layer.
    const QWidget *frame = dialog;
    while (frame && frame->objectName() != QStringLiteral("dialogLayer"))
        frame = frame->parentWidget();
    return widget && frame && (widget == frame || frame->isAncestorOf(widget));
}

} // namespace

class TestDialogPresenter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void askTellsDismissedFromEmpty_data();
    void askTellsDismissedFromEmpty();
    void execResultSurvivesOtherDialogs();
    void tabNeverLeavesTheTopDialog_data();
    void tabNeverLeavesTheTopDialog();
    void keysNeverReachTheWindowBehind();
    void shortcutsBehindDoNothing();
    void proModeCombinationWorksInADialog();
    void focusComesBackWhenTheDialogCloses();
    void pageBarCarriesActions();
    void barrierClosesOnlyDismissible_data();
    void barrierClosesOnlyDismissible();
    void frameFollowsWindowKeepingState();
    void execYieldsResult();
    void confirmationTestHook();
    void transitions();
};

void TestDialogPresenter::init()
{
    // The language is shared by the whole process, so it is set before each row and not only once.
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
}

void TestDialogPresenter::askTellsDismissedFromEmpty_data()
{
    // The last two rows are the ones with an answer. An accepted empty text must arrive as a
    // value, while the three ways of closing without a result must arrive as no value.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answered");
    QTest::newRow("barrier click") << "barrier" << false;
    QTest::newRow("close icon of the page") << "closeIcon" << false;
    QTest::newRow("closed without a result") << "finish" << false;
    QTest::newRow("accepted empty text") << "empty" << true;
    QTest::newRow("accepted text") << "text" << true;
}

void TestDialogPresenter::askTellsDismissedFromEmpty()
{
    QFETCH(QString, how);
    QFETCH(bool, answered);
    QWidget window;
    // The close icon belongs to the page, so this row needs a narrow window; the barrier row needs
    // the box with free area around it.
    window.resize(how == "closeIcon" ? 420 : 800, 600);
    window.show();
    auto *content = new FormContent;
    // The outer optional tells whether the callback has run, the inner one is what ask delivered.
    // Without the outer one, a dismissed dialog would look the same as one still open.
    std::optional<std::optional<QString>> result;
    QCoro::connect(DialogPresenter::of(&window)->ask<QString>(content, DialogOptions{.barrierDismissible = true}),
                   &window, [&](std::optional<QString> value) { result = value; });
    if (how == "barrier")
        QVERIFY(DialogPresenter::of(&window)->clickBarrier());
    else if (how == "closeIcon")
        window.findChild<QToolButton *>(QStringLiteral("dialogCloseIcon"))->click();
    else if (how == "finish")
        content->finish();
    else if (how == "empty")
        content->finish(QString());
    else
        content->finish(QStringLiteral("secret"));
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->has_value(), answered);
    if (how == "empty")
        QCOMPARE(**result, QString());
    if (how == "text")
        QCOMPARE(**result, QStringLiteral("secret"));
}

void TestDialogPresenter::execResultSurvivesOtherDialogs()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    DialogPresenter *presenter = DialogPresenter::of(&window);
    auto *awaited = new FormContent;
    std::optional<QVariant> result;
    // exec puts its dialog up at the call, so the two dialogs presented next lie on top of it.
    QCoro::connect(presenter->exec(awaited), &window, [&](const QVariant &value) { result = value; });
    // Dialogs stacked on top and closed before it, one of them with a result nobody takes.
    auto *top = new FormContent;
    presenter->present(top);
    auto *other = new FormContent;
    presenter->present(other);
    // Nobody awaits this 7. It must not end the exec that is waiting for the dialog at the bottom.
    other->finish(7);
    top->finish();
    // Gives a result delivered by mistake the chance to arrive before the check that there is
    // none.
    QCoreApplication::processEvents();
    QVERIFY(!result.has_value());
    QCOMPARE(presenter->top(), awaited);
    awaited->finish(42);
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->toInt(), 42);
}

void TestDialogPresenter::tabNeverLeavesTheTopDialog_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("stacked");
    QTest::newRow("box") << 800 << false;
    QTest::newRow("page") << 420 << false;
    QTest::newRow("box over a box") << 800 << true;
}

void TestDialogPresenter::tabNeverLeavesTheTopDialog()
{
    QFETCH(int, width);
    QFETCH(bool, stacked);
    Window window;
    window.widget.resize(width, 600);
    DialogPresenter *presenter = DialogPresenter::of(&window.widget);
    auto *beneath = new FormContent;
    presenter->present(beneath);
    // From here on, this is the dialog that must hold the focus: the only one, or the second one
    // when stacked.
    FormContent *dialog = beneath;
    if (stacked) {
        dialog = new FormContent;
        presenter->present(dialog);
    }
    QTRY_VERIFY(inside(QApplication::focusWidget(), dialog));
    QSet<QWidget *> visited;
    // Four presses forward, then four back. The form has three controls, so in the box four Tabs
    // must pass the end and come round at least once in each direction.
    for (int press = 0; press < 8; ++press) {
        QTest::keyClick(window.widget.windowHandle(), press < 4 ? Qt::Key_Tab : Qt::Key_Backtab,
                        press < 4 ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget *focused = QApplication::focusWidget();
        // On failure the message names the widget that got the focus, or "none" if no widget had
        // it.
        QVERIFY2(inside(focused, dialog), qPrintable(focused ? focused->objectName() + focused->metaObject()->className() : "none"));
        visited << focused;
    }
    // Tab went round the dialog's own controls, both ways.
    QVERIFY(visited.contains(dialog->input));
    QVERIFY(visited.contains(dialog->first));
    QVERIFY(visited.contains(dialog->second));
}

void TestDialogPresenter::keysNeverReachTheWindowBehind()
{
    Window window;
    DialogPresenter *presenter = DialogPresenter::of(&window.widget);
    auto *dialog = new FormContent;
    presenter->present(dialog);
    // Even with the focus forced behind the barrier, Space and typing do not reach it.
    window.behind->setFocus();
    QTest::keyClick(window.widget.windowHandle(), Qt::Key_Space);
    QTest::keyClick(window.widget.windowHandle(), Qt::Key_Return);
    QCOMPARE(window.behindClicks, 0);
    window.behindEdit->setFocus();
    // The focus is forced onto the line edit first, so characters reaching the window would leave
    // text in it.
    for (const char key : {'a', 'b', 'c'})
        QTest::keyClick(window.widget.windowHandle(), key);
    QCOMPARE(window.behindEdit->text(), QString());
    // The presenter also takes the forced focus back into the dialog.
    QTRY_VERIFY(inside(QApplication::focusWidget(), dialog));

    dialog->finish();
    QTRY_COMPARE(presenter->openCount(), 0);
    window.behind->setFocus();
    QTest::keyClick(window.widget.windowHandle(), Qt::Key_Space);
    QCOMPARE(window.behindClicks, 1); // the window works again once the dialog is gone
}

void TestDialogPresenter::shortcutsBehindDoNothing()
{
    Window window;
    int fired = 0;
    // Qt matches shortcuts before the focused widget gets the key, so keeping the focus in the
    // dialog is not enough to stop them. Both kinds are tried: a QShortcut and the shortcut of an
    // action.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), &window.widget);
    connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    auto *action = new QAction(&window.widget);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // An action's shortcut works only once the action has been added to a widget.
    window.widget.addAction(action);
    connect(action, &QAction::triggered, [&] { ++fired; });

    DialogPresenter *presenter = DialogPresenter::of(&window.widget);
    auto *dialog = new FormContent;
    presenter->present(dialog);
    QTest::keyClick(window.widget.windowHandle(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(window.widget.windowHandle(), Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(fired, 0);
    dialog->finish();
    QTRY_COMPARE(presenter->openCount(), 0);
    QTest::keyClick(window.widget.windowHandle(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(window.widget.windowHandle(), Qt::Key_E, Qt::ControlModifier);
    // One from each kind. This also shows that both were set up properly, so the 0 above was due
    // to the open dialog.
    QCOMPARE(fired, 2);
}

void TestDialogPresenter::proModeCombinationWorksInADialog()
{
    Window window;
    CommonState *common = AppStates::commonStateProvider();
    // Listens on the window and must still see the combination with two dialogs open, unlike the
    // shortcuts in shortcutsBehindDoNothing.
    KeyEventListener listener(common, &window.widget);
    DialogPresenter *presenter = DialogPresenter::of(&window.widget);
    auto *beneath = new FormContent;
    presenter->present(beneath);
    auto *dialog = new FormContent;
    presenter->present(dialog);
    // The state comes from AppStates and is not made by this test, so its starting value is
    // checked before the key is pressed.
    QVERIFY(!common->proMode());
    QTest::keyClick(window.widget.windowHandle(), Qt::Key_P,
                    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QVERIFY(common->proMode());
    QCOMPARE(dialog->input->text(), QString()); // consumed: no "P" typed into the dialog
}

void TestDialogPresenter::focusComesBackWhenTheDialogCloses()
{
    Window window;
    // Moved away from the button that Window focuses at first. At the end the focus must return to
    // the widget that last had it, not simply to the first one.
    window.behindEdit->setFocus();
    DialogPresenter *presenter = DialogPresenter::of(&window.widget);
    auto *beneath = new FormContent;
    presenter->present(beneath);
    auto *top = new FormContent;
    presenter->present(top);
    QTRY_VERIFY(inside(QApplication::focusWidget(), top));
    top->finish();
    // Closing goes one level at a time: from the top dialog to the one beneath it, and only after
    // that to the window.
    QTRY_VERIFY(inside(QApplication::focusWidget(), beneath));
    beneath->finish();
    QTRY_COMPARE(QApplication::focusWidget(), window.behindEdit);
}

void TestDialogPresenter::pageBarCarriesActions()
{
    QWidget window;
    window.resize(420, 700);
    window.show();
    auto *dialog = new FormContent;
    dialog->withBarAction = true;
    int chosen = 0;
    connect(dialog->choose, &QAction::triggered, [&] { ++chosen; });
    DialogPresenter::of(&window)->present(dialog);
    // Looks only for a bar button that is not hidden, because one may still exist while the box is
    // shown. Returns null when there is none.
    auto barButton = [&]() -> QToolButton * {
        for (auto *button : window.findChildren<QToolButton *>(QStringLiteral("dialogBarAction")))
            if (button->isVisibleTo(&window))
                return button;
        return nullptr;
    };
    QToolButton *button = barButton();
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Choose"));
    // The button has to follow the action in both directions while the page is open, not just take
    // its state once when the bar is built.
    dialog->choose->setEnabled(false);
    QVERIFY(!button->isEnabled());
    dialog->choose->setEnabled(true);
    button->click();
    QCOMPARE(chosen, 1);
    // The box (a large window) shows no page bar.
    window.resize(800, 700);
    QVERIFY(!barButton());
}

void TestDialogPresenter::barrierClosesOnlyDismissible_data()
{
    QTest::addColumn<bool>("dismissible");
    QTest::newRow("dismissible") << true;
    QTest::newRow("not dismissible") << false;
}

void TestDialogPresenter::barrierClosesOnlyDismissible()
{
    QFETCH(bool, dismissible);
    QWidget window;
    window.resize(800, 600);
    window.show();
    DialogPresenter *presenter = DialogPresenter::of(&window);
    // Attached before the dialog is presented, so no closing can be missed.
    QSignalSpy closed(presenter, &DialogPresenter::dialogClosed);
    presenter->present(new SampleContent, DialogOptions{.barrierDismissible = dismissible});
    QCOMPARE(presenter->openCount(), 1);

    // A real click on the dimmed area, far from the centred box.
    QWidget *layer = presenter->top()->window()->findChild<QWidget *>(QStringLiteral("dialogLayer"));
    QVERIFY(layer);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    // For the dialog that is not dismissible this holds at once, since the count is 1 already; the
    // click has been delivered by then.
    QTRY_COMPARE(presenter->openCount(), dismissible ? 0 : 1);
    QCOMPARE(closed.count(), dismissible ? 1 : 0);
    if (dismissible)
        QVERIFY(closed.first().at(1).value<QVariant>().isNull());
}

void TestDialogPresenter::frameFollowsWindowKeepingState()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    DialogPresenter *presenter = DialogPresenter::of(&window);
    auto *content = new SampleContent;
    // Turns null if the content is deleted, which would reveal a change of frame that built a new
    // widget instead of moving this one.
    QPointer<SampleContent> guard(content);
    presenter->present(content);
    QVERIFY(content->largeFrame());
    content->input->setText(QStringLiteral("typed"));

    window.resize(500, 600); // small: a full-window page
    QVERIFY(!content->largeFrame());
    QCOMPARE(content->parentWidget()->objectName(), QStringLiteral("dialogPage"));
    // The page slides in, so its final geometry is reached only after a while, whereas the frame
    // itself has changed by the time resize returns.
    QTRY_COMPARE(content->parentWidget()->geometry(), window.rect()); // slid into place
    // One pixel more than the last width that gives a page, to pin the limit exactly.
    window.resize(501, 600);
    QVERIFY(content->largeFrame());
    QCOMPARE(content->parentWidget()->objectName(), QStringLiteral("dialogCard"));

    QVERIFY(guard); // the same widget all along
    QCOMPARE(content->input->text(), QStringLiteral("typed"));
    // Box at the start, page at 500, box again at 501: one call for each.
    QCOMPARE(content->frames, (QList<bool>{true, false, true}));
}

void TestDialogPresenter::execYieldsResult()
{
    QWidget window;
    window.resize(420, 700);
    window.show();
    auto *content = new SampleContent;
    std::optional<QVariant> result;
    QCoro::connect(DialogPresenter::of(&window)->exec(content), &window,
                   [&](const QVariant &value) { result = value; });
    // Finishes from the event loop after exec has begun to wait, not inside the same call. The
    // content is the timer's context, so the call is dropped if the content is gone by then.
    QTimer::singleShot(10, content, [content] { content->finish(42); });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->toInt(), 42);
    QCOMPARE(DialogPresenter::of(&window)->openCount(), 0);
}

void TestDialogPresenter::confirmationTestHook()
{
    QWidget window;
    window.show();
    // The answers queue up and are used in order, one for each confirm call, which then completes
    // without showing a dialog.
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

void TestDialogPresenter::transitions()
{
    // The offset is where the movement starts. Positive x is to the right and positive y is down,
    // so (1, 0) comes in leftwards and (0, 1) comes in upwards.
    QCOMPARE(TransitionBuilders::slideLeft().beginOffset, QPointF(1.0, 0.0));
    QCOMPARE(TransitionBuilders::slideUp().beginOffset, QPointF(0.0, 1.0));
    QCOMPARE(TransitionBuilders::slideLeft().curve.type(), QEasingCurve::OutQuad);
}

QTEST_MAIN(TestDialogPresenter)
#include "tst_dialog_presenter.moc"
