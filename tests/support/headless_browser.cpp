#include "headless_browser.h"

#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#ifndef ORVANE_SOURCE_DIR
#error "ORVANE_SOURCE_DIR must name the source tree (for tests/e2e/headless-chromium.sh)"
#endif

using namespace std::chrono_literals;

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// The living processes other than this one that are in process group `group` (none when 0) or
// carry `variable` (NAME=value) in their environment.
QList<pid_t> processesOf(pid_t group, const QByteArray &variable)
{
    QList<pid_t> found;
    const pid_t self = ::getpid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = pid_t(entry.toLongLong(&isNumber));
        if (!isNumber || pid == self)
            continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const qsizetype nameEnd = text.lastIndexOf(')');
        if (nameEnd < 0)
            continue;
        const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
        if (fields.size() < 3 || fields[0] == "Z" || fields[0] == "X")
            continue; // gone, waiting for its parent to collect it
        bool ours = group > 0 && pid_t(fields[2].toLongLong()) == group;
        if (!ours) {
            QFile environment(proc.filePath(entry + QStringLiteral("/environ")));
            ours = environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(variable);
        }
        if (ours)
            found << pid;
    }
    return found;
}

} // namespace

HeadlessBrowser::~HeadlessBrowser()
{
    stop();
}

QString HeadlessBrowser::unavailableReason(const QStringList &moreTools)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("needs the xcb platform (QT_QPA_PLATFORM=xcb, set by this test's CTest fragment)");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("needs an X display: run inside scripts/test-session (Xvfb)");
    QStringList tools{QStringLiteral("chromium"), QStringLiteral("xdg-open"), QStringLiteral("openssl"),
                      QStringLiteral("timeout"), QStringLiteral("certutil")};
    tools << moreTools;
    for (const QString &tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps)").arg(tool);
    return {};
}

QString HeadlessBrowser::install(const QString &caFile)
{
    if (!folder_.isValid())
        return QStringLiteral("no folder for the browser: ") + folder_.errorString();
    installed_ = true;
    // xdg-open must find no desktop handler for https and fall back to $BROWSER.
    for (const char *name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        const QString xdg = folder_.filePath(QStringLiteral("xdg/") + QLatin1String(name));
        if (!QDir().mkpath(xdg))
            return QStringLiteral("cannot make %1").arg(xdg);
        qputenv(name, xdg.toUtf8());
    }
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);
    qputenv("BROWSER", QByteArray(ORVANE_SOURCE_DIR "/tests/e2e/headless-chromium.sh"));
    qputenv("ORVANE_E2E_DIR", folder_.path().toUtf8());
    // The browser script trusts this CA in Chromium's own certificate database.
    qputenv("ORVANE_E2E_CA", caFile.toUtf8());
    return {};
}

QString HeadlessBrowser::log() const
{
    return installed_ ? readText(folder_.filePath(QStringLiteral("browser.log"))) : QString();
}

bool HeadlessBrowser::stop()
{
    if (!installed_)
        return true;
    // From now on the browser script starts nothing (it looks for this file after writing its
    // pid, which is read below: one of the two sees the other).
    QFile stopped(folder_.filePath(QStringLiteral("stopped")));
    stopped.open(QIODevice::WriteOnly);
    stopped.close();
    // The pid is the `timeout` the browser script exec'd, leader of the browser's process group;
    // it passes the signal on to Chromium.
    const pid_t group = pid_t(readText(folder_.filePath(QStringLiteral("browser.pid"))).toLongLong());
    const QByteArray variable = "ORVANE_E2E_DIR=" + folder_.path().toUtf8();
    const auto left = [&] { return processesOf(group, variable); };
    if (group > 0) {
        ::kill(-group, SIGTERM);
        ::kill(group, SIGTERM); // still the script, before `timeout` made the group
    }
    if (!waitUntil([&] { return left().isEmpty(); }, 5s)) {
        for (const pid_t pid : left())
            ::kill(pid, SIGKILL);
        if (group > 0)
            ::kill(-group, SIGKILL);
        waitUntil([&] { return left().isEmpty(); }, 5s);
    }
    return left().isEmpty();
}
