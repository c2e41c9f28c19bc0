// The settings file: every value reads back as written in the file.

#include "models/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Points ORVANE_SETTINGS at a file for one test and puts the old value back afterwards.
class SettingsFile
{
public:
    explicit SettingsFile(const QByteArray &content)
    {
        const QString file = folder_.filePath(QStringLiteral("orvane-assistant.ini"));
        QFile out(file);
        written_ = folder_.isValid() && out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
        out.close();
        previous_ = qgetenv(Settings::pathVariable);
        qputenv(Settings::pathVariable, QFile::encodeName(file));
    }
    ~SettingsFile() { qputenv(Settings::pathVariable, previous_); }
    bool written() const { return written_; }
    QString folder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
    bool written_ = false;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One line in the [about] section; the value must come back exactly.
    void valueReadsBackAsWritten_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma") << QByteArray("legalese=\xC2\xA9 2026 Orvane, Inc.\n")
                               << QStringLiteral("© 2026 Orvane, Inc.");
        QTest::newRow("semicolon") << QByteArray("legalese=Orvane; all rights reserved ; ok\n")
                                   << QStringLiteral("Orvane; all rights reserved ; ok");
        QTest::newRow("hash inside") << QByteArray("legalese=Orvane #1\n") << QStringLiteral("Orvane #1");
        QTest::newRow("quotes") << QByteArray("legalese=\"Orvane\" \"Inc.\"\n") << QStringLiteral("\"Orvane\" \"Inc.\"");
        QTest::newRow("ampersand") << QByteArray("legalese=Orvane & Sons\n") << QStringLiteral("Orvane & Sons");
        QTest::newRow("non-ASCII") << QByteArray("legalese=\xE8\x91\x97\xE4\xBD\x9C\xE6\xA8\xA9 \xC3\xA9t\xC3\xA9\n")
                                   << QStringLiteral("著作権 été");
        QTest::newRow("backslashes") << QByteArray("legalese=C:\\new\\table \\\\ \\\"x\\\" \\u00e9\n")
                                     << QStringLiteral("C:\\new\\table \\\\ \\\"x\\\" \\u00e9");
        QTest::newRow("equals in value") << QByteArray("legalese==a=b==\n") << QStringLiteral("=a=b==");
        QTest::newRow("CRLF") << QByteArray("legalese=Orvane, Inc.\r\n") << QStringLiteral("Orvane, Inc.");
        QTest::newRow("surrounding blanks") << QByteArray("  legalese \t=  Orvane, Inc. \t\n")
                                            << QStringLiteral("Orvane, Inc.");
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
        QCOMPARE(Settings::value(QStringLiteral("about/legalese"), QStringLiteral("absent")), expected);
    }

    // A whole file with comments, sections, CR LF line ends and a byte order mark.
    void fileStructure_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<absent>" when the fallback comes back

        QTest::newRow("first key after the BOM") << QStringLiteral("top") << QStringLiteral("before any section");
        QTest::newRow("section key") << QStringLiteral("cloud/host") << QStringLiteral("127.0.0.1:8443");
        QTest::newRow("later line wins") << QStringLiteral("cloud/clientId") << QStringLiteral("second");
        QTest::newRow("secret with punctuation")
            << QStringLiteral("cloud/clientSecret") << QStringLiteral("s3c,r;e\"t\\&");
        QTest::newRow("section opened twice") << QStringLiteral("about/legalese") << QStringLiteral("Orvane, Inc.");
        QTest::newRow("key of another section") << QStringLiteral("about/host") << QStringLiteral("<absent>");
        QTest::newRow("commented out ;") << QStringLiteral("cloud/old") << QStringLiteral("<absent>");
        QTest::newRow("commented out #") << QStringLiteral("cloud/older") << QStringLiteral("<absent>");
        QTest::newRow("indented comment") << QStringLiteral("cloud/oldest") << QStringLiteral("<absent>");
        QTest::newRow("section key without section") << QStringLiteral("host") << QStringLiteral("<absent>");
        QTest::newRow("line without =") << QStringLiteral("cloud/garbage") << QStringLiteral("<absent>");
        QTest::newRow("keys are case sensitive") << QStringLiteral("cloud/HOST") << QStringLiteral("<absent>");
    }

    void fileStructure()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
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
        const SettingsFile file("");
        qputenv(Settings::pathVariable, QFile::encodeName(QDir(file.folder()).filePath(QStringLiteral("none.ini"))));
        QCOMPARE(Settings::value(QStringLiteral("about/legalese"), QStringLiteral("fallback")),
                 QStringLiteral("fallback"));
        QCOMPARE(Settings::legalese(), QString());
    }

    // Relative paths are taken from the settings file's folder; an empty one stays empty.
    void filePathIsRelativeToTheFile()
    {
        const SettingsFile file("[cloud]\nextraCaFile=certs/ca, test.pem\n[other]\nnone=\n");
        QVERIFY(file.written());
        QCOMPARE(Settings::extraCaFile(), QDir(file.folder()).filePath(QStringLiteral("certs/ca, test.pem")));
        QCOMPARE(Settings::filePath(QStringLiteral("other/none")), QString());
    }

    // The development file, with its ';' comments and its long key store, reads as before.
    void developmentFile()
    {
        const QString path = QStringLiteral(ORVANE_SOURCE_DIR "/config/orvane-assistant.dev.ini");
        const QByteArray previous = qgetenv(Settings::pathVariable);
        qputenv(Settings::pathVariable, QFile::encodeName(path));
        const QString host = Settings::cloudHost();
        const QString id = Settings::oauthClientId();
        const QString secret = Settings::oauthClientSecret();
        const QString ca = Settings::extraCaFile();
        const QString keyStore = Settings::keyStore();
        const QString legalese = Settings::legalese();
        qputenv(Settings::pathVariable, previous);

        QCOMPARE(host, QStringLiteral("127.0.0.1:8443"));
        QCOMPARE(id, QStringLiteral("development-client-id"));
        QCOMPARE(secret, QStringLiteral("development-client-secret-SECRETMARK"));
        QCOMPARE(ca, QString());
        QVERIFY2(keyStore.size() > 500, qPrintable(QString::number(keyStore.size())));
        QVERIFY(!QByteArray::fromBase64(keyStore.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).isEmpty());
        QCOMPARE(legalese, QStringLiteral("© 2026 Orvane. All rights reserved."));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

