// What a screen reader and a keyboard user get, checked through Qt's accessibility interface:
// the names and roles of the home page's buttons and of a dialog's controls (in both
// languages), the focus order inside dialogs, and the Local and Cloud lists worked with the
// keyboard (fake cameras on loopback only).

#include "localization/app_localizations.h"
#include "uis/admin_password_inputter_dialog.h"
#include "uis/app.h"
#include "uis/app_states.h"
#include "uis/cloud_device_information_dialog.h"
#include "uis/cloud_devices_content.h"
#include "uis/home_page.h"
#include "uis/local_device_information_dialog.h"
#include "uis/local_devices_content.h"
#include "uis/theme.h"

#include "fakes/fake_camera.h"
#include "support/ui/settled_home_page.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A missing interface gives a marker text instead of an empty string, so a failed comparison tells
// "Qt offers no interface for this object" apart from "the object has an empty name".
QString accessibleName(QObject *object)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// NoRole stands for a missing interface. It equals none of the roles the tests expect, so such a
// control fails the role comparison.
QAccessible::Role accessibleRole(QObject *object)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->role() : QAccessible::NoRole;
}

// The row of an item view a screen reader is on: its accessible name, or "" when none is.
QString focusedRowName(QAbstractItemView *view)
{
    // The interfaces belong to Qt's accessibility cache, so nothing here deletes them.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
    if (!list)
        return QStringLiteral("<no interface>");
    // Asks the children one by one for the focused state, the way a screen reader would see them,
    // instead of trusting the view's own current index. The tests compare both, because either
    // could be right while the other is not.
    for (int index = 0; index < list->childCount(); ++index) {
        QAccessibleInterface *row = list->child(index);
        if (row && row->state().focused)
            return row->text(QAccessible::Name);
    }
    return QString();
}

// A dialog whose controls are made in an order other than the one they are read in: the
// buttons first, then the lower input, then the upper one.
class ScrambledDialog : public DialogContent
{
public:
    ScrambledDialog()
    {
        // Qt chains widgets for Tab in the order they are made, here OK, Cancel, lower, upper. A
        // dialog left with that chain would go from the upper input to OK, so the order of these
        // four lines is what gives the Tab test something to detect. Keep it different from the
        // layout below.
        ok = new QPushButton(QStringLiteral("OK"), this);
        cancel = new QPushButton(QStringLiteral("Cancel"), this);
        lower = new QLineEdit(this);
        upper = new QLineEdit(this);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(upper);
        layout->addWidget(lower);
        auto *row = new QHBoxLayout;
        // The stretch pushes both buttons to the end of the row, with Cancel before OK. Read from
        // the top, the dialog is therefore upper, lower, Cancel, OK.
        row->addStretch(1);
        row->addWidget(cancel);
        row->addWidget(ok);
        layout->addLayout(row);
    }
    QString title() const override { return QStringLiteral("Scrambled"); }

    // Set in the constructor and owned by the dialog as its child widgets. They are public so that
    // the tests can compare them with the focused widget.
    QPushButton *ok;
    QPushButton *cancel;
    QLineEdit *lower;
    QLineEdit *upper;
};

// Turns a widget into "class:objectName" so that a failed focus comparison prints something
// readable instead of two addresses. A null widget, as when nothing has the focus, gives "none".
// Two widgets of the same class and object name give the same text.
QString describe(QWidget *widget)
{
    if (!widget)
        return QStringLiteral("none");
    return QLatin1String(widget->metaObject()->className()) + QLatin1Char(':') + widget->objectName();
}

// Picks one control of the password dialog shown in `window`.
using PasswordDialogControl = std::function<QWidget *(AdminPasswordInputterDialog *, QWidget &window)>;

// The device dialog whose copy buttons `copyButtonsNamedByTheirRow` reads: a camera's on the
// network, or a cloud camera's.
enum class DeviceDialog { local, cloud };

} // namespace

