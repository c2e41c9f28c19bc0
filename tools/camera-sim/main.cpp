// orvane-camera-sim: runs N fake network cameras, each on its own address: a WS-Discovery
// responder and the cameras' cloud-client service. Configured from the command line or a small
// JSON file; see --help and the README.

#include "fakes/fake_camera.h"
#include "models/aes_encryption.h"
#include "models/cloud_cam_api_caller.h"
#include "models/logging.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to end 1 and the event loop watches end 0. main() fills both before it
// installs the handler.
int signalPipe[2];

// A signal can interrupt any code, so the handler may call only async-signal-safe functions.
// write() is one and quit() is not, so the byte merely wakes the event loop, which then quits in
// the ordinary way. A failed write is ignored, as nothing could be done about it here.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// Every camera holds a UDP socket and a TCP listener: a thousand cameras need more descriptors
// than the usual soft limit.
void raiseDescriptorLimit()
{
    // A process may raise its soft limit up to the hard one without root. If either call fails the
    // old limit stays, and a camera that then cannot open its sockets is reported by its own
    // start().
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool hostAndPort(const QString &text, QHostAddress &address, quint16 &port)
{
    // The last colon is the separator, so colons inside an address stay part of it.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    bool ok = false;
    port = quint16(text.mid(colon + 1).toUInt(&ok));
    // An empty or non-numeric port ends the check here and leaves address untouched.
    return ok && address.setAddress(text.left(colon));
}

// An unknown name returns a default-constructed value that looks like any other, so the caller
// must test ok before using the result.
FakeVeskService::Behaviour behaviourNamed(const QString &name, bool *ok)
{
    // These keys are the words the --behaviour help lists; a new behaviour needs an entry in both
    // places.
    static const QHash<QString, FakeVeskService::Behaviour> names{
        {"normal", FakeVeskService::Behaviour::Normal},
        {"refuse", FakeVeskService::Behaviour::Refuse},
        {"silent", FakeVeskService::Behaviour::Silent},
        {"close-mid-answer", FakeVeskService::Behaviour::CloseMidAnswer},
        {"no-blank-line", FakeVeskService::Behaviour::NoBlankLine},
        {"garbage", FakeVeskService::Behaviour::Garbage},
    };
    *ok = names.contains(name);
    return names.value(name);
}

// Reads one camera's settings from a JSON object over `base`.
FakeCameraOptions optionsFrom(const QJsonObject &object, FakeCameraOptions base)
{
    // The address needs its own test: a missing key would read as an empty string and replace the
    // base address with a null one.
    if (object.contains("address"))
        base.address = QHostAddress(object["address"].toString());
    // From here on the base value is also the fallback, so a missing key or one of the wrong JSON
    // type keeps it. With a base replySize of 3000, {"replySize":"big"} still gives 3000. Keys
    // that are not read here are ignored without a message.
    base.deviceName = object["deviceName"].toString(base.deviceName);
    base.modelName = object["modelName"].toString(base.modelName);
    base.serialNumber = object["serialNumber"].toString(base.serialNumber);
    base.scopes = object["scopes"].toString(base.scopes);
    base.replyDelayMinMs = object["replyDelayMinMs"].toInt(base.replyDelayMinMs);
    base.replyDelayMaxMs = object["replyDelayMaxMs"].toInt(base.replyDelayMaxMs);
    base.replySize = object["replySize"].toInt(base.replySize);
    base.answerVendorProbe = object["answerVendorProbe"].toBool(base.answerVendorProbe);
    base.discoveryPort = quint16(object["discoveryPort"].toInt(base.discoveryPort));
    base.veskPort = quint16(object["veskPort"].toInt(base.veskPort));
    base.vesk = object["vesk"].toBool(base.vesk);
    base.lapiPort = quint16(object["lapiPort"].toInt(base.lapiPort));
    base.lapi = object["lapi"].toBool(base.lapi);
    // toInteger() takes whole numbers beyond the range of int, where toInt() would fall back to
    // the default.
    base.apiVersion = object["apiVersion"].toInteger(base.apiVersion);
    base.listeningSeconds = object["listeningSeconds"].toInt(base.listeningSeconds);
    base.clientStatus = object["clientStatus"].toInt(base.clientStatus);
    base.adminRightsHeld = object["adminRightsHeld"].toBool(base.adminRightsHeld);
    base.adminPassword = object["adminPassword"].toString(base.adminPassword);
    return base;
}

} // namespace

