// Every peer of the program, hung or broken in each way that applies to it, met through the
// screen that uses it: one request to the broken peer must end in something the person sees (an
// error, or a way out such as a button that works again) within 30 seconds, the window must go on
// repainting meanwhile, and the next action, once the peer has recovered, must work.
//
// The hung cases wait for the program's real time limits (up to 20 s each). So that the table
// stays within a few minutes, the cases run at the same time in one event loop: every camera
// case (cloud-client service, LAPI), every Cloud tab case, the long waits and the discovery
// cases (one after another: they share the settings' probe target) run together; the sign-in
// cases follow, one after another, as they share port 3000, the secure store and the signed-in
// state. Each case records what was shown and when; the rows of `fault` then check them.
//
// The secure store's own fault (no store at all) needs a process without a D-Bus session: the
// same program runs a second time for it alone (see tests/CMakeLists.txt).

#include "fakes/fake_camera.h"
#include "fakes/test_cloud.h"
#include "fakes/fake_lapi_server.h"
#include "fakes/fake_vesk_service.h"
#include "support/ui/camera_login_typing.h"
#include "fakes/fault_peer.h"
#include "fakes/faulty_secure_store.h"
#include "support/log_capture.h"
#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "models/cloud_cam_api_caller.h"
#include "uis/app_states.h"
#include "uis/cloud_account.h"
#include "uis/cloud_devices_content.h"
#include "uis/custom_uis.h"
#include "uis/device_registrator_dialog.h"
#include "uis/dialog_presenter.h"
#include "uis/file_picker.h"
#include "uis/home_page.h"
#include "uis/local_device_information_dialog.h"
#include "uis/local_devices_content.h"
#include "uis/log_in_helper_content.h"
#include "uis/logs_receiver_dialog.h"
#include "uis/sd_card_formatter_dialog.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>

using namespace std::chrono_literals;
using Fault = FaultPeer::Fault;

namespace {

const QString clientId = QStringLiteral("FTclient0123456789abcdefg");
const QString clientSecret = QStringLiteral("FTsecret0123456789abcdefg");
constexpr qint64 boundMs = 30000;
// How long a case may take before it counts as hung (beyond the bound, so that the rows can say
// by how much a case missed it).
constexpr auto caseLimit = 45s;

// A widget that repaints ten times a second and remembers when it was last drawn: a UI thread
// blocked by a wait would leave a gap.
class Heartbeat : public QWidget
{
public:
    Heartbeat()
    {
        resize(40, 40);
        clock.start();
        connect(&timer, &QTimer::timeout, this, [this] { update(); });
        timer.start(100);
    }
    int paints = 0;
    qint64 lastPaintMs = -1;
    qint64 longestGapMs = 0;
    QElapsedTimer clock;
    QTimer timer;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), paints % 2 ? Qt::black : Qt::white);
        const qint64 now = clock.elapsed();
        if (lastPaintMs >= 0)
            longestGapMs = std::max(longestGapMs, now - lastPaintMs);
        lastPaintMs = now;
        ++paints;
    }
};

Heartbeat *heartbeat = nullptr;
LogCapture *logCapture = nullptr;

// What one case saw.
struct Outcome
{
    bool ended = false;      // the screen reached its visible end (error or way out)
    QString seen;            // what the person sees then
    qint64 ms = -1;          // after how long, from the action
    int paints = 0;          // repaints of the heartbeat while waiting
    bool nextWorks = false;  // the next action, with the peer recovered, did what it should
    QString nextSeen;
};

// Node-based: the cases hold references to their entries while others are added.
std::map<QString, Outcome> &outcomes()
{
    static std::map<QString, Outcome> map;
    return map;
}

// What the cases made stays until the whole table has run: a screen's own work (a first
// read started when it was shown, a flow going on after the case's last check) may still be
// under way when its case ends, as it would be in the program, which keeps running.
std::vector<std::shared_ptr<void>> &keptAlive()
{
    static std::vector<std::shared_ptr<void>> kept;
    return kept;
}

template<typename T>
T *keep(std::unique_ptr<T> object)
{
    T *raw = object.get();
    keptAlive().push_back(std::shared_ptr<T>(std::move(object)));
    return raw;
}

QString key(const QString &peer, const QString &fault) { return peer + QLatin1Char('/') + fault; }

// Waits, with the event loop running, until `condition` holds or `limit` passed.
QCoro::Task<bool> until(std::function<bool()> condition, std::chrono::milliseconds limit = caseLimit)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limit.count())
            co_return false;
        co_await QCoro::sleepFor(50ms);
    }
    co_return true;
}

// Times one action's wait.
struct Stopwatch
{
    QElapsedTimer clock;
    int paintsAtStart = heartbeat->paints;
    Stopwatch() { clock.start(); }
    void stop(Outcome &outcome, bool ended, const QString &seen) const
    {
        outcome.ended = ended;
        outcome.seen = seen;
        outcome.ms = clock.elapsed();
        outcome.paints = heartbeat->paints - paintsAtStart;
    }
};