// Lets the test data tables carry these types through QVariant. The macro has to stand at global
// scope and before the first addColumn or QFETCH that uses the type, hence its place between the
// unnamed namespace and the test class.
Q_DECLARE_METATYPE(PasswordDialogControl)
Q_DECLARE_METATYPE(DeviceDialog)

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the private slots by name: initTestCase runs once before the tests, cleanup
    // after each test and each data row, and a slot ending in _data fills the table for the test
    // it is named after. Renaming one of a pair without the other cuts the test off from its rows.
    void initTestCase();
    void cleanup();
    void homePageButtons_data();
    void homePageButtons();
    void everyShownButtonOfTheHomePageIsNamed();
    void adminPasswordDialogControls_data();
    void adminPasswordDialogControls();
    void tabFollowsTheReadingOrder();
    void openingFocusShowsNoRing();
    void adminPasswordDialogFocusOrder();
    void localListWorkedWithTheKeyboard();
    void localListKeepsTheCurrentRowAcrossRebuilds();
    void cloudListWorkedWithTheKeyboard();
    void copyButtonsNamedByTheirRow_data();
    void copyButtonsNamedByTheirRow();
    void accountMenuTellsTheCurrentProject();
    void tabsArePageTabs_data();
    void tabsArePageTabs();

private:
    // Started in initTestCase and kept until the test object goes, since two tests open dialogs
    // that talk to them. Held by pointer so that growth of the vector does not move a camera that
    // is already running.
    std::vector<std::unique_ptr<FakeCamera>> cameras_;
};

// Sets up what the whole run shares. A failed check in here makes Qt Test skip the test functions,
// so none of them runs without its cameras.
void TestAccessibility::initTestCase()
{
    // As the program starts: the theme names every icon-only button after its tooltip.
    Palette::apply(*qApp);
    // Switches accessibility on as if a screen reader were attached; otherwise Qt turns it on when
    // the platform reports such a client, which a test run cannot count on.
    QAccessible::setActive(true);
    // A static switch, so it holds for every Local list this process makes, including those inside
    // the home pages. The tests fill the list themselves, and a search of the real network would
    // change its rows under them.
    LocalDevicesContent::searchWhenShown = false;
    // Two cameras whose cloud-client service answers on loopback, for the camera dialog.
    for (const char *serial : {"SN-A11Y-1", "SN-A11Y-2"}) {
        // Both cameras share the loopback address, so the tests tell them apart by veskAddress()
        // and serial number. The last character of the serial number goes into the name:
        // "SN-A11Y-2" becomes "Gate 2".
        FakeCameraOptions options;
        options.address = QHostAddress::LocalHost;
        options.serialNumber = QLatin1String(serial);
        options.deviceName = QStringLiteral("Gate ") + QLatin1String(serial).right(1);
        options.lapi = false;
        // Stored before it is started, so that the fixture already owns the camera when a failed
        // start leaves this function early.
        cameras_.push_back(std::make_unique<FakeCamera>(options));
        QString error;
        QVERIFY2(cameras_.back()->start(&error), qPrintable(error));
    }
}

// Language, login and searching flag are shared by the whole process. Putting them back here, and
// not at the end of a test, also covers a test that stopped at a failed check.
void TestAccessibility::cleanup()
{
    App::installLocale(*qApp, QStringLiteral("en"));
    CommonState *common = AppStates::commonStateProvider();
    common->setLoggedIn(false);
    common->setSearching(false);
}

// One row per button and language. The values after each row name must follow the order of the
// columns, and the column names are the ones QFETCH asks for. Roles are stored as int and cast
// back on the comparing side.
void TestAccessibility::homePageButtons_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::newRow("refresh, English") << "en" << "refreshButton" << "Refresh" << int(QAccessible::Button);
    QTest::newRow("refresh, Japanese") << "ja" << "refreshButton" << "更新" << int(QAccessible::Button);
    QTest::newRow("add camera, English")
        << "en" << "addCameraButton" << "Add camera by specifying IP address" << int(QAccessible::Button);
    QTest::newRow("add camera, Japanese")
        << "ja" << "addCameraButton" << "IPアドレス指定によるカメラ追加" << int(QAccessible::Button);
    QTest::newRow("log in, English") << "en" << "logInButton" << "Log in" << int(QAccessible::Button);
    QTest::newRow("log in, Japanese") << "ja" << "logInButton" << "ログイン" << int(QAccessible::Button);
    QTest::newRow("account menu, English") << "en" << "accountButton" << "Account menu" << int(QAccessible::Button);
    QTest::newRow("account menu, Japanese")
        << "ja" << "accountButton" << "アカウントメニュー" << int(QAccessible::Button);
}

