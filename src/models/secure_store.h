#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The per-user secure key-value store behind one small seam: the program uses QtKeychain
// (Secret Service, the Windows Credential Manager); a test puts a store of its own in front of
// it to make the store refuse or never answer. Time limits are the caller's: an operation that
// never reports its end is simply given up on.
class SecureStore
{
public:
    enum class Operation { read, write, remove };

    struct Result
    {
        enum class Status {
            done,     // written, read or removed
            notFound, // no such entry
            noStore,  // there is no secure store on this computer
            refused,  // the store is locked or refused access
            failed,   // any other failure of the store
        };
        Status status = Status::done;
        QString text;        // what a read read
        QString errorString; // the store's own words, for the log (never a value)
    };
    using Done = std::function<void(Result)>;

    virtual ~SecureStore() = default;
    // Starts one operation on `key` of `service` (`value` only for a write). `done` is called
    // once when it ends, perhaps already inside this call; it may never be called.
    virtual void start(Operation operation, const QString &service, const QString &key, const QString &value,
                       Done done) = 0;
};

// The desktop's secure store through QtKeychain (never a plain-file fallback). On Linux QtKeychain
// is in a module of the program's own, loaded on the first operation from the program's private
// folder or from beside the executable; without it every operation ends as `failed`.
std::shared_ptr<SecureStore> systemSecureStore();

#ifndef Q_OS_WIN
// The same store from the module at the first of `paths` (absolute) that loads, for the tests of
// a module that is missing or is not the store's.
std::shared_ptr<SecureStore> moduleSecureStore(QStringList paths);
#endif
