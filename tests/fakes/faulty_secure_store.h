#pragma once

#include "models/secure_store.h"

#include <QTimer>

#include <memory>

// The desktop's secure store with one operation made to fail: refused (the store locked or
// access denied), never answering (the caller's time limit ends the wait), or no store at all.
// The other operations go to the real store.
class FaultySecureStore : public SecureStore
{
public:
    enum class Fault { none, refuses, neverAnswers, noStore };

    FaultySecureStore(Operation operation, Fault fault)
        : operation_(operation)
        , fault_(fault)
    {
    }

    void setFault(Fault fault) { fault_ = fault; }
    int faultsMet = 0;

    void start(Operation operation, const QString &service, const QString &key, const QString &value,
               Done done) override
    {
        if (operation != operation_ || fault_ == Fault::none) {
            real_->start(operation, service, key, value, std::move(done));
            return;
        }
        ++faultsMet;
        if (fault_ == Fault::neverAnswers)
            return;
        Result result;
        result.status = fault_ == Fault::refuses ? Result::Status::refused : Result::Status::noStore;
        result.errorString = QStringLiteral("the test's store says no");
        // As a real store: the answer comes later, from the event loop.
        QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
    }

private:
    std::shared_ptr<SecureStore> real_ = systemSecureStore();
    Operation operation_;
    Fault fault_;
};