void TestAccessibility::homePageButtons()
{
    QFETCH(QString, locale);
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(int, role);
    // The language goes in before the page is built, so the page's texts are made in it from the
    // start.
    App::installLocale(*qApp, locale);
    HomePage page;
    const SettledHomePage settled(page);
    page.show();
    // Looks the button up by object name whether it is shown or not. That is how the log-in button
    // and the account button can both be checked without a change of the login state.
    auto *found = page.findChild<QToolButton *>(button);
    QVERIFY(found);
    // Without a text of its own the button has to get its accessible name from elsewhere, which is
    // what the next check is about. A button with a visible text would pass that check for the
    // wrong reason.
    QVERIFY2(found->text().isEmpty(), "an icon-only button");
    QCOMPARE(accessibleName(found), name);
    QCOMPARE(int(accessibleRole(found)), role);
}

// Builds a fresh page for each pair of login state and tab, six in all, because the set of shown
// buttons depends on both.
void TestAccessibility::everyShownButtonOfTheHomePageIsNamed()
{
    CommonState *common = AppStates::commonStateProvider();
    for (const bool loggedIn : {false, true}) {
        common->setLoggedIn(loggedIn);
        for (int tab : {HomePageState::localTab, HomePageState::cloudTab, HomePageState::moreTab}) {
            HomePage page;
            const SettledHomePage settled(page);
            page.resize(900, 600);
            page.show();
            page.state()->setCurrentTab(tab);
            // Lets the events posted by the tab change run before the buttons are gathered.
            QCoreApplication::processEvents();
            int shown = 0;
            for (QAbstractButton *button : page.findChildren<QAbstractButton *>()) {
                // Asks whether the button would be seen if the page is, so buttons hidden in this
                // login state or layout are left out and the result does not hang on the window
                // being on screen.
                if (!button->isVisibleTo(&page))
                    continue;
                ++shown;
                // Trimmed, because a name of blanks says as little to a screen reader as an empty
                // one. The message gives the tab and the button's class and object name.
                QVERIFY2(!accessibleName(button).trimmed().isEmpty(),
                         qPrintable(QStringLiteral("tab %1: %2").arg(tab).arg(describe(button))));
            }
            // Guards against a loop that found nothing to check and so passed.
            QVERIFY(shown >= 3); // the three destinations at least
        }
    }
}

// The dialog does not exist yet when the rows are made, so a row carries a function that picks the
// control once the test has opened the dialog.
void TestAccessibility::adminPasswordDialogControls_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<PasswordDialogControl>("control");
    QTest::addColumn<bool>("smallWindow");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    const PasswordDialogControl input = [](AdminPasswordInputterDialog *d, QWidget &) -> QWidget * { return d->passwordInput(); };
    const PasswordDialogControl clear = [](AdminPasswordInputterDialog *d, QWidget &) -> QWidget * { return d->clearButton(); };
    const PasswordDialogControl showSwitch = [](AdminPasswordInputterDialog *d, QWidget &) -> QWidget * {
        return d->showPasswordSwitch();
    };
    const PasswordDialogControl ok = [](AdminPasswordInputterDialog *d, QWidget &) -> QWidget * { return d->okButton(); };
    const PasswordDialogControl cancel = [](AdminPasswordInputterDialog *d, QWidget &) -> QWidget * { return d->cancelButton(); };
    // The close icon is looked for in the window and not in the dialog, since it sits in the bar
    // of the page around the dialog. This is why the control functions get the window as well.
    const PasswordDialogControl closeIcon = [](AdminPasswordInputterDialog *, QWidget &window) -> QWidget * {
        return window.findChild<QToolButton *>(QStringLiteral("dialogCloseIcon"));
    };
    QTest::newRow("password, English") << "en" << input << false << "Password" << int(QAccessible::EditableText);
    QTest::newRow("password, Japanese") << "ja" << input << false << "パスワード" << int(QAccessible::EditableText);
    QTest::newRow("clear, English") << "en" << clear << false << "Clear" << int(QAccessible::Button);
    QTest::newRow("clear, Japanese") << "ja" << clear << false << "消去" << int(QAccessible::Button);
    // The switch is expected to present itself as a check box, which lets a screen reader say
    // whether it is on.
    QTest::newRow("switch, English") << "en" << showSwitch << false << "Show password" << int(QAccessible::CheckBox);
    QTest::newRow("switch, Japanese") << "ja" << showSwitch << false << "パスワードを表示する" << int(QAccessible::CheckBox);
    QTest::newRow("OK") << "en" << ok << false << "OK" << int(QAccessible::Button);
    QTest::newRow("cancel, Japanese") << "ja" << cancel << false << "キャンセル" << int(QAccessible::Button);
    // On a small window the page's bar has the close icon, named by its tooltip.
    QTest::newRow("close icon, English") << "en" << closeIcon << true << "Cancel" << int(QAccessible::Button);
    QTest::newRow("close icon, Japanese") << "ja" << closeIcon << true << "キャンセル" << int(QAccessible::Button);
}

