// The tokens in the real secure store: gnome-keyring in the D-Bus session of scripts/test-session.

#include "fakes/await_task.h"
#include "fakes/log_capture.h"
#include "models/cloud_cam_api_caller.h"

#include <QCoroSignal>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <qt6keychain/keychain.h>

namespace {

const QString keys[] = {QString::fromLatin1(CloudCamAPICaller::accessTokenKey),
                        QString::fromLatin1(CloudCamAPICaller::expiresKey),
                        QString::fromLatin1(CloudCamAPICaller::refreshTokenKey)};

std::unique_ptr<CloudCamAPICaller> newCaller()
{
    return std::make_unique<CloudCamAPICaller>(
        CloudConnection{QStringLiteral("127.0.0.1:9"), QStringLiteral("id"), QStringLiteral("secret"), {}});
}

// Writes (or with an absent value deletes) one entry directly, the way another run left it.
QCoro::Task<void> putEntry(QString key, std::optional<QString> value)
{
    QKeychain::Job *job = nullptr;
    if (value) {
        auto *write = new QKeychain::WritePasswordJob(QString::fromLatin1(CloudCamAPICaller::storeService));
        write->setTextData(*value);
        job = write;
    } else {
        job = new QKeychain::DeletePasswordJob(QString::fromLatin1(CloudCamAPICaller::storeService));
    }
    job->setKey(key);
    auto finished = qCoro(job, &QKeychain::Job::finished, std::chrono::seconds(30));
    job->start();
    const auto done = co_await std::move(finished);
    if (!done || (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound))
        throw std::runtime_error("could not prepare the secure store");
}

// What the keyring holds, read by libsecret's own command-line tool.
QString secretToolLookup(const QString &key)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                                QString::fromLatin1(CloudCamAPICaller::storeService),
                                                QStringLiteral("user"), key});
    if (!tool.waitForFinished(20000))
        return QStringLiteral("<secret-tool failed>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

class TestCloudTokenStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LogCapture> log_;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with an unlocked gnome-keyring: run inside scripts/test-session");
        log_ = std::make_unique<LogCapture>(true);
        awaitTask(newCaller()->removeSaved());
    }

    void cleanupTestCase()
    {
        if (log_)
            QVERIFY(!log_->contains(QStringLiteral("tok-")));
        log_.reset();
    }

    void saveThenLoadInAnotherCaller()
    {
        auto first = newCaller();
        first->setTokens(QStringLiteral("tok-access-Ä1"), 1797305664808, QStringLiteral("tok-refresh-2"));
        awaitTask(first->save());

        auto second = newCaller();
        awaitTask(second->load());
        QCOMPARE(second->accessToken(), QStringLiteral("tok-access-Ä1"));
        QCOMPARE(second->expires(), qint64(1797305664808));
        QCOMPARE(second->refreshToken(), QStringLiteral("tok-refresh-2"));

        // Really in the keyring, as libsecret's own tool sees it.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty(),
                 "secret-tool (libsecret-tools, see scripts/install-deps) is missing");
        QCOMPARE(secretToolLookup(keys[1]), QStringLiteral("1797305664808"));

        awaitTask(second->removeSaved());
        auto third = newCaller();
        third->setTokens(QStringLiteral("tok-mem"), 7, QStringLiteral("tok-mem-r"));
        awaitTask(third->load());
        QCOMPARE(third->accessToken(), QStringLiteral("tok-mem"));
        QCOMPARE(third->expires(), qint64(7));
        QCOMPARE(third->refreshToken(), QStringLiteral("tok-mem-r"));
        // Removing what is not there is no error.
        awaitTask(third->removeSaved());
    }

    void savedEmptyTextsAreLoaded()
    {
        auto first = newCaller();
        awaitTask(first->save()); // the initial, empty tokens and 0
        auto second = newCaller();
        second->setTokens(QStringLiteral("tok-mem"), 7, QStringLiteral("tok-mem-r"));
        awaitTask(second->load());
        QCOMPARE(second->accessToken(), QString());
        QCOMPARE(second->expires(), qint64(0));
        QCOMPARE(second->refreshToken(), QString());
        awaitTask(second->removeSaved());
    }

    // What a load leaves in memory for each state of the store (absent = no entry).
    void load_data()
    {
        QTest::addColumn<QStringList>("stored"); // three values; "<absent>" for no entry
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<qint64>("expires");
        QTest::addColumn<QString>("refreshToken");
        const QString absent = QStringLiteral("<absent>");
        QTest::newRow("nothing stored") << QStringList{absent, absent, absent} << QStringLiteral("tok-mem") << qint64(7)
                                        << QStringLiteral("tok-mem-r");
        QTest::newRow("only refresh") << QStringList{absent, absent, QStringLiteral("tok-r")} << QStringLiteral("tok-mem")
                                      << qint64(7) << QStringLiteral("tok-r");
        QTest::newRow("expires not a number")
            << QStringList{QStringLiteral("tok-a"), QStringLiteral("soon"), QStringLiteral("tok-r")}
            << QStringLiteral("tok-a") << qint64(7) << QStringLiteral("tok-r");
        QTest::newRow("expires empty") << QStringList{absent, QString(), absent} << QStringLiteral("tok-mem") << qint64(7)
                                       << QStringLiteral("tok-mem-r");
        QTest::newRow("negative expires") << QStringList{absent, QStringLiteral("-5"), absent}
                                          << QStringLiteral("tok-mem") << qint64(-5) << QStringLiteral("tok-mem-r");
    }

    void load()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, accessToken);
        QFETCH(qint64, expires);
        QFETCH(QString, refreshToken);
        for (int i = 0; i < 3; ++i)
            awaitTask(putEntry(keys[i], stored[i] == QLatin1String("<absent>") ? std::nullopt
                                                                                : std::optional<QString>(stored[i])));
        auto caller = newCaller();
        caller->setTokens(QStringLiteral("tok-mem"), 7, QStringLiteral("tok-mem-r"));
        awaitTask(caller->load());
        QCOMPARE(caller->accessToken(), accessToken);
        QCOMPARE(caller->expires(), expires);
        QCOMPARE(caller->refreshToken(), refreshToken);
        awaitTask(caller->removeSaved());
    }
};

QTEST_MAIN(TestCloudTokenStore)
#include "tst_cloud_token_store.moc"
