// The admin password dialog against the fake camera management service: what it hands back,
// what it shows when the camera refuses or cannot be reached, and how its input behaves.

#include "uis/admin_password_inputter_dialog.h"

#include "support/await_task.h"
#include "fakes/fake_lapi_server.h"
#include "support/log_capture.h"
#include "support/secret_marker.h"
#include "models/local_device_connector.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

namespace {

// A dialog opened through `ask` over a window of its own, with its answer kept once it closes.
struct Asked
{
    QWidget window;
    std::optional<std::optional<QString>> answer;
    QCoro::Task<> running;
    AdminPasswordInputterDialog *dialog = nullptr;

    explicit Asked(const QString &address)
    {
        window.resize(900, 600);
        window.show();
        running = run(address);
        dialog = qobject_cast<AdminPasswordInputterDialog *>(DialogPresenter::of(&window)->top());
    }

    QCoro::Task<> run(QString address)
    {
        const std::optional<QString> result = co_await AdminPasswordInputterDialog::ask(&window, address);
        answer = result;
    }
};

// A relay in front of the camera that holds every answer of the camera until `release`: the
// camera's 401 challenges of two checks wait there, so that both checks are under way at once.
class AnswerGate : public QObject
{
public:
    explicit AnswerGate(quint16 cameraPort)
        : cameraPort_(cameraPort)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server_.nextPendingConnection()) {
                auto *camera = new QTcpSocket(client);
                camera->connectToHost(QHostAddress::LocalHost, cameraPort_);
                connect(client, &QTcpSocket::readyRead, camera, [client, camera] { camera->write(client->readAll()); });
                connect(camera, &QTcpSocket::readyRead, client, [this, client, camera] {
                    if (held_)
                        heldFor(client) += camera->readAll();
                    else
                        client->write(camera->readAll());
                });
                pairs_ << client;
            }
        });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    // Answers held back so far, one entry per connection.
    int heldConnections() const { return int(held_ ? heldAnswers_.size() : 0); }
    void release()
    {
        held_ = false;
        for (const auto &[client, bytes] : std::as_const(heldAnswers_))
            if (client)
                client->write(bytes);
        heldAnswers_.clear();
    }

private:
    quint16 cameraPort_;
    QTcpServer server_;
    bool held_ = true;
    QByteArray &heldFor(QTcpSocket *client)
    {
        for (auto &[held, bytes] : heldAnswers_)
            if (held == client)
                return bytes;
        heldAnswers_.append({client, QByteArray()});
        return heldAnswers_.last().second;
    }

    QList<QPointer<QTcpSocket>> pairs_;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> heldAnswers_;
};

QString closedLoopbackAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// What the camera does with the login in `checkOutcome`.
enum class CameraSetup { healthy, forbidden, unreachable, badChallenge };

} // namespace

Q_DECLARE_METATYPE(CameraSetup)

class TestAdminPasswordInputterDialog : public QObject
{
    Q_OBJECT

private slots:
    void checkOutcome_data();
    void checkOutcome();
    void errorStaysWhileEditingAndGoesWithClear();
    void switchKeepsTheText();
    void overlappingChecksHandBackOnlyTheAcceptedPassword_data();
    void overlappingChecksHandBackOnlyTheAcceptedPassword();
    void dismissalGivesNoResult_data();
    void dismissalGivesNoResult();
    void answerHookSkipsTheDialog();
};

void TestAdminPasswordInputterDialog::checkOutcome_data()
{
    QTest::addColumn<QString>("cameraPassword");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<CameraSetup>("setup");
    // Empty: the dialog closes with the typed password; otherwise it stays with this error.
    QTest::addColumn<QString>("error");
    const QString right = markedSecret(QStringLiteral("admin-right"));
    QTest::newRow("accepted") << right << right << CameraSetup::healthy << "";
    QTest::newRow("empty password is checked") << "" << "" << CameraSetup::healthy << "";
    // A wrong password is a second 401, which the connector raises.
    QTest::newRow("wrong password") << right << markedSecret(QStringLiteral("admin-wrong")) << CameraSetup::healthy
                                    << "Password is not correct";
    QTest::newRow("login refused") << right << right << CameraSetup::forbidden << "Password is not correct";
    QTest::newRow("camera unreachable") << right << right << CameraSetup::unreachable << "Could not reach the network camera.";
    QTest::newRow("challenge not understood") << right << right << CameraSetup::badChallenge
                                              << "The network camera gave an answer that could not be read.";
}