void TestAccessibility::adminPasswordDialogControls()
{
    QFETCH(QString, locale);
    QFETCH(PasswordDialogControl, control);
    QFETCH(bool, smallWindow);
    QFETCH(QString, name);
    QFETCH(int, role);
    App::installLocale(*qApp, locale);
    QWidget window;
    // The width decides the form: at 420 the dialog becomes a page with a bar and a close icon,
    // which the rows with smallWindow set rely on.
    window.resize(smallWindow ? QSize(420, 800) : QSize(900, 600));
    window.show();
    auto *dialog = new AdminPasswordInputterDialog(QStringLiteral("127.0.0.1:1"));
    DialogPresenter::of(&window)->present(dialog);
    // Picked after the dialog is presented, because the close icon is searched for in the window.
    // A missing icon gives null and fails the next check.
    QWidget *widget = control(dialog, window);
    QVERIFY(widget);
    QCOMPARE(accessibleName(widget), name);
    QCOMPARE(int(accessibleRole(widget)), role);
    dialog->finish();
}

// Tabs once round the scrambled dialog and compares each stop with the order on screen, then goes
// one step back, and last reads Qt's focus chain directly.
void TestAccessibility::tabFollowsTheReadingOrder()
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    // Without an active window there is no focus widget, and the key clicks below would have no
    // target.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *dialog = new ScrambledDialog;
    DialogPresenter::of(&window)->present(dialog);
    QCoreApplication::processEvents();
    // The dialog takes the keyboard at its first input, read from the top.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->upper));
    // Starts after the upper input, which already has the keyboard, and ends on it again: the
    // fourth Tab must wrap round inside the dialog and not leave it for the window behind.
    const QList<QWidget *> expected{dialog->lower, dialog->cancel, dialog->ok, dialog->upper};
    for (QWidget *next : expected) {
        // The focused widget is asked for anew each time, so every Tab is sent from wherever the
        // previous one led.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(describe(QApplication::focusWidget()), describe(next));
    }
    // Shift+Tab reaches widgets as Key_Backtab. From the upper input it has to wrap the other way,
    // to OK.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->ok));
    // The flat button the keyboard is on is ringed; the one it left is not.
    QVERIFY(dialog->ok->property("keyboardFocus").toBool());
    // Cancel had the keyboard during the round above, so this shows that the mark is taken off
    // again when the focus moves on.
    QVERIFY(!dialog->cancel->property("keyboardFocus").toBool());
    // The window's own focus chain says the same.
    QCOMPARE(dialog->upper->nextInFocusChain(), static_cast<QWidget *>(dialog->lower));
    // Stricter than the key presses: Tab passes over widgets that cannot take the focus, while
    // here the neighbours must follow each other directly.
    QCOMPARE(dialog->lower->nextInFocusChain(), static_cast<QWidget *>(dialog->cancel));
    QCOMPARE(dialog->cancel->nextInFocusChain(), static_cast<QWidget *>(dialog->ok));
    dialog->finish();
}

void TestAccessibility::openingFocusShowsNoRing()
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *dialog = new ScrambledDialog;
    // Hidden before the dialog is presented, so that the buttons are the only stops left. The
    // first one in reading order is Cancel, although OK was made first.
    dialog->upper->hide();
    dialog->lower->hide();
    DialogPresenter::of(&window)->present(dialog);
    // A dialog opened with the mouse starts on its first button without a ring; the ring
    // comes with the first Tab.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->cancel));
    QVERIFY(!dialog->cancel->property("keyboardFocus").toBool());
    // Moves from Cancel to OK. The same property that had to be false after opening must now be
    // true, so the mark depends on how the focus arrived.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->ok));
    QVERIFY(dialog->ok->property("keyboardFocus").toBool());
    dialog->finish();
}

// The same round as in the scrambled dialog, on a real one. The clear button is not among the
// stops: Tab goes from the password straight to the switch, then to Cancel and OK, and back to the
// password.
void TestAccessibility::adminPasswordDialogFocusOrder()
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *dialog = new AdminPasswordInputterDialog(QStringLiteral("127.0.0.1:1"));
    DialogPresenter::of(&window)->present(dialog);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->passwordInput()));
    const QList<QWidget *> expected{dialog->showPasswordSwitch(), dialog->cancelButton(), dialog->okButton(),
                                    dialog->passwordInput()};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(describe(QApplication::focusWidget()), describe(next));
    }
    dialog->finish();
}