QByteArray httpAnswer(const QByteArray &status, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

QString faultName(Fault fault)
{
    switch (fault) {
    case Fault::Refuse: return QStringLiteral("refuses");
    case Fault::Silent: return QStringLiteral("accepts, silent");
    case Fault::HalfAndStall: return QStringLiteral("half answer, stalls");
    case Fault::ResetMidAnswer: return QStringLiteral("resets mid-answer");
    case Fault::Garbage: return QStringLiteral("garbage");
    case Fault::Answer: return QStringLiteral("401 forever");
    case Fault::Relay: return QStringLiteral("healthy");
    }
    return {};
}

// A window of its own for a dialog, shown through the presenter as the program shows it.
struct Window
{
    QWidget widget;
    Window()
    {
        widget.resize(900, 640);
        widget.show();
    }
};

// ---- the camera's cloud-client service: the camera dialog reads its server information ----

QCoro::Task<> cloudClientCase(Outcome &outcome, Fault fault)
{
    auto *healthy = keep(std::make_unique<FakeVeskService>());
    healthy->listen(QHostAddress::LocalHost, 0);
    auto *peer = keep(std::make_unique<FaultPeer>());
    peer->listen();
    peer->relayPort = healthy->port();
    peer->answer = httpAnswer("200 OK", R"({"APIVersion":1,"Enabled":600,"ClientStatus":0,"AdminRightsHeld":false})");
    peer->setFault(fault);
    const Device device{peer->hostPort(), QStringLiteral("Gate"), QStringLiteral("NC-100"), QStringLiteral("SN1")};
    {
        auto *window = keep(std::make_unique<Window>());
        auto *dialog = new LocalDeviceInformationDialog(device, nullptr);
        DialogPresenter::of(&window->widget)->present(dialog);
        const Stopwatch watch;
        co_await dialog->receiveServerInfo();
        const bool closable = dialog->closeIconEnabled();
        watch.stop(outcome, true,
                   dialog->statusLine() + (closable ? QStringLiteral(" | close icon usable") : QString()));
    }
    peer->setFault(Fault::Relay);
    auto *window = keep(std::make_unique<Window>());
    auto *dialog = new LocalDeviceInformationDialog(device, nullptr);
    DialogPresenter::of(&window->widget)->present(dialog);
    co_await dialog->receiveServerInfo();
    outcome.nextSeen = dialog->statusLine();
    outcome.nextWorks = dialog->listeningSeconds().has_value();
}

// ---- the camera's cloud-client service inside its answers: a reset after the header, and
// listening times no camera means ----

// A save dialog of the case's own (the cases run at once: the shared test answers would mix).
class ChosenPath : public FilePicker
{
public:
    explicit ChosenPath(QString path)
        : path_(std::move(path))
    {
    }
    int asked = 0;
    QCoro::Task<std::optional<QString>> openFile(QWidget *, QString, QStringList) override
    {
        ++asked;
        co_return path_;
    }
    QCoro::Task<std::optional<QString>> saveFile(QWidget *, QString, QString, QStringList) override
    {
        ++asked;
        co_return path_;
    }

private:
    QString path_;
};

const QByteArray headerOnly = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

// The camera resets the connection right after the header of /ServerInfo: no state was read.
QCoro::Task<> resetAfterServerInfoHeaderCase(Outcome &outcome)
{
    auto *camera = keep(std::make_unique<FakeVeskService>());
    camera->listen(QHostAddress::LocalHost, 0);
    camera->setBehaviour(FakeVeskService::Behaviour::RawThenReset, headerOnly);
    const Device device{camera->callerAddress(), QStringLiteral("Gate"), QStringLiteral("NC-100"), QStringLiteral("SN1")};
    auto *window = keep(std::make_unique<Window>());
    QPointer<LocalDeviceInformationDialog> dialog = new LocalDeviceInformationDialog(device, nullptr);
    DialogPresenter::of(&window->widget)->present(dialog);
    const Stopwatch watch;
    co_await dialog->receiveServerInfo();
    if (!dialog)
        co_return;
    watch.stop(outcome, true, dialog->statusLine() + QStringLiteral(" | ") + dialog->statusDetail());
    camera->setBehaviour(FakeVeskService::Behaviour::Normal);
    camera->setListening(600);
    auto *next = new LocalDeviceInformationDialog(device, nullptr);
    DialogPresenter::of(&window->widget)->present(next);
    co_await next->receiveServerInfo();
    outcome.nextSeen = next->statusLine();
    outcome.nextWorks = next->listeningSeconds().has_value() && !next->statusDetail().isEmpty();
}

// The camera resets the connection right after the header of /Config: nothing is offered for
// saving, nothing is written, no back-up is confirmed.
QCoro::Task<> resetAfterConfigHeaderCase(Outcome &outcome, QString folder)
{
    auto *camera = keep(std::make_unique<FakeVeskService>());
    camera->listen(QHostAddress::LocalHost, 0);
    camera->setSerialNumber(QStringLiteral("SN-RESET"));
    camera->setClientStatus(3);
    camera->setRegistrationFile(camera->generatedRegistrationFile());
    camera->setBehaviour(FakeVeskService::Behaviour::RawThenReset, headerOnly);
    const Device device{camera->callerAddress(), QStringLiteral("Gate"), QStringLiteral("NC-100"), QStringLiteral("SN-RESET")};
    auto *window = keep(std::make_unique<Window>());
    QPointer<LocalDeviceInformationDialog> dialog = new LocalDeviceInformationDialog(device, nullptr);
    const QString path = folder + QStringLiteral("/reset-backup.ini");
    auto picker = std::make_shared<ChosenPath>(path);
    keptAlive().push_back(picker);
    dialog->filePicker = picker.get();
    DialogPresenter::of(&window->widget)->present(dialog);
    const auto said = [dialog, picker, path] {
        SnackBar *bar = dialog ? SnackBar::current(dialog.data()) : nullptr;
        return QStringLiteral("save dialog %1, file %2, confirmation: %3")
            .arg(picker->asked ? QStringLiteral("asked") : QStringLiteral("not asked"),
                 QFile::exists(path) ? QStringLiteral("written") : QStringLiteral("not written"),
                 bar ? bar->text() : QStringLiteral("none"));
    };
    const Stopwatch watch;
    co_await dialog->backUpRegistrationFile();
    if (!dialog)
        co_return;
    watch.stop(outcome, true, said());
    camera->setBehaviour(FakeVeskService::Behaviour::Normal);
    co_await dialog->backUpRegistrationFile();
    outcome.nextSeen = said();
    outcome.nextWorks = outcome.nextSeen.contains(QStringLiteral("Registration file backed up!"));
}

// /ServerInfo answers a listening time as given: 1e300 is no integer (0, as any value of
// another kind), -5 has ended, INT64_MAX is beyond what the countdown takes.
QCoro::Task<> listeningTimeCase(Outcome &outcome, QByteArray enabled)
{
    auto *camera = keep(std::make_unique<FakeVeskService>());
    camera->listen(QHostAddress::LocalHost, 0);
    camera->setBehaviour(FakeVeskService::Behaviour::Raw,
                         httpAnswer("200 OK", R"({"APIVersion":1,"Enabled":)" + enabled + R"(,"ClientStatus":3,"AdminRightsHeld":true})"));
    const Device device{camera->callerAddress(), QStringLiteral("Gate"), QStringLiteral("NC-100"), QStringLiteral("SN1")};
    auto *window = keep(std::make_unique<Window>());
    QPointer<LocalDeviceInformationDialog> dialog = new LocalDeviceInformationDialog(device, nullptr);
    DialogPresenter::of(&window->widget)->present(dialog);
    const Stopwatch watch;
    co_await dialog->receiveServerInfo();
    // The countdown's own ticks: a time that has run out stops it within a second or two.
    const std::function<bool()> settled = [dialog] { return !dialog || !dialog->timerRunning(); };
    co_await until(settled, 10s);
    if (!dialog)
        co_return;
    watch.stop(outcome, true,
               dialog->statusLine() + QStringLiteral(" | ") + dialog->statusDetail()
                   + (dialog->timerRunning() ? QStringLiteral(" | timer running") : QStringLiteral(" | timer stopped")));
    camera->setBehaviour(FakeVeskService::Behaviour::Normal);
    camera->setListening(600);
    auto *next = new LocalDeviceInformationDialog(device, nullptr);
    DialogPresenter::of(&window->widget)->present(next);
    co_await next->receiveServerInfo();
    outcome.nextSeen = next->statusLine();
    outcome.nextWorks = next->timerRunning() && next->statusLine().contains(QStringLiteral("left until Listening"));
}

// ---- the camera's LAPI: the SD card dialog's login (and, with a shortened bound, its wait) ----

bool loginChecked(StepDialog *dialog)
{
    return dialog->shownStepName() != QStringLiteral("enteringPassword")
           || dialog->shownText().contains(QStringLiteral("Password is not correct"));
}

// A camera that knows the admin `password`, kept to the end of the table.
FakeLapiServer *cameraWithPassword(const QString &password)
{
    auto *camera = keep(std::make_unique<FakeLapiServer>());
    camera->listen();
    camera->setPassword(QStringLiteral("admin"), password);
    return camera;
}

// Shows `dialog` in `window` and waits (bounded) until its login step is up.
template<typename Dialog>
QCoro::Task<> presentAtLogin(Window *window, QPointer<Dialog> dialog)
{
    DialogPresenter::of(&window->widget)->present(dialog);
    dialog->state()->switchToEnteringPasswordStep();
    const std::function<bool()> loginShown = [dialog] {
        return !dialog || dialog->shownStepName() == QStringLiteral("enteringPassword");
    };
    co_await until(loginShown, 10s);
}

QCoro::Task<> lapiCase(Outcome &outcome, Fault fault)
{
    const QString password = QStringLiteral("fault-table-camera");
    auto *healthy = cameraWithPassword(password);
    auto *peer = keep(std::make_unique<FaultPeer>());
    peer->listen();
    peer->relayPort = healthy->port();
    peer->answer = fault == Fault::Answer
                       ? httpAnswer("401 Unauthorized", QByteArray(),
                                    "WWW-Authenticate: Digest realm=\"orvane-camera\", nonce=\"n0\", qop=\"auth\"\r\n")
                       : httpAnswer("200 OK", R"({"Response":{"ResponseURL":"/LAPI/V1.0/System/Security/Login","ResponseCode":0,"SubResponseCode":0,"ResponseString":"Succeed","StatusCode":0,"Data":{}}})");
    peer->setFault(fault);

    auto *window = keep(std::make_unique<Window>());
    QPointer<SDCardFormatterDialog> dialog = new SDCardFormatterDialog(peer->hostPort());
    dialog->state()->stageInterval = 10ms;
    dialog->state()->pollInterval = 20ms;
    co_await presentAtLogin(window, dialog);
    {
        const Stopwatch watch;
        typeCameraLogin(dialog, password);
        const std::function<bool()> condition1 = [dialog] { return !dialog || loginChecked(dialog); };
        const bool ended = co_await until(condition1);
        watch.stop(outcome, ended && dialog, dialog ? dialog->shownText() + QStringLiteral(" | buttons: ")
                                                          + dialog->shownButtons().join(QLatin1Char(','))
                                                    : QStringLiteral("(dialog gone)"));
    }
    peer->setFault(Fault::Relay);
    healthy->unavailableAfterFormatMs = 0;
    // A refused password keeps the login: the person types again. An error step only closes:
    // the person opens the dialog again.
    if (!dialog || dialog->shownStepName() != QStringLiteral("enteringPassword")) {
        if (dialog)
            dialog->clickButton(dialog->shownButtons().value(0));
        const std::function<bool()> condition2 = [dialog] { return !dialog; };
        co_await until(condition2, 5s);
        dialog = new SDCardFormatterDialog(peer->hostPort());
        dialog->state()->stageInterval = 10ms;
        dialog->state()->pollInterval = 20ms;
        co_await presentAtLogin(window, dialog);
    }
    typeCameraLogin(dialog, password);
    const std::function<bool()> condition3 = [dialog] { return !dialog || dialog->shownStepName() != QStringLiteral("enteringPassword"); };
    co_await until(condition3);
    outcome.nextSeen = dialog ? dialog->shownStepName() : QStringLiteral("(dialog gone)");
    outcome.nextWorks = dialog && (dialog->shownStepName() == QStringLiteral("formatting")
                                   || dialog->shownStepName() == QStringLiteral("inputtingQuotas"));
}

// The wait for the camera after a format, with its bound shortened to 3 s: the camera never
// comes back. The bar must move while waiting, and the end must be an error.
QCoro::Task<> formatWaitCase(Outcome &outcome)
{
    const QString password = QStringLiteral("fault-table-camera");
    auto *camera = cameraWithPassword(password);
    camera->unavailableAfterFormatMs = 60 * 60 * 1000;
    auto *window = keep(std::make_unique<Window>());
    QPointer<SDCardFormatterDialog> dialog = new SDCardFormatterDialog(camera->address());
    dialog->state()->stageInterval = 100ms;
    dialog->state()->pollInterval = 200ms;
    dialog->state()->waitLimit = 3s;
    co_await presentAtLogin(window, dialog);
    typeCameraLogin(dialog, password);
    const std::function<bool()> condition4 = [dialog] { return !dialog || dialog->shownStepName() == QStringLiteral("formatting"); };
    co_await until(condition4);
    if (!dialog)
        co_return;
    // Every value the bar is given, as it is given (a sampling of the screen would miss values
    // on a busy machine).
    auto bars = std::make_shared<QSet<int>>();
    bars->insert(dialog->shownProgress());
    SDCardFormatterDialogState *state = dialog->state();
    QObject::connect(state, &SDCardFormatterDialogState::changed, dialog, [state, bars] {
        if (state->step == SDCardFormatterDialogState::Step::formatting)
            bars->insert(state->progress ? int(*state->progress * 1000 + 0.5) : -1);
    });
    const Stopwatch watch;
    const std::function<bool()> condition5 = [dialog] {
        return !dialog || dialog->shownStepName() != QStringLiteral("formatting");
    };
    const bool ended = co_await until(condition5);
    watch.stop(outcome, ended && dialog,
               (dialog ? dialog->shownText() : QString()) + QStringLiteral(" | bar showed %1 values").arg(bars->size()));
    // Progress stayed visible: the bar moved through its ten stages, then ran without end.
    outcome.nextWorks = bars->size() >= 11;
    outcome.nextSeen = QStringLiteral("bar values seen while waiting: %1").arg(bars->size());
}

// The polls for the log package, bound shortened to 3 s: the package never gets ready.
QCoro::Task<> logPollCase(Outcome &outcome)
{
    const QString password = QStringLiteral("fault-table-camera");
    auto *camera = cameraWithPassword(password);
    camera->packPollsUntilReady = 1000000;
    auto *window = keep(std::make_unique<Window>());
    QPointer<LogsReceiverDialog> dialog = new LogsReceiverDialog(camera->address());
    dialog->state()->pollInterval = 200ms;
    dialog->state()->pollLimit = 4s;
    co_await presentAtLogin(window, dialog);
    typeCameraLogin(dialog, password);
    const std::function<bool()> condition6 = [dialog] { return !dialog || dialog->shownStepName() == QStringLiteral("prepering"); };
    co_await until(condition6);
    if (!dialog)
        co_return;
    const int pollsBefore = camera->packPolls;
    const Stopwatch watch;
    bool busyShown = true;
    const std::function<bool()> condition7 = [dialog, &busyShown] {
        if (!dialog)
            return true;
        if (dialog->shownStepName() == QStringLiteral("prepering"))
            busyShown = busyShown && !dialog->shownText().isEmpty();
        return dialog->shownStepName() != QStringLiteral("prepering");
    };
    const bool ended = co_await until(condition7);
    // Which limit ended the wait: the bound says so in the log; a poll that failed or hung would
    // end it another way.
    const bool boundReached = logCapture->contains(QStringLiteral("The log package was not ready in time."));
    watch.stop(outcome, ended && dialog,
               (dialog ? dialog->shownText() : QString())
                   + (boundReached ? QStringLiteral(" | the bound was reached") : QStringLiteral(" | the bound was not reached")));
    outcome.nextWorks = busyShown && camera->packPolls - pollsBefore >= 2;
    outcome.nextSeen = QStringLiteral("%1 polls while the busy step showed").arg(camera->packPolls - pollsBefore);
}

// ---- the cloud's REST resources: the Cloud tab lists the project's cameras ----

struct CloudSetup
{
    TestCloud *cloud = nullptr;
    QSslCertificate certificate;
    QSslKey key;
    QSslCertificate strangerCertificate; // from a CA the program does not know
    QSslKey strangerKey;
    QString projectId;
};
CloudSetup cloudSetup;

// Whose certificate a cloud peer shows: the cloud's own, or one from a CA the program does not
// know (the peer's fault is then in its TLS alone).
enum class Ca { known, stranger };

std::unique_ptr<FaultPeer> cloudPeer(Fault fault, Ca ca = Ca::known)
{
    auto peer = std::make_unique<FaultPeer>();
    if (ca == Ca::stranger)
        peer->useTls(cloudSetup.strangerCertificate, cloudSetup.strangerKey);
    else
        peer->useTls(cloudSetup.certificate, cloudSetup.key);
    peer->listen();
    peer->relayPort = cloudSetup.cloud->port();
    peer->answer = fault == Fault::Answer && ca == Ca::known
                       ? httpAnswer("401 Unauthorized", R"({"detail":"Invalid token."})")
                       : httpAnswer("200 OK", R"({"count":0,"next":null,"previous":null,"results":[]})");
    peer->setFault(fault);
    return peer;
}

QString snackText(QWidget *window)
{
    SnackBar *bar = SnackBar::current(window);
    return bar ? bar->text() : QString();
}

// A cloud session that reaches the cloud at `hostPort` (the fake itself or a fault peer in front
// of it) with tokens the fake cloud issued; it lives until the table ends.
CloudAccount *signedInAccount(const QString &hostPort)
{
    auto *account = keep(std::make_unique<CloudAccount>(new CloudCamAPICaller(cloudSetup.cloud->connection(hostPort))));
    cloudSetup.cloud->signIn(*account->apiCaller());
    return account;
}

QCoro::Task<> cloudRestCase(Outcome &outcome, Fault fault, Ca ca)
{
    auto *peer = keep(cloudPeer(fault, ca));
    CloudAccount *account = signedInAccount(peer->hostPort());
    auto *window = keep(std::make_unique<Window>());
    auto *content = new CloudDevicesContent(account, &window->widget);
    content->resize(window->widget.size());
    content->show();
    co_await QCoro::sleepFor(10ms);
    {
        const Stopwatch watch;
        co_await content->refresh();
        const QString snack = snackText(&window->widget);
        watch.stop(outcome, true,
                   (snack.isEmpty() ? QStringLiteral("(no message)") : snack)
                       + QStringLiteral(" | rows: %1").arg(content->list()->model()->rowCount()));
    }
    // The listing the tab started by itself when shown met the same fault; it ends first, so
    // that it cannot overwrite the next action's rows.
    co_await QCoro::sleepFor(1s);
    // The recovered peer closes the connections the fault left open, as a real cloud closes
    // idle kept-alive ones: the first Refresh after that must list the project.
    peer->setFault(Fault::Relay);
    if (SnackBar *bar = SnackBar::current(&window->widget))
        bar->actionButton()->click(); // the person closes the message
    co_await content->refresh();
    const int rows = content->list()->model()->rowCount();
    const QString snack = snackText(&window->widget);
    outcome.nextSeen = QStringLiteral("rows: %1").arg(rows) + (snack.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(snack));
    outcome.nextWorks = rows > 0 && snack.isEmpty();
}

// The cloud refuses the access token and then the refresh token too (every answer is 401): the
// session is over. The person is told once, the tab shows the sign-in prompt, and a new sign-in
// lists the project again. It runs alone: it changes the logged-in state every screen reads.
QCoro::Task<> cloudRestLoginEndsCase(Outcome &outcome)
{
    auto *peer = keep(cloudPeer(Fault::Answer));
    CloudAccount *account = signedInAccount(peer->hostPort());
    auto *window = keep(std::make_unique<Window>());
    account->setNoticeWindow(&window->widget);
    CommonState *common = AppStates::commonStateProvider();
    common->setLoggedIn(true);
    common->setCurrentProjectID(cloudSetup.projectId);
    auto *content = new CloudDevicesContent(account, &window->widget);
    content->resize(window->widget.size());
    content->show();
    co_await QCoro::sleepFor(10ms);
    {
        const Stopwatch watch;
        co_await content->refresh();
        const std::function<bool()> loggedOut = [common, content] {
            return !common->loggedIn() && content->shownView() == CloudDevicesContent::View::prompt;
        };
        const bool ended = co_await until(loggedOut);
        const QString snack = snackText(&window->widget);
        watch.stop(outcome, ended,
                   (snack.isEmpty() ? QStringLiteral("(no message)") : snack)
                       + (common->loggedIn() ? QStringLiteral(" | still logged in") : QStringLiteral(" | logged out"))
                       + (content->shownView() == CloudDevicesContent::View::prompt ? QStringLiteral(", sign-in prompt")
                                                                                     : QString()));
    }
    // The cloud recovers; the person signs in again (tokens as a sign-in gives them).
    peer->setFault(Fault::Relay);
    if (SnackBar *bar = SnackBar::current(&window->widget))
        bar->actionButton()->click();
    const auto [newAccess, newRefresh] = cloudSetup.cloud->issueTokens();
    account->apiCaller()->setTokens(newAccess, QDateTime::currentMSecsSinceEpoch() + 3600000, newRefresh);
    const bool signedIn = co_await account->loadUserInformation();
    co_await content->refresh();
    const int rows = content->list()->model()->rowCount();
    const QString snack = snackText(&window->widget);
    outcome.nextSeen = QStringLiteral("signed in: %1, rows: %2").arg(signedIn ? QStringLiteral("yes") : QStringLiteral("no")).arg(rows)
                       + (snack.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(snack));
    outcome.nextWorks = signedIn && rows > 0 && snack.isEmpty() && content->shownView() == CloudDevicesContent::View::list;
}

// The registration's checks of the cloud, shortened from 15 checks 2 s apart to 15 checks
// 200 ms apart: the camera never shows up in the project. The checking step must stay shown
// while the checks go on, and the end must be an error.
QCoro::Task<> registrationChecksCase(Outcome &outcome)
{
    auto *camera = keep(std::make_unique<FakeVeskService>());
    camera->listen(QHostAddress::LocalHost, 0);
    camera->setSerialNumber(QStringLiteral("SN-NEVER"));
    camera->setApiVersion(0);
    camera->setListening(600);
    CloudAccount *account = signedInAccount(cloudSetup.cloud->host());
    auto *window = keep(std::make_unique<Window>());
    const Device device{camera->callerAddress(), QStringLiteral("Gate"), QStringLiteral("NC-100"), QStringLiteral("SN-NEVER")};
    QPointer<DeviceRegistratorDialog> dialog =
        new DeviceRegistratorDialog(account, device, cloudSetup.projectId, false, false, [] {});
    dialog->state()->setWaits({200ms, 15, 20ms});
    DialogPresenter::of(&window->widget)->present(dialog);
    const std::function<bool()> introduced = [dialog] { return !dialog || dialog->shownStepName() == QStringLiteral("introducing"); };
    co_await until(introduced);
    if (!dialog)
        co_return;
    QTest::keyClicks(dialog->cameraNameInput(), QStringLiteral("Never"));
    dialog->clickButton(QStringLiteral("Next"));
    const std::function<bool()> checking = [dialog] { return !dialog || dialog->shownStepName() == QStringLiteral("checking"); };
    co_await until(checking);
    // Each check made while the checking step is up, as it is made (a sampling of the screen
    // would miss checks on a busy machine).
    auto checksSeen = std::make_shared<QSet<int>>();
    DeviceRegistratorDialogState *state = dialog->state();
    QObject::connect(state, &DeviceRegistratorDialogState::changed, dialog, [dialog, state, checksSeen] {
        if (dialog->shownStepName() == QStringLiteral("checking") && !dialog->shownText().isEmpty())
            checksSeen->insert(state->checksMade());
    });
    const Stopwatch watch;
    const std::function<bool()> ended = [dialog] {
        return !dialog || dialog->shownStepName() != QStringLiteral("checking");
    };
    const bool done = co_await until(ended);
    watch.stop(outcome, done && dialog,
               dialog ? dialog->shownText() + QStringLiteral(" | buttons: ") + dialog->shownButtons().join(QLatin1Char(','))
                      : QStringLiteral("(dialog gone)"));
    outcome.nextWorks = dialog && dialog->state()->checksMade() == 15 && checksSeen->size() >= 3;
    outcome.nextSeen = QStringLiteral("%1 checks made, the checking step shown through %2 of them")
                           .arg(dialog ? dialog->state()->checksMade() : -1)
                           .arg(checksSeen->size());
}

// ---- camera discovery: the Local tab's search ----

// The probe target of the search: answers each probe as told.
class ProbePeer : public QObject
{
public:
    enum class Mode { Refuse, Silent, Garbage, Half, Healthy };
    ProbePeer()
    {
        FakeCameraOptions options;
        options.vesk = false;
        options.lapi = false;
        options.serialNumber = QStringLiteral("SN-FAULT-TABLE");
        camera = std::make_unique<FakeCamera>(options);
        socket.bind(QHostAddress::LocalHost, 0);
        port = socket.localPort();
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            while (socket.hasPendingDatagrams()) {
                QByteArray probe(int(socket.pendingDatagramSize()), Qt::Uninitialized);
                QHostAddress from;
                quint16 fromPort = 0;
                socket.readDatagram(probe.data(), probe.size(), &from, &fromPort);
                const QRegularExpressionMatch id =
                    QRegularExpression(QStringLiteral("MessageID>([^<]*)<")).match(QString::fromUtf8(probe));
                const QByteArray match = camera->probeMatch(id.captured(1));
                if (mode == Mode::Garbage)
                    socket.writeDatagram(QByteArray(700, '\xfe') + "<<<not xml", from, fromPort);
                else if (mode == Mode::Half)
                    socket.writeDatagram(match.left(match.size() / 2), from, fromPort);
                else if (mode == Mode::Healthy)
                    socket.writeDatagram(match, from, fromPort);
            }
        });
    }
    void setMode(Mode value)
    {
        mode = value;
        if (mode == Mode::Refuse)
            socket.close();
        else if (socket.state() != QAbstractSocket::BoundState)
            socket.bind(QHostAddress::LocalHost, port);
    }
    std::unique_ptr<FakeCamera> camera;
    QUdpSocket socket;
    quint16 port = 0;
    Mode mode = Mode::Silent;
};
ProbePeer *probePeer = nullptr;

