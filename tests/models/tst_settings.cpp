// The settings file: every value reads back as written in the file.

#include "models/settings.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Points ORVANE_SETTINGS at a file for one test and puts the old value back afterwards.
class SettingsFile
{
public:
    // Failures are recorded in written_ instead of being checked here, so that a test can stop in
    // its own body with QVERIFY(file.written()).
    explicit SettingsFile(const QByteArray &content)
    {
        const QString file = folder_.filePath(QStringLiteral("orvane-assistant.ini"));
        QFile out(file);
        // A short write counts as a failure too, since write() returns the number of bytes taken,
        // or -1.
        written_ = folder_.isValid() && out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
        // Closing flushes the content, which has to happen before Settings opens the file by its
        // path.
        out.close();
        // Must be read before the next line replaces it.
        previous_ = qgetenv(Settings::pathVariable);
        qputenv(Settings::pathVariable, QFile::encodeName(file));
    }
    // Runs before folder_ is removed, so the variable stops naming the file while it still exists.
    // With two objects alive, reverse destruction matters: the second one saved the first one's
    // path and puts it back first.
    ~SettingsFile() { qputenv(Settings::pathVariable, previous_); }
    bool written() const { return written_; }
    QString folder() const { return folder_.path(); }

private:
    // Deleted together with the settings file when the object goes.
    QTemporaryDir folder_;
    QByteArray previous_;
    bool written_ = false;
};

} // namespace

