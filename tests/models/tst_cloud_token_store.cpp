// The tokens in the real secure store: gnome-keyring in the D-Bus session of scripts/test-session,
// or, in the Windows build under Wine, QtKeychain's Windows backend.

#include "support/await_task.h"
#include "support/log_capture.h"
#include "models/cloud_cam_api_caller.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

#include <qt6keychain/keychain.h>

#ifdef Q_OS_WIN
#include <windows.h>
#include <wincred.h>
#endif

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

// What the store gives a new caller, as a digest: a test compares it without printing a token.
QString loadedDigest()
{
    auto caller = newCaller();
    awaitTask(caller->load());
    return QString::fromLatin1(
        QCryptographicHash::hash((caller->accessToken() + u'|' + QString::number(caller->expires()) + u'|'
                                  + caller->refreshToken())
                                     .toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex());
}

#ifdef Q_OS_WIN
// The largest entry of the Windows Credential Manager, in bytes; -1 when it cannot be read. The
// Credential Manager refuses a secret over 2,560 bytes on Windows (Wine does not), so no entry of
// ours may be larger.
qint64 largestCredential()
{
    DWORD count = 0;
    PCREDENTIALW *credentials = nullptr;
    if (!::CredEnumerateW(nullptr, 0, &count, &credentials))
        return ::GetLastError() == ERROR_NOT_FOUND ? 0 : -1;
    qint64 largest = 0;
    for (DWORD i = 0; i < count; ++i)
        largest = std::max<qint64>(largest, credentials[i]->CredentialBlobSize);
    ::CredFree(credentials);
    return largest;
}
#endif

} // namespace

class TestCloudTokenStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LogCapture> log_;

private Q_SLOTS:
    void initTestCase()
    {
#ifndef Q_OS_WIN
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with an unlocked gnome-keyring: run inside scripts/test-session");
#endif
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

#ifndef Q_OS_WIN
        // Really in the keyring, as libsecret's own tool sees it.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty(),
                 "secret-tool (libsecret-tools, see scripts/install-deps) is missing");
        QCOMPARE(secretToolLookup(keys[1]), QStringLiteral("1797305664808"));
#endif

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

    // Tokens far longer than the Windows Credential Manager takes in one entry (2,560 bytes) are
    // stored whole and read back whole by the next run of the program: a child process loads them.
    void longTokensSurviveARestart()
    {
        QString access = QStringLiteral("tok-long-");
        while (access.size() < 4000)
            access += QString::number(access.size(), 16);
        const QString refresh = access + QStringLiteral("-refresh");
        auto first = newCaller();
        first->setTokens(access, 1797305664808, refresh);
        awaitTask(first->save());
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash((access + QStringLiteral("|1797305664808|") + refresh).toUtf8(),
                                     QCryptographicHash::Sha256)
                .toHex());

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_TOKEN_STORE_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY2(child.waitForFinished(120000), qPrintable(child.errorString()));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), expected);
#ifdef Q_OS_WIN
        const qint64 largest = largestCredential();
        QVERIFY2(largest >= 0, "the Credential Manager's entries cannot be read");
        QVERIFY2(largest <= 2560, qPrintable(QStringLiteral("an entry of %1 bytes").arg(largest)));
#endif
        awaitTask(first->removeSaved());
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

int main(int argc, char *argv[])
{
    // The second run of longTokensSurviveARestart: prints the digest of what it loads.
    if (qEnvironmentVariableIsSet("ORVANE_TOKEN_STORE_CHILD")) {
        QCoreApplication application(argc, argv);
        std::printf("%s\n", qPrintable(loadedDigest()));
        return 0;
    }
    QCoreApplication application(argc, argv);
    TestCloudTokenStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cloud_token_store.moc"
