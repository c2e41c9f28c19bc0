/*
 * Decides from environment variables and the machine's actual network interfaces whether the
 * process runs in the lab, and reports the first mismatch it finds.
 */
#include "fakes/netns_lab.h"

#include <QHostAddress>
#include <QNetworkInterface>

// Unset or not a number gives 0.
int labInterfaceCount() { return qEnvironmentVariableIntValue("ORVANE_LAB_INTERFACES"); }

QString labProblem()
{
    const QString unavailable = qEnvironmentVariable("ORVANE_NETNS_UNAVAILABLE");
    if (!unavailable.isEmpty())
        return unavailable;
    if (qEnvironmentVariable("ORVANE_NETNS_LAB") != QLatin1String("1"))
        return QStringLiteral("not inside the namespace lab (run through scripts/netns-lab)");
    const QHostAddress lab(QStringLiteral("198.18.0.0"));
    int seen = 0;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (!interface.name().startsWith(QLatin1String("pc")))
            return QStringLiteral("interface %1 is not one of the lab's").arg(interface.name());
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isInSubnet(lab, 15))
                return QStringLiteral("address %1 is outside the lab's range").arg(entry.ip().toString());
        ++seen;
    }
    // Loopback is left out of the count; a missing interface is as much a mismatch as an extra
    // one.
    if (seen != labInterfaceCount())
        return QStringLiteral("%1 interfaces instead of the lab's %2").arg(seen).arg(labInterfaceCount());
    return {};
}
