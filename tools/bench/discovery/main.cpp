// orvane-bench-discovery: runs searches with the real finder (every interface, port 3705, the
// broadcast) and reports how many devices each holds 1..5 s after `execute()` began, the way
// the Local tab reads them. Bounded: at most 100 searches of at most 30 s. It only runs inside
// the namespace lab of scripts/netns-lab; tools/bench/discovery/run sets that up.

#include "network/device_discoverer.h"

#include "support/netns_lab.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <sys/resource.h>

namespace {

// Datagrams the kernel dropped for a full receive buffer, in this namespace.
long long receiveBufferErrors()
{
    QFile file(QStringLiteral("/proc/net/snmp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The table comes in pairs of lines, a line of names followed by a line of values, both
    // opening with the same protocol prefix. The colon in the test keeps "UdpLite:" from matching.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Udp:") || !lines[i + 1].startsWith("Udp:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        // Both lines keep their "Udp:" prefix as element 0, so a name's index is also the index of
        // its value.
        const qsizetype at = names.indexOf("RcvbufErrors");
        return at >= 0 ? values.value(at).toLongLong() : -1;
    }
    return -1;
}

qint64 epochMicroseconds()
{
    // Wall-clock time, so that these stamps can be set beside those of other processes. Unlike
    // QElapsedTimer it moves when the system clock is adjusted, so the waits below don't use it.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Exit status: 0 when every search ended with at least the expected devices, 1 when one fell
// short, 2 when the lab or its settings were not ready and no search began.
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
    const QCommandLineOption result("result-lines", "After each search also print one line \"result found=… "
                                                   "last_ms=… done_ms=… start_us=… last_us=… end_us=… cpu_ms=… "
                                                   "rss_kib=… error=\" (as tools/bench/discovery-peers/run reads "
                                                   "it): the devices, when the last one was found, the wall-clock "
                                                   "times in microseconds, the process's processor time and peak "
                                                   "memory so far.");
    parser.addOptions({searches, window, expect, busy, result});
    parser.process(app);
    // toInt() gives 0 for text that is not a number, and the clamp turns that into the lower
    // limit: "--searches abc" runs one search.
    const int searchCount = std::clamp(parser.value(searches).toInt(), 1, 100);
    const int seconds = std::clamp(parser.value(window).toInt(), 1, 30);
    const int expected = parser.value(expect).toInt();
    const int busyMs = std::clamp(parser.value(busy).toInt(), 0, 2000);
    const bool withResult = parser.isSet(result);

    const QString problem = labProblem();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "orvane-bench-discovery: refusing to broadcast: %s\n", qPrintable(problem));
        return 2;
    }
    // The lab behaves as a deployment: no development settings that keep searches on loopback.
    QTemporaryDir settingsFolder;
    // The folder is deleted when main() returns, so it has to be declared out here to outlast all
    // the searches.
    if (!settingsFolder.isValid() || useLabSettings(settingsFolder.path()).isEmpty()) {
        std::fprintf(stderr, "orvane-bench-discovery: cannot write the lab's settings\n");
        return 2;
    }