QCoro::Task<> discoveryCase(Outcome &outcome, ProbePeer::Mode mode)
{
    probePeer->setMode(mode);
    auto *window = keep(std::make_unique<Window>());
    auto *content = new LocalDevicesContent(nullptr, &window->widget);
    content->resize(window->widget.size());
    content->show();
    {
        const Stopwatch watch;
        co_await content->refresh();
        const std::function<bool()> condition8 = [content] { return !content->searchRunning(); };
        const bool ended = co_await until(condition8);
        watch.stop(outcome, ended,
                   QStringLiteral("search ended, rows: %1").arg(content->model()->rowCount()));
    }
    probePeer->setMode(ProbePeer::Mode::Healthy);
    co_await content->refresh();
    const std::function<bool()> condition9 = [content] { return !content->searchRunning(); };
    co_await until(condition9);
    outcome.nextSeen = QStringLiteral("rows: %1").arg(content->model()->rowCount());
    outcome.nextWorks = content->model()->rowCount() == 1;
}

// ---- the sign-in: browser launch, port 3000, the token endpoint ----

// Plays the person's browser: on the authorization page it is sent straight back to the
// program's loopback server with a code (the cloud's own, when the cloud is reachable), or it
// fails to start.
class PlayingBrowser : public BrowserOpener
{
public:
    bool works = true;
    int opened = 0;
    bool openUrl(const QUrl &url) override
    {
        ++opened;
        if (!works)
            return false;
        const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        const QString code = cloudSetup.cloud->issueCode(CloudCamAPICaller::redirectAddress());
        const QByteArray target = "/oauth/redirect/?code=" + QUrl::toPercentEncoding(code)
                                  + "&state=" + QUrl::toPercentEncoding(state);
        QTimer::singleShot(0, [target] {
            auto *network = new QNetworkAccessManager;
            QNetworkRequest request(QUrl::fromEncoded("http://127.0.0.1:3000" + target));
            request.setTransferTimeout(10000);
            QNetworkReply *reply = network->get(request);
            QObject::connect(reply, &QNetworkReply::finished, network, &QObject::deleteLater);
        });
        return true;
    }
};

