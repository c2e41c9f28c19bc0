// The Cloud tab, and the registration's chooser of the camera to replace, fed a project of
// 10,000 cameras in 200 groups (100 pages of cameras, the listing's cap) through the program's own
// listing code from the cloud simulator on loopback. For each it prints:
//   - the time from the arrival of the listing's last page to the list on screen;
//   - the longest gap between two repaints of the window while the pages arrive and the list is
//     built. A probe asks for a repaint of one pixel every 10 ms, so the gap is the longest time
//     the window could not be drawn, not the rhythm of whatever animation happens to be shown
//     (Qt's indeterminate bar draws a new frame only every 32-48 ms);
//   - the memory held with the list shown, against the same view showing an empty project.
// Goals: at most 150 ms, no gap over 50 ms, at most 60 MiB more.
//   orvane-bench-cloud-list [--groups N] [--cameras N] [--only tab|chooser]
// Each view is measured in a process of its own (the program runs itself once per view), so the
// memory of one does not stay in the other's figures. It signs in to the simulator on
// 127.0.0.1:3000 as the program does: run it inside a private network namespace
// (unshare -n sh -c 'ip link set lo up && build/orvane-bench-cloud-list').
#include "support/await_task.h"
#include "support/link_following_browser.h"
#include "models/cloud_cam_api_caller.h"
#include "uis/app_states.h"
#include "uis/cloud_account.h"
#include "uis/cloud_devices_content.h"
#include "uis/device_registrator_dialog.h"
#include "uis/dialog_presenter.h"
#include "uis/home_page.h"
#include "uis/local_devices_content.h"
#include "uis/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

constexpr double goalAfterLastPageMs = 150;
constexpr double goalGapMs = 50;
constexpr double goalMemoryMiB = 60;

QElapsedTimer clock_;

double nowMs()
{
    return double(clock_.nsecsElapsed()) / 1e6;
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "orvane-bench-cloud-list: %s\n", qUtf8Printable(message));
    std::exit(2);
}

// Resident memory after the allocator has handed back what it can: what the view holds.
double residentMiB()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Lets the event loop run until `done` holds, at most `limitMs`.
bool runUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void settle(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// The project file of the simulator: an empty project, and one of `groups` groups holding
// `cameras` cameras between them.
QByteArray projectsFile(int groups, int cameras)
{
    QJsonArray groupArray;
    int made = 0;
    for (int g = 0; g < groups; ++g) {
        QJsonArray cameraArray;
        const int inGroup = cameras / groups + (g < cameras % groups ? 1 : 0);
        for (int c = 0; c < inGroup; ++c, ++made)
            cameraArray.append(QJsonObject{{"name", QStringLiteral("Camera %1").arg(made + 1, 5, 10, QLatin1Char('0'))},
                                           {"modelName", QStringLiteral("OV-C%1").arg(100 + made % 7 * 100)},
                                           {"serialNumber", QStringLiteral("BENCH%1").arg(made + 1, 6, 10, QLatin1Char('0'))}});
        groupArray.append(QJsonObject{{"name", QStringLiteral("Site %1").arg(g + 1, 3, 10, QLatin1Char('0'))},
                                      {"cameras", cameraArray}});
    }
    const QJsonArray projects{QJsonObject{{"name", "Empty project"}, {"groups", QJsonArray{}}},
                              QJsonObject{{"name", "Bench project"}, {"groups", groupArray}}};
    return QJsonDocument(QJsonObject{{"email", "bench@example.com"}, {"projects", projects}}).toJson();
}

// The arrival of each page of the camera-group listing, the last one read by the listing: it
// says so in its log as each page comes in.
QList<double> groupPages;
QtMessageHandler previousHandler = nullptr;

void recordPages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "cloud_cam_api_caller") == 0) {
        if (message.startsWith(QLatin1String("body(group)")))
            groupPages << nowMs();
        return; // page bodies are long and say nothing here
    }
    if (type >= QtWarningMsg && previousHandler)
        previousHandler(type, context, message);
}

// The window's repaints: each time the window has been drawn (all its dirty widgets and the
// flush), and whether the list of the Cloud view was among what was drawn.
class RepaintWatch : public QObject
{
public:
    RepaintWatch(QWidget *window)
        : window_(window)
    {
        window->installEventFilter(this);
        qApp->installEventFilter(this);
    }