    // Each heading "at %1 s" is 7 characters wide, the width that the counts below are padded to.
    // Change both together.
    std::printf("search  %s  all found after  kernel drops\n",
                qPrintable([&] {
                    QStringList columns;
                    for (int s = 1; s <= seconds; ++s)
                        columns << QStringLiteral("at %1 s").arg(s, 2);
                    return columns.join(QStringLiteral("  "));
                }()));
    QList<int> finals;
    for (int search = 1; search <= searchCount; ++search) {
        // The kernel's counter only accumulates, so a search's own drops are the difference
        // between two readings.
        const long long dropsBefore = receiveBufferErrors();
        DeviceDiscoverer finder;
        QElapsedTimer clock;
        // Both clocks start before execute(), so the time it takes to send the probes counts as
        // part of the search.
        const qint64 startUs = epochMicroseconds();
        clock.start();
        finder.execute();
        // Every reply is looked at right after the finder took it (this handler is connected
        // after the finder's own), so the moment a camera joins the list is exact to the event,
        // without a polling loop that would take the processor from the replies.
        int seen = 0;
        qint64 allFoundMs = -1;
        qint64 lastFoundMs = -1;
        // If no device is found, last_us stays equal to start_us and last_ms is printed as 0.
        qint64 lastFoundUs = startUs;
        const auto look = [&] {
            const int now = int(finder.discoveredDevices().size());
            if (now <= seen)
                return;
            seen = now;
            lastFoundMs = clock.elapsed();
            lastFoundUs = epochMicroseconds();
            // One call may see several new devices, say 998 and then 1001 with 1000 expected,
            // hence >= and not ==. The first time is kept; later devices move only lastFoundMs.
            if (allFoundMs < 0 && now >= expected)
                allFoundMs = lastFoundMs;
        };
        // Qt calls slots in the order they were connected, which is what puts `look` after the
        // finder's own handler. With the finder as context, the connections end with it.
        for (QUdpSocket *socket : finder.sockets())
            QObject::connect(socket, &QUdpSocket::readyRead, &finder, look);
        if (busyMs > 0) {
            // Replies keep arriving meanwhile; only the socket's receive buffer holds them.
            QElapsedTimer busyClock;
            busyClock.start();
            while (busyClock.elapsed() < busyMs) {
            }
        }
        QStringList counts;
        for (int s = 1; s <= seconds; ++s) {
            QEventLoop loop;
            // Each wait is measured from the start of the search, so lateness does not add up: a
            // reading done at 2003 ms leaves 997 ms to the next. After 1500 ms of --busy-ms the
            // first wait would be -500, so it becomes 0 and the 1 s column is read late, at about
            // 1.5 s.
            QTimer::singleShot(std::max<qint64>(0, s * 1000 - clock.elapsed()), Qt::PreciseTimer, &loop,
                               &QEventLoop::quit);
            // This loop delivers readyRead to the finder and to `look`.
            loop.exec();
            counts << QStringLiteral("%1").arg(finder.discoveredDevices().size(), 7);
        }
        finder.endReceivingResponses();
        const qint64 endUs = epochMicroseconds();
        finals << int(finder.discoveredDevices().size());
        std::printf("%6d  %s  %15s  %12lld\n", search, qPrintable(counts.join(QStringLiteral("  "))),
                    allFoundMs < 0 ? "never" : qPrintable(QStringLiteral("%1 ms").arg(allFoundMs)),
                    receiveBufferErrors() - dropsBefore);
        // Processor time and peak memory belong to the whole process, so they grow from search to
        // search and include any busy wait.
        if (withResult) {
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            const auto ms = [](const timeval &t) {
                // Whole milliseconds, rounded down: 1 s and 234567 us give 1234.
                return static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000;
            };
            std::printf("result found=%lld last_ms=%lld done_ms=%lld start_us=%lld last_us=%lld end_us=%lld "
                        "cpu_ms=%lld rss_kib=%ld error=\n",
                        static_cast<long long>(finder.discoveredDevices().size()),
                        static_cast<long long>(std::max<qint64>(lastFoundMs, 0)),
                        static_cast<long long>((endUs - startUs) / 1000), static_cast<long long>(startUs),
                        static_cast<long long>(lastFoundUs), static_cast<long long>(endUs),
                        ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss);
        }
        // Output to a pipe is buffered in blocks; without the flush a reader would not see each
        // row as its search ends.
        std::fflush(stdout);
        // Drops during this pause count for neither search: the row above is already printed and
        // the next pass takes a new starting value.
        if (search < searchCount)
            QTest::qWait(1000); // let the cameras settle between searches
    }
    // searchCount is at least 1, so the list is never empty and the iterators can be dereferenced.
    const int worst = *std::min_element(finals.begin(), finals.end());
    const int best = *std::max_element(finals.begin(), finals.end());
    std::printf("at %d s: min %d, max %d of %d expected; %s\n", seconds, worst, best, expected,
                worst >= expected ? "every search found every camera" : "some cameras were missed");
    // The worst search decides: final counts of 1000, 998 and 1000 with 1000 expected give status
    // 1.
    return worst >= expected ? 0 : 1;
}
