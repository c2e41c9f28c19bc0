#include "models/keychain_store.h"

#include <qt6keychain/keychain.h>

namespace {

class KeychainStore : public SecureStore
{
public:
    void start(Operation operation, const QString &service, const QString &key, const QString &value,
               Done done) override
    {
        QKeychain::Job *job = nullptr;
        switch (operation) {
        case Operation::read: job = new QKeychain::ReadPasswordJob(service); break;
        case Operation::write: {
            auto *write = new QKeychain::WritePasswordJob(service);
            write->setTextData(value);
            job = write;
            break;
        }
        case Operation::remove: job = new QKeychain::DeletePasswordJob(service); break;
        }
        job->setKey(key);
        job->setAutoDelete(true); // it goes when it finishes, even after nobody waits any more
        job->setInsecureFallback(false);
        // Connected before the start: a job may announce its end already inside start() (a store
        // it cannot reach at all).
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
            Result result;
            switch (finished->error()) {
            case QKeychain::NoError: result.status = Result::Status::done; break;
            case QKeychain::EntryNotFound: result.status = Result::Status::notFound; break;
            case QKeychain::NoBackendAvailable: result.status = Result::Status::noStore; break;
            case QKeychain::AccessDenied:
            case QKeychain::AccessDeniedByUser: result.status = Result::Status::refused; break;
            default: result.status = Result::Status::failed; break;
            }
            result.errorString = finished->errorString();
            if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                result.text = read->textData();
            done(std::move(result));
        });
        job->start();
    }
};

} // namespace

SecureStore &keychainStore()
{
    static KeychainStore store;
    return store;
}

#ifdef ORVANE_KEYCHAIN_MODULE
// keychainStoreEntryName: the module's one visible symbol.
extern "C" Q_DECL_EXPORT SecureStore *orvane_keychain_store()
{
    return &keychainStore();
}
#endif