void TestAccessibility::localListWorkedWithTheKeyboard()
{
    QWidget window;
    window.resize(900, 600);
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit(&window); // something to Tab from
    layout->addWidget(before);
    auto *content = new LocalDevicesContent(nullptr, &window);
    layout->addWidget(content);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Each camera at the address its cloud-client service answers on (loopback).
    QList<Device> shown;
    // The dialog opened later contacts the camera at its ipAddress, so the address of the running
    // service replaces the one the camera reports.
    for (const auto &camera : cameras_) {
        Device d = camera->device();
        d.ipAddress = camera->veskAddress();
        shown << d;
    }
    content->showDevicesForReview(shown);
    QListView *list = content->view();
    QCOMPARE(accessibleName(list), QStringLiteral("Cameras on the local network"));

    // Tab reaches the list; its first row becomes the current one, and is said.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list));
    QCOMPARE(list->currentIndex().row(), 0);
    // Read back from the model and not taken from `shown`, because the list sorts its cameras and
    // its row order need not be the order they were given in.
    const Device first = content->model()->devices().at(0);
    const Device second = content->model()->devices().at(1);
    QCOMPARE(focusedRowName(list), first.ipAddress + QStringLiteral(", Not Login, ") + LocalDevicesModel::subtitle(first));

    // Down moves to the second row, which a screen reader now reads as the focused row.
    QTest::keyClick(list, Qt::Key_Down);
    // The view's current row and the row a screen reader is told about are separate answers, so
    // both are checked after the key.
    QCOMPARE(list->currentIndex().row(), 1);
    QCOMPARE(focusedRowName(list), second.ipAddress + QStringLiteral(", Not Login, ") + LocalDevicesModel::subtitle(second));
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentIndex().row(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    // Up and Down stop at the ends.
    QTest::keyClick(list, Qt::Key_Down);
    // The list has two rows, so this second Down has nowhere to go. The current row must stay 1
    // and not wrap to 0.
    QCOMPARE(list->currentIndex().row(), 1);

    // Enter (and Return) opens the current row's camera.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // One variable per round, so a dialog from the Return round cannot pass for the one Enter
        // should open.
        DialogContent *opened = nullptr;
        const auto connection = connect(content, &LocalDevicesContent::deviceDialogOpened, this,
                                        [&](DialogContent *d) { opened = d; });
        // The Enter key sits on the number pad, and Qt reports it with the keypad modifier; Return
        // comes without one.
        QTest::keyClick(list, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // The slot writes to a variable of this round, so the connection must not outlive it. It
        // also means the signal has to come while the key click is handled.
        disconnect(connection);
        // The cast gives null both when no dialog was opened and when one of another kind was, so
        // a single check covers the two.
        auto *dialog = qobject_cast<LocalDeviceInformationDialog *>(opened);
        QVERIFY2(dialog, "no camera dialog opened");
        QCOMPARE(dialog->device(), second);
        QCOMPARE(DialogPresenter::of(&window)->top(), static_cast<DialogContent *>(dialog));
        // The dialog has the keyboard: Enter on the list again does not reach it.
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        // It reads that camera's state (its fake answers on loopback).
        QTRY_VERIFY_WITH_TIMEOUT(dialog->listeningSeconds().has_value(), 10000);
        dialog->finish();
        // The dialog may take a moment to close. The next round needs it gone and the keyboard
        // back on the list, or its key would go elsewhere.
        QTRY_COMPARE(DialogPresenter::of(&window)->openCount(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list));
        content->showDevicesForReview(shown); // the search after the dialog would refill it
    }
}

void TestAccessibility::localListKeepsTheCurrentRowAcrossRebuilds()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *content = new LocalDevicesContent(nullptr, &window);
    layout->addWidget(content);
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const Device a{QStringLiteral("192.168.1.2"), QStringLiteral("A"), {}, QStringLiteral("S1")};
    const Device b{QStringLiteral("192.168.1.10"), QStringLiteral("B"), {}, QStringLiteral("S2")};
    const Device c{QStringLiteral("192.168.1.5"), QStringLiteral("C"), {}, QStringLiteral("S3")};
    content->showDevicesForReview({a, b});
    content->view()->setFocus(Qt::TabFocusReason);
    // Set after the focus, since a list reached by Tab makes its first row current. Camera b is in
    // row 1 at this point.
    content->view()->setCurrentIndex(content->model()->index(1));
    // The next tick finds a camera that sorts before it: the current row follows its camera,
    // and, unchanged for a screen reader, is not announced again (a change of the current row
    // is what the list announces).
    QSignalSpy moved(content->view()->selectionModel(), &QItemSelectionModel::currentChanged);
    content->showDevicesForReview({a, b, c});
    // Addresses sort by number: .2, .5, .10 puts b in row 2. Sorted as text, .10 would come first
    // and b would be in row 0.
    QCOMPARE(content->view()->currentIndex().row(), 2);
    QCOMPARE(content->model()->devices().at(2).ipAddress, b.ipAddress);
    QCOMPARE(moved.count(), 0);
    // A camera gone: no row is current.
    content->showDevicesForReview({a, c});
    // When its camera goes, the current row is not handed to a neighbour. Otherwise Enter could
    // open a camera the user did not choose.
    QVERIFY(!content->view()->currentIndex().isValid());
}