// The tests switch files within one process, so they rely on Settings taking up a changed variable
// or command-line path at the next call. A test that changes either puts it back, because later
// tests share the same state.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One line in the [about] section; the value must come back exactly.
    void valueReadsBackAsWritten_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        // The comma is plain text here; QSettings' own INI format would split such a value into a
        // list.
        QTest::newRow("comma") << QByteArray("legalese=\xC2\xA9 2026 Orvane, Inc.\n")
                               << QStringLiteral("© 2026 Orvane, Inc.");
        // A semicolon starts a comment only at the beginning of a line, so inside a value it
        // stays.
        QTest::newRow("semicolon") << QByteArray("legalese=Orvane; all rights reserved ; ok\n")
                                   << QStringLiteral("Orvane; all rights reserved ; ok");
        QTest::newRow("hash inside") << QByteArray("legalese=Orvane #1\n") << QStringLiteral("Orvane #1");
        // Quotes are part of the value and are not stripped.
        QTest::newRow("quotes") << QByteArray("legalese=\"Orvane\" \"Inc.\"\n") << QStringLiteral("\"Orvane\" \"Inc.\"");
        QTest::newRow("ampersand") << QByteArray("legalese=Orvane & Sons\n") << QStringLiteral("Orvane & Sons");
        QTest::newRow("non-ASCII") << QByteArray("legalese=\xE8\x91\x97\xE4\xBD\x9C\xE6\xA8\xA9 \xC3\xA9t\xC3\xA9\n")
                                   << QStringLiteral("著作権 été");
        // No escapes are decoded. After the C++ escaping the file holds a backslash followed by
        // u00e9, and those six characters come back instead of é.
        QTest::newRow("backslashes") << QByteArray("legalese=C:\\new\\table \\\\ \\\"x\\\" \\u00e9\n")
                                     << QStringLiteral("C:\\new\\table \\\\ \\\"x\\\" \\u00e9");
        // The first equals sign ends the key, so "legalese==a=b==" leaves "=a=b==" as the value.
        QTest::newRow("equals in value") << QByteArray("legalese==a=b==\n") << QStringLiteral("=a=b==");
        QTest::newRow("CRLF") << QByteArray("legalese=Orvane, Inc.\r\n") << QStringLiteral("Orvane, Inc.");
        // Blanks and tabs go from both ends of the key and of the value; those inside the value
        // stay.
        QTest::newRow("surrounding blanks") << QByteArray("  legalese \t=  Orvane, Inc. \t\n")
                                            << QStringLiteral("Orvane, Inc.");
        // QCOMPARE treats a null and an empty QString as equal, so this row asks for no text,
        // whichever of the two it is.
        QTest::newRow("empty") << QByteArray("legalese=\n") << QString();
        QTest::newRow("no line end") << QByteArray("legalese=a,b") << QStringLiteral("a,b");
    }

    void valueReadsBackAsWritten()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        const SettingsFile file("; the notice\n[about]\n" + line);
        QVERIFY(file.written());
        QCOMPARE(Settings::legalese(), expected);
        // With "absent" as the fallback, a key that is present but empty can be told from a
        // missing one: the empty row must give an empty string here.
        QCOMPARE(Settings::value(QStringLiteral("about/legalese"), QStringLiteral("absent")), expected);
    }

    // A whole file with comments, sections, CR LF line ends and a byte order mark.
    void fileStructure_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<absent>" when the fallback comes back

        // If the byte order mark were kept, it would become part of the first key and "top" would
        // not be found.
        QTest::newRow("first key after the BOM") << QStringLiteral("top") << QStringLiteral("before any section");
        QTest::newRow("section key") << QStringLiteral("cloud/host") << QStringLiteral("127.0.0.1:8443");
        // clientId appears twice in [cloud], with a line that has no equals sign between the two.
        // That the second value is found also shows that such a line does not end the reading.
        QTest::newRow("later line wins") << QStringLiteral("cloud/clientId") << QStringLiteral("second");
        QTest::newRow("secret with punctuation")
            << QStringLiteral("cloud/clientSecret") << QStringLiteral("s3c,r;e\"t\\&");
        // Reopening a section continues it: the second [about] replaces legalese, while [cloud]
        // keeps its host after its own second heading.
        QTest::newRow("section opened twice") << QStringLiteral("about/legalese") << QStringLiteral("Orvane, Inc.");
        QTest::newRow("key of another section") << QStringLiteral("about/host") << QStringLiteral("<absent>");
        QTest::newRow("commented out ;") << QStringLiteral("cloud/old") << QStringLiteral("<absent>");
        QTest::newRow("commented out #") << QStringLiteral("cloud/older") << QStringLiteral("<absent>");
        QTest::newRow("indented comment") << QStringLiteral("cloud/oldest") << QStringLiteral("<absent>");
        // host does exist, but inside [cloud]; without the section in front it is not found.
        QTest::newRow("section key without section") << QStringLiteral("host") << QStringLiteral("<absent>");
        QTest::newRow("line without =") << QStringLiteral("cloud/garbage") << QStringLiteral("<absent>");
        QTest::newRow("keys are case sensitive") << QStringLiteral("cloud/HOST") << QStringLiteral("<absent>");
    }

    void fileStructure()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // One file serves all the rows. Adding a line can change the answer for another row, as
        // the order of repeated keys and sections matters.
        const SettingsFile file("\xEF\xBB\xBFtop=before any section\r\n"
                                "; comment = not a value\r\n"
                                "[cloud]\r\n"
                                "host=127.0.0.1:8443\r\n"
                                "clientId=first\r\n"
                                ";old=1\r\n"
                                "#older=2\r\n"
                                "   ; oldest=3\r\n"
                                "garbage\r\n"
                                "clientId=second\r\n"
                                "clientSecret=s3c,r;e\"t\\&\r\n"
                                "\r\n"
                                "[about]\r\n"
                                "legalese=first\r\n"
                                "[cloud]\r\n"
                                "extra=1\r\n"
                                "[about]\r\n"
                                "legalese=Orvane, Inc.\r\n");
        QVERIFY(file.written());
        QCOMPARE(Settings::value(key, QStringLiteral("<absent>")), expected);
    }

    void missingFileGivesTheFallback()
    {
        // The empty file is there for its folder and for the destructor, which puts the variable
        // back after the next line has changed it again.
        const SettingsFile file("");
        qputenv(Settings::pathVariable, QFile::encodeName(QDir(file.folder()).filePath(QStringLiteral("none.ini"))));
        QCOMPARE(Settings::value(QStringLiteral("about/legalese"), QStringLiteral("fallback")),
                 QStringLiteral("fallback"));
        // legalese() takes no fallback from the caller; without a file it is empty.
        QCOMPARE(Settings::legalese(), QString());
    }

    // Relative paths are taken from the settings file's folder; an empty one stays empty.
    void filePathIsRelativeToTheFile()
    {
        const SettingsFile file("[cloud]\nextraCaFile=certs/ca, test.pem\n[other]\nnone=\n");
        QVERIFY(file.written());
        // The comma and the blank belong to the file name, and the path starts at the settings
        // file's folder, not at the working directory.
        QCOMPARE(Settings::extraCaFile(), QDir(file.folder()).filePath(QStringLiteral("certs/ca, test.pem")));
        // Joined to the folder like other relative paths, an empty value would name the folder
        // itself instead of meaning "not set".
        QCOMPARE(Settings::filePath(QStringLiteral("other/none")), QString());
    }

    // Whether a file can serve as settings: the reason it cannot, or nothing.
    void contentProblem_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem"); // the end of the problem line; empty: none

        const QString notIni = QStringLiteral("is not an INI file: ");
        const QString noLine = notIni + QStringLiteral("it has no [section] or key=value line");
        QTest::newRow("section and key") << QByteArray("; notice\n[about]\nlegalese=x\n") << QString();
        QTest::newRow("key before any section") << QByteArray("host=a\n") << QString();
        QTest::newRow("empty key value") << QByteArray("host=\n") << QString();
        QTest::newRow("section alone") << QByteArray("\n  [cloud]  \r\n") << QString();
        // One usable line is enough; the stray one is not reported.
        QTest::newRow("stray line beside a key") << QByteArray("garbage\n[cloud]\nhost=a\n") << QString();
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[cloud]\n") << QString();
        QTest::newRow("empty file") << QByteArray() << noLine;
        // Neither the equals sign nor the brackets count once the line is a comment.
        QTest::newRow("comments only") << QByteArray("; host=a\n# [cloud]\n\n") << noLine;
        QTest::newRow("prose") << QByteArray("Some notes about the cameras.\nNothing else.\n") << noLine;
        // The second line has just blanks before the equals sign, so its key is empty after
        // trimming.
        QTest::newRow("value without key") << QByteArray("=value\n  = x\n") << noLine;
        QTest::newRow("unclosed section") << QByteArray("[cloud\n") << noLine;
        // Holds "b=c" on a line of its own, so looking for a key=value line alone would accept it;
        // the binary data has to be noticed first. The size is passed because of the NULs, less
        // one for the literal's terminator.
        static const char image[] = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR[a]\nb=c\n";
        QTest::newRow("image") << QByteArray(image, sizeof image - 1)
                               << notIni + QStringLiteral("it holds binary data");
        // A lone A9 byte is © in Latin-1 but not valid UTF-8, where the sign takes two bytes, C2
        // A9.
        QTest::newRow("latin-1 text") << QByteArray("[about]\nlegalese=\xA9 Orvane\n")
                                      << notIni + QStringLiteral("it is not UTF-8 text");
        // UTF-16 text is full of NULs as well, so its byte order mark has to be recognised before
        // the binary check. The 10 is the two-byte mark and four characters of two bytes.
        QTest::newRow("UTF-16 from Notepad") << QByteArray("\xFF\xFE[\0a\0]\0\n\0", 10)
                                             << notIni + QStringLiteral("it is UTF-16 text (save it as UTF-8)");
        // 8 + 1048576 = 1048584 bytes, so the section line takes it just over the limit.
        QTest::newRow("over 1 MiB") << QByteArray("[about]\n") + QByteArray(1024 * 1024, 'x')
                                    << notIni + QStringLiteral("it is larger than 1 MiB");
        // Both too large and binary; the binary verdict is the one expected.
        QTest::newRow("large binary") << QByteArray(2 * 1024 * 1024, '\0')
                                      << notIni + QStringLiteral("it holds binary data");
    }

    void contentProblem()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        const SettingsFile file(content);
        QVERIFY(file.written());
        const QString found = Settings::problem();
        if (problem.isEmpty()) {
            QCOMPARE(found, QString());
        } else {
            const QString named = QDir::toNativeSeparators(Settings::path());
            // Filling both places in one arg() call keeps a percent sign in the path from being
            // taken for a placeholder. The wording names the variable, so no command-line path may
            // be left over from another test.
            QCOMPARE(found, QStringLiteral("the settings file %1 (named by ORVANE_SETTINGS) %2").arg(named, problem));
        }
    }

    // A file named on the command line comes before ORVANE_SETTINGS, and a file named either
    // way is used even when it is missing: the search never goes on to another file.
    void namedFilesComeFirst_data()
    {
        // The first three columns are names that the test looks up in its table of files; an empty
        // name finds nothing there and so means "not given".
        QTest::addColumn<QString>("commandLine"); // "good", "missing" or empty: not given
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("problem");

        QTest::newRow("command line over environment") << "good" << "other" << "good" << QString();
        QTest::newRow("environment alone") << QString() << "good" << "good" << QString();
        QTest::newRow("missing command-line file") << "missing" << "good" << "missing"
                                                   << "settings file %1 not found (given with --settings)";
        QTest::newRow("missing environment file") << QString() << "missing" << "missing"
                                                  << "settings file %1 not found (named by ORVANE_SETTINGS)";
        // A folder exists, so it gets a message of its own instead of "not found", and again the
        // good file in the environment is not tried.
        QTest::newRow("folder on the command line") << "folder" << "good" << "folder"
                                                    << "cannot read the settings file %1 (given with --settings): it is a folder";
    }

    void namedFilesComeFirst()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, environment);
        QFETCH(QString, used);
        QFETCH(QString, problem);
        const SettingsFile good("[about]\nlegalese=good\n");
        const SettingsFile other("[about]\nlegalese=other\n");
        QVERIFY(good.written() && other.written());
        // "missing" lies in an existing folder but is not created. "folder" is the directory
        // itself.
        const QHash<QString, QString> files{
            {QStringLiteral("good"), QDir(good.folder()).filePath(QStringLiteral("orvane-assistant.ini"))},
            {QStringLiteral("other"), QDir(other.folder()).filePath(QStringLiteral("orvane-assistant.ini"))},
            {QStringLiteral("missing"), QDir(good.folder()).filePath(QStringLiteral("missing.ini"))},
            {QStringLiteral("folder"), good.folder()}};

        // At this point it is the path of other, the object made last.
        const QByteArray previous = qgetenv(Settings::pathVariable);
        qputenv(Settings::pathVariable, QFile::encodeName(files.value(environment)));
        Settings::setCommandLinePath(files.value(commandLine));
        const QString path = Settings::path();
        const QString found = Settings::problem();
        const QString legalese = Settings::legalese();
        // The answers are collected first and the global state restored before the checks, since a
        // failing QCOMPARE returns at once and would leave the command-line path set for later
        // tests.
        Settings::setCommandLinePath(QString());
        qputenv(Settings::pathVariable, previous);

        QCOMPARE(path, files.value(used));
        // arg() is called just for rows that have a message; on a string without %1 it would print
        // a warning.
        QCOMPARE(found, problem.isEmpty() ? QString() : problem.arg(QDir::toNativeSeparators(files.value(used))));
        // When a missing file or a folder is named, the text must be empty even if the environment
        // names the good file, which shows that the search stopped there.
        QCOMPARE(legalese, used == QLatin1String("good") ? QStringLiteral("good") : QString());
    }

    // The development file, with its ';' comments and its long key store, reads as before.
    void developmentFile()
    {
        const QString path = QStringLiteral(ORVANE_SOURCE_DIR "/config/orvane-assistant.dev.ini");
        // Saved by hand because this test reads an existing file instead of making a SettingsFile.
        // As above, the variable is put back before the first check.
        const QByteArray previous = qgetenv(Settings::pathVariable);
        qputenv(Settings::pathVariable, QFile::encodeName(path));
        const QString host = Settings::cloudHost();
        const QString id = Settings::oauthClientId();
        const QString secret = Settings::oauthClientSecret();
        const QString ca = Settings::extraCaFile();
        const QString keyStore = Settings::keyStore();
        const QString legalese = Settings::legalese();
        const QString problem = Settings::problem();
        qputenv(Settings::pathVariable, previous);

        QCOMPARE(problem, QString());
        QCOMPARE(host, QStringLiteral("127.0.0.1:8443"));
        QCOMPARE(id, QStringLiteral("development-client-id"));
        QCOMPARE(secret, QStringLiteral("development-client-secret-SECRETMARK"));
        // Empty in that file, and filePath() must not turn it into the config folder.
        QCOMPARE(ca, QString());
        // A long value must not be cut off; on failure the message gives the length that was read.
        QVERIFY2(keyStore.size() > 500, qPrintable(QString::number(keyStore.size())));
        // With this flag one invalid character makes the result empty, so the whole value has to
        // be base64.
        QVERIFY(!QByteArray::fromBase64(keyStore.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).isEmpty());
        QCOMPARE(legalese, QStringLiteral("© 2026 Orvane. All rights reserved."));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