struct SignInRig
{
    std::unique_ptr<FaultPeer> peer;
    std::shared_ptr<PlayingBrowser> browser = std::make_shared<PlayingBrowser>();
    CloudCamAPICaller *caller = nullptr;
    std::unique_ptr<HomePage> home;
};

// A home page whose caller reaches the cloud through a peer with `fault`, and signs in through
// the playing browser; `prepare` sets the caller up further before the page starts with it.
// It lasts until the table ends.
SignInRig &signInRig(Fault fault, Ca ca = Ca::known, const std::function<void(CloudCamAPICaller *)> &prepare = {})
{
    SignInRig &rig = *keep(std::make_unique<SignInRig>());
    rig.peer = cloudPeer(fault, ca);
    rig.caller = new CloudCamAPICaller(cloudSetup.cloud->connection(rig.peer->hostPort()));
    rig.caller->setBrowserOpener(rig.browser);
    if (prepare)
        prepare(rig.caller);
    rig.home = std::make_unique<HomePage>(rig.caller);
    rig.home->resize(900, 640);
    rig.home->show();
    return rig;
}

LogInHelperContent *signInDialog(HomePage *home)
{
    return qobject_cast<LogInHelperContent *>(DialogPresenter::of(home)->top());
}

// The dialog shows how the sign-in ended ("finished", or why it failed) with its Finish button.
bool signInOver(LogInHelperContent *dialog)
{
    const QString step = dialog->shownStepName();
    return step != QStringLiteral("authorizing") && step != QStringLiteral("receiving")
           && dialog->shownButtons().contains(QStringLiteral("Finish"));
}

