#include "localization/app_localizations.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Message = std::function<QString(const AppLocalizations &)>;
Q_DECLARE_METATYPE(Message)

// A C++ literal twice: as the compiler read it (its spelling) and as the text it makes, so a
// case states both what the generator must write and that this spelling really is that text.
#define LITERAL(literal) QByteArrayLiteral(#literal) << QString::fromUtf16(literal)

class TestLocalizations : public QObject
{
    Q_OBJECT

private slots:
    void catalogueTexts_data();
    void catalogueTexts();
    void generatorEscapes_data();
    void generatorEscapes();
    void generatorRejects_data();
    void generatorRejects();

private:
    struct Result
    {
        bool succeeded = false;
        QString errors;
    };
    // Runs the generator on `table` (written to messages.tsv in `folder`) into `folder`/out.
    static Result generate(const QTemporaryDir &folder, const QByteArray &table);
    static QByteArray generatedLiteral(const QString &file, const QByteArray &member);
};

void TestLocalizations::catalogueTexts_data()
{
    QTest::addColumn<Message>("message");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("japanese");
    QTest::newRow("punctuation and digits")
        << Message(&AppLocalizations::ipAddressHint) << QStringLiteral("e.g. 192.168.0.1")
        << QStringLiteral("例: 192.168.0.1");
    QTest::newRow("exclamation mark")
        << Message(&AppLocalizations::processFinished) << QStringLiteral("Process finished!")
        << QStringLiteral("処理が完了しました!");
    QTest::newRow("Latin inside Japanese")
        << Message(&AppLocalizations::mayNotBeConfigurationFile)
        << QStringLiteral("It may not be the Orvane configuration file.")
        << QStringLiteral("Orvaneの登録情報ファイルではない可能性があります");
    QTest::newRow("two sentences")
        << Message(&AppLocalizations::loginComplete)
        << QStringLiteral("Authenticated. Please close this website.")
        << QStringLiteral("認証されました。このウェブサイトを閉じてください。");
    QTest::newRow("same in both") << Message(&AppLocalizations::appTitle)
                                  << QStringLiteral("Orvane Assistant")
                                  << QStringLiteral("Orvane Assistant");
}

void TestLocalizations::catalogueTexts()
{
    QFETCH(Message, message);
    QFETCH(QString, english);
    QFETCH(QString, japanese);
    QCOMPARE(message(*lookupAppLocalizations(QStringLiteral("en"))), english);
    QCOMPARE(message(*lookupAppLocalizations(QStringLiteral("ja"))), japanese);
}

void TestLocalizations::generatorEscapes_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("spelling");
    QTest::addColumn<QString>("compiled");
    QTest::newRow("quotes") << QByteArray(R"(say "hi" and 'bye')")
                            << QString::fromUtf8(R"(say "hi" and 'bye')")
                            << LITERAL(u"say \"hi\" and 'bye'");
    QTest::newRow("backslashes") << QByteArray(R"(C:\\Temp\\)") << QString::fromUtf8(R"(C:\Temp\)")
                                 << LITERAL(u"C:\\Temp\\");
    QTest::newRow("tab and line break")
        << QByteArray(R"(a\tb\nc)") << QStringLiteral("a") + QChar(9) + QStringLiteral("b") + QChar(10) + QStringLiteral("c")
        << LITERAL(u"a\tb\nc");
    QTest::newRow("trigraph-like") << QByteArray(R"(Really??! (??=))")
                                   << QString::fromUtf8(R"(Really??! (??=))")
                                   << LITERAL(u"Really\?\?! (\?\?=)");
    QTest::newRow("placeholders and CMake syntax")
        << QByteArray("%1;%2 [a] ${b} $ENV{c} @d@ #e")
        << QString::fromUtf8("%1;%2 [a] ${b} $ENV{c} @d@ #e")
        << LITERAL(u"%1;%2 [a] ${b} $ENV{c} @d@ #e");
    QTest::newRow("Japanese") << QByteArray("例: 「%1」を削除しますか？")
                              << QString::fromUtf8("例: 「%1」を削除しますか？")
                              << LITERAL(u"\u4F8B: \u300C%1\u300D\u3092\u524A\u9664\u3057\u307E\u3059\u304B\uFF1F");
    QTest::newRow("hex digits after a non-ASCII letter")
        << QByteArray("é1F") << QString::fromUtf8("é1F")
        << LITERAL(u"\u00E91F");
    QTest::newRow("beyond the basic plane")
        << QByteArray("ok 😀") << QString::fromUtf8("ok 😀")
        << LITERAL(u"ok \U0001F600");
    QTest::newRow("spaces kept") << QByteArray("  two  ") << QStringLiteral("  two  ")
                                 << LITERAL(u"  two  ");
}

