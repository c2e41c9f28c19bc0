#pragma once

#include <QString>

#include <typeinfo>

// The readable name of a type for the log, e.g. "std::runtime_error" (demangled where the
// compiler's names are mangled, without MSVC's "class "/"struct " where they are not).
QString readableTypeName(const std::type_info &type);

// The readable name of the exception being handled; "unknown exception" outside a handler. With
// MSVC, which cannot tell the type of any thrown value, a value that is not a std::exception is
// "unknown exception" too.
QString currentExceptionTypeName();