void TestAdminPasswordInputterDialog::checkOutcome()
{
    QFETCH(QString, cameraPassword);
    QFETCH(QString, typed);
    QFETCH(CameraSetup, setup);
    QFETCH(QString, error);
    LogCapture log;
    FakeLapiServer camera;
    QVERIFY(camera.listen());
    camera.setPassword(QStringLiteral("admin"), cameraPassword);
    QString address = camera.address();
    switch (setup) {
    case CameraSetup::healthy:
        break;
    case CameraSetup::forbidden:
        camera.setFailure(QString(), FakeLapiServer::Failure::Forbidden);
        break;
    case CameraSetup::unreachable:
        address = closedLoopbackAddress();
        break;
    case CameraSetup::badChallenge:
        camera.challengeOverride = QByteArray("Digest realm");
        break;
    }

    Asked asked(address);
    QVERIFY(asked.dialog);
    QCOMPARE(asked.dialog->title(), QStringLiteral("Enter admin password"));
    QTest::keyClicks(asked.dialog->passwordInput(), typed);
    asked.dialog->okButton()->click();
    if (error.isEmpty()) {
        QTRY_VERIFY(asked.answer.has_value());
        QVERIFY(asked.answer->has_value()); // accepted, also when empty: not a dismissal
        QCOMPARE(**asked.answer, typed);
        // The camera saw the password: the login went out with a valid digest answer.
        QVERIFY(!camera.requests().isEmpty());
        QVERIFY(camera.requests().last().authenticated);
        QVERIFY(camera.requests().last().path.endsWith(QLatin1String("/Login")));
    } else {
        QTRY_COMPARE(asked.dialog->shownError(), error);
        QVERIFY(!asked.answer.has_value());
        QCOMPARE(DialogPresenter::of(&asked.window)->top(), asked.dialog);
        QCOMPARE(asked.dialog->passwordInput()->text(), typed);
        asked.dialog->cancelButton()->click();
        QTRY_VERIFY(asked.answer.has_value());
        QVERIFY(!asked.answer->has_value());
    }
    QVERIFY(!log.contains(secretMarker));
}

void TestAdminPasswordInputterDialog::errorStaysWhileEditingAndGoesWithClear()
{
    const QString right = markedSecret(QStringLiteral("admin-right"));
    FakeLapiServer camera;
    QVERIFY(camera.listen());
    camera.setPassword(QStringLiteral("admin"), right);
    Asked asked(camera.address());
    QLineEdit *input = asked.dialog->passwordInput();
    QTest::keyClicks(input, QStringLiteral("wrong"));
    asked.dialog->okButton()->click();
    QTRY_COMPARE(asked.dialog->shownError(), QStringLiteral("Password is not correct"));

    // Editing keeps the error; the clear button empties the input and takes the error away.
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClicks(input, QStringLiteral("G"));
    QCOMPARE(asked.dialog->shownError(), QStringLiteral("Password is not correct"));
    QVERIFY(asked.dialog->clearButton());
    QCOMPARE(asked.dialog->clearButton()->toolTip(), QStringLiteral("Clear"));
    asked.dialog->clearButton()->click();
    QCOMPARE(input->text(), QString());
    QCOMPARE(asked.dialog->shownError(), QString());

    // Enter does not check; the next "OK" tries again with what is typed now.
    const int before = camera.requests().size();
    QTest::keyClicks(input, right);
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(camera.requests().size(), before);
    asked.dialog->okButton()->click();
    QTRY_VERIFY(asked.answer.has_value());
    QCOMPARE(asked.answer->value_or(QString()), right);
}

