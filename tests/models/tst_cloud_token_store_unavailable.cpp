// Without a reachable secure store (its CTest fragment points D-Bus at nothing), every store
// operation fails with a clear error, in bounded time, and writes the tokens nowhere else.

#include "support/await_task.h"
#include "models/cloud_cam_api_caller.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// One caller goes through save, load and removeSaved in turn. Only SecureStoreException is caught,
// so an operation that fails with another exception type fails the test.
class TestCloudTokenStoreUnavailable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QSKIP inside initTestCase skips the whole class, so the test never runs against a session
    // bus that could hold a real store.
    void initTestCase()
    {
        if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(QLatin1String("nonexistent")))
            QSKIP("needs DBUS_SESSION_BUS_ADDRESS pointing at no bus (set by its CTest fragment)");
    }

    void everyOperationFails()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The folders are redirected before the caller exists, so files written through these
        // variables land in the temporary folder that is searched at the end.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());

        CloudCamAPICaller caller(CloudConnection{QStringLiteral("127.0.0.1:9"), QStringLiteral("id"),
                                                 QStringLiteral("secret"), {}});
        caller.setStoreTimeout(std::chrono::seconds(20));
        caller.setTokens(QStringLiteral("tok-plain-access"), 9, QStringLiteral("tok-plain-refresh"));

        for (int operation = 0; operation < 3; ++operation) {
            try {
                if (operation == 0)
                    awaitTask(caller.save());
                else if (operation == 1)
                    awaitTask(caller.load());
                else
                    awaitTask(caller.removeSaved());
                // QFAIL leaves the test function, so the first operation that succeeds ends the
                // run.
                QFAIL(qPrintable(QStringLiteral("operation %1 succeeded without a store").arg(operation)));
            } catch (const SecureStoreException &error) {
                QVERIFY2(!error.message().isEmpty(), error.what());
                qInfo("%s", error.what());
                // Both tokens start with "tok-", so this one check covers the access token and the
                // refresh token.
                QVERIFY2(!error.message().contains(QLatin1String("tok-")), error.what());
            }
        }
        // The failed load and removeSaved must leave the token held in memory as it was.
        QCOMPARE(caller.accessToken(), QStringLiteral("tok-plain-access"));

        // No plain-text fallback anywhere under the home folder.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // A file that cannot be opened fails the test instead of going unsearched.
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("tok-plain"), qPrintable(file.fileName()));
        }
    }
};

QTEST_MAIN(TestCloudTokenStoreUnavailable)
#include "tst_cloud_token_store_unavailable.moc"
