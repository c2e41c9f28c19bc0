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

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ORVANE_SETTINGS"));
        if (!environment.isEmpty())
            env.insert(QStringLiteral("ORVANE_SETTINGS"), expand(environment));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVANE_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
        // Quitting at the first paint abandons the start-up's waits (the stored login, the key
        // table); in a sanitizer build the leak checker would report their frames at exit. The
        // in-process tests check that work for leaks; here the command line is under test.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));

        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        // A bound, not a speed check: the window's first paint ends a run in about a second.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            QFAIL("the program did not end");
        }
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(error, expand(errorLine));
        QCOMPARE(process.exitCode(), exitCode);
        if (!outputStart.isEmpty())
            QVERIFY2(output.startsWith(expand(outputStart)), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
