#pragma once

// Whether the test runs as a Windows program under Wine (the Windows build of the suite), for the
// few checks where Wine's emulation and Windows itself differ.

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

inline bool runsUnderWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// Wine binds a UDP socket that asks for one local address to the address's interface instead, so
// that it can receive broadcasts as on Windows: on loopback every address then sends as 127.0.0.1,
// and a bind to an address that no interface has succeeds.
#define SKIP_WHERE_WINE_BINDS_UDP_TO_THE_INTERFACE()                                                                   \
    do {                                                                                                               \
        if (runsUnderWine())                                                                                           \
            QSKIP("Wine binds UDP sockets to an interface, not to the address asked for");                             \
    } while (false)
