/*
 * Taps Qt's message handler: while a LogCapture lives, each message is stored twice, formatted and
 * bare, and then goes on to the handler installed before. The lists and that handler are file-wide
 * because Qt takes a plain function, which carries no object.
 */
#include "log_capture.h"

#include "models/logging.h"

#include <QLoggingCategory>

namespace {
QStringList capturedLines;
QStringList capturedMessages;
QtMessageHandler chained = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedLines << logging::formatRecord(type, logging::nowMicros(), message);
    capturedMessages << message;
    // Pass it on so QTest::ignoreMessage and the test's own output still work.
    if (chained)
        chained(type, context, message);
}
} // namespace

LogCapture::LogCapture(bool fine)
    : fine_(fine)
{
    // The lists outlive the object, so lines of an earlier capture have to go first.
    clear();
    previous_ = qInstallMessageHandler(capture);
    chained = previous_;
    // The last matching rule wins: debug is on everywhere, then off again for Qt's own categories.
    QLoggingCategory::setFilterRules(fine ? QStringLiteral("*.debug=true\nqt.*.debug=false")
                                          : QStringLiteral("*.debug=false"));
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
    chained = nullptr;
    // A capture without `fine` set this same rule when it was made.
    if (fine_)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

QStringList LogCapture::lines() const { return capturedLines; }
QStringList LogCapture::messages() const { return capturedMessages; }

bool LogCapture::contains(const QString &fragment) const
{
    for (const QString &line : capturedLines)
        if (line.contains(fragment))
            return true;
    return false;
}

void LogCapture::clear()
{
    capturedLines.clear();
    capturedMessages.clear();
}