void TestAccessibility::cloudListWorkedWithTheKeyboard()
{
    CommonState *common = AppStates::commonStateProvider();
    // Set before the list is made; the check of the shown view further down expects the list
    // itself, not what a logged-out user gets.
    common->setLoggedIn(true);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit(&window); // something to Tab from
    layout->addWidget(before);
    auto *content = new CloudDevicesContent(nullptr, &window);
    layout->addWidget(content);
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The last value is the id of the group the camera belongs to, and must match a group given to
    // buildRows for the camera to come under that heading.
    const Camera c1{QStringLiteral("c1"), QStringLiteral("Front door"), QStringLiteral("OV-C200"),
                    QStringLiteral("OVC1"), QStringLiteral("g1")};
    const Camera c2{QStringLiteral("c2"), QStringLiteral("Dock"), QStringLiteral("OV-D310"), QStringLiteral("OVD2"),
                    QStringLiteral("g2")};
    // Rows: A, c1, B, c2 (headings are not rows one can stop on).
    content->setItems(CloudDevicesContent::buildRows(
        {{QStringLiteral("g1"), QStringLiteral("Entrance")}, {QStringLiteral("g2"), QStringLiteral("Warehouse")}},
        {c1, c2}));
    QListView *list = content->list();
    QCOMPARE(content->shownView(), CloudDevicesContent::View::list);
    QCOMPARE(accessibleName(list), QStringLiteral("Cameras on the cloud"));
    // Tab reaches the list, at its first camera; the arrows pass over the headings.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list));
    QCOMPARE(focusedRowName(list), QStringLiteral("Front door, Model name: OV-C200"));
    // From row 1 to row 3: row 2 is the heading "Warehouse", which the keyboard passes over but a
    // screen reader can still read as a child of the list.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(focusedRowName(list), QStringLiteral("Dock, Model name: OV-D310"));
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(focusedRowName(list), QStringLiteral("Front door, Model name: OV-C200"));
    QTest::keyClick(list, Qt::Key_Down);
    // A heading is named by its group.
    QCOMPARE(QAccessible::queryAccessibleInterface(list)->child(2)->text(QAccessible::Name), QStringLiteral("Warehouse"));
    QTest::keyClick(list, Qt::Key_Return);
    auto *dialog = qobject_cast<CloudDeviceInformationDialog *>(DialogPresenter::of(&window)->top());
    QVERIFY2(dialog, "no details opened");
    // The dialog is identified by what it shows: the second camera's name must be among its labels
    // and the first one's must not. On a failure all the texts are printed, joined by bars.
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(texts.contains(c2.name) && !texts.contains(c1.name), qPrintable(texts.join(QLatin1Char('|'))));
    dialog->finish();
}

// The names are listed in row order, and their number matters too: four for a camera on the
// network, three for a cloud camera, which has no IP address row.
void TestAccessibility::copyButtonsNamedByTheirRow_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<DeviceDialog>("dialog");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("camera on the network, English")
        << "en" << DeviceDialog::local
        << QStringList{"Copy: IP address", "Copy: Device name", "Copy: Model name", "Copy: Serial number"};
    QTest::newRow("camera on the network, Japanese")
        << "ja" << DeviceDialog::local
        << QStringList{"コピー: IPアドレス", "コピー: デバイス名", "コピー: 型番", "コピー: シリアルナンバー"};
    QTest::newRow("cloud camera, English")
        << "en" << DeviceDialog::cloud << QStringList{"Copy: Device name", "Copy: Model name", "Copy: Serial number"};
    QTest::newRow("cloud camera, Japanese")
        << "ja" << DeviceDialog::cloud << QStringList{"コピー: デバイス名", "コピー: 型番", "コピー: シリアルナンバー"};
}

