#include "models/aes_encryption.h"
#include "models/logging.h"
#include "models/settings.h"
#include "uis/app.h"
#include "uis/home_page.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The options of the program. Qt's own (-platform, -style, ...) are taken out of the arguments
// by QApplication before these are read.
struct CommandLine
{
    QCommandLineParser parser;
    QCommandLineOption settings{QStringLiteral("settings"),
                                QStringLiteral("Read the settings from FILE (before ORVANE_SETTINGS, "
                                               "orvane-assistant.ini beside the program and the "
                                               "system's settings file)."),
                                QStringLiteral("FILE")};

    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Finds the network cameras on the local network and brings them into the "
                           "Orvane cloud camera service."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(settings);
    }
};

bool asksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--") // what follows is not an option
            break;
        if (argument == "-h" || argument == "-?" || argument == "--help" || argument == "--help-all"
            || argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

#ifdef Q_OS_WIN
// Qt shows --help and --version of a window program in a message box unless whoever started it
// handed over standard handles in its start-up information. A terminal's redirection does not
// always do that (Wine's, PowerShell's), and a command prompt gives a window program no console
// at all; in both cases the text belongs where the person typed the command.
bool answersOnStandardOutput()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN)
        return true;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
    return true;
}
#endif

// Answers --help, --version or a wrong option; returns the exit code.
int answerHelpOrVersion(QCoreApplication &core)
{
    CommandLine commandLine;
#ifdef Q_OS_WIN
    if (answersOnStandardOutput()) {
        QCommandLineParser &parser = commandLine.parser;
        if (!parser.parse(core.arguments())) {
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                         qUtf8Printable(parser.errorText()));
            return 1;
        }
        if (parser.isSet(QStringLiteral("version")) && !parser.isSet(QStringLiteral("help")))
            std::printf("%s %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                        qUtf8Printable(QCoreApplication::applicationVersion()));
        else
            std::fputs(qUtf8Printable(parser.helpText()), stdout);
        std::fflush(stdout);
        return 0;
    }
#endif
    commandLine.parser.process(core); // prints (or shows) and exits
    return 0;
}

// Whether the person who started the program does not see its standard error: it was
// started from the desktop (a menu, a launcher, a file manager), not from a terminal. Asked
// before the window system is set up, which takes the launcher's start-up token away.
bool startedWithoutTerminal()
{
#ifdef Q_OS_WIN
    // A Windows program with a window has no console: started from the Start menu or a
    // shortcut, nobody reads its standard error, unless the standard handles were handed over
    // by whoever started it.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ::GetStartupInfoW(&startup);
    return !::GetConsoleWindow() && !(startup.dwFlags & STARTF_USESTDHANDLES);
#else
    if (::isatty(STDERR_FILENO))
        return false;
    // Launchers of the freedesktop world name the desktop entry they started and the process
    // they started. A terminal opened from the menu passes both on to every command typed in
    // it, so the entry must be ours, or the process this one.
    const QString entry = qEnvironmentVariable("GIO_LAUNCHED_DESKTOP_FILE");
    if (!entry.isEmpty()) {
        bool numeric = false;
        const qint64 launched = qEnvironmentVariable("GIO_LAUNCHED_DESKTOP_FILE_PID").toLongLong(&numeric);
        if (QFileInfo(entry).fileName() == QLatin1String("orvane-assistant.desktop")
            || (numeric && launched == qint64(::getpid())))
            return true;
    }
    // A launcher with start-up feedback hands the program a token to end it with (X11, Wayland).
    return !qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID") || !qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN");
#endif
}

// A window system a person looks at (not the off-screen one of tests and headless runs).
bool windowsAreSeen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")
           && platform != QLatin1String("minimalegl");
}

// A start-up failure: one line on standard error, exit code 1 (by the caller). When nobody
// reads standard error, the line is shown in a box as well (as Qt shows --help on Windows).
void reportStartFailure(const QString &line, bool withoutTerminal)
{
    std::fprintf(stderr, "orvane-assistant: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
    if (!withoutTerminal || !windowsAreSeen())
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvane Assistant"), line, QMessageBox::Ok);
    // For the command-line test, which cannot press the button: the box answers itself once it
    // is up, and says on standard output whether it was shown and what it said.
    if (qEnvironmentVariableIsSet("ORVANE_TEST_ANSWER_START_FAILURE_BOX")) {
        QTimer::singleShot(0, &box, [&box] {
            const bool shown = box.isVisible() && QApplication::activeModalWidget() == &box;
            std::printf("start-failure box %s: %s\n", shown ? "shown" : "not shown", qUtf8Printable(box.text()));
            std::fflush(stdout);
            box.done(QMessageBox::Ok);
        });
    }
    box.exec();
}

void setApplicationNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("Orvane Assistant"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
}

} // namespace

int main(int argc, char *argv[])
{
    // Help and version need no window system: answer them before one is opened, so that they
    // work in a terminal without a display. process() prints and exits.
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        setApplicationNames();
        return answerHelpOrVersion(core);
    }

    logging::install();
    const bool withoutTerminal = startedWithoutTerminal();
    QApplication application(argc, argv);
    setApplicationNames();
    // Lets the desktop match the window with the installed desktop entry (and its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane-assistant"));
    {
        CommandLine commandLine;
        commandLine.parser.process(application); // an unknown option: a message and exit code 1
        if (commandLine.parser.isSet(commandLine.settings)) {
            const QString file = commandLine.parser.value(commandLine.settings);
            if (file.isEmpty()) {
                reportStartFailure(QStringLiteral("--settings needs a file name"), withoutTerminal);
                return 1;
            }
            Settings::setCommandLinePath(file);
        }
    }
    // Without readable settings the program would run with empty values (no cloud, no key
    // table) and say nothing; stop at once and tell which files were looked for.
    if (const QString problem = Settings::problem(); !problem.isEmpty()) {
        reportStartFailure(problem, withoutTerminal);
        return 1;
    }

    App app(application);
    // The key table fills in the background, once the window is on the screen: nothing waits
    // for it, and the window comes up without the cipher library's start-up cost in front of it.
    app.homePage()->afterFirstPaint([] { AESEncryption::init(); });
    // For the start-up benchmark: quit once the home page has been painted, before the work
    // that waits for that paint.
    if (qEnvironmentVariableIsSet("ORVANE_QUIT_AFTER_FIRST_PAINT"))
        QObject::connect(app.homePage(), &HomePage::firstPainted, &application, &QCoreApplication::quit);
    app.homePage()->show();
    return application.exec();
}
