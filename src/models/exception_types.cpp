#include "models/exception_types.h"

#include <cstdlib>
#include <exception>

// GCC and Clang (MinGW-w64 included) follow the Itanium C++ ABI, which demangles names and
// tells the type of the exception being handled. MSVC has neither and needs neither.
#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>
#define ORVANE_ITANIUM_ABI 1
#endif

QString readableTypeName(const std::type_info &type)
{
#ifdef ORVANE_ITANIUM_ABI
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
#else
    QString name = QString::fromLatin1(type.name());
    for (const QLatin1String prefix : {QLatin1String("class "), QLatin1String("struct ")}) {
        if (name.startsWith(prefix))
            return name.mid(prefix.size());
    }
    return name;
#endif
}

QString currentExceptionTypeName()
{
#ifdef ORVANE_ITANIUM_ABI
    const std::type_info *type = abi::__cxa_current_exception_type();
    return type ? readableTypeName(*type) : QStringLiteral("unknown exception");
#else
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return QStringLiteral("unknown exception");
    try {
        std::rethrow_exception(current);
    } catch (const std::exception &error) {
        return readableTypeName(typeid(error));
    } catch (...) {
    }
    return QStringLiteral("unknown exception");
#endif
}
