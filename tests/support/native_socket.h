#pragma once

// The two socket options the fakes and tests need that Qt does not offer, on POSIX and on
// Winsock alike.

#include <QAbstractSocket>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace native_socket {

// Closes with a reset (RST) instead of an orderly close: a linger time of zero makes the
// system drop the connection and whatever it still holds.
inline void resetConnection(QAbstractSocket *socket)
{
    const linger noLinger{1, 0};
#ifdef Q_OS_WIN
    ::setsockopt(SOCKET(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char *>(&noLinger), int(sizeof noLinger));
#else
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
#endif
    socket->abort();
}

// Whether the socket may send broadcasts (SO_BROADCAST); -1 when it cannot be read.
inline int broadcastPermission(const QAbstractSocket *socket)
{
#ifdef Q_OS_WIN
    BOOL value = FALSE;
    int length = sizeof value;
    if (::getsockopt(SOCKET(socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST,
                     reinterpret_cast<char *>(&value), &length) != 0)
        return -1;
    return value ? 1 : 0;
#else
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &value, &length) != 0)
        return -1;
    return value != 0 ? 1 : 0;
#endif
}

} // namespace native_socket
