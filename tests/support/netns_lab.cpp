/*
 * Decides whether this process is inside the namespace lab and prepares the settings for a run
 * there. The environment variables alone are not enough: labProblem also compares the machine's
 * real interfaces with what the lab should have. Separately, useLabSettings writes a filtered copy
 * of the settings, corrects a relative path in it and then makes it the one in use.
 */
#include "support/netns_lab.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>


#include "models/settings.h"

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
    // Too few interfaces is a problem as well as too many. An unset count reads as 0, so one `pc`
    // interface is then already a mismatch.
    if (seen != labInterfaceCount())
        return QStringLiteral("%1 interfaces instead of the lab's %2").arg(seen).arg(labInterfaceCount());
    return {};
}

QString useLabSettings(const QString &folder)
{
    const QString source = Settings::path();
    const QString target = QDir(folder).filePath(QStringLiteral("orvane-assistant-lab.ini"));
    // QSettings would merge into a file left from an earlier run and keep its old keys, even those
    // dropped below.
    QFile::remove(target);
    {
        QSettings in(source, QSettings::IniFormat);
        QSettings out(target, QSettings::IniFormat);
        const QStringList development{QStringLiteral("discovery/probeTarget"),
                                      QStringLiteral("discovery/localAddresses"),
                                      QStringLiteral("camera/lapiPort")};
        for (const QString &key : in.allKeys())
            if (!development.contains(key))
                out.setValue(key, in.value(key));
        // Writes now, so that status can tell of a failed write while the variable still names the
        // old settings.
        out.sync();
        if (out.status() != QSettings::NoError)
            return QString();
    }
    // Relative file settings (cloud/extraCaFile) keep pointing where they did.
    QSettings fix(target, QSettings::IniFormat);
    const QString ca = fix.value(QStringLiteral("cloud/extraCaFile")).toString();
    // The copy lies in another folder, so the path is resolved against the source's: `ca.pem`
    // beside `/etc/lab/a.ini` becomes `/etc/lab/ca.pem`.
    if (!ca.isEmpty() && QFileInfo(ca).isRelative())
        fix.setValue(QStringLiteral("cloud/extraCaFile"), QFileInfo(source).dir().absoluteFilePath(ca));
    fix.sync();
    qputenv(Settings::pathVariable, target.toLocal8Bit());
    return target;
}