    QList<double> repaints; // the end of every repaint of the window
    std::optional<double> listOnScreen;
    std::function<bool()> listReady; // the list holds the project's rows
    std::function<const QWidget *()> list;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !listOnScreen && listReady && list) {
            const QWidget *shown = list();
            auto *widget = qobject_cast<QWidget *>(watched);
            if (shown && widget && (widget == shown || shown->isAncestorOf(widget)) && listReady())
                listPainted_ = true;
        }
        if (watched == window_ && event->type() == QEvent::UpdateRequest && !inside_) {
            inside_ = true;
            QCoreApplication::sendEvent(window_, event);
            inside_ = false;
            const double at = nowMs();
            repaints << at;
            if (listPainted_ && !listOnScreen)
                listOnScreen = at;
            return true;
        }
        return false;
    }

private:
    QWidget *window_;
    bool inside_ = false;
    bool listPainted_ = false;
};

struct Figures
{
    double afterLastPageMs = -1;
    double longestGapMs = -1;
    double memoryMiB = 0;
    qsizetype rows = 0;
};

void print(const char *what, const Figures &f)
{
    std::printf("%s: %lld rows\n", what, static_cast<long long>(f.rows));
    std::printf("  last page -> list on screen: %8.1f ms  (goal <= %.0f)\n", f.afterLastPageMs, goalAfterLastPageMs);
    std::printf("  longest repaint gap:         %8.1f ms  (goal <= %.0f)\n", f.longestGapMs, goalGapMs);
    std::printf("  memory held over empty view: %8.1f MiB (goal <= %.0f)\n", f.memoryMiB, goalMemoryMiB);
    std::fflush(stdout);
}

double longestGap(const QList<double> &repaints, double from, double to)
{
    double last = from;
    double longest = 0;
    for (double at : repaints) {
        if (at < from)
            continue;
        if (at > to)
            break;
        longest = std::max(longest, at - last);
        last = at;
    }
    return std::max(longest, to - last);
}

// The simulator, serving `file` over plain HTTP on 127.0.0.1.
struct Simulator
{
    QProcess process;
    QString host;
};

void startSimulator(Simulator &sim, const QString &file, const QString &clientId, const QString &clientSecret)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fail(QStringLiteral("no free port on 127.0.0.1"));
    const quint16 port = probe.serverPort();
    probe.close();
    sim.host = QStringLiteral("http://127.0.0.1:%1").arg(port);
    sim.process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/orvane-cloud-sim"));
    sim.process.setArguments({QStringLiteral("--http"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                              QStringLiteral("--config"), file, QStringLiteral("--client-id"), clientId,
                              QStringLiteral("--client-secret"), clientSecret});
    sim.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.process.start();
    if (!sim.process.waitForStarted(10000))
        fail(QStringLiteral("the cloud simulator did not start: ") + sim.process.errorString());
    QByteArray banner;
    QElapsedTimer waited;
    waited.start();
    while (!banner.contains("cloud simulator on") && waited.elapsed() < 20000)
        if (sim.process.waitForReadyRead(500))
            banner += sim.process.readAllStandardOutput();
    if (!banner.contains("cloud simulator on"))
        fail(QStringLiteral("the cloud simulator did not come up"));
    // Its request lines are not read from here on.
    QObject::connect(&sim.process, &QProcess::readyReadStandardOutput, &sim.process,
                     [&sim] { sim.process.readAllStandardOutput(); });
}

