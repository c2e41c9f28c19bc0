#include "models/secure_store.h"

#include "models/keychain_store.h"

#ifndef Q_OS_WIN
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

#include <memory>
#include <optional>
#endif

#ifdef Q_OS_WIN

std::shared_ptr<SecureStore> systemSecureStore()
{
    // Not owned: the store lives as long as the program.
    static const std::shared_ptr<SecureStore> store(&keychainStore(), [](SecureStore *) {});
    return store;
}

#else

Q_LOGGING_CATEGORY(lcSecureStore, "secure_store")

namespace {

// Fixed places only, found from the executable's own path (/proc/self/exe, whatever the current
// folder or argv[0]): the installed package's private folder, then beside the executable (the
// build folder). Never the current folder, the library search path or a path from the
// environment: the code loaded here handles the cloud login's tokens.
QStringList programModulePaths()
{
    if (!QCoreApplication::instance())
        return {}; // no program path to start from
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString file = QStringLiteral(ORVANE_SECURE_STORE_MODULE);
    return {QDir::cleanPath(programFolder.filePath(QStringLiteral(ORVANE_SECURE_STORE_MODULE_DIR "/") + file)),
            programFolder.filePath(file)};
}

// The store in the module, loaded on its first operation. A module that cannot be loaded, or that
// lacks its function, is a failed store: the sign-in holds for this run only, and nobody is told
// that a login is gone, since the desktop's store may well hold one that an earlier run kept.
class ModuleStore : public SecureStore
{
public:
    // Without paths: the program's own places, taken at the first operation (the application
    // object exists by then).
    explicit ModuleStore(std::optional<QStringList> paths = std::nullopt)
        : paths_(std::move(paths))
    {
    }

    void start(Operation operation, const QString &service, const QString &key, const QString &value,
               Done done) override
    {
        if (SecureStore *store = loaded()) {
            store->start(operation, service, key, value, std::move(done));
            return;
        }
        Result result;
        result.status = Result::Status::failed;
        result.errorString = QStringLiteral("the secure store's module cannot be loaded");
        done(std::move(result));
    }

private:
    SecureStore *loaded()
    {
        if (tried_)
            return store_;
        tried_ = true;
        const QStringList paths = paths_ ? *paths_ : programModulePaths();
        QStringList problems;
        for (const QString &path : paths) {
            const QFileInfo file(path);
            if (!file.isAbsolute()) {
                problems.append(path + QStringLiteral(": not an absolute path"));
                continue;
            }
            if (!file.isFile()) {
                problems.append(path + QStringLiteral(": no such file"));
                continue;
            }
            auto library = std::make_unique<QLibrary>(path);
            if (!library->load()) {
                problems.append(library->errorString());
                continue;
            }
            const auto entry = reinterpret_cast<KeychainStoreEntry>(library->resolve(keychainStoreEntryName));
            if (entry && (store_ = entry())) {
                // Loaded for the rest of the run (QLibrary's end does not unload it): the store's
                // code is in it, and a job may still finish after this store has gone.
                library_ = std::move(library);
                return store_;
            }
            problems.append(path + QStringLiteral(": not the store's module (no %1)").arg(QLatin1String(keychainStoreEntryName)));
            library->unload();
        }
        if (problems.isEmpty())
            problems.append(QStringLiteral("no place to look for it"));
        qCWarning(lcSecureStore).noquote() << QStringLiteral("The secure store's module cannot be loaded: ")
                                                  + problems.join(QStringLiteral("; "));
        return nullptr;
    }

    const std::optional<QStringList> paths_;
    bool tried_ = false;
    std::unique_ptr<QLibrary> library_;
    SecureStore *store_ = nullptr;
};

} // namespace

std::shared_ptr<SecureStore> moduleSecureStore(QStringList paths)
{
    return std::make_shared<ModuleStore>(std::move(paths));
}

std::shared_ptr<SecureStore> systemSecureStore()
{
    static const std::shared_ptr<SecureStore> store = std::make_shared<ModuleStore>();
    return store;
}

#endif
