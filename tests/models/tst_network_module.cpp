// The program without its network module (a broken installation): the reason is logged once,
// and every operation over the network fails as a network failure does, never as a success; a
// search finds nothing. The program itself loads the module from its own places; this is the
// loader given other places.

#include "models/cloud_replies.h"
#include "models/device_search.h"
#include "models/local_device_error.h"
#include "models/loopback_server.h"
#include "models/network_backend.h"
#include "support/await_task.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Checks what the program does when its network module cannot be loaded. Each data row gives the
// loader one path that cannot work, and the backend that comes back is then put through a camera
// request, a cloud request, a raw exchange, a loopback server and a device search. Failure shows
// in a different form in each: an exception, an error field, a false return or an empty result.
// Where there is a text, it must equal the one fixed message.
class TestNetworkModule : public QObject
{
    Q_OBJECT

private slots:
    void everyOperationFails_data()
    {
        QTest::addColumn<QString>("module");
        QTest::newRow("no module where it is looked for") << "missing";
        QTest::newRow("a file that is no library") << "text";
        QTest::newRow("a library that is not the module") << "Qt Core";
    }

    void everyOperationFails()
    {
        QFETCH(QString, module);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The "missing" row takes neither branch below, so this path stays in the empty temporary
        // folder and names no file.
        QString path = folder.filePath(QStringLiteral("liborvane-network.so"));
        if (module == QLatin1String("text")) {
            // The file object lives only in this block; leaving it flushes and closes the file
            // before the loader opens the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a library\n");
        } else if (module == QLatin1String("Qt Core")) {
            path = QDir(QLibraryInfo::path(QLibraryInfo::LibrariesPath)).filePath(QStringLiteral("libQt6Core.so.6"));
        }

        // The capture must exist before the backend is requested, or the record of the failed load
        // would be missed.
        LogCapture log;
        NetworkBackend &backend = moduleNetworkBackend({path});
        const QStringList lines = log.lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("SEVERE: ")) && line.contains(QStringLiteral("network module cannot be loaded"));
        }));

        const QString why = QStringLiteral("the program's network module cannot be loaded");
        QObject owner;
        std::shared_ptr<QNetworkAccessManager> network;
        try {
            awaitTask(backend.sendCameraRequest(&owner, network, {"GET", QStringLiteral("127.0.0.1"), QStringLiteral("/")},
                                                std::nullopt, {std::chrono::seconds(1), std::chrono::seconds(1)}));
            // QFAIL returns from the test function and does not throw, so the handler below sees
            // only what awaitTask rethrows.
            QFAIL("a camera request went through without the network");
        } catch (const LAPIConnectionException &error) {
            QCOMPARE(error.message(), why);
        }

        const std::unique_ptr<CloudHttpClient> cloud = backend.makeCloudClient(&owner, QString());
        try {
            awaitTask(cloud->send({QUrl(QStringLiteral("https://127.0.0.1/")), {}, "GET", {}}, std::chrono::seconds(1), 1024));
            QFAIL("a cloud request went through without the network");
        } catch (const CloudTransportException &error) {
            QCOMPARE(error.message(), why);
        }

        const VeskExchangeResult exchange = awaitTask(backend.veskExchange(
            VeskExchangeMode::Get, QStringLiteral("127.0.0.1"), 60013, "GET / HTTP/1.1\r\n\r\n", std::chrono::seconds(1),
            std::chrono::seconds(1), 1024));
        QCOMPARE(exchange.error, why);
        // The error alone does not tell whether any bytes left; this flag must also say that none
        // did.
        QVERIFY(!exchange.requestWritten);

        const std::unique_ptr<LoopbackServer> server(backend.makeLoopbackServer());
        QVERIFY(!server->listenOnLoopback(0));
        QCOMPARE(server->errorString(), why);

        DeviceSearch *search = backend.makeDeviceSearch(&owner);
        // The raw pointer is never deleted here: the parent, a local object, deletes the search
        // when the test function ends.
        QCOMPARE(search->parent(), &owner);
        // No handler surrounds this call, since a search without a network must end normally and
        // just find nothing.
        awaitTask(search->execute());
        search->endReceivingResponses();
        QVERIFY(search->discoveredDevices().isEmpty());
    }
};

// The guiless main creates a QCoreApplication, enough for awaitTask's event loop without a
// display.
QTEST_GUILESS_MAIN(TestNetworkModule)
#include "tst_network_module.moc"
