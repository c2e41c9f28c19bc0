#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

// One logging category per unit, named as the unit. Levels map as
// FINE -> qCDebug, INFO -> qCInfo, WARNING -> qCWarning, SEVERE -> qCCritical.
// Tokens, passwords, keys and connection information never reach a log line:
// a record about one carries its label alone.
namespace logging {

// "FINE", "INFO", "WARNING" or "SEVERE".
QString levelName(QtMsgType type);

// "LEVEL: YYYY-MM-DD hh:mm:ss.ffffff: message", local time, six fractional digits.
// `microsSinceEpoch` is the record's time.
QString formatRecord(QtMsgType type, qint64 microsSinceEpoch, const QString &message);

// Microseconds since the epoch, now.
qint64 nowMicros();

// Sets the root level to INFO (FINE is dropped everywhere) and prints every record as one
// line on standard output.
void install();

} // namespace logging