// Presses Log in and waits for the end of the sign-in: the dialog's last step and, after
// "Finish", the home page's reading of the user.
QCoro::Task<bool> signInWorks(HomePage *home)
{
    const std::function<bool()> condition10 = [home] { return home->logInButton()->isEnabled(); };
    co_await until(condition10, 30s);
    home->logInButton()->click();
    const std::function<bool()> condition11 = [home] { return signInDialog(home) != nullptr; };
    co_await until(condition11, 5s);
    const std::function<bool()> condition12 = [home] {
        LogInHelperContent *dialog = signInDialog(home);
        return !dialog || signInOver(dialog);
    };
    co_await until(condition12);
    if (LogInHelperContent *dialog = signInDialog(home))
        dialog->clickButton(QStringLiteral("Finish"));
    const std::function<bool()> condition13 = [home] { return !home->state()->signingIn; };
    co_await until(condition13);
    co_return AppStates::commonStateProvider()->loggedIn();
}

QCoro::Task<> logOutQuietly(HomePage *home)
{
    if (!AppStates::commonStateProvider()->loggedIn())
        co_return;
    auto task = home->state()->logOut(home);
    const std::function<bool()> condition14 = [home] { return DialogPresenter::of(home)->top() != nullptr; };
    co_await until(condition14, 10s);
    if (auto *top = DialogPresenter::of(home)->top())
        top->finish();
    co_await std::move(task);
}

QCoro::Task<> tokenCase(Outcome &outcome, Fault fault, Ca ca)
{
    SignInRig &rig = signInRig(fault, ca);
    HomePage *home = rig.home.get();
    const std::function<bool()> condition15 = [home] { return home->logInButton()->isEnabled(); };
    co_await until(condition15, 30s);
    home->logInButton()->click();
    const std::function<bool()> condition16 = [home] { return signInDialog(home) != nullptr; };
    co_await until(condition16, 5s);
    const std::function<bool()> condition17 = [home] {
        LogInHelperContent *dialog = signInDialog(home);
        return !dialog || dialog->shownStepName() != QStringLiteral("authorizing");
    };
    co_await until(condition17, 10s);
    {
        // From the redirect on: the exchange with the broken endpoint.
        const Stopwatch watch;
        const std::function<bool()> condition18 = [home] {
            LogInHelperContent *dialog = signInDialog(home);
            return !dialog || signInOver(dialog);
        };
        const bool ended = co_await until(condition18);
        LogInHelperContent *dialog = signInDialog(home);
        watch.stop(outcome, ended, dialog ? dialog->shownText() : QStringLiteral("(no dialog)"));
    }
    {
        // "Finish": the home page reads the user from the same broken cloud.
        const Stopwatch watch;
        if (LogInHelperContent *dialog = signInDialog(home))
            dialog->clickButton(QStringLiteral("Finish"));
        const std::function<bool()> condition19 = [home] { return !home->state()->signingIn; };
        const bool ended = co_await until(condition19);
        const QString snack = snackText(home);
        Outcome after;
        watch.stop(after, ended, QString());
        outcome.seen += QStringLiteral(" -> after Finish (%1 s): %2%3")
                            .arg(after.ms / 1000.0, 0, 'f', 1)
                            .arg(AppStates::commonStateProvider()->loggedIn() ? QStringLiteral("logged in")
                                                                               : QStringLiteral("logged out, Log in button back"))
                            .arg(snack.isEmpty() ? QString() : QStringLiteral(", message: ") + snack);
        outcome.ended = outcome.ended && ended && after.ms <= boundMs;
    }
    rig.peer->setFault(Fault::Relay);
    outcome.nextWorks = co_await signInWorks(home);
    outcome.nextSeen = outcome.nextWorks ? QStringLiteral("signed in") : QStringLiteral("not signed in");
    co_await logOutQuietly(home);
}

