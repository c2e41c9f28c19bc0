// The Cloud tab's list and the cloud device dialog, against the in-process cloud simulator.

#include "support/await_task.h"
#include "support/ui/cloud_row_labels.h"
#include "fakes/test_cloud.h"
#include "localization/app_localizations.h"
#include "models/cloud_cam_api_caller.h"
#include "uis/app_states.h"
#include "uis/cloud_account.h"
#include "uis/cloud_device_information_dialog.h"
#include "uis/cloud_devices_content.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

const QString clientId = QStringLiteral("LISTclient0123456789abcde");
const QString clientSecret = QStringLiteral("LISTsecret0123456789abcde");

// Every text is built from the id, so camera("c9", "a") is named "Camera c9" with model "OV-c9"
// and serial number "SN-c9". The rows in copy_data spell these results out, so a changed prefix
// here has to be changed there too.
Camera camera(const QString &id, const QString &group)
{
    return {id, QStringLiteral("Camera ") + id, QStringLiteral("OV-") + id, QStringLiteral("SN-") + id, group};
}

// Flattens rows to short strings that can be compared as a list: a heading gives its group's name,
// a camera gives its id and a divider gives "-". A wrong order or a missing divider then shows
// directly in the failure output.
QStringList labels(const QList<CloudRow> &rows)
{
    return cloudRowLabels(rows);
}

// What the Cloud tab's refresh meets in `answersWithoutTheList`: an expired access token (and
// a refresh token the cloud refuses), or the row's answer to the cameras, the groups or both.
enum class ListingMeets { expiredToken, refusedRefresh, camerasAnswer, groupsAnswer, bothAnswers };

// What the person is told after that refresh.
enum class Notice { none, loginEnded, listingFailed };

} // namespace

// Lets the two enums travel in a QVariant, which addColumn and QFETCH need. The macro specializes
// a Qt template, so it has to stand at global scope, outside the unnamed namespace and ahead of
// the first use.
Q_DECLARE_METATYPE(ListingMeets)
Q_DECLARE_METATYPE(Notice)

class TestCloudDevicesContent : public QObject
{
    Q_OBJECT

private:
    // Declared ahead of account_ on purpose to keep: members are destroyed in reverse order, so
    // the account and its caller are gone before the simulator they talk to.
    std::unique_ptr<TestCloud> cloud_;
    QString project_;
    std::unique_ptr<CloudAccount> account_;
    // Borrowed from account_ and valid as long as account_ is. It is the handle through which
    // tests sign in and change the request timeout.
    CloudCamAPICaller *caller_ = nullptr;

private slots:
    // Runs once, before the first test. Two groups and three cameras come to six rows: two
    // headings, three cameras and one divider between the two cameras of "Entrance". The 6 that
    // later tests wait for is this sum, so adding a camera here changes them all.
    void initTestCase()
    {
        cloud_ = std::make_unique<TestCloud>(clientId, clientSecret);
        // An empty string means the server started; anything else is the reason it did not, which
        // QVERIFY2 prints.
        const QString started = cloud_->startHttps();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        project_ = cloud_->addProject(QStringLiteral("Demo"));
        const QString entrance = cloud_->addCameraGroup(project_, QStringLiteral("Entrance"));
        const QString yard = cloud_->addCameraGroup(project_, QStringLiteral("Yard"));
        cloud_->addCamera(project_, entrance, QStringLiteral("Door"), QStringLiteral("OV-1"), QStringLiteral("SN1"));
        cloud_->addCamera(project_, entrance, QStringLiteral("Hall"), QStringLiteral("OV-2"), QStringLiteral("SN2"));
        cloud_->addCamera(project_, yard, QStringLiteral("Gate"), QStringLiteral("OV-3"), QStringLiteral("SN3"));
        account_ = std::make_unique<CloudAccount>(new CloudCamAPICaller(cloud_->connection()));
        caller_ = account_->apiCaller();
        // The shared caller holds its tokens from here on. Tests that spoil a session build an
        // account of their own instead of using this one.
        cloud_->signIn(*caller_);
    }

