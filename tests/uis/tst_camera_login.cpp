// The camera login of the maintenance dialogs, against the fake management API.

#include "uis/camera_login.h"

#include "support/await_task.h"
#include "fakes/fake_lapi_server.h"
#include "support/log_capture.h"
#include "support/secret_marker.h"
#include "localization/app_localizations.h"
#include "models/local_device_connector.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QTcpServer>
#include <QTest>

using Outcome = CameraLogin::Outcome;

// The camera a login meets: its own login answer, a login answer with a code other than 0, a 401
// without a challenge, or nobody listening.
enum class LoginCamera { plain, envelopeWithCode, noChallenge, closed };
Q_DECLARE_METATYPE(LoginCamera)

class TestCameraLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checkTellsTheOutcomes_data();
    void checkTellsTheOutcomes();
    void refusedThenRightPasswordGoesOn();
    void inputMasksAndFollowsTheSharedSwitch();
};

void TestCameraLogin::initTestCase()
{
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
}

// Refused stands for a camera that answered the login and said no, unreachable for one that gave
// no usable answer. So the right password still ends as unreachable when the 401 has no challenge,
// and as refused when the login answer carries a code.
void TestCameraLogin::checkTellsTheOutcomes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<LoginCamera>("camera");
    QTest::addColumn<Outcome>("outcome");
    // The test gives the server a password built by the same call, so markedSecret() must return
    // equal strings for equal words, or the first row would be refused.
    const QString right = markedSecret(QStringLiteral("right"));
    QTest::newRow("right password") << right << LoginCamera::plain << Outcome::accepted;
    QTest::newRow("wrong password, second 401") << markedSecret(QStringLiteral("wrong")) << LoginCamera::plain << Outcome::refused;
    QTest::newRow("empty password") << QString() << LoginCamera::plain << Outcome::refused;
    QTest::newRow("login answer with a code") << right << LoginCamera::envelopeWithCode << Outcome::refused;
    QTest::newRow("401 without a challenge") << right << LoginCamera::noChallenge << Outcome::unreachable;
    QTest::newRow("no camera") << right << LoginCamera::closed << Outcome::unreachable;
}

void TestCameraLogin::checkTellsTheOutcomes()
{
    QFETCH(QString, typed);
    QFETCH(LoginCamera, camera);
    QFETCH(Outcome, outcome);
    FakeLapiServer server;
    QVERIFY(server.listen());
    server.setPassword(QStringLiteral("admin"), markedSecret(QStringLiteral("right")));
    QString address = server.address();
    switch (camera) {
    case LoginCamera::plain:
        break;
    case LoginCamera::envelopeWithCode:
        // The HTTP status is 200 and the password is right, so the refusal has to come from the
        // ResponseCode of 1 in the body.
        server.setCannedReply(QStringLiteral("/LAPI/V1.0/System/Security/Login"),
                              {200, "application/json",
                               R"({"Response":{"ResponseCode":1,"SubResponseCode":0,"StatusCode":0}})", {}});
        break;
    case LoginCamera::noChallenge:
        server.omitChallengeHeader = true;
        break;
    case LoginCamera::closed: {
        // Port 0 lets the system pick a free port. The server goes out of scope at the end of this
        // case, which frees the port, so nobody listens there by the time the login uses the
        // address.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        break;
    }
    }

    LogCapture log;
    CameraLogin login;
    LocalDeviceConnector connector;
    login.userNameField = QStringLiteral("admin");
    login.passwordField = typed;
    QSignalSpy changed(&login, &CameraLogin::changed);
    QCOMPARE(awaitTask(login.checkPassword(&connector, address)), outcome);

    // The connector keeps what was typed for the dialog's later calls.
    QCOMPARE(connector.ipAddress, address);
    QCOMPARE(connector.userName, QStringLiteral("admin"));
    QCOMPARE(connector.password, typed);
    // Only a refusal marks the password and signals a change. The row "no camera" expects false, 0
    // signals and two empty saved fields; "wrong password" expects true and 1 signal, with the
    // saved fields empty as well.
    QCOMPARE(login.passwordIncorrect, outcome == Outcome::refused);
    QCOMPARE(changed.size(), outcome == Outcome::refused ? 1 : 0);
    QCOMPARE(login.savedPassword, outcome == Outcome::accepted ? typed : QString());
    QCOMPARE(login.savedUserName, outcome == Outcome::accepted ? QStringLiteral("admin") : QString());
    // Qt finds an empty string in every text, so the row with the empty password has nothing to
    // search the log for.
    if (!typed.isEmpty())
        QVERIFY(!log.contains(typed));
}