QCoro::Task<> portTakenCase(Outcome &outcome)
{
    SignInRig &rig = signInRig(Fault::Relay);
    HomePage *home = rig.home.get();
    auto squatter = std::make_unique<QTcpServer>();
    squatter->listen(QHostAddress::LocalHost, CloudCamAPICaller::redirectPort);
    const std::function<bool()> condition20 = [home] { return home->logInButton()->isEnabled(); };
    co_await until(condition20, 30s);
    {
        const Stopwatch watch;
        home->logInButton()->click();
        const std::function<bool()> condition21 = [home] {
            LogInHelperContent *dialog = signInDialog(home);
            return dialog && dialog->shownStepName() == QStringLiteral("showingErrorPortInUse");
        };
        const bool ended = co_await until(condition21);
        LogInHelperContent *dialog = signInDialog(home);
        watch.stop(outcome, ended,
                   dialog ? dialog->shownText() + QStringLiteral(" | buttons: ") + dialog->shownButtons().join(QLatin1Char(','))
                          : QStringLiteral("(no dialog)"));
        outcome.seen += QStringLiteral(" | browser opened: %1").arg(rig.browser->opened);
        if (dialog)
            dialog->clickButton(QStringLiteral("Exit"));
    }
    const std::function<bool()> condition22 = [home] { return !home->state()->signingIn; };
    co_await until(condition22);
    squatter.reset();
    outcome.nextWorks = co_await signInWorks(home);
    outcome.nextSeen = outcome.nextWorks ? QStringLiteral("signed in") : QStringLiteral("not signed in");
    co_await logOutQuietly(home);
}

QCoro::Task<> browserFailsCase(Outcome &outcome)
{
    SignInRig &rig = signInRig(Fault::Relay);
    rig.browser->works = false;
    HomePage *home = rig.home.get();
    const std::function<bool()> condition23 = [home] { return home->logInButton()->isEnabled(); };
    co_await until(condition23, 30s);
    {
        const Stopwatch watch;
        home->logInButton()->click();
        const std::function<bool()> condition24 = [home, &rig] {
            LogInHelperContent *dialog = signInDialog(home);
            return dialog && rig.browser->opened > 0
                   && (dialog->buttonEnabled(QStringLiteral("Cancel")) || dialog->shownStepName() != QStringLiteral("authorizing"));
        };
        const bool ended = co_await until(condition24);
        LogInHelperContent *dialog = signInDialog(home);
        watch.stop(outcome, ended,
                   dialog ? dialog->shownText() + QStringLiteral(" | buttons: ") + dialog->shownButtons().join(QLatin1Char(','))
                          : QStringLiteral("(no dialog)"));
        if (dialog)
            dialog->clickButton(dialog->shownButtons().value(0));
    }
    const std::function<bool()> condition25 = [home] { return !home->state()->signingIn; };
    co_await until(condition25);
    rig.browser->works = true;
    outcome.nextWorks = co_await signInWorks(home);
    outcome.nextSeen = outcome.nextWorks ? QStringLiteral("signed in") : QStringLiteral("not signed in");
    co_await logOutQuietly(home);
}

// ---- the secure store refusing or not answering a log-out's removal ----

QCoro::Task<> storeRemovalCase(Outcome &outcome, FaultySecureStore::Fault fault)
{
    auto store = std::make_shared<FaultySecureStore>(SecureStore::Operation::remove, FaultySecureStore::Fault::none);
    SignInRig &rig = signInRig(Fault::Relay, Ca::known, [store](CloudCamAPICaller *caller) {
        caller->setSecureStore(store);
        // The store's limit is 60 s (an unlock prompt may be shown); here 3 s.
        caller->setStoreTimeout(3s);
    });
    HomePage *home = rig.home.get();
    const bool signedInFirst = co_await signInWorks(home);
    if (!signedInFirst) {
        outcome.seen = QStringLiteral("(the sign-in before the log-out failed)");
        co_return;
    }
    store->setFault(fault);
    QPointer<DialogContent> notice;
    {
        const Stopwatch watch;
        auto loggingOut = home->state()->logOut(home);
        const std::function<bool()> shown = [home] { return DialogPresenter::of(home)->top() != nullptr; };
        const bool ended = co_await until(shown);
        notice = DialogPresenter::of(home)->top();
        QLabel *text = notice ? notice->findChild<QLabel *>(QStringLiteral("loggedOutText")) : nullptr;
        watch.stop(outcome, ended && text, text ? text->text() : QStringLiteral("(no notice)"));
        if (notice)
            notice->finish();
        co_await std::move(loggingOut);
    }
    // The store recovers: a new sign-in and log-out end with the plain notice.
    store->setFault(FaultySecureStore::Fault::none);
    // The tokens in memory went with the log-out, whatever the store did.
    const bool forgotten = !AppStates::commonStateProvider()->loggedIn() && rig.caller->accessToken().isEmpty();
    const bool signedInAgain = co_await signInWorks(home);
    const bool signedIn = forgotten && signedInAgain;
    QString said;
    auto loggingOut = home->state()->logOut(home);
    const std::function<bool()> shown = [home] { return DialogPresenter::of(home)->top() != nullptr; };
    co_await until(shown, 20s);
    if (DialogContent *top = DialogPresenter::of(home)->top()) {
        if (QLabel *text = top->findChild<QLabel *>(QStringLiteral("loggedOutText")))
            said = text->text();
        top->finish();
    }
    co_await std::move(loggingOut);
    outcome.nextWorks = signedIn && said == AppLocalizations::current().loginInformationDeleted();
    outcome.nextSeen = (signedIn ? QStringLiteral("signed in, logged out: ") : QStringLiteral("not signed in: ")) + said;
}

// ---- the secure store (a process without one) ----

QCoro::Task<> noStoreCase(Outcome &outcome)
{
    SignInRig &rig = signInRig(Fault::Relay);
    HomePage *home = rig.home.get();
    {
        // Start-up reads the stored login from the missing store.
        const Stopwatch watch;
        const std::function<bool()> condition26 = [home] { return home->logInButton()->isEnabled(); };
        const bool ended = co_await until(condition26);
        watch.stop(outcome, ended, ended ? QStringLiteral("start-up: logged out, Log in button usable")
                                          : QStringLiteral("start-up: Log in button never usable"));
    }
    // The next action: a sign-in holds for this run and says so.
    outcome.nextWorks = co_await signInWorks(home);
    const std::function<bool()> condition27 = [home] { return !snackText(home).isEmpty(); };
    co_await until(condition27, 10s);
    outcome.nextSeen = (outcome.nextWorks ? QStringLiteral("signed in; ") : QStringLiteral("not signed in; "))
                       + snackText(home);
}

// ---- the table: every case once, in the order of its rows ----

// When a case runs.
enum class Phase {
    noStore,   // the run of its own without a secure store (see noStoreRun)
    together,  // all at once, the Cloud tab logged in on the project
    discovery, // one after the other, inside `together`: they share the settings' probe target
    loginEnds, // alone: the cloud ends the login every screen reads
    signIn,    // one after the other: they share port 3000, the secure store and the signed-in state
    store,     // one after the other: one store
};

struct Case
{
    QString peer;
    QString fault;
    // A text the person sees at the end (a part of it).
    QString shown;
    Phase phase;
    // Starts the case, which records what it saw in the outcome it is given.
    std::function<QCoro::Task<>(Outcome &)> run;
};

