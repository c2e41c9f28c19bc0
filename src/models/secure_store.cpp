#include "models/secure_store.h"

#include "models/keychain_store.h"

#ifndef Q_OS_WIN
#include "models/program_module.h"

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
        const QStringList paths = paths_ ? *paths_ : programModulePaths(QStringLiteral(ORVANE_SECURE_STORE_MODULE));
        QStringList problems;
        if (const auto entry = reinterpret_cast<KeychainStoreEntry>(loadProgramModule(paths, keychainStoreEntryName, &problems))) {
            if ((store_ = entry()))
                return store_;
            problems.append(QStringLiteral("the module made no store"));
        }
        qCWarning(lcSecureStore).noquote() << QStringLiteral("The secure store's module cannot be loaded: ")
                                                  + problems.join(QStringLiteral("; "));
        return nullptr;
    }

    const std::optional<QStringList> paths_;
    bool tried_ = false;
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