void TestAccessibility::copyButtonsNamedByTheirRow()
{
    QFETCH(QString, locale);
    QFETCH(DeviceDialog, dialog);
    QFETCH(QStringList, names);
    App::installLocale(*qApp, locale);
    // Fetched after the language is installed, so the tooltip is compared in the row's own
    // language.
    const QString copy = AppLocalizations::current().copy();
    QWidget window;
    window.resize(900, 600);
    window.show();
    DialogContent *content = nullptr;
    // Hides which of the two dialogs is open, so the loop below serves both. It holds the dialog's
    // plain pointer and must not be called once the dialog has finished.
    std::function<QAbstractButton *(int)> button;
    switch (dialog) {
    case DeviceDialog::local: {
        Device device = cameras_.front()->device();
        device.ipAddress = cameras_.front()->veskAddress();
        auto *local = new LocalDeviceInformationDialog(device, nullptr);
        button = [local](int row) { return local->copyButton(row); };
        content = local;
        break;
    }
    case DeviceDialog::cloud: {
        auto *cloud = new CloudDeviceInformationDialog(Camera{QStringLiteral("c1"), QStringLiteral("Front door"),
                                                              QStringLiteral("OV-C200"), QStringLiteral("OVC1"),
                                                              QStringLiteral("g1")});
        button = [cloud](int row) { return cloud->copyButton(row); };
        content = cloud;
        break;
    }
    }
    DialogPresenter::of(&window)->present(content);
    QStringList shown;
    for (int row = 0; row < names.size(); ++row) {
        QAbstractButton *copyButton = button(row);
        QVERIFY(copyButton);
        shown << accessibleName(copyButton);
        QCOMPARE(int(accessibleRole(copyButton)), int(QAccessible::Button));
        // What the eye gets stays as it was.
        QCOMPARE(copyButton->toolTip(), copy);
        QVERIFY(copyButton->text().isEmpty());
    }
    QCOMPARE(shown, names);
    // One past the last row there must be no button: row 4 for a camera on the network, row 3 for
    // a cloud camera. A row added to a dialog without a name in the table fails here.
    QVERIFY(!button(names.size()));
    content->finish();
}

void TestAccessibility::accountMenuTellsTheCurrentProject()
{
    CommonState *common = AppStates::commonStateProvider();
    HomePage page;
    const SettledHomePage settled(page);
    page.resize(900, 600);
    page.show();
    // The account's data is written straight into the page's state, so no cloud is needed.
    // Projects are pairs of id and name; the menu shows the names, the common state keeps the id.
    page.state()->account->userEmail = QStringLiteral("installer@example.com");
    page.state()->account->projects = {{QStringLiteral("p1"), QStringLiteral("Head office")},
                              {QStringLiteral("p2"), QStringLiteral("Warehouse site")}};
    common->setCurrentProjectID(QStringLiteral("p2"));
    common->setLoggedIn(true);
    QTRY_VERIFY(page.accountButton()->isVisibleTo(&page));

    // The menu as a screen reader gets it: the project entries as "name: checked" or "name:
    // unchecked", the rest by name alone.
    const auto entries = [&page]() {
        QStringList said;
        QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(page.accountMenu());
        if (!menu)
            return QStringList{QStringLiteral("<no interface>")};
        for (int index = 0; index < menu->childCount(); ++index) {
            // Children that are not menu items, such as separators, are passed over, so the
            // expected lists hold entries alone.
            QAccessibleInterface *entry = menu->child(index);
            if (!entry || entry->role() != QAccessible::MenuItem)
                continue;
            const QAccessible::State state = entry->state();
            QString text = entry->text(QAccessible::Name);
            if (state.checkable)
                text += state.checked ? QStringLiteral(": checked") : QStringLiteral(": unchecked");
            said << text;
        }
        return said;
    };
    // The first round opens the menu as it stands, with p2 current. The second chooses "Head
    // office" first and expects the check mark to have moved to it.
    for (const auto &[chosen, expected] :
         {std::pair{QString(), QStringList{"Logged in as", "installer@example.com", "Projects",
                                           "Head office: unchecked", "Warehouse site: checked", "Log out"}},
          std::pair{QStringLiteral("Head office"),
                    QStringList{"Logged in as", "installer@example.com", "Projects", "Head office: checked",
                                "Warehouse site: unchecked", "Log out"}}}) {
        if (!chosen.isEmpty()) {
            // The entry is triggered through its action, which works while the menu is closed. The
            // list is fetched anew here because the menu may have been filled again since.
            const QList<QAction *> actions = page.accountMenu()->actions();
            const auto entry = std::find_if(actions.begin(), actions.end(),
                                            [&chosen](QAction *action) { return action->text() == chosen; });
            QVERIFY(entry != actions.end());
            (*entry)->trigger();
            QTRY_VERIFY(!page.accountMenu()->isVisible());
        }
        page.accountButton()->click();
        QTRY_VERIFY(page.accountMenu()->isVisible());
        QCOMPARE(entries(), expected);
        // A second click on the button closes the menu, so the next round starts from a closed
        // one.
        page.accountButton()->click();
        QTRY_VERIFY(!page.accountMenu()->isVisible());
    }
    // The choice reached the shared state and not just the menu: "Head office" has the id p1.
    QCOMPARE(common->currentProjectID(), QStringLiteral("p1"));
}