    // Runs before each test and again before each data row. The application state and the
    // simulator outlive a single row, so a login that ended, a stalled path or a canned answer
    // would otherwise leak into the next one.
    void init()
    {
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
        CommonState *common = AppStates::commonStateProvider();
        common->setLoggedIn(true);
        common->setCurrentProjectID(project_);
        common->setSearching(false);
        cloud_->clearRequests();
        cloud_->clearStalled();
        cloud_->clearRawAnswers();
        // Puts back a long timeout, because the tests with a stalled path cut it down to a second
        // or so on the shared caller.
        caller_->setRequestTimeout(std::chrono::seconds(30));
    }

    void rows_data()
    {
        QTest::addColumn<QList<CameraGroup>>("groups");
        QTest::addColumn<QList<Camera>>("cameras");
        QTest::addColumn<QStringList>("expected");
        const CameraGroup a{QStringLiteral("a"), QStringLiteral("A")};
        const CameraGroup b{QStringLiteral("b"), QStringLiteral("B")};
        // Group a owns c1 and c2, which come out reversed with a divider between them. Group x is
        // not in the list, so c3 is appended at the very end and lands below heading B although it
        // does not belong to B.
        QTest::newRow("group's cameras reversed, unknown group last")
            << QList<CameraGroup>{a, b} << QList<Camera>{camera("c1", "a"), camera("c2", "a"), camera("c3", "x")}
            << QStringList{"A", "c2", "-", "c1", "B", "c3"};
        // The ungrouped c3 directly follows another camera here, so it gets a divider. In the row
        // above it follows a heading and gets none.
        QTest::newRow("ungrouped camera follows the last group's cameras")
            << QList<CameraGroup>{a} << QList<Camera>{camera("c1", "a"), camera("c3", "x")}
            << QStringList{"A", "c1", "-", "c3"};
        QTest::newRow("no cameras: headings only") << QList<CameraGroup>{a, b} << QList<Camera>{}
                                                   << QStringList{"A", "B"};
        QTest::newRow("nothing") << QList<CameraGroup>{} << QList<Camera>{} << QStringList{};
        // The cameras of b arrive as c1, c3 and leave as c3, c1. Between c2 and heading B there is
        // no divider, since dividers separate neighbouring cameras and not groups.
        QTest::newRow("cameras in two groups, no divider before a heading")
            << QList<CameraGroup>{a, b} << QList<Camera>{camera("c1", "b"), camera("c2", "a"), camera("c3", "b")}
            << QStringList{"A", "c2", "B", "c3", "-", "c1"};
        // Reversal applies within a known group. Cameras without one stay in the order received,
        // c1 before c2.
        QTest::newRow("ungrouped cameras keep the cloud's order")
            << QList<CameraGroup>{} << QList<Camera>{camera("c1", "x"), camera("c2", "y")}
            << QStringList{"c1", "-", "c2"};
    }

    // buildRows is called without a widget or a cloud, so a failure here points at the ordering
    // rules and not at the listing.
    void rows()
    {
        QFETCH(QList<CameraGroup>, groups);
        QFETCH(QList<Camera>, cameras);
        QFETCH(QStringList, expected);
        QCOMPARE(labels(CloudDevicesContent::buildRows(groups, cameras)), expected);
    }

    // The shared caller still has its tokens; just the loggedIn flag is off. The prompt and the
    // absence of requests therefore depend on the flag alone.
    void notLoggedInShowsThePromptAndListsNothing()
    {
        AppStates::commonStateProvider()->setLoggedIn(false);
        CloudDevicesContent content(account_.get(), nullptr);
        content.show();
        QCOMPARE(content.shownView(), CloudDevicesContent::View::prompt);
        QCOMPARE(content.findChild<QLabel *>(QStringLiteral("cloudPrompt"))->text(),
                 QStringLiteral("To show devices on the cloud, log in to Orvane."));
        // That nothing is sent cannot be polled for, so the test gives a wrongly started request
        // 300 ms to reach the simulator before looking.
        QTest::qWait(300);
        QVERIFY(cloud_->requests().isEmpty());
        QVERIFY(!AppStates::commonStateProvider()->searching());
    }

