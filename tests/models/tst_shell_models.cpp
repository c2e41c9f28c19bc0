/*
 * Checks the small free functions and classes behind the app's logging, locale choice, wide-screen
 * rule and UTF-8 decoding. For a table-driven check, Qt Test first calls the slot whose name ends
 * in _data to fill a table, then runs the slot without that ending once per row. QFETCH reads the
 * row by column name and type, so both must match the addColumn calls. The remaining checks have
 * no table and run once.
 */
#include "extensions.h"
#include "localization/app_localizations.h"
#include "models/logging.h"

#include "support/log_capture.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

Q_LOGGING_CATEGORY(lcShellTest, "shell_test")

class TestShellModels : public QObject
{
    Q_OBJECT

private slots:
    void recordFormat_data();
    void recordFormat();
    void fineIsDroppedAtInfo();
    void chooseLocale_data();
    void chooseLocale();
    void unsupportedLocaleRaises();
    void largeScreenRule_data();
    void largeScreenRule();
    void decodedBody_data();
    void decodedBody();
};

void TestShellModels::recordFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");
    // Qt's own level names are not used: debug is written as FINE, and critical as SEVERE.
    QTest::newRow("debug is FINE") << int(QtDebugMsg) << "FINE";
    QTest::newRow("info") << int(QtInfoMsg) << "INFO";
    QTest::newRow("warning") << int(QtWarningMsg) << "WARNING";
    QTest::newRow("critical is SEVERE") << int(QtCriticalMsg) << "SEVERE";
}

void TestShellModels::recordFormat()
{
    QFETCH(int, type);
    QFETCH(QString, level);
    // 2026-03-04 05:06:07.000042 local time.
    const QDateTime local(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The milliseconds become microseconds, and 42 more give the fraction .000042. Starting from a
    // local time keeps the expected text the same in any time zone.
    const qint64 micros = local.toMSecsSinceEpoch() * 1000 + 42;
    QCOMPARE(logging::formatRecord(QtMsgType(type), micros, QStringLiteral("a: b")),
             level + QStringLiteral(": 2026-03-04 05:06:07.000042: a: b"));
}

void TestShellModels::fineIsDroppedAtInfo()
{
    logging::install();
    LogCapture capture;
    qCDebug(lcShellTest) << "fine record";
    qCInfo(lcShellTest).noquote() << "info record";
    QCOMPARE(capture.messages(), QStringList{QStringLiteral("info record")});
    // The record carries the current time, so only its shape can be checked: four-digit year,
    // six-digit fraction, then the message.
    static const QRegularExpression form(
        QStringLiteral("^INFO: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}: info record$"));
    QVERIFY2(form.match(capture.lines().first()).hasMatch(), qPrintable(capture.lines().first()));
}

void TestShellModels::chooseLocale_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("German") << QStringList{"de-DE"} << "en";
    QTest::newRow("French") << QStringList{"fr_FR"} << "en";
    QTest::newRow("Japanese in Japan") << QStringList{"ja-JP"} << "ja";
    QTest::newRow("Japanese without country") << QStringList{"ja"} << "ja";
    QTest::newRow("Japanese elsewhere") << QStringList{"ja-US"} << "ja";
    // French is skipped as unsupported, and Japanese wins over English because it stands earlier
    // in the list.
    QTest::newRow("first supported wins") << QStringList{"fr-FR", "ja-JP", "en-US"} << "ja";
    QTest::newRow("English first") << QStringList{"en-GB", "ja-JP"} << "en";
    QTest::newRow("nothing preferred") << QStringList{} << "en";
}

void TestShellModels::chooseLocale()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, chosen);
    // The leading :: is needed: inside the class the plain name means this test slot, not the
    // function under test.
    QCOMPARE(::chooseLocale(preferred), chosen);
    QCOMPARE(lookupAppLocalizations(chosen)->localeName(), chosen);
}

void TestShellModels::unsupportedLocaleRaises()
{
    try {
        lookupAppLocalizations(QStringLiteral("de"));
        // Without this line the test would go on quietly if the lookup returned instead of
        // raising.
        QFAIL("no exception");
    } catch (const AppLocalizationsException &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"de\""));
    }
    QVERIFY(!AppLocalizationsDelegate::isSupported(QLocale(QLocale::German)));
    // Only the language decides, so Japanese paired with an unusual country is still supported.
    QVERIFY(AppLocalizationsDelegate::isSupported(QLocale(QLocale::Japanese, QLocale::Brazil)));
    QCOMPARE(AppLocalizationsDelegate::load(QLocale(QLocale::Japanese))->local(), QStringLiteral("ローカル"));
}

void TestShellModels::largeScreenRule_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("large");
    QTest::newRow("500") << 500.0 << false;
    // The limit itself is not large, but anything above it is. This row would catch a width cut to
    // whole pixels before the comparison.
    QTest::newRow("500.5") << 500.5 << true;
    QTest::newRow("501") << 501.0 << true;
    QTest::newRow("320") << 320.0 << false;
}

void TestShellModels::largeScreenRule()
{
    QFETCH(double, width);
    QFETCH(bool, large);
    QCOMPARE(largeScreen(width), large);
}

void TestShellModels::decodedBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("{\"a\":1}") << true << QStringLiteral("{\"a\":1}");
    QTest::newRow("japanese") << QByteArray("\xe3\x81\x82") << true << QStringLiteral("あ");
    QTest::newRow("empty") << QByteArray() << true << QString();
    // In UTF-8, 0xE9 opens a three-byte sequence, and here nothing follows it.
    QTest::newRow("lone e-acute byte") << QByteArray("caf\xe9") << false << QString();
    QTest::newRow("cut-off sequence") << QByteArray("\xe3\x81") << false << QString();
    // Decoded loosely, 0xC0 0xAF gives 0x2F, a slash, in two bytes where one is enough. UTF-8
    // forbids such longer forms.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false << QString();
    // These bytes would give U+D800, half of a UTF-16 pair, which is no character of its own.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false << QString();
}

void TestShellModels::decodedBody()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    if (valid) {
        QCOMPARE(::decodedBody(body), text);
        return;
    }
    QVERIFY_THROWS_EXCEPTION(Utf8DecodeException, ::decodedBody(body));
}

// The main function creates a QCoreApplication, so no display is needed. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestShellModels)
#include "tst_shell_models.moc"