void TestAdminPasswordInputterDialog::switchKeepsTheText()
{
    AdminPasswordInputterDialog dialog(closedLoopbackAddress());
    dialog.show();
    QLineEdit *input = dialog.passwordInput();
    QTest::keyClicks(input, QStringLiteral("abc"));
    QCOMPARE(input->displayText(), QStringLiteral("\u2022\u2022\u2022"));
    QVERIFY(!dialog.showPasswordSwitch()->isChecked());
    dialog.showPasswordSwitch()->click();
    QVERIFY(dialog.state()->showingPassword);
    QCOMPARE(input->displayText(), QStringLiteral("abc"));
    dialog.showPasswordSwitch()->click();
    QVERIFY(!dialog.state()->showingPassword);
    QCOMPARE(input->text(), QStringLiteral("abc"));
    QCOMPARE(input->displayText(), QStringLiteral("\u2022\u2022\u2022"));
}

void TestAdminPasswordInputterDialog::overlappingChecksHandBackOnlyTheAcceptedPassword_data()
{
    // Which of the two checks types the camera's password; the other types a wrong one.
    QTest::addColumn<int>("rightCheck");
    QTest::newRow("wrong, then fixed while the camera is slow") << 2;
    QTest::newRow("right, then changed to a wrong one") << 1;
}

void TestAdminPasswordInputterDialog::overlappingChecksHandBackOnlyTheAcceptedPassword()
{
    QFETCH(int, rightCheck);
    const QString right = markedSecret(QStringLiteral("admin-right"));
    const QString wrong = markedSecret(QStringLiteral("admin-wrong"));
    FakeLapiServer camera;
    QVERIFY(camera.listen());
    camera.setPassword(QStringLiteral("admin"), right);
    AnswerGate gate(camera.port());
    AdminPasswordInputterDialogState state(gate.address());

    // The first check's challenge is held; the field is edited and a second check starts.
    state.setPasswordField(rightCheck == 1 ? right : wrong);
    QCoro::Task<std::optional<QString>> first = state.accept();
    QTRY_COMPARE_WITH_TIMEOUT(gate.heldConnections(), 1, 20000);
    state.setPasswordField(rightCheck == 2 ? right : wrong);
    QCoro::Task<std::optional<QString>> second = state.accept();
    QTRY_COMPARE_WITH_TIMEOUT(gate.heldConnections(), 2, 20000);
    gate.release();
    const std::optional<QString> firstResult = awaitTask(std::move(first), 30000);
    const std::optional<QString> secondResult = awaitTask(std::move(second), 30000);

    // Each check hands back exactly the password it sent, and only when the camera took it.
    QCOMPARE(firstResult, rightCheck == 1 ? std::optional<QString>(right) : std::nullopt);
    QCOMPARE(secondResult, rightCheck == 2 ? std::optional<QString>(right) : std::nullopt);
    // Only the latest check speaks under the input: a refused older check says nothing.
    QCOMPARE(state.errorText(), rightCheck == 2 ? QString() : QStringLiteral("Password is not correct"));
}

void TestAdminPasswordInputterDialog::dismissalGivesNoResult_data()
{
    QTest::addColumn<bool>("barrier");
    QTest::newRow("cancel") << false;
    QTest::newRow("click outside") << true;
}

void TestAdminPasswordInputterDialog::dismissalGivesNoResult()
{
    QFETCH(bool, barrier);
    FakeLapiServer camera;
    QVERIFY(camera.listen());
    Asked asked(camera.address());
    QTest::keyClicks(asked.dialog->passwordInput(), QStringLiteral("typed"));
    if (barrier)
        QVERIFY(DialogPresenter::of(&asked.window)->clickBarrier());
    else
        asked.dialog->cancelButton()->click();
    QTRY_VERIFY(asked.answer.has_value());
    QVERIFY(!asked.answer->has_value());
    QVERIFY(camera.requests().isEmpty());
}

void TestAdminPasswordInputterDialog::answerHookSkipsTheDialog()
{
    AdminPasswordInputterDialog::answerNext(QStringLiteral(""));
    Asked accepted(closedLoopbackAddress());
    QVERIFY(!accepted.dialog);
    QTRY_VERIFY(accepted.answer.has_value());
    QCOMPARE(accepted.answer->value_or(QStringLiteral("none")), QString());
    // Once only: the next one asks again.
    Asked next(closedLoopbackAddress());
    QVERIFY(next.dialog);
    next.dialog->cancelButton()->click();
    QTRY_VERIFY(next.answer.has_value());
}

QTEST_MAIN(TestAdminPasswordInputterDialog)
#include "tst_admin_password_inputter_dialog.moc"