// Where the cases write their files (set before they run).
QString caseFolder;

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = [] {
        std::vector<Case> t;
        const Fault connectionFaults[] = {Fault::Refuse, Fault::Silent, Fault::HalfAndStall, Fault::ResetMidAnswer,
                                          Fault::Garbage};

        const QString cloudClient = QStringLiteral("camera cloud-client service");
        for (Fault fault : connectionFaults)
            t.push_back({cloudClient, faultName(fault), QStringLiteral("Listening status unknown | close icon usable"),
                         Phase::together, [fault](Outcome &o) { return cloudClientCase(o, fault); }});
        // Inside the answers of the cloud-client service: a reset is no answer, and a listening
        // time no camera means is not counted down.
#ifdef Q_OS_LINUX // elsewhere a reset after a header without a length reads as a whole answer
        t.push_back({cloudClient, QStringLiteral("resets after the header of /ServerInfo"),
                     QStringLiteral("Listening status unknown | "), Phase::together, resetAfterServerInfoHeaderCase});
#endif
        t.push_back({cloudClient, QStringLiteral("resets after the header of /Config"),
                     QStringLiteral("save dialog not asked, file not written, confirmation: none"), Phase::together,
                     [](Outcome &o) { return resetAfterConfigHeaderCase(o, caseFolder); }});
        const auto listening = [&t, &cloudClient](const QString &fault, const QByteArray &enabled, const QString &shown) {
            t.push_back({cloudClient, fault, shown, Phase::together,
                         [enabled](Outcome &o) { return listeningTimeCase(o, enabled); }});
        };
        const QString expired = QStringLiteral("Time expired. | Admin rights held, Orvane enabled | timer stopped");
        listening(QStringLiteral("Enabled 1e300"), "1e300", expired);
        listening(QStringLiteral("Enabled -5"), "-5", expired);
        listening(QStringLiteral("Enabled INT64_MAX"), "9223372036854775807",
                  QStringLiteral("Listening status unknown | Admin rights held, Orvane enabled | timer stopped"));

        const QString lapi = QStringLiteral("camera LAPI");
        for (Fault fault : connectionFaults)
            t.push_back({lapi, faultName(fault), QStringLiteral("Could not communicate properly with the network camera."),
                         Phase::together, [fault](Outcome &o) { return lapiCase(o, fault); }});
        t.push_back({lapi, faultName(Fault::Answer), QStringLiteral("Password is not correct"), Phase::together,
                     [](Outcome &o) { return lapiCase(o, Fault::Answer); }});
        t.push_back({lapi, QStringLiteral("away after format (bound 10 min, here 3 s)"), QStringLiteral("10 minutes"),
                     Phase::together, formatWaitCase});
        t.push_back({lapi, QStringLiteral("log package never ready (bound 10 min, here 4 s)"),
                     QStringLiteral("Could not communicate properly with the network camera. | the bound was reached"),
                     Phase::together, logPollCase});

        const QString rest = QStringLiteral("cloud REST");
        const QString strangerCa = QStringLiteral("TLS, unknown CA");
        const QString noList = QStringLiteral("Could not get the camera list from Orvane.");
        for (Fault fault : connectionFaults)
            t.push_back({rest, faultName(fault), noList, Phase::together,
                         [fault](Outcome &o) { return cloudRestCase(o, fault, Ca::known); }});
        t.push_back({rest, strangerCa, noList, Phase::together,
                     [](Outcome &o) { return cloudRestCase(o, Fault::Answer, Ca::stranger); }});
        // The refresh refused too: the session is over, said once.
        t.push_back({rest, faultName(Fault::Answer),
                     QStringLiteral("Your Orvane login has expired. Please log in again. | logged out, sign-in prompt"),
                     Phase::loginEnds, cloudRestLoginEndsCase});
        t.push_back({rest, QStringLiteral("camera never listed (bound 15 checks 2 s apart, here 200 ms)"),
                     QStringLiteral("Registration error occured."), Phase::together, registrationChecksCase});

        const QString token = QStringLiteral("cloud token endpoint");
        const QString signInFailed =
            QStringLiteral("Logging in failed. Check the network connection and log in again. -> after Finish");
        for (Fault fault : connectionFaults)
            t.push_back({token, faultName(fault), signInFailed, Phase::signIn,
                         [fault](Outcome &o) { return tokenCase(o, fault, Ca::known); }});
        t.push_back({token, faultName(Fault::Answer), signInFailed, Phase::signIn,
                     [](Outcome &o) { return tokenCase(o, Fault::Answer, Ca::known); }});
        t.push_back({token, strangerCa, signInFailed, Phase::signIn,
                     [](Outcome &o) { return tokenCase(o, Fault::Answer, Ca::stranger); }});

        t.push_back({QStringLiteral("sign-in callback port"), QStringLiteral("port 3000 taken"), QStringLiteral("port 3000"),
                     Phase::signIn, portTakenCase});

        // A log-out whose removal the store did not complete says the login may come back.
        const QString store = QStringLiteral("secure store");
        const QString kept = QStringLiteral("Logged out. The login could not be removed from the secure storage, so it "
                                            "may be used again at the next start.");
        t.push_back({store, QStringLiteral("refuses the removal"), kept, Phase::store,
                     [](Outcome &o) { return storeRemovalCase(o, FaultySecureStore::Fault::refuses); }});
        t.push_back({store, QStringLiteral("removal never answered (bound 60 s, here 3 s)"), kept, Phase::store,
                     [](Outcome &o) { return storeRemovalCase(o, FaultySecureStore::Fault::neverAnswers); }});
        t.push_back({store, QStringLiteral("no secure store"), QStringLiteral("Log in button usable"), Phase::noStore,
                     noStoreCase});

        t.push_back({QStringLiteral("browser launch"), QStringLiteral("no browser starts"), QStringLiteral("Cancel"),
                     Phase::signIn, browserFailsCase});

        const QString discovery = QStringLiteral("camera discovery");
        const QPair<ProbePeer::Mode, QString> probeFaults[] = {{ProbePeer::Mode::Refuse, QStringLiteral("refuses")},
                                                               {ProbePeer::Mode::Silent, QStringLiteral("accepts, silent")},
                                                               {ProbePeer::Mode::Half, QStringLiteral("half answer")},
                                                               {ProbePeer::Mode::Garbage, QStringLiteral("garbage")}};
        for (const auto &[mode, fault] : probeFaults)
            t.push_back({discovery, fault, QStringLiteral("search ended, rows: 0"), Phase::discovery,
                         [mode = mode](Outcome &o) { return discoveryCase(o, mode); }});
        return t;
    }();
    return table;
}

Outcome &outcomeOf(const Case &entry)
{
    return outcomes()[key(entry.peer, entry.fault)];
}

// Starts every case of `phase` at once.
std::vector<QCoro::Task<>> startEach(Phase phase)
{
    std::vector<QCoro::Task<>> tasks;
    for (const Case &entry : cases())
        if (entry.phase == phase)
            tasks.push_back(entry.run(outcomeOf(entry)));
    return tasks;
}

// Runs the cases of `phase` one after the other, in the table's order.
QCoro::Task<> chain(Phase phase)
{
    for (const Case &entry : cases())
        if (entry.phase == phase)
            co_await entry.run(outcomeOf(entry));
}

// The whole table, for the record: peer/fault, what was shown, after how long, the repaints
// meanwhile, and the next action.
void printTable()
{
    for (const auto &[name, outcome] : outcomes()) {
        QString seen = outcome.seen;
        seen.replace(QLatin1Char('\n'), QLatin1Char(' '));
        qInfo().noquote() << QStringLiteral("| %1 | %2 | %3 s | %4 | next: %5 |")
                                 .arg(name, seen)
                                 .arg(outcome.ms / 1000.0, 0, 'f', 1)
                                 .arg(outcome.paints)
                                 .arg(outcome.nextSeen);
    }
}

