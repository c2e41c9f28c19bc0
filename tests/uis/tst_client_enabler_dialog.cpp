// The enable/disable dialog against the fake cloud-client service and a socket of the test's own.

#include "uis/client_enabler_dialog.h"

#include "fakes/fake_vesk_service.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using Step = ClientEnablerDialogState::Step;

class TestClientEnablerDialog : public QObject
{
    Q_OBJECT

private slots:
    void sendsOnePostWithWantedState_data();
    void sendsOnePostWithWantedState();
    void unreachableCameraEndsInError();
    void closedWhileSendingIgnoresLateAnswer();
};

void TestClientEnablerDialog::sendsOnePostWithWantedState_data()
{
    QTest::addColumn<bool>("enable");
    QTest::addColumn<int>("statusBefore");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<int>("statusAfter");
    // The rows mirror each other: enabling takes the status of the fake from 1 to 3, disabling
    // from 3 to 1. A request that changed nothing would fail both.
    QTest::newRow("enable") << true << 1 << QByteArray(R"({"Enabled":true})") << "Orvane enabled!" << 3;
    QTest::newRow("disable") << false << 3 << QByteArray(R"({"Enabled":false})") << "Orvane disabled!" << 1;
}

void TestClientEnablerDialog::sendsOnePostWithWantedState()
{
    QFETCH(bool, enable);
    QFETCH(int, statusBefore);
    QFETCH(QByteArray, body);
    QFETCH(QString, confirmation);
    QFETCH(int, statusAfter);
    FakeVeskService camera;
    QVERIFY(camera.listen(QHostAddress::LocalHost, 0));
    camera.setClientStatus(statusBefore);
    ClientEnablerDialog dialog(Device{QStringLiteral("127.0.0.1:%1").arg(camera.port()), "", "", ""}, enable);
    dialog.show();
    dialog.opened(); // as the presenter does once it shows a dialog
    // Checked before the event loop runs again, so opened() itself has to enter the sending step.
    QCOMPARE(dialog.shownStepName(), QStringLiteral("sending"));
    QVERIFY(dialog.shownText().contains(QStringLiteral("Sending information to device...")));
    QVERIFY(dialog.shownButtons().isEmpty());
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("finished"));
    QVERIFY(dialog.shownText().contains(confirmation));
    QCOMPARE(dialog.shownButtons(), QStringList{QStringLiteral("Finish")});
    // QCOMPARE leaves the test on a mismatch, so first() below is not called on an empty list.
    QCOMPARE(camera.requests().size(), 1);
    QCOMPARE(camera.requests().first().method, QByteArray("POST"));
    QCOMPARE(camera.requests().first().path, QByteArray("/Enabled"));
    QCOMPARE(camera.requests().first().body, body);
    QCOMPARE(camera.clientStatus(), statusAfter);
}

void TestClientEnablerDialog::unreachableCameraEndsInError()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    // Read before close(), since a closed server reports port 0. The dialog then connects to a
    // port that was free a moment ago.
    const quint16 port = closed.serverPort();
    closed.close();
    ClientEnablerDialog dialog(Device{QStringLiteral("127.0.0.1:%1").arg(port), "", "", ""}, true);
    dialog.show();
    dialog.opened(); // as the presenter does once it shows a dialog
    QTRY_COMPARE(dialog.shownStepName(), QStringLiteral("showingErrorNotDelivered"));
    QVERIFY(dialog.shownText().contains(QStringLiteral("Could not reach the network camera.")));
    QVERIFY(!dialog.shownText().contains(QStringLiteral("Orvane enabled!")));
    QCOMPARE(dialog.shownButtons(), QStringList{QStringLiteral("Exit")});
}

void TestClientEnablerDialog::closedWhileSendingIgnoresLateAnswer()
{
    // A camera that takes the request and answers only after the dialog has gone.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QWidget window;
    window.resize(900, 600);
    window.show();
    auto *dialog = new ClientEnablerDialog(Device{QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), "", "", ""},
                                           false);
    // Becomes null when the state is deleted, which is how the test learns that the dialog has
    // gone.
    QPointer<ClientEnablerDialogState> state = dialog->state();
    DialogPresenter *presenter = DialogPresenter::of(&window);
    presenter->present(dialog, DialogOptions{.barrierDismissible = true});
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    QByteArray received;
    // QTRY_VERIFY evaluates its expression again and again, and the request may arrive in pieces,
    // so each try appends what has come in and searches the whole.
    QTRY_VERIFY((received += peer->readAll()).contains("{\"Enabled\":false}"));
    QCOMPARE(state->step, Step::sending);
    QVERIFY(presenter->clickBarrier());
    QTRY_VERIFY(!state); // the dialog and its state are gone
    // A success answer, so a dialog that still handled it would go on to its finished step. It
    // gives no length: the client takes it as complete when the connection closes, which the next
    // line brings about.
    peer->write("HTTP/1.1 200 OK\r\n\r\n");
    peer->disconnectFromHost();
    QTRY_VERIFY(peer->state() == QAbstractSocket::UnconnectedState);
    QTest::qWait(100); // the request's task resumes and finds the dialog gone
    // The late answer must not bring up a dialog again, and the check after it shows that the
    // request was not repeated on a new connection.
    QCOMPARE(presenter->openCount(), 0);
    QVERIFY(!server.hasPendingConnections()); // one request only
}

QTEST_MAIN(TestClientEnablerDialog)
#include "tst_client_enabler_dialog.moc"
