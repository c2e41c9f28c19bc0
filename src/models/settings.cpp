#include "models/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace {

// The settings file read by hand rather than with QSettings: its ini reading splits a value at
// commas into a list and gives quotes, semicolons and backslashes a meaning, so a legal notice
// such as "© 2026 Orvane, Inc." or a secret with a backslash would not read back as written.
// Here a value is the text after the first '=' of its line, surrounding whitespace trimmed,
// byte for byte otherwise (UTF-8).
//
// - Lines whose first non-blank character is ';' or '#' are comments; blank lines are skipped.
// - "[name]" starts a section; its keys are found as "name/key". Keys before the first section
//   are found by their bare name.
// - A key set twice in a section: the later line wins (an override appended at the end works).
// - CR LF line ends and a leading UTF-8 byte order mark are accepted.
// - Lines that are none of these (no '=') are ignored.
QHash<QString, QString> readIniFile(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);

    QString section;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed(); // also drops the CR of a CR LF line end
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (line.endsWith(QLatin1Char(']')))
                section = line.sliced(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.first(equals).trimmed().toString();
        if (key.isEmpty())
            continue;
        const QString name = section.isEmpty() ? key : section + QLatin1Char('/') + key;
        values.insert(name, line.sliced(equals + 1).trimmed().toString());
    }
    return values;
}

} // namespace

QString Settings::path()
{
    const QString overridden = qEnvironmentVariable(pathVariable);
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvane-assistant.ini"));
}

QString Settings::value(const QString &key, const QString &fallback)
{
    // Read afresh each time: the file is small and read rarely, and a changed file or
    // ORVANE_SETTINGS is then always seen.
    const QHash<QString, QString> values = readIniFile(path());
    return values.value(key, fallback);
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
