#include "models/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>

namespace {

// The file named by --settings, set by the entry point before anything reads a setting.
QString &commandLinePath()
{
    static QString path;
    return path;
}

// A settings file holds a few short lines; anything bigger is not one (and a device such as
// /dev/zero named by mistake must not be read without end).
constexpr qint64 largestFile = 1024 * 1024;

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

// Why bytes cannot be settings, or an empty text when they are: text in UTF-8 without NUL bytes
// that has at least one "[section]" or "key=value" line. Stray lines are tolerated (the reader
// skips them), but a file with none of either is not settings at all: a wrong file picked.
QString contentProblem(QByteArray bytes)
{
    // Notepad's "Unicode" is UTF-16, which the reader does not take.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return QStringLiteral("it is UTF-16 text (save it as UTF-8)");
    if (bytes.contains('\0'))
        return QStringLiteral("it holds binary data");
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QStringLiteral("it is not UTF-8 text");
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            return QString();
        if (line.indexOf(QLatin1Char('=')) > 0) // the line is trimmed: a key before the '='
            return QString();
    }
    return QStringLiteral("it has no [section] or key=value line");
}

enum class Origin { CommandLine, Environment, Searched };

struct Choice
{
    QString file;
    Origin origin;
    QStringList searched; // the implicit places, in order, when the file was searched for
};

Choice chooseFile()
{
    if (!commandLinePath().isEmpty())
        return {commandLinePath(), Origin::CommandLine, {}};
    const QString named = qEnvironmentVariable(Settings::pathVariable);
    if (!named.isEmpty())
        return {named, Origin::Environment, {}};
    const QStringList searched{
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvane-assistant.ini")),
        Settings::systemPath()};
    for (const QString &file : searched) {
        if (QFileInfo::exists(file))
            return {file, Origin::Searched, searched};
    }
    return {searched.first(), Origin::Searched, searched};
}

} // namespace

QString Settings::path()
{
    return chooseFile().file;
}

void Settings::setCommandLinePath(const QString &file)
{
    commandLinePath() = file;
}

QString Settings::systemPath()
{
#ifdef Q_OS_WIN
    // The machine-wide program data folder (C:\ProgramData unless moved).
    QString programData = qEnvironmentVariable("ProgramData");
    if (programData.isEmpty())
        programData = QStringLiteral("C:/ProgramData");
    return QDir(QDir::fromNativeSeparators(programData))
        .filePath(QStringLiteral("Orvane Assistant/orvane-assistant.ini"));
#else
    return QStringLiteral("/etc/orvane-assistant/orvane-assistant.ini");
#endif
}

QString Settings::problem()
{
    const Choice choice = chooseFile();
    const QString file = QDir::toNativeSeparators(choice.file);
    QString origin;
    switch (choice.origin) {
    case Origin::CommandLine: origin = QStringLiteral(" (given with --settings)"); break;
    case Origin::Environment: origin = QStringLiteral(" (named by %1)").arg(QLatin1String(pathVariable)); break;
    case Origin::Searched: break;
    }

    const QFileInfo info(choice.file);
    if (!info.exists()) {
        if (choice.origin != Origin::Searched)
            return QStringLiteral("settings file %1 not found%2").arg(file, origin);
        QStringList searched;
        for (const QString &place : choice.searched)
            searched << QDir::toNativeSeparators(place);
        return QStringLiteral("no settings file found; looked for %1 (name one with --settings FILE or %2)")
            .arg(searched.join(QStringLiteral(" and ")), QLatin1String(pathVariable));
    }
    const QString unreadable = QStringLiteral("cannot read the settings file %1%2: %3");
    if (info.isDir())
        return unreadable.arg(file, origin, QStringLiteral("it is a folder"));
    if (!info.isFile())
        return unreadable.arg(file, origin, QStringLiteral("it is not a regular file"));
    QFile in(choice.file);
    if (!in.open(QIODevice::ReadOnly))
        return unreadable.arg(file, origin, in.errorString());
    const QByteArray bytes = in.read(largestFile + 1);
    if (in.error() != QFileDevice::NoError)
        return unreadable.arg(file, origin, in.errorString());
    // A program or an image named by mistake is told as binary data, whatever its size.
    const QString content = bytes.size() <= largestFile ? contentProblem(bytes)
                            : bytes.contains('\0')      ? QStringLiteral("it holds binary data")
                                                        : QStringLiteral("it is larger than 1 MiB");
    if (!content.isEmpty())
        return QStringLiteral("the settings file %1%2 is not an INI file: %3").arg(file, origin, content);
    return QString();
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
