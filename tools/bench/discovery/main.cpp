// orvane-bench-discovery: runs searches with the real finder (every interface, port 3705, the
// broadcast) and reports how many devices each holds 1..5 s after `execute()` began, the way
// the Local tab reads them. Bounded: at most 100 searches of at most 30 s. It only runs inside
// the namespace lab of scripts/netns-lab; tools/bench/discovery/run sets that up.

#include "models/device_discoverer.h"

#include "fakes/netns_lab.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// Datagrams the kernel dropped for a full receive buffer, in this namespace.
long long receiveBufferErrors()
{
    QFile file(QStringLiteral("/proc/net/snmp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Udp:") || !lines[i + 1].startsWith("Udp:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("RcvbufErrors");
        return at >= 0 ? values.value(at).toLongLong() : -1;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption searches("searches", "Number of searches (default 10, at most 100).", "n", "10");
    const QCommandLineOption window("window", "Seconds each search runs (default 5, at most 30).", "s", "5");
    const QCommandLineOption expect("expect", "Devices expected in every search.", "n", "1000");
    const QCommandLineOption busy("busy-ms", "Keep the event loop busy this long right after the probes "
                                             "went out, as a UI thread that is drawing would (default 0, "
                                             "at most 2000).",
                                  "ms", "0");
    parser.addOptions({searches, window, expect, busy});
    parser.process(app);
    const int searchCount = std::clamp(parser.value(searches).toInt(), 1, 100);
    const int seconds = std::clamp(parser.value(window).toInt(), 1, 30);
    const int expected = parser.value(expect).toInt();
    const int busyMs = std::clamp(parser.value(busy).toInt(), 0, 2000);

    const QString problem = labProblem();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "orvane-bench-discovery: refusing to broadcast: %s\n", qPrintable(problem));
        return 2;
    }
    // The lab behaves as a deployment: no development settings that keep searches on loopback.
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid() || useLabSettings(settingsFolder.path()).isEmpty()) {
        std::fprintf(stderr, "orvane-bench-discovery: cannot write the lab's settings\n");
        return 2;
    }

    std::printf("search  %s  all found after  kernel drops\n",
                qPrintable([&] {
                    QStringList columns;
                    for (int s = 1; s <= seconds; ++s)
                        columns << QStringLiteral("at %1 s").arg(s, 2);
                    return columns.join(QStringLiteral("  "));
                }()));
    QList<int> finals;
    for (int search = 1; search <= searchCount; ++search) {
        const long long dropsBefore = receiveBufferErrors();
        DeviceDiscoverer finder;
        QElapsedTimer clock;
        clock.start();
        finder.execute();
        if (busyMs > 0) {
            // Replies keep arriving meanwhile; only the socket's receive buffer holds them.
            QElapsedTimer busyClock;
            busyClock.start();
            while (busyClock.elapsed() < busyMs) {
            }
        }
        qint64 allFoundMs = -1;
        QStringList counts;
        for (int s = 1; s <= seconds; ++s) {
            while (clock.elapsed() < s * 1000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (allFoundMs < 0 && finder.discoveredDevices().size() >= expected)
                    allFoundMs = clock.elapsed();
            }
            counts << QStringLiteral("%1").arg(finder.discoveredDevices().size(), 7);
        }
        finder.endReceivingResponses();
        finals << int(finder.discoveredDevices().size());
        std::printf("%6d  %s  %15s  %12lld\n", search, qPrintable(counts.join(QStringLiteral("  "))),
                    allFoundMs < 0 ? "never" : qPrintable(QStringLiteral("%1 ms").arg(allFoundMs)),
                    receiveBufferErrors() - dropsBefore);
        std::fflush(stdout);
        QTest::qWait(1000); // let the cameras settle between searches
    }
    const int worst = *std::min_element(finals.begin(), finals.end());
    const int best = *std::max_element(finals.begin(), finals.end());
    std::printf("at %d s: min %d, max %d of %d expected; %s\n", seconds, worst, best, expected,
                worst >= expected ? "every search found every camera" : "some cameras were missed");
    return worst >= expected ? 0 : 1;
}
