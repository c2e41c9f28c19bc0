#include "models/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

QString Settings::path()
{
    const QString overridden = qEnvironmentVariable(pathVariable);
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvane-assistant.ini"));
}

QString Settings::value(const QString &key, const QString &fallback)
{
    QSettings settings(path(), QSettings::IniFormat);
    return settings.value(key, fallback).toString();
}

QString Settings::filePath(const QString &key)
{
    const QString stored = value(key);
    if (stored.isEmpty())
        return stored;
    return QFileInfo(path()).dir().absoluteFilePath(stored);
}

QString Settings::cloudHost() { return value(QStringLiteral("cloud/host")); }
QString Settings::oauthClientId() { return value(QStringLiteral("cloud/clientId")); }
QString Settings::oauthClientSecret() { return value(QStringLiteral("cloud/clientSecret")); }
QString Settings::extraCaFile() { return filePath(QStringLiteral("cloud/extraCaFile")); }
QString Settings::keyStore() { return value(QStringLiteral("registration/keyStore")); }
QString Settings::legalese() { return value(QStringLiteral("about/legalese")); }
