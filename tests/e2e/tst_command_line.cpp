// The program's command line and its choice of settings file, run as a user runs it: the built
// program in a process of its own, offscreen. A case that gets as far as the window uses the
// development settings (discovery on loopback only) and ends at the first paint.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QString builtProgram = QStringLiteral(ORVANE_BINARY_DIR "/orvane-assistant");
const QString developmentSettings = QStringLiteral(ORVANE_SOURCE_DIR "/config/orvane-assistant.dev.ini");
const QString systemSettings = QStringLiteral("/etc/orvane-assistant/orvane-assistant.ini");

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
}

// The environment of a run from a terminal, offscreen: no settings named, none of the
// variables a desktop launcher sets (with them a start-up failure would also be shown in a box).
QProcessEnvironment terminalEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ORVANE_SETTINGS"));
    for (const char *launcher : {"GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID", "DESKTOP_STARTUP_ID",
                                 "XDG_ACTIVATION_TOKEN"})
        env.remove(QLatin1String(launcher));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Quitting at the first paint abandons the start-up's waits (the stored login, the key
    // table); in a sanitizer build the leak checker would report their frames at exit. The
    // in-process tests check that work for leaks; here the command line is under test.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return env;
}

// Runs the program to its end (bounded; not a speed check: a run ends in about a second).
bool runToEnd(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return true;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Placeholders in arguments, environment and expected lines: @DEV@ the development
    // settings, @DIR@ a fresh folder, @DIR@/... files written there, @PROGRAM@ the program run.
    void run_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment"); // ORVANE_SETTINGS; empty: not set
        QTest::addColumn<QString>("beside");      // a settings file beside the program: "", "dev", "binary"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorLine");   // all of standard error; empty: nothing
        QTest::addColumn<QString>("outputStart"); // the start of standard output; empty: not checked

        const QStringList none;
        QTest::newRow("version") << QStringList{"--version"} << QString() << "" << 0 << QString()
                                 << QStringLiteral("Orvane Assistant " ORVANE_VERSION "\n");
        QTest::newRow("help") << QStringList{"--help"} << QString() << "" << 0 << QString()
                              << QStringLiteral("Usage: @PROGRAM@ [options]\n");
        QTest::newRow("settings on the command line") << QStringList{"--settings", "@DEV@"} << QString() << ""
                                                      << 0 << QString() << QString();
        QTest::newRow("settings=FILE") << QStringList{"--settings=@DEV@"} << "@DIR@/missing.ini" << ""
                                       << 0 << QString() << QString();
        QTest::newRow("settings in the environment") << none << "@DEV@" << "" << 0 << QString() << QString();
        QTest::newRow("command line before environment")
            << QStringList{"--settings", "@DIR@/missing.ini"} << "@DEV@" << "" << 1
            << "orvane-assistant: settings file @DIR@/missing.ini not found (given with --settings)\n" << QString();
        QTest::newRow("missing file in the environment")
            << none << "@DIR@/missing.ini" << "dev" << 1
            << "orvane-assistant: settings file @DIR@/missing.ini not found (named by ORVANE_SETTINGS)\n" << QString();
        QTest::newRow("folder") << QStringList{"--settings", "@DIR@"} << QString() << "" << 1
                                << "orvane-assistant: cannot read the settings file @DIR@ (given with --settings): "
                                   "it is a folder\n"
                                << QString();
        QTest::newRow("the program itself") << QStringList{"--settings", "@PROGRAM@"} << QString() << "" << 1
                                            << "orvane-assistant: the settings file @PROGRAM@ (given with --settings) "
                                               "is not an INI file: it holds binary data\n"
                                            << QString();
        QTest::newRow("prose") << QStringList{"--settings", "@DIR@/notes.txt"} << QString() << "" << 1
                               << "orvane-assistant: the settings file @DIR@/notes.txt (given with --settings) is "
                                  "not an INI file: it has no [section] or key=value line\n"
                               << QString();
        QTest::newRow("empty name") << QStringList{"--settings", ""} << "@DEV@" << "" << 1
                                    << "orvane-assistant: --settings needs a file name\n" << QString();
        QTest::newRow("unknown option") << QStringList{"--colour"} << "@DEV@" << "" << 1
                                        << "Orvane Assistant: Unknown option 'colour'.\n" << QString();
        QTest::newRow("beside the program") << none << QString() << "dev" << 0 << QString() << QString();
        QTest::newRow("broken file beside the program")
            << none << QString() << "binary" << 1
            << "orvane-assistant: the settings file @DIR@/orvane-assistant.ini is not an INI file: it holds binary data\n"
            << QString();
        QTest::newRow("no file anywhere")
            << none << QString() << "" << 1
            << "orvane-assistant: no settings file found; looked for @DIR@/orvane-assistant.ini and " + systemSettings
                   + " (name one with --settings FILE or ORVANE_SETTINGS)\n"
            << QString();
    }

    void run()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(QString, beside);
        QFETCH(int, exitCode);
        QFETCH(QString, errorLine);
        QFETCH(QString, outputStart);

        // Without a named file the program searches beside itself and then the system's folder.
        // With a settings file there, the program would start on it, and a deployment's file
        // searches the real network: such cases are not run on this machine.
        const bool searches = environment.isEmpty() && !arguments.join(QLatin1Char(' ')).contains(QLatin1String("settings"));
        if (searches && beside.isEmpty() && QFileInfo::exists(systemSettings))
            QSKIP("this machine has a system settings file");

        // A folder of the program's own, inside the build folder so that a hard link to the
        // program works (a copy otherwise): only then the files beside the program are the
        // test's.
        QTemporaryDir folder(QStringLiteral(ORVANE_BINARY_DIR "/tst_command_line-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString dir = folder.path();
        const QString program = QDir(dir).filePath(QStringLiteral("orvane-assistant"));
        if (::link(QFile::encodeName(builtProgram).constData(), QFile::encodeName(program).constData()) != 0)
            QVERIFY(QFile::copy(builtProgram, program));
        QVERIFY(writeFile(QDir(dir).filePath(QStringLiteral("notes.txt")), "Cameras to visit:\nGate, Yard.\n"));
        const QString besideFile = QDir(dir).filePath(QStringLiteral("orvane-assistant.ini"));
        static const char elfStart[] = "\x7F" "ELF\x02\x01\x01\0\0\0[cloud]\nhost=x\n";
        if (beside == QLatin1String("dev"))
            QVERIFY(QFile::copy(developmentSettings, besideFile));
        else if (beside == QLatin1String("binary"))
            QVERIFY(writeFile(besideFile, QByteArray(elfStart, sizeof elfStart - 1)));

        const auto expand = [&](QString text) {
            return text.replace(QLatin1String("@DEV@"), developmentSettings)
                .replace(QLatin1String("@PROGRAM@"), program)
                .replace(QLatin1String("@DIR@"), dir);
        };
        for (QString &argument : arguments)
            argument = expand(argument);

        QProcessEnvironment env = terminalEnvironment();
        if (!environment.isEmpty())
            env.insert(QStringLiteral("ORVANE_SETTINGS"), expand(environment));
        env.insert(QStringLiteral("ORVANE_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));

        QProcess process;
        process.setProcessEnvironment(env);
        QVERIFY2(runToEnd(process, program, arguments), qPrintable(process.errorString()));
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(error, expand(errorLine));
        QCOMPARE(process.exitCode(), exitCode);
        if (!outputStart.isEmpty())
            QVERIFY2(output.startsWith(expand(outputStart)), qPrintable(output));
    }

    // Started from the desktop, nobody reads standard error: a start-up failure is shown in a
    // box as well, on a display a person looks at. The box answers itself in this test
    // (ORVANE_TEST_ANSWER_START_FAILURE_BOX) and tells on standard output what it showed.
    void startFailureFromTheDesktop_data()
    {
        QTest::addColumn<QStringList>("launcher"); // NAME=VALUE of the variables a launcher set
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("box");

        const QString ourEntry = QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/orvane-assistant.desktop");
        QTest::newRow("its menu entry") << QStringList{ourEntry} << "xcb" << true;
        QTest::newRow("a launcher with start-up notification")
            << QStringList{"DESKTOP_STARTUP_ID=launcher-1234-host-orvane-assistant_TIME0"} << "xcb" << true;
        QTest::newRow("a launcher with an activation token") << QStringList{"XDG_ACTIVATION_TOKEN=token-1"} << "xcb"
                                                             << true;
        QTest::newRow("a terminal opened from the menu")
            << QStringList{"GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/xterm.desktop",
                           "GIO_LAUNCHED_DESKTOP_FILE_PID=1"}
            << "xcb" << false;
        QTest::newRow("a terminal") << QStringList{} << "xcb" << false;
        QTest::newRow("its menu entry, nothing on a screen") << QStringList{ourEntry} << "offscreen" << false;
    }

    void startFailureFromTheDesktop()
    {
        QFETCH(QStringList, launcher);
        QFETCH(QString, platform);
        QFETCH(bool, box);
        if (platform == QLatin1String("xcb") && qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (scripts/test-session starts one)");

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString missing = QDir(folder.path()).filePath(QStringLiteral("missing.ini"));
        const QString problem = QStringLiteral("settings file %1 not found (given with --settings)").arg(missing);

        QProcessEnvironment env = terminalEnvironment();
        for (const QString &variable : launcher)
            env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("ORVANE_TEST_ANSWER_START_FAILURE_BOX"), QStringLiteral("1"));
        QProcess process;
        process.setProcessEnvironment(env);
        QVERIFY2(runToEnd(process, builtProgram, {QStringLiteral("--settings"), missing}),
                 "the program did not end");
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        const QString error = QString::fromUtf8(process.readAllStandardError());

        // Standard error and the exit code are those of any start-up failure.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(error, QStringLiteral("orvane-assistant: ") + problem + QLatin1Char('\n'));
        QCOMPARE(process.exitCode(), 1);
        const QStringList boxes = output.split(QLatin1Char('\n')).filter(QStringLiteral("start-failure box"));
        QCOMPARE(boxes, box ? QStringList{QStringLiteral("start-failure box shown: ") + problem} : QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