void TestCameraLogin::refusedThenRightPasswordGoesOn()
{
    FakeLapiServer server;
    QVERIFY(server.listen());
    server.setPassword(QStringLiteral("admin"), markedSecret(QStringLiteral("right")));
    CameraLogin login;
    LocalDeviceConnector connector;
    CameraLoginInput input(&login);
    // isVisible() holds only for a widget whose window is shown, so the check of the error label
    // after the refusal needs this.
    input.show();
    QVERIFY(input.errorLabel()->isHidden());

    QTest::keyClicks(input.userNameEdit(), QStringLiteral("admin"));
    QTest::keyClicks(input.passwordEdit(), markedSecret(QStringLiteral("wrong")));
    QCOMPARE(login.passwordField, markedSecret(QStringLiteral("wrong")));
    QCOMPARE(awaitTask(login.checkPassword(&connector, server.address())), Outcome::refused);
    QVERIFY(input.errorLabel()->isVisible());
    QCOMPARE(input.errorLabel()->text(), QStringLiteral("Password is not correct"));
    // What was typed stays for correcting.
    QCOMPARE(input.passwordEdit()->text(), markedSecret(QStringLiteral("wrong")));

    // keyClicks() inserts at the cursor, so without clearing, the right password would be added to
    // the wrong one.
    input.passwordEdit()->clear();
    QTest::keyClicks(input.passwordEdit(), markedSecret(QStringLiteral("right")));
    QCOMPARE(awaitTask(login.checkPassword(&connector, server.address())), Outcome::accepted);
    QCOMPARE(login.savedPassword, markedSecret(QStringLiteral("right")));

    // A later call with the saved credentials reaches the camera's protected data.
    connector.password = QStringLiteral("changed-meanwhile");
    // Has to put the saved pair back over the password set above, which the server does not
    // accept.
    login.applySaved(&connector, server.address());
    QVERIFY(awaitTask(connector.getNetworkInterface()).contains("Response"));
    QVERIFY(server.requests().last().authenticated);
}

void TestCameraLogin::inputMasksAndFollowsTheSharedSwitch()
{
    // The dialog's own field, shared with another password input of the dialog.
    bool showingPassword = false;
    CameraLogin login;
    // The login keeps the pointer: the click below writes through it and refresh() reads it. The
    // bool is therefore declared first and outlives the login.
    login.shareShowingPassword(&showingPassword);
    CameraLoginInput input(&login);
    input.show();
    QLineEdit other;
    CameraLoginInput::setPasswordShown(&other, showingPassword);

    for (QLineEdit *edit : {input.passwordEdit(), &other}) {
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        // 0x2022 is the bullet character. The style is asked with the edit itself, since the hint
        // can differ from widget to widget.
        QCOMPARE(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), 0x2022);
    }
    QCOMPARE(input.showPasswordSwitch()->text(), QStringLiteral("Show password"));
    QVERIFY(input.findChildren<QLabel *>().size() >= 4);

    // A check box reacts to clicks on its mark and its text, and the middle of a stretched one can
    // lie beyond both, so the click goes near the left edge.
    QTest::mouseClick(input.showPasswordSwitch(), Qt::LeftButton, {},
                      QPoint(8, input.showPasswordSwitch()->height() / 2));
    QVERIFY(showingPassword);
    QCOMPARE(input.passwordEdit()->echoMode(), QLineEdit::Normal);

    // Changed elsewhere in the dialog (the other input's switch): the login follows on refresh.
    showingPassword = false;
    // Assigning the bool sends no signal, so the field and the switch can change only with this
    // call.
    input.refresh();
    QCOMPARE(input.passwordEdit()->echoMode(), QLineEdit::Password);
    QVERIFY(!input.showPasswordSwitch()->isChecked());
}

QTEST_MAIN(TestCameraLogin)
#include "tst_camera_login.moc"