    // The test never calls refresh: creating and showing the widget has to start the listing by
    // itself.
    void listsOnCreation()
    {
        CloudDevicesContent content(account_.get(), nullptr);
        content.show();
        // The answers arrive through the event loop, so the rows are polled for. The checks on
        // order follow once the count is right.
        QTRY_COMPARE(labels(content.items()).size(), 6);
        // A row is a variant of a group, a camera or a divider. Whatever is neither of the first
        // two becomes "-". Names are used here instead of the ids from labels, because the
        // simulator hands out the ids.
        const QStringList names = [&] {
            QStringList out;
            for (const CloudRow &row : content.items()) {
                if (const auto *group = std::get_if<CameraGroup>(&row))
                    out << group->name;
                else if (const auto *cam = std::get_if<Camera>(&row))
                    out << cam->name;
                else
                    out << QStringLiteral("-");
            }
            return out;
        }();
        // "Door" was added before "Hall", so this also shows the reversal within a group on data
        // that went through the cloud.
        QCOMPARE(names, (QStringList{"Entrance", "Hall", "-", "Door", "Yard", "Gate"}));
        QTRY_VERIFY(!AppStates::commonStateProvider()->searching());
        QCOMPARE(content.shownView(), CloudDevicesContent::View::list);
        QCOMPARE(content.list()->model()->rowCount(), 6);
        // Cameras are listed before groups.
        const auto requests = cloud_->requests();
        // Exactly two requests also means that no token exchange took place: the sign-in of
        // initTestCase is still good, and init cleared the record.
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests[0].path.endsWith(QStringLiteral("/cameras/")));
        QVERIFY(requests[1].path.endsWith(QStringLiteral("/camera_groups/")));
        // A camera row: its name, and "Model name: ..." below it.
        const QModelIndex hall = content.list()->model()->index(1, 0);
        // Row 0 is the heading "Entrance", so index 1 is the first camera below it.
        QCOMPARE(hall.data().toString(), QStringLiteral("Hall"));
        QCOMPARE(hall.data(CloudRowsModel::subtitleRole).toString(), QStringLiteral("Model name: OV-2"));
    }

    void progressViewOnlyInTheChooser_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("chooser") << true;
        QTest::newRow("Cloud tab") << false;
    }

    // The stalled cameras request holds the listing open long enough to see the view shown
    // meanwhile. Both rows pass a callback for choosing, so the third constructor argument is what
    // makes the difference. The stall and the timeout have to be set before the widget exists, as
    // creating it starts the listing.
    void progressViewOnlyInTheChooser()
    {
        QFETCH(bool, enabled);
        cloud_->setStalled(QStringLiteral("/api/v1/projects/%1/cameras/").arg(project_));
        caller_->setRequestTimeout(std::chrono::milliseconds(1500));
        CloudDevicesContent content(account_.get(), [](Camera) {}, enabled);
        content.show();
        QTRY_VERIFY(AppStates::commonStateProvider()->searching());
        QTRY_COMPARE(content.shownView(),
                     enabled ? CloudDevicesContent::View::progress : CloudDevicesContent::View::list);
        if (enabled)
            QCOMPARE(content.findChild<QLabel *>(QStringLiteral("preparingText"))->text(), QStringLiteral("Prepering..."));
        // Waits for the 1.5 s timeout to end the listing before the widget is destroyed. The limit
        // is raised above QTRY's usual 5 s to leave room on a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!AppStates::commonStateProvider()->searching(), 20000);
    }

    // A first listing succeeds so that there are rows to lose. Then the groups request stalls,
    // which comes second, so the cameras have been answered when the listing fails. Half an answer
    // must not replace the rows.
    void transportFailureKeepsRowsAndEndsSearching()
    {
        CloudDevicesContent content(account_.get(), nullptr);
        content.show();
        QTRY_COMPARE(content.items().size(), 6);
        QTRY_VERIFY(!AppStates::commonStateProvider()->searching());
        cloud_->setStalled(QStringLiteral("/api/v1/projects/%1/camera_groups/").arg(project_));
        caller_->setRequestTimeout(std::chrono::milliseconds(1000));
        content.refresh();
        // Checked without waiting: refresh sets the flag before it returns, and the poll below
        // would otherwise pass at once on a listing that had not begun.
        QVERIFY(AppStates::commonStateProvider()->searching());
        QTRY_VERIFY_WITH_TIMEOUT(!AppStates::commonStateProvider()->searching(), 20000);
        QCOMPARE(content.items().size(), 6);
        // The old rows do not pass for the cloud's answer: the person is told.
        QVERIFY(SnackBar::current(&content));
        QCOMPARE(SnackBar::current(&content)->text(), AppLocalizations::current().cloudListingFailed());
    }

    // An answer without the list is no empty project: the rows stay and the person is told
    // why; a project that really is empty shows an empty list and no message.
    void answersWithoutTheList_data()
    {
        // body and status matter to the three "Answer" cases alone; the token rows leave them
        // empty and 0. rows is the count after the refresh, 6 where the old rows stay or are
        // listed again and 0 for a project that is empty.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<ListingMeets>("meets");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<Notice>("notice");
        QTest::addColumn<int>("rows");
        // An expired access token is refreshed once and the listing goes on.
        QTest::newRow("token expired, refreshed") << "en" << ListingMeets::expiredToken << QByteArray() << 0 << Notice::none
                                                  << 6;
        // The cloud refuses the refresh token too: the session is over.
        QTest::newRow("refresh refused") << "en" << ListingMeets::refusedRefresh << QByteArray() << 0 << Notice::loginEnded
                                         << 6;
        QTest::newRow("refresh refused, ja") << "ja" << ListingMeets::refusedRefresh << QByteArray() << 0
                                             << Notice::loginEnded << 6;
        // Still refused with the new token: a listing that failed, not a session that ended.
        QTest::newRow("401 to the groups") << "en" << ListingMeets::groupsAnswer
                                           << QByteArray(R"({"detail":"Invalid token."})") << 401 << Notice::listingFailed
                                           << 6;
        QTest::newRow("error object") << "en" << ListingMeets::camerasAnswer << QByteArray(R"({"detail":"Server error."})")
                                      << 500 << Notice::listingFailed << 6;
        // The body is sent as application/json like the others but is no JSON, so this row covers
        // an answer that cannot be parsed, beside the error object above that can.
        QTest::newRow("error page, ja") << "ja" << ListingMeets::camerasAnswer << QByteArray("<html>Bad gateway</html>")
                                        << 502 << Notice::listingFailed << 6;
        // Both lists have to be empty. With the cameras alone emptied, the headings "Entrance" and
        // "Yard" would remain and the count would be 2.
        QTest::newRow("empty project") << "en" << ListingMeets::bothAnswers
                                       << QByteArray(R"({"count":0,"next":null,"results":[]})") << 200 << Notice::none
                                       << 0;
    }

    void answersWithoutTheList()
    {
        QFETCH(QString, lang);
        QFETCH(ListingMeets, meets);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(Notice, notice);
        QFETCH(int, rows);
        AppLocalizations::setCurrent(lookupAppLocalizations(lang));
        const AppLocalizations &texts = AppLocalizations::current();
        // An account of its own, because some rows expire or drop its tokens. The shared account_
        // has to stay signed in for the other tests.
        CloudAccount account(new CloudCamAPICaller(cloud_->connection()));
        CloudCamAPICaller &caller = *account.apiCaller();
        cloud_->signIn(caller);
        CloudDevicesContent content(&account, nullptr);
        // The account reports the end of a login itself, so it is pointed at the same widget that
        // reports a failed listing. One look at content then finds either message.
        account.setNoticeWindow(&content);
        content.show();
        QTRY_COMPARE(content.items().size(), 6);
        QTRY_VERIFY(!AppStates::commonStateProvider()->searching());
        // No bar before the refresh, so one found afterwards belongs to the refresh under test.
        QVERIFY(!SnackBar::current(&content));

        // Replaces the simulator's answer on one listing path with the row's body and status. It
        // stays in force for repeated requests, so the 401 row meets the same refusal after its
        // token has been refreshed.
        const auto answer = [&](const char *listed) {
            cloud_->setRawAnswer(QStringLiteral("/api/v1/projects/%1/%2/").arg(project_, QLatin1String(listed)), body,
                                 "application/json", status);
        };
        switch (meets) {
        case ListingMeets::expiredToken:
            cloud_->expireAccessTokens();
            break;
        case ListingMeets::refusedRefresh:
            cloud_->expireAccessTokens();
            // Swaps the refresh token and keeps the expired access token with its stated expiry.
            // The caller is refused, tries one exchange and is refused again.
            caller.setTokens(caller.accessToken(), caller.expires(), QStringLiteral("not-a-refresh-token"));
            break;
        case ListingMeets::camerasAnswer:
            answer("cameras");
            break;
        case ListingMeets::groupsAnswer:
            answer("camera_groups");
            break;
        case ListingMeets::bothAnswers:
            answer("cameras");
            answer("camera_groups");
            break;
        }
        // Forgets the sign-in and the first listing, so the token exchanges counted below are
        // those of this refresh.
        cloud_->clearRequests();
        // Waits for the whole task, so the checks after it can look at the state directly instead
        // of polling.
        awaitTask(content.refresh());
        QVERIFY(!AppStates::commonStateProvider()->searching());
        QCOMPARE(content.items().size(), rows);
        QCOMPARE(content.list()->model()->rowCount(), rows);
        // One exchange at most, whatever the listing met.
        QVERIFY(cloud_->requestsTo(QStringLiteral("/api/v1/auth/oauth/token/")).size() <= 1);
        SnackBar *bar = SnackBar::current(&content);
        switch (notice) {
        case Notice::none:
            QVERIFY(!bar);
            QVERIFY(AppStates::commonStateProvider()->loggedIn());
            // No message alone would not tell a silent refresh from no refresh at all. The expired
            // token must have cost one exchange and the empty project none.
            QCOMPARE(cloud_->requestsTo(QStringLiteral("/api/v1/auth/oauth/token/")).size(),
                     meets == ListingMeets::expiredToken ? 1 : 0);
            break;
        case Notice::loginEnded:
            QVERIFY(bar);
            QCOMPARE(bar->text(), texts.cloudLoginEnded());
            QVERIFY(!AppStates::commonStateProvider()->loggedIn());
            QTRY_COMPARE(content.shownView(), CloudDevicesContent::View::prompt);
            // Both tokens have to be gone, or a later listing would try the dead session again.
            QVERIFY(caller.accessToken().isEmpty() && caller.refreshToken().isEmpty());
            break;
        case Notice::listingFailed:
            QVERIFY(bar);
            QCOMPARE(bar->text(), texts.cloudListingFailed());
            // A failed listing leaves the login alone, even when the failure was a 401.
            QVERIFY(AppStates::commonStateProvider()->loggedIn());
            break;
        }
    }

    void copy_data()
    {
        // row is the button's position in the dialog: 0 for the device name, 1 for the model name
        // and 2 for the serial number. The values are what camera("c9", "a") produces.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("notice");
        QTest::newRow("serial number, ja") << "ja" << 2 << "SN-c9" << "シリアルナンバーをコピーしました!";
        QTest::newRow("serial number, en") << "en" << 2 << "SN-c9" << "Serial number copied!";
        QTest::newRow("device name, en") << "en" << 0 << "Camera c9" << "Device name copied!";
        QTest::newRow("model name, ja") << "ja" << 1 << "OV-c9" << "型番をコピーしました!";
    }

    void copy()
    {
        QFETCH(QString, lang);
        QFETCH(int, row);
        QFETCH(QString, value);
        QFETCH(QString, notice);
        AppLocalizations::setCurrent(lookupAppLocalizations(lang));
        QWidget window;
        window.resize(900, 600);
        window.show();
        auto *dialog = new CloudDeviceInformationDialog(camera("c9", "a"));
        DialogPresenter::of(&window)->present(dialog, {.barrierDismissible = true, .transparentBarrier = true});
        QCOMPARE(dialog->copyButton(row)->toolTip(), AppLocalizations::current().copy());
        dialog->copyButton(row)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), value);
        SnackBar *bar = SnackBar::current(&window);
        QVERIFY(bar);
        QCOMPARE(bar->text(), notice);
        QCOMPARE(bar->actionButton()->text(), AppLocalizations::current().close());
        QCOMPARE(bar->width(), 300);
        delete bar;
    }

    // The dialog is a box above a width of 500 and a full page otherwise, so 900 and 420 lie on
    // either side. Each width is tried with and without a callback for choosing.
    void dialogFrames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("chooser");
        QTest::newRow("box, chooser") << 900 << true;
        QTest::newRow("box, Cloud tab") << 900 << false;
        QTest::newRow("page, chooser") << 420 << true;
        QTest::newRow("page, Cloud tab") << 420 << false;
    }

    void dialogFrames()
    {
        QFETCH(int, width);
        QFETCH(bool, chooser);
        QWidget window;
        window.resize(width, 700);
        window.show();
        QList<Camera> chosen;
        // Stays empty for the Cloud tab. The empty callback is what leaves the dialog without a
        // way to choose.
        CloudDevicesContent::OnChosen onChosen;
        if (chooser)
            onChosen = [&chosen](Camera picked) { chosen << picked; };
        auto *content = new CloudDevicesContent(account_.get(), onChosen, false, &window);
        // The content is a plain child with no layout around it, so it has to be given the
        // window's size by hand.
        content->resize(window.size());
        content->show();
        QTRY_COMPARE(content->items().size(), 6);
        // Tapping a camera row opens its details.
        content->list()->clicked(content->list()->model()->index(1, 0));
        auto *dialog = qobject_cast<CloudDeviceInformationDialog *>(DialogPresenter::of(&window)->top());
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("Device information"));
        const bool large = width > 500;
        QCOMPARE(dialog->largeFrame(), large);
        // isVisibleTo asks whether the button would show if the dialog did, so the answer does not
        // depend on the state of the windows above it.
        QCOMPARE(dialog->closeButton()->isVisibleTo(dialog), large);
        QCOMPARE(dialog->chooseButton() != nullptr, chooser);
        // The page bar action exists in both frames when choosing is possible; which control is
        // used below follows the frame.
        QCOMPARE(dialog->pageBarActions().size(), chooser ? 1 : 0);
        if (chooser) {
            QCOMPARE(dialog->pageBarActions()[0]->toolTip(), QStringLiteral("Choose"));
            if (large)
                static_cast<QAbstractButton *>(dialog->chooseButton())->click();
            else
                dialog->pageBarActions()[0]->trigger();
            // One press has to call the callback once, with the camera of the row that was
            // clicked.
            QCOMPARE(chosen.size(), 1);
            QCOMPARE(chosen[0].name, QStringLiteral("Hall"));
            // Choosing alone closes nothing.
            QCOMPARE(DialogPresenter::of(&window)->top(), dialog);
        }
        if (large) {
            // A click beside the box closes it.
            QVERIFY(DialogPresenter::of(&window)->clickBarrier());
            QTRY_COMPARE(DialogPresenter::of(&window)->openCount(), 0);
        }
    }
};

// A class with Q_OBJECT inside a .cpp file needs its moc output included in that same file, after
// the class. Without the include below the program does not link.
QTEST_MAIN(TestCloudDevicesContent)
#include "tst_cloud_devices_content.moc"
