/*
 * Checks how the shared app state tells others about changes and how a key combination switches
 * pro mode on. Every setter sends one change signal carrying a running counter, and watchers
 * answer later, from the event loop, with one rebuild for several sets. The key tests send events
 * to widgets in a window that has a listener, then read the state, the counter and the notice on
 * screen. Tests that compare the counter build their own state, because the one from the provider
 * is shared by the whole process and keeps its changes between tests.
 */
#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/custom_uis.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {
// Records the key presses that reach it.
class KeyRecorder : public QWidget
{
public:
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++presses;
        // Accepting stops Qt from passing the press on to the parent window, so one press is
        // counted here once.
        event->accept();
    }
};
} // namespace

class TestAppStates : public QObject
{
    Q_OBJECT

private slots:
    void everySetNotifiesOnce_data();
    void everySetNotifiesOnce();
    void watchersRebuildAfterTheSetterOnce();
    void providerIsOneObject();
    void keyCombination_data();
    void keyCombination();
    void proModeNoticeOnlyTheFirstTime();
};

void TestAppStates::everySetNotifiesOnce_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("currentProjectID") << "currentProjectID";
    QTest::newRow("loggedIn") << "loggedIn";
    QTest::newRow("searching") << "searching";
    QTest::newRow("proMode") << "proMode";
}

void TestAppStates::everySetNotifiesOnce()
{
    QFETCH(QString, field);
    CommonState state;
    QSignalSpy spy(&state, &CommonState::changed);
    // The initial value again: still a notification each time.
    for (int round = 1; round <= 2; ++round) {
        // The last branch takes any name not matched above, so a new row without its own branch
        // would silently test pro mode.
        if (field == "currentProjectID")
            state.setCurrentProjectID(QString());
        else if (field == "loggedIn")
            state.setLoggedIn(false);
        else if (field == "searching")
            state.setSearching(false);
        else
            state.setProMode(false);
        QCOMPARE(spy.count(), round);
        QCOMPARE(state.counter(), round);
        // The signal's first argument is the new counter: in round 2 the spy holds two signals and
        // the last carries 2.
        QCOMPARE(spy.last().first().toInt(), round);
    }
}

void TestAppStates::watchersRebuildAfterTheSetterOnce()
{
    QObject owner;
    int rebuilds = 0;
    new CommonStateWatcher(&owner, [&] { ++rebuilds; });
    CommonState *state = AppStates::commonStateProvider();
    state->setSearching(true);
    state->setSearching(false);
    QCOMPARE(rebuilds, 0); // never inside the setter
    // Waiting here runs the event loop, which lets the postponed rebuild happen; the further wait
    // below would reveal a second one.
    QTRY_COMPARE(rebuilds, 1);
    QTest::qWait(20);
    QCOMPARE(rebuilds, 1); // the two sets of one turn make one rebuild
}

void TestAppStates::providerIsOneObject()
{
    QCOMPARE(AppStates::commonStateProvider(), AppStates::commonStateProvider());
}

void TestAppStates::keyCombination_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<bool>("consumed");
    const int all = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    QTest::newRow("ctrl shift alt p") << all << int(Qt::Key_P) << false << true;
    QTest::newRow("with keypad flag") << int(all | Qt::KeypadModifier) << int(Qt::Key_P) << false << true;
    QTest::newRow("auto-repeat") << all << int(Qt::Key_P) << true << false;
    QTest::newRow("ctrl shift p") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_P) << false << false;
    QTest::newRow("ctrl alt p") << int(Qt::ControlModifier | Qt::AltModifier) << int(Qt::Key_P) << false << false;
    QTest::newRow("ctrl shift alt o") << all << int(Qt::Key_O) << false << false;
    QTest::newRow("plain p") << 0 << int(Qt::Key_P) << false << false;
}

void TestAppStates::keyCombination()
{
    QFETCH(int, modifiers);
    QFETCH(int, key);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, consumed);
    CommonState state;
    QWidget window;
    auto *recorder = new KeyRecorder;
    recorder->setParent(&window);
    // Declared after the state and the window, so it is destroyed before both of the objects it
    // was given.
    KeyEventListener listener(&state, &window);

    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
    // The press goes to the child, not to the window itself, so a count of 0 proves the listener
    // took it before delivery.
    QApplication::sendEvent(recorder, &event);
    QCOMPARE(recorder->presses, consumed ? 0 : 1);
    QCOMPARE(state.proMode(), consumed);

    // Key releases always pass.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers));
    QApplication::sendEvent(recorder, &release);
    // Still 1 after a consumed press and its release: the release set nothing.
    QCOMPARE(state.counter(), consumed ? 1 : 0);
}

void TestAppStates::proModeNoticeOnlyTheFirstTime()
{
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    CommonState state;
    QWidget window;
    window.resize(800, 600);
    window.show();
    KeyEventListener listener(&state, &window);
    QSignalSpy spy(&state, &CommonState::changed);

    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QVERIFY(state.proMode());
    SnackBar *notice = SnackBar::current(&window);
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("Moved to pro mode."));
    QCOMPARE(notice->actionButton()->text(), QStringLiteral("Close"));
    QCOMPARE(notice->width(), 300);
    QTest::mouseClick(notice->actionButton(), Qt::LeftButton);
    // The first notice must be gone before the next press, or it would be mistaken for a second
    // one.
    QTRY_VERIFY(!SnackBar::current(&window));

    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QVERIFY(!SnackBar::current(&window)); // no second notice
    QCOMPARE(spy.count(), 2);              // but the counter rose again
}

QTEST_MAIN(TestAppStates)
#include "tst_app_states.moc"