Figures measure(bool chooser, CloudCamAPICaller *caller, const QString &emptyProject, const QString &benchProject)
{
    CommonState *common = AppStates::commonStateProvider();
    common->setLoggedIn(true);
    common->setCurrentProjectID(emptyProject);
    LocalDevicesContent::searchWhenShown = false; // no discovery here
    HomePage page(caller);
    page.resize(900, 640);
    // The chooser opens from a camera of the Local tab (which does not search here).
    page.state()->setCurrentTab(chooser ? HomePageState::localTab : HomePageState::cloudTab);
    page.show();
    RepaintWatch watch(&page);

    QPointer<CloudDevicesContent> content;
    const auto open = [&] {
        if (!chooser) {
            content = qobject_cast<CloudDevicesContent *>(page.content());
            return;
        }
        auto *dialog = new CloudDeviceChooserDialog(page.state()->account, [](Camera) {});
        DialogOptions options;
        options.barrierDismissible = true;
        options.transition = TransitionBuilders::slideUp();
        DialogPresenter::of(&page)->present(dialog, options);
        content = dialog->content();
    };
    const auto listedAndQuiet = [&] {
        return content && !common->searching() && content->shownView() == CloudDevicesContent::View::list;
    };

    // The empty project first: the view as it is before anything is listed, and every lazy
    // start-up cost of the window and the network paid.
    open();
    if (!runUntil([&] { return content && (content->shownView() == CloudDevicesContent::View::progress || common->searching()); }, 2000)
        && !listedAndQuiet())
        fail(QStringLiteral("the empty project was not listed"));
    if (!runUntil(listedAndQuiet, 60000))
        fail(QStringLiteral("the empty project was not listed"));
    settle(500);
    const double empty = residentMiB();
    if (chooser) {
        if (auto *dialog = qobject_cast<DialogContent *>(DialogPresenter::of(&page)->top()))
            dialog->finish();
        runUntil([&] { return !content; }, 10000);
        settle(300);
    }

    // The big project: its listing, paged as the cloud pages it, then the list.
    common->setCurrentProjectID(benchProject);
    groupPages.clear();
    watch.list = [&]() -> const QWidget * { return content ? content->list() : nullptr; };
    watch.listReady = [&] { return content && !content->items().isEmpty() && content->shownView() == CloudDevicesContent::View::list; };
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, &page, [&page] { page.update(0, 0, 1, 1); });
    probe.start(10);
    const double start = nowMs();
    if (chooser)
        open();
    else
        page.state()->refresh();
    if (!runUntil([&] { return watch.listOnScreen.has_value(); }, 600000))
        fail(QStringLiteral("the list did not come on screen"));
    Figures figures;
    figures.rows = content->items().size();
    if (groupPages.isEmpty())
        fail(QStringLiteral("no page of camera groups was seen arriving"));
    figures.afterLastPageMs = *watch.listOnScreen - groupPages.last();
    figures.longestGapMs = longestGap(watch.repaints, start, *watch.listOnScreen);
    runUntil([&] { return !common->searching(); }, 10000);
    settle(500);
    figures.memoryMiB = residentMiB() - empty;
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    clock_.start();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption groupsOption("groups", "Camera groups (default 200).", "N", "200");
    const QCommandLineOption camerasOption("cameras", "Cameras, spread over the groups (default 10000).", "N", "10000");
    const QCommandLineOption onlyOption("only", "Measure one view in this process: tab or chooser.", "view");
    parser.addOptions({groupsOption, camerasOption, onlyOption});
    parser.process(app);
    const int groups = std::clamp(parser.value(groupsOption).toInt(), 1, 10000);
    const int cameras = std::clamp(parser.value(camerasOption).toInt(), 0, 10000);

    if (!parser.isSet(onlyOption)) {
        std::printf("%d cameras in %d groups, from the cloud simulator on loopback (%s)\n", cameras, groups,
                    qgetenv("QT_QPA_PLATFORM").constData());
        std::fflush(stdout);
        int status = 0;
        for (const char *view : {"tab", "chooser"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--groups"), QString::number(groups), QStringLiteral("--cameras"),
                         QString::number(cameras), QStringLiteral("--only"), QString::fromLatin1(view)});
            child.waitForFinished(-1);
            status = std::max(status, child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 3);
        }
        return status;
    }
    const bool chooser = parser.value(onlyOption) == QLatin1String("chooser");

    initAssets();
    Palette::apply(app);
    previousHandler = qInstallMessageHandler(recordPages);

    QTemporaryDir folder;
    if (!folder.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString file = folder.filePath(QStringLiteral("projects.json"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(projectsFile(groups, cameras)) < 0)
        fail(QStringLiteral("cannot write ") + file);
    out.close();
    const QString clientId = QStringLiteral("bench-client");
    const QString clientSecret = QStringLiteral("bench-secret-SECRETMARK");
    Simulator sim;
    startSimulator(sim, file, clientId, clientSecret);

    // Signed in as the program signs in: the sign-in page's "Allow", the redirect, the tokens.
    auto *caller = new CloudCamAPICaller(CloudConnection{sim.host, clientId, clientSecret, QString()});
    caller->setBrowserOpener(std::make_shared<LinkFollowingBrowser>());
    bool redirected = false;
    awaitTask(caller->authorize([&] { redirected = true; }));
    if (!runUntil([&] { return redirected; }, 20000) || caller->code().isEmpty())
        fail(QStringLiteral("the sign-in did not come back"));
    if (!awaitTask(caller->prepareBearerToken()))
        fail(QStringLiteral("no tokens"));
    QString emptyProject;
    QString benchProject;
    for (const Project &project : awaitTask(caller->getProjects()))
        (project.name == QLatin1String("Empty project") ? emptyProject : benchProject) = project.id;
    if (emptyProject.isEmpty() || benchProject.isEmpty())
        fail(QStringLiteral("the simulator does not hold the two projects"));

    print(chooser ? "Replace chooser" : "Cloud tab", measure(chooser, caller, emptyProject, benchProject));
    sim.process.terminate();
    sim.process.waitForFinished(5000);
    return 0;
}
