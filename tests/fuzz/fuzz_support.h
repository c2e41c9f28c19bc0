// What every fuzz target shares: a silent log, a check that stops the run with a message, and
// the check that an exception leaving a reader is one of the project's declared error types.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace fuzz {

inline void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Logging stays off: it costs time, and what a reader logs is checked by the unit tests.
inline void silenceLogs()
{
    qInstallMessageHandler(quiet);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
}

[[noreturn]] inline void fail(const char *target, const char *what)
{
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

inline void require(bool holds, const char *target, const char *what)
{
    if (!holds)
        fail(target, what);
}

// Called inside a `catch (...)` that follows the handlers of the declared types: whatever is
// being handled was not declared, so the run stops naming its type.
[[noreturn]] inline void undeclared(const char *target, const char *where)
{
    try {
        throw;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s raised an undeclared %s: %s\n", target, where, typeid(e).name(),
                     e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: %s raised something that is not an exception type\n", target,
                     where);
    }
    std::abort();
}

} // namespace fuzz