// The width selects the layout, 900 for the rail at the side and 420 for the bar at the bottom.
// The holder is the object name of the widget that then contains the tabs.
void TestAccessibility::tabsArePageTabs_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("side rail, English") << "en" << 900 << "navigationRail" << QStringList{"Local", "Cloud", "More"};
    QTest::newRow("bottom bar, Japanese") << "ja" << 420 << "navigationBar" << QStringList{"ローカル", "クラウド", "その他"};
}

void TestAccessibility::tabsArePageTabs()
{
    QFETCH(QString, locale);
    QFETCH(int, width);
    QFETCH(QString, holder);
    QFETCH(QStringList, names);
    App::installLocale(*qApp, locale);
    HomePage page;
    const SettledHomePage settled(page);
    page.resize(width, 600);
    page.show();
    QCoreApplication::processEvents();
    auto *navigation = page.findChild<QWidget *>(holder);
    QVERIFY(navigation && navigation->isVisibleTo(&page));
    // The buttons come in the order of the holder's children. Further down they are indexed with
    // the tab constants, so that order has to agree with the constants.
    const QList<QToolButton *> tabs = navigation->findChildren<QToolButton *>();
    QCOMPARE(tabs.size(), names.size());
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(navigation);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::PageTabList);

    // The tabs as a screen reader gets them: role, name, and which one is selected.
    const auto said = [&tabs]() {
        // Anything unexpected is added to the tab's text, so one comparison of lists checks role,
        // name and selection together. With the first tab chosen in English it gives "Local
        // (selected)", "Cloud", "More"; a wrong role or a checkable state would show up as an
        // extra note.
        QStringList said;
        for (QToolButton *tab : tabs) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tab);
            if (!accessible) {
                said << QStringLiteral("<no interface>");
                continue;
            }
            const QAccessible::State state = accessible->state();
            QString text = accessible->text(QAccessible::Name);
            if (accessible->role() != QAccessible::PageTab)
                text += QStringLiteral(" (role %1)").arg(int(accessible->role()));
            if (state.checkable)
                text += QStringLiteral(" (a check box)");
            if (state.selected)
                text += QStringLiteral(" (selected)");
            said << text;
        }
        return said;
    };
    const auto withSelected = [&names](int selected) {
        // Works on a copy, so that the mark of one check does not stay in the names for the next.
        QStringList expected = names;
        expected[selected] += QStringLiteral(" (selected)");
        return expected;
    };
    QCOMPARE(said(), withSelected(HomePageState::localTab));

    // Changed through the page's state and not by a click. The tabs must follow a change that did
    // not start with them, and the old one must lose its selection.
    page.state()->setCurrentTab(HomePageState::cloudTab);
    QCOMPARE(said(), withSelected(HomePageState::cloudTab));

    // A screen reader's "press" chooses the tab.
    QAccessibleInterface *more = QAccessible::queryAccessibleInterface(tabs[HomePageState::moreTab]);
    QVERIFY(more && more->actionInterface());
    QVERIFY(more->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Goes through the accessibility action and not a mouse click, so it shows that a user without
    // a pointer can change tabs. The state is checked as well as the tabs' own report.
    more->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(page.state()->currentTab(), int(HomePageState::moreTab));
    QCOMPARE(said(), withSelected(HomePageState::moreTab));
}

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