// A row that needs escaping comes out of the generator as a literal that makes exactly its text,
// in both languages. The comment line (with tabs) and the blank line are no rows.
void TestLocalizations::generatorEscapes()
{
#ifdef Q_OS_WIN
    // The generator is CMake on the build machine; under Wine the catalogue it made is checked.
    QSKIP("the catalogue generator runs on the build machine");
#endif
    QFETCH(QByteArray, cell);
    QFETCH(QString, text);
    QFETCH(QByteArray, spelling);
    QFETCH(QString, compiled);
    QCOMPARE(compiled, text);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const Result result = generate(folder, "# A\tcomment\twith tabs\n\nsample\t" + cell + '\t' + cell + '\n');
    QVERIFY2(result.succeeded, qPrintable(result.errors));

    QCOMPARE(generatedLiteral(folder.filePath("out/app_localizations_en.cpp"), "AppLocalizationsEn::sample"),
             spelling);
    QCOMPARE(generatedLiteral(folder.filePath("out/app_localizations_ja.cpp"), "AppLocalizationsJa::sample"),
             spelling);
    QFile declarations(folder.filePath("out/app_localizations_messages.inc"));
    QVERIFY(declarations.open(QIODevice::ReadOnly));
    const QByteArray declared = declarations.readAll();
    QCOMPARE(declared.count("virtual QString "), 1);
    QVERIFY2(declared.contains("virtual QString sample() const = 0;\n"), declared.constData());
}

void TestLocalizations::generatorRejects_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no Japanese cell") << QByteArray("name\tName\n") << "4: name: no Japanese text";
    QTest::newRow("no cells at all") << QByteArray("name\n") << "4: name: no English text";
    QTest::newRow("empty Japanese cell")
        << QByteArray("name\tName\t\n") << "4: name: the Japanese text is empty";
    QTest::newRow("empty English cell")
        << QByteArray("name\t\t名前\n") << "4: name: the English text is empty";
    QTest::newRow("duplicate name")
        << QByteArray("fine\tAgain\tまた\n") << "4: \"fine\" is already on line 3";
    QTest::newRow("space in the name")
        << QByteArray("two words\tA\tB\n") << "4: \"two words\" is not a C++ identifier";
    QTest::newRow("name starts with a digit")
        << QByteArray("1st\tA\tB\n") << "4: \"1st\" is not a C++ identifier";
    QTest::newRow("keyword") << QByteArray("delete\tDelete\t削除\n")
                             << "4: \"delete\" is a C++ keyword or a member AppLocalizations already has";
    QTest::newRow("member of the catalogue")
        << QByteArray("localeName\tA\tB\n")
        << "4: \"localeName\" is a C++ keyword or a member AppLocalizations already has";
    QTest::newRow("fourth cell") << QByteArray("name\tA\tB\tC\n") << "4: name: more than 3 cells";
    QTest::newRow("unknown escape")
        << QByteArray("name\tA\\qB\tB\n") << "4: name: the English text has the unknown escape \"\\q\"";
    QTest::newRow("lone backslash at the end")
        << QByteArray("name\tA\tB\\") << "4: name: the Japanese text ends in a lone backslash";
    QTest::newRow("not UTF-8") << QByteArray("name\tA\xff\tB\n")
                               << "4: name: the English text is not valid UTF-8";
    QTest::newRow("cut UTF-8") << QByteArray("name\tA\t\xe3\x83\n")
                               << "4: name: the Japanese text is not valid UTF-8";
    QTest::newRow("control character")
        << QByteArray("name\tA\x01\tB\n") << "4: name: the English text has the control character 0x01";
}

// A faulty row fails the generator with its line (counting the comment and the blank line before
// it), and nothing is written, so the build cannot go on with an old catalogue.
void TestLocalizations::generatorRejects()
{
#ifdef Q_OS_WIN
    // The generator is CMake on the build machine; under Wine the catalogue it made is checked.
    QSKIP("the catalogue generator runs on the build machine");
#endif
    QFETCH(QByteArray, row);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const Result result = generate(folder, "# The first group.\n\nfine\tFine\t良い\n" + row);
    QVERIFY(!result.succeeded);
    QVERIFY2(result.errors.contains(folder.filePath("messages.tsv") + QLatin1Char(':') + problem),
             qPrintable(result.errors));
    QVERIFY(QDir(folder.filePath("out")).entryList(QDir::Files).isEmpty());
}

TestLocalizations::Result TestLocalizations::generate(const QTemporaryDir &folder, const QByteArray &table)
{
    QFile file(folder.filePath("messages.tsv"));
    if (!file.open(QIODevice::WriteOnly) || file.write(table) != table.size())
        return {false, QStringLiteral("could not write the table")};
    file.close();

    QProcess cmake;
    cmake.start(QStringLiteral(ORVANE_CMAKE_COMMAND),
                {QStringLiteral("-D"), QStringLiteral("TABLE=") + file.fileName(), QStringLiteral("-D"),
                 QStringLiteral("OUTPUT_DIR=") + folder.filePath("out"), QStringLiteral("-P"),
                 QStringLiteral(ORVANE_LOCALIZATION_GENERATOR)});
    // A bound against a hung process only; a run takes well under a second.
    if (!cmake.waitForFinished(120000))
        return {false, QStringLiteral("the generator did not finish: ") + cmake.errorString()};
    return {cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0,
            QString::fromUtf8(cmake.readAllStandardError())};
}

// The literal a generated member returns, as written in the file.
QByteArray TestLocalizations::generatedLiteral(const QString &path, const QByteArray &member)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(no file " + path.toUtf8() + ')';
    const QByteArray prefix = "QString " + member + "() const { return QStringLiteral(";
    const QByteArray suffix = "); }";
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix) && line.endsWith(suffix))
            return line.mid(prefix.size(), line.size() - prefix.size() - suffix.size());
    }
    return "(no member " + member + ')';
}

QTEST_GUILESS_MAIN(TestLocalizations)
#include "tst_localizations.moc"