bool noStoreRun()
{
    return qgetenv("ORVANE_FAULT_TABLE") == "no-store";
}

// Runs `tasks` at the same time, each to its end.
void runTogether(std::vector<QCoro::Task<>> tasks, std::chrono::milliseconds limit)
{
    int left = int(tasks.size());
    QEventLoop loop;
    std::vector<QCoro::Task<>> watchers;
    for (auto &task : tasks) {
        watchers.push_back([](QCoro::Task<> inner, int *count, QEventLoop *l) -> QCoro::Task<> {
            co_await std::move(inner);
            if (--*count == 0)
                l->quit();
        }(std::move(task), &left, &loop));
    }
    if (left > 0) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (left > 0)
        qFatal("the fault table's cases did not end within %lld s", qint64(limit.count() / 1000));
}

void runAlone(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    std::vector<QCoro::Task<>> tasks;
    tasks.push_back(std::move(task));
    runTogether(std::move(tasks), limit);
}

} // namespace

class TestFaultTable : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir folder_;
    QTemporaryDir strangerTls_;
    std::unique_ptr<TestCloud> cloud_;
    std::unique_ptr<LogCapture> log_;
    std::unique_ptr<Heartbeat> heartbeat_;
    std::unique_ptr<ProbePeer> probes_;

private slots:
    void initTestCase();
    void fault_data();
    void fault();
    void cleanupTestCase();
};

void TestFaultTable::initTestCase()
{
    log_ = std::make_unique<LogCapture>();
    logCapture = log_.get();
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    AESEncryption::setKeyTable(AESEncryption::generateKeyTable());
    heartbeat_ = std::make_unique<Heartbeat>();
    heartbeat_->show();
    heartbeat = heartbeat_.get();

    // The cloud, its CA, and a CA the program does not trust.
    cloud_ = std::make_unique<TestCloud>(clientId, clientSecret);
    const QString started = cloud_->startHttps();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    QVERIFY(strangerTls_.isValid());
    const QString problem = makeTestCertificates(strangerTls_.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const auto readPair = [](const QString &certificateFile, const QString &keyFile, QSslCertificate &certificate,
                             QSslKey &key) {
        certificate = QSslCertificate::fromPath(certificateFile).value(0);
        QFile file(keyFile);
        if (file.open(QIODevice::ReadOnly))
            key = QSslKey(file.readAll(), QSsl::Rsa);
    };
    readPair(cloud_->certificateFile(), cloud_->keyFile(), cloudSetup.certificate, cloudSetup.key);
    readPair(strangerTls_.filePath(QStringLiteral("server.pem")), strangerTls_.filePath(QStringLiteral("server.key")),
             cloudSetup.strangerCertificate, cloudSetup.strangerKey);
    QVERIFY(!cloudSetup.certificate.isNull() && !cloudSetup.key.isNull());
    QVERIFY(!cloudSetup.strangerCertificate.isNull() && !cloudSetup.strangerKey.isNull());
    cloudSetup.cloud = cloud_.get();
    cloudSetup.projectId = cloud_->addProject(QStringLiteral("Fault project"));
    const QString group = cloud_->addCameraGroup(cloudSetup.projectId, QStringLiteral("Gate"));
    cloud_->addCamera(cloudSetup.projectId, group, QStringLiteral("Gate 1"), QStringLiteral("NC-100"), QStringLiteral("SN0001"));

    if (noStoreRun()) {
        runTogether(startEach(Phase::noStore), 120s);
        printTable();
        return;
    }

    // The searches go to this test's probe peer, from an address no other test uses.
    probes_ = std::make_unique<ProbePeer>();
    probePeer = probes_.get();
    QFile original(QString::fromLocal8Bit(qgetenv("ORVANE_SETTINGS")));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(original.readAll());
    text.replace(QRegularExpression(QStringLiteral("(?m)^probeTarget=.*$")),
                 QStringLiteral("probeTarget=127.0.0.1:%1").arg(probePeer->port));
    text.replace(QRegularExpression(QStringLiteral("(?m)^localAddresses=.*$")), QStringLiteral("localAddresses=127.0.0.26"));
    QFile copy(folder_.filePath(QStringLiteral("settings.ini")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(text.toUtf8());
    copy.close();
    qputenv("ORVANE_SETTINGS", copy.fileName().toLocal8Bit());

    // No stored login from an earlier test.
    CloudCamAPICaller cleaner(cloud_->connection(cloud_->host(), false));
    runAlone(cleaner.removeSaved(), 60s);

    // The fake cameras' key pair is made once per process, a blocking piece of work of the
    // test's own: before the heartbeat is watched.
    QVERIFY(!FakeLapiServer::modulusHex().isEmpty());
    QTest::qWait(200);
    heartbeat->longestGapMs = 0;

    // The camera and Cloud tab cases, the long waits and the searches: all at once. The Cloud
    // tab lists the project set here; the sign-in cases, which change it, come after.
    CommonState *common = AppStates::commonStateProvider();
    common->setLoggedIn(true);
    common->setCurrentProjectID(cloudSetup.projectId);
    caseFolder = folder_.path();
    std::vector<QCoro::Task<>> together = startEach(Phase::together);
    together.push_back(chain(Phase::discovery));
    runTogether(std::move(together), 150s);
    // The login the cloud ends: alone, as it logs out.
    runTogether(startEach(Phase::loginEnds), 90s);
    common->setLoggedIn(false);
    common->setCurrentProjectID(QString());

    runAlone(chain(Phase::signIn), 300s);
    // The log-outs the secure store does not complete.
    runAlone(chain(Phase::store), 240s);

    printTable();
}

void TestFaultTable::fault_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("shown");
    for (const Case &entry : cases())
        if ((entry.phase == Phase::noStore) == noStoreRun())
            QTest::newRow(qPrintable(key(entry.peer, entry.fault))) << entry.peer << entry.fault << entry.shown;
}

void TestFaultTable::fault()
{
    QFETCH(QString, peer);
    QFETCH(QString, fault);
    QFETCH(QString, shown);
    QVERIFY2(outcomes().contains(key(peer, fault)), "the case did not run");
    const Outcome outcome = outcomes().at(key(peer, fault));
    const QByteArray said = (outcome.seen + QStringLiteral(" after %1 ms; next: ").arg(outcome.ms) + outcome.nextSeen).toUtf8();
    QVERIFY2(outcome.ended, said.constData());
    QVERIFY2(outcome.ms >= 0 && outcome.ms <= boundMs, said.constData());
    QVERIFY2(outcome.seen.contains(shown), said.constData());
    // A failed sign-in is said once, in the dialog, not again after it.
    if (peer == QStringLiteral("cloud token endpoint"))
        QVERIFY2(!outcome.seen.contains(QStringLiteral(", message:")), said.constData());
    // The window went on repainting: at least one repaint for each three seconds waited (the
    // heartbeat asks for thirty; the cases all start at once, which keeps a busy machine's event
    // loop slow for a moment).
    QVERIFY2(outcome.paints >= outcome.ms / 3000, qPrintable(QStringLiteral("%1 repaints in %2 ms").arg(outcome.paints).arg(outcome.ms)));
    QVERIFY2(outcome.nextWorks, said.constData());
}

void TestFaultTable::cleanupTestCase()
{
    // What the screens still had under way ends, then everything goes, the newest first.
    QTest::qWait(1000);
    while (!keptAlive().empty())
        keptAlive().pop_back();
    // No repaint was held up for as long as a peer's time limits (10 s and more; the margin
    // leaves room for a busy machine).
    if (heartbeat_)
        QVERIFY2(heartbeat_->longestGapMs < 8000, qPrintable(QString::number(heartbeat_->longestGapMs)));
    if (cloud_)
        for (const QString &secret : cloud_->secrets())
            QVERIFY2(!log_->contains(secret), "a secret reached the log");
}

QTEST_MAIN(TestFaultTable)
#include "tst_fault_table.moc"