// Exit code 2 means that the configuration file or the behaviour name could not be used, and 1
// that a socket or a camera could not be started. Otherwise the event loop's own result is
// returned.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-camera-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs N fake network cameras, each on its own address (loopback aliases 127.0.0.x or "
        "addresses inside a network namespace): a WS-Discovery responder, the cloud-client "
        "service and the management API (LAPI, digest login \"admin\" with the camera's admin "
        "password)."));
    parser.addHelpOption();
    const QCommandLineOption config({"c", "config"}, "JSON file: {\"probeListen\":\"0.0.0.0:3702\", "
                                                     "\"formatAwaySeconds\":30, \"logPolls\":3, "
                                                     "\"defaults\":{...}, \"cameras\":[{\"address\":..., "
                                                     "\"answerProbes\":true, ...}, ...]} (e.g. "
                                                     "tools/camera-sim/demo.json)",
                                    "file");
    // The count, the first address and the serial prefix shape generated cameras only; with
    // --config they have no effect.
    const QCommandLineOption count({"n", "count"}, "Number of generated cameras (default 1).", "N", "1");
    const QCommandLineOption first("first-address", "Address of the first generated camera; the next ones "
                                                    "count up (default 127.0.0.2).",
                                   "address", "127.0.0.2");
    // No probe listener unless asked for: one on 0.0.0.0 outside a namespace would answer probes
    // from the real network.
    const QCommandLineOption listen("probe-listen", "Where probes are received, e.g. 127.0.0.1:3702, or "
                                                    "0.0.0.0:3702 inside a network namespace (default: none).",
                                    "address:port", "none");
    const QCommandLineOption discoveryPort("discovery-port", "Port the replies are sent from (default 3702).",
                                           "port", "3702");
    const QCommandLineOption veskPort("vesk-port", "Port of the cloud-client service (default 60013).", "port",
                                      "60013");
    const QCommandLineOption noVesk("no-vesk", "Discovery only, no cloud-client service.");
    const QCommandLineOption lapiPort("lapi-port", "Port of the management API (default 80; when it cannot "
                                                   "be bound, e.g. without root, a port the system chooses).",
                                      "port", "80");
    const QCommandLineOption noLapi("no-lapi", "No management API.");
    const QCommandLineOption adminPassword("admin-password", "The cameras' admin password (cloud-client "
                                                             "login and LAPI \"admin\"; default SECRETMARKcamera-admin).",
                                           "text", markedSecret(QStringLiteral("camera-admin")));
    const QCommandLineOption formatAway("format-away", "Seconds a camera stops answering after an SD card "
                                                       "format (default 30).",
                                        "seconds", "30");
    const QCommandLineOption logPolls("log-polls", "Polls until the log package is ready (default 3).", "N", "3");
    const QCommandLineOption delay("delay", "Reply delay range in ms (default 0-500).", "min-max", "0-500");
    const QCommandLineOption size("reply-size", "Pad replies to this many bytes (default 3000).", "bytes", "3000");
    const QCommandLineOption serialPrefix("serial-prefix", "Serial numbers are this prefix and a counter "
                                                           "(default SIM).",
                                          "text", "SIM");
    const QCommandLineOption model("model", "Model name (default NC-100).", "text", "NC-100");
    const QCommandLineOption registered("registered", "Cameras start registered and enabled.");
    const QCommandLineOption behaviour("behaviour", "Cloud-client misbehaviour: normal, refuse, silent, "
                                                    "close-mid-answer, no-blank-line, garbage.",
                                       "name", "normal");
    const QCommandLineOption duration("duration", "Exit after this many seconds (default: on SIGINT/SIGTERM).",
                                      "seconds", "0");
    // Off unless named: the multicast group is where every WS-Discovery client on a real network
    // probes, so the simulator joins it only where asked (the namespace lab's camera side).
    const QCommandLineOption multicast("multicast", "Also answer WS-Discovery probes multicast to "
                                                    "239.255.255.250:3702 arriving on this interface, and "
                                                    "only there (for the namespace lab; default: none).",
                                       "interface");
    const QCommandLineOption logReplies("log-replies", "Print a line for every probe reply sent: \"reply\", the "
                                                       "time in microseconds since the epoch just before it "
                                                       "was handed to the system, the camera's address and "
                                                       "the address:port it went to.");
    const QCommandLineOption logRequests("log-requests", "Print a line for every request to a camera's "
                                                         "cloud-client service: \"request\", the camera's "
                                                         "address, the method and the path.");
    const QCommandLineOption ready("ready-file", "Write this file once every camera is listening.", "file");
    const QCommandLineOption cloudReportDelay("cloud-report-delay", "Milliseconds after receiving connection "
                                                                    "information that names a cloud simulator on "
                                                                    "loopback before a camera reports itself there "
                                                                    "(default 1000).",
                                              "ms", "1000");
    const QCommandLineOption noCloudReport("no-cloud-report", "Cameras never report themselves to a cloud.");
    const QCommandLineOption cloudCa("cloud-ca", "PEM file of the cloud simulator's CA (default: cloud/extraCaFile "
                                                 "of the settings).",
                                     "file");
    parser.addOptions({config, count, first, listen, discoveryPort, veskPort, noVesk, lapiPort, noLapi,
                       adminPassword, formatAway, logPolls, delay, size, serialPrefix, model, registered,
                       behaviour, duration, ready, cloudReportDelay, noCloudReport, cloudCa, multicast,
                       logReplies, logRequests});
    // process() ends the program itself on --help or an unknown option, so no socket has been
    // opened by then.
    parser.process(app);

    // Must run before the first camera starts, because the limit is checked whenever a socket is
    // opened.
    raiseDescriptorLimit();
    logging::install();
    // The registration-file cipher's key table, from the same settings as the program's
    // (orvane-assistant.ini beside the executable, or ORVANE_SETTINGS). The body element of the
    // vendor probe comes from there too (`FakeCameraOptions::vendorProbeElement`), so the
    // cameras tell the program's two probes apart as a real camera would.
    AESEncryption::init();

    // Settings are laid over each other in layers: the built-in values, the command line, the
    // file's "defaults" object, then each camera's own object. The later layer wins, so a camera's
    // "veskPort" beats --vesk-port.
    FakeCameraOptions defaults;
    defaults.discoveryPort = quint16(parser.value(discoveryPort).toUInt());
    defaults.veskPort = quint16(parser.value(veskPort).toUInt());
    defaults.vesk = !parser.isSet(noVesk);
    defaults.lapiPort = quint16(parser.value(lapiPort).toUInt());
    defaults.lapi = !parser.isSet(noLapi);
    defaults.adminPassword = parser.value(adminPassword);
    // "0-500" gives 0 and 500. A single number such as "200" has no second part, so it serves as
    // both ends and the delay is fixed at 200 ms.
    const QStringList range = parser.value(delay).split(QLatin1Char('-'));
    defaults.replyDelayMinMs = range.value(0).toInt();
    defaults.replyDelayMaxMs = range.value(1, range.value(0)).toInt();
    defaults.replySize = parser.value(size).toInt();
    defaults.modelName = parser.value(model);
    defaults.reportToCloud = !parser.isSet(noCloudReport);
    defaults.cloudReportDelayMs = parser.value(cloudReportDelay).toInt();
    defaults.cloudCaFile = parser.isSet(cloudCa) ? parser.value(cloudCa) : CloudConnection::fromSettings().extraCaFile;
    // Set before the configuration file is read, so "clientStatus" in the file can still give
    // single cameras another state.
    if (parser.isSet(registered))
        defaults.clientStatus = 3;
    // A copy that can change, because the configuration file may replace it; the start-up line
    // prints the value that won.
    QString listenText = parser.value(listen);

    // This list and answersProbes run in parallel and are read by the same index below, so whoever
    // appends to one must append to the other.
    QList<FakeCameraOptions> cameras;
    // Per camera: whether it answers probes at all (one that does not is found only by its
    // address, as a camera behind a router).
    QList<bool> answersProbes;
    int formatAwaySeconds = parser.value(formatAway).toInt();
    int logPollsUntilReady = parser.value(logPolls).toInt();
    if (parser.isSet(config)) {
        QFile file(parser.value(config));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        QJsonParseError error{};
        // The root has to be a JSON object. For any other valid document object() returns an empty
        // one, and the run then has no cameras.
        const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &error).object();
        if (error.error != QJsonParseError::NoError) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file.fileName()), qPrintable(error.errorString()));
            return 2;
        }
        // Here the file wins over --probe-listen, unlike the two settings below. The text "none"
        // in the file turns the listener off.
        if (root.contains("probeListen"))
            listenText = root["probeListen"].toString();
        // For this setting and the next the command line wins: the file's value counts only when
        // the option was not given.
        if (root.contains("formatAwaySeconds") && !parser.isSet(formatAway))
            formatAwaySeconds = root["formatAwaySeconds"].toInt(formatAwaySeconds);
        if (root.contains("logPolls") && !parser.isSet(logPolls))
            logPollsUntilReady = root["logPolls"].toInt(logPollsUntilReady);
        // Merged before the loop, since every camera below starts from the result.
        defaults = optionsFrom(root["defaults"].toObject(), defaults);
        for (const QJsonValue &camera : root["cameras"].toArray()) {
            cameras << optionsFrom(camera.toObject(), defaults);
            answersProbes << camera.toObject()["answerProbes"].toBool(true);
        }
    } else {
        const quint32 start = QHostAddress(parser.value(first)).toIPv4Address();
        const int n = parser.value(count).toInt();
        for (int i = 0; i < n; ++i) {
            FakeCameraOptions options = defaults;
            options.address = QHostAddress(start + quint32(i));
            // The counter starts at 1 and is padded to four digits: SIM0001, SIM0002. The padding
            // is a minimum, so camera 10000 becomes SIM10000 and serial numbers stay distinct.
            options.serialNumber = parser.value(serialPrefix) + QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            options.deviceName = QStringLiteral("Camera%1").arg(i + 1);
            cameras << options;
            answersProbes << true;
        }
    }

    // Checked before any socket is opened, so a mistyped name leaves nothing half started. The one
    // behaviour applies to all cameras; the file has no setting for it.
    bool knownBehaviour = false;
    const FakeVeskService::Behaviour misbehaviour = behaviourNamed(parser.value(behaviour), &knownBehaviour);
    if (!knownBehaviour) {
        std::fprintf(stderr, "unknown behaviour %s\n", qPrintable(parser.value(behaviour)));
        return 2;
    }

    FakeProbeListener listener;
    // With "none" the cameras still start with their other services, but no unicast probe reaches
    // them.
    if (listenText != QLatin1String("none")) {
        QHostAddress address;
        quint16 port = 0;
        if (!hostAndPort(listenText, address, port) || !listener.listen(address, port)) {
            std::fprintf(stderr, "cannot receive probes on %s\n", qPrintable(listenText));
            return 1;
        }
    }
    // Separate from the listener above: either can be used without the other, and both feed the
    // same set of cameras.
    if (parser.isSet(multicast)) {
        QString error;
        if (!listener.joinMulticast(parser.value(multicast), &error)) {
            std::fprintf(stderr, "cannot receive multicast probes: %s\n", qPrintable(error));
            return 1;
        }
    }
    // The reply log is read while the simulator runs (a benchmark between two searches): flush it
    // shortly after a burst of replies rather than per line.
    QTimer logFlush;
    logFlush.setSingleShot(true);
    logFlush.setInterval(50);
    QObject::connect(&logFlush, &QTimer::timeout, [] { std::fflush(stdout); });
    // The cameras are owned here. Growing the vector moves only the pointers, so the addresses
    // given to the listener and to the connections stay valid.
    std::vector<std::unique_ptr<FakeCamera>> running;
    for (qsizetype index = 0; index < cameras.size(); ++index) {
        // A copy, because the management port may be changed for this camera alone.
        FakeCameraOptions options = cameras.at(index);
        // The real port 80 needs root (or a lowered ip_unprivileged_port_start); without it the
        // management API still runs, on a port the system chooses, printed below.
        if (options.lapi && options.lapiPort != 0) {
            // A trial bind on the camera's own address. The probe server is destroyed at the end
            // of this block and so frees the port before the camera binds it. Port 0 already means
            // that the system chooses, so it needs no trial.
            QTcpServer probe;
            if (!probe.listen(options.address, options.lapiPort))
                options.lapiPort = 0;
        }
        auto camera = std::make_unique<FakeCamera>(options);
        QString error;
        // One camera that cannot start ends the whole run, so a simulator that goes on running
        // always has the full number of cameras.
        if (!camera->start(&error)) {
            std::fprintf(stderr, "camera %s: %s\n", qPrintable(options.address.toString()), qPrintable(error));
            return 1;
        }
        // A camera can run without this service, as with --no-vesk, so the pointer is tested
        // before use.
        if (camera->vesk())
            camera->vesk()->setBehaviour(misbehaviour);
        if (FakeLapiServer *lapi = camera->lapi()) {
            // The option is in seconds and the field in milliseconds: 30 becomes 30000.
            lapi->unavailableAfterFormatMs = formatAwaySeconds * 1000;
            lapi->packPollsUntilReady = logPollsUntilReady;
            // Only the first ten cameras on port 80 are listed, which keeps a run of a thousand
            // short. Every camera on another port is printed, because a port the system chose can
            // be learned only here.
            if (running.size() < 10 || lapi->port() != 80)
                std::printf("orvane-camera-sim: %s LAPI on %s\n", qPrintable(options.address.toString()),
                            qPrintable(camera->lapiAddress() + (lapi->port() == 80 ? QStringLiteral(":80")
                                                                                   : QString())));
        }
        // A camera that is not added still runs its services, so it can be reached by its address.
        // The listener gets a plain pointer and ownership stays with this function.
        if (answersProbes.at(index))
            listener.addCamera(camera.get());
        // The address is captured by value as bytes, since options ends with this pass of the loop
        // while the handler runs much later.
        if (parser.isSet(logReplies))
            QObject::connect(camera.get(), &FakeCamera::probeAnswered, &logFlush,
                             [&logFlush, from = options.address.toString().toLatin1()](
                                 const QHostAddress &to, quint16 port, qint64 sentAtUs) {
                                 std::printf("reply %lld %s %s:%u\n", static_cast<long long>(sentAtUs),
                                             from.constData(), qPrintable(to.toString()), unsigned(port));
                                 // A timer that is already running is not restarted. The flush
                                 // therefore comes about 50 ms after the first reply of a burst,
                                 // even when replies keep coming without a pause.
                                 if (!logFlush.isActive())
                                     logFlush.start();
                             });
        if (parser.isSet(logRequests) && camera->vesk())
            QObject::connect(camera->vesk(), &FakeVeskService::requestReceived, camera.get(),
                             [from = options.address.toString().toLatin1()](const FakeVeskService::Request &request) {
                                 std::printf("request %s %s %s\n", from.constData(), request.method.constData(),
                                             request.path.constData());
                                 // Requests are flushed line by line, unlike the replies, so a
                                 // reader sees each one at once.
                                 std::fflush(stdout);
                             });
        // The local pointer is empty after the move, so everything that uses camera has to come
        // before this line.
        running.push_back(std::move(camera));
    }
    std::printf("orvane-camera-sim: %zu cameras, probes on %s, vendor probe element: %s\n", running.size(),
                qPrintable(listenText
                           + (parser.isSet(multicast) ? QStringLiteral(" and multicast on ") + parser.value(multicast)
                                                      : QString())),
                defaults.vendorProbeElement.isEmpty() ? "none (standard probe only)"
                                                      : qPrintable(defaults.vendorProbeElement));
    // Output to a pipe or file is buffered in blocks; without the flush these lines could stay
    // unseen while the event loop runs.
    std::fflush(stdout);

    // Written only after every start() succeeded, so a script can wait for the file. Probes that
    // arrive before the event loop runs wait in the sockets' receive buffers.
    if (parser.isSet(ready)) {
        QFile file(parser.value(ready));
        if (file.open(QIODevice::WriteOnly))
            file.write("ready\n");
    }

    // The pair must exist before the handlers are installed, or an early signal would write to a
    // descriptor that is not ours. If it cannot be made, the signals keep their default action and
    // simply end the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // 0, the default, and text that is no number both set no timer, and the run then lasts until a
    // signal.
    if (const int seconds = parser.value(duration).toInt(); seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);

    const int result = app.exec();
    // Added up after the loop has ended, while running still owns the cameras. An early return
    // above prints no totals.
    qint64 replies = 0;
    for (const auto &camera : running)
        replies += camera->repliesSent();
    std::printf("orvane-camera-sim: %d probes received, %lld replies sent\n", listener.probesReceived(),
                static_cast<long long>(replies));
    return result;
}
