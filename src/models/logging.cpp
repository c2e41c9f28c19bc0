/*
 * Turns Qt log messages into timestamped lines on standard output. After install() has run, Qt
 * hands messages that pass the category filter to printRecord, which reads the clock, has
 * formatRecord build the line and writes it. The time is an argument of formatRecord, so its
 * result does not depend on when it runs.
 */
#include "models/logging.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace logging {

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("FINE");
    case QtInfoMsg:
        return QStringLiteral("INFO");
    case QtWarningMsg:
        return QStringLiteral("WARNING");
    case QtCriticalMsg:
    case QtFatalMsg:
        return QStringLiteral("SEVERE");
    }
    return QStringLiteral("INFO");
}

QString formatRecord(QtMsgType type, qint64 microsSinceEpoch, const QString &message)
{
    const std::time_t seconds = static_cast<std::time_t>(microsSinceEpoch / 1000000);
    // The remainder is padded to six digits: 1002500 gives second 1 and 2500, printed as
    // ".002500".
    const int micros = static_cast<int>(microsSinceEpoch % 1000000);
    std::tm local{};
#ifdef Q_OS_WIN
    localtime_s(&local, &seconds); // the C runtime's thread-safe form, arguments swapped
#else
    localtime_r(&seconds, &local);
#endif
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%06d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros);
    return levelName(type) + QStringLiteral(": ") + QString::fromLatin1(stamp) + QStringLiteral(": ")
        + message;
}

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

static void printRecord(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const QByteArray line = formatRecord(type, nowMicros(), message).toUtf8();
    // Written by length, so a null character inside the message does not cut the line short.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // Without this a record could sit in the buffer when output goes to a pipe or file, and
    // abort() below need not flush it.
    std::fflush(stdout);
    if (type == QtFatalMsg)
        std::abort();
}

void install()
{
    // Root level INFO: FINE records are dropped in every unit.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qInstallMessageHandler(printRecord);
}

} // namespace logging
