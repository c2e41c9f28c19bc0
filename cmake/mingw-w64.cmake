# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the -posix thread model, which
# std::thread and std::mutex need).
#
# The Windows libraries (Qt, QCoro, QtKeychain, OpenSSL) live in one prefix made by
# scripts/build-windows-deps. Name it with -DCMAKE_PREFIX_PATH=<prefix> or the environment variable
# ORVANE_WINDOWS_PREFIX; the environment variable also reaches CMake's try_compile projects.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")

# Libraries, headers and packages only from the MinGW sysroot and the dependency prefix; programs
# (moc, rcc, windres…) only from the build machine. Test programs run through Wine only where
# a build asks for it (CMAKE_CROSSCOMPILING_EMULATOR on its configure line).
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(DEFINED ENV{ORVANE_WINDOWS_PREFIX} AND NOT "$ENV{ORVANE_WINDOWS_PREFIX}" STREQUAL "")
    list(APPEND CMAKE_FIND_ROOT_PATH "$ENV{ORVANE_WINDOWS_PREFIX}")
endif()
foreach(_p IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH "${_p}")
endforeach()
if(CMAKE_INSTALL_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${CMAKE_INSTALL_PREFIX}")
endif()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
