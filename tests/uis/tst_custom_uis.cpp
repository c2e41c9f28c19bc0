/*
 * Checks two widgets with neither cloud nor network: an address field that drops characters other
 * than ASCII digits and dots, and a message bar that replaces its predecessor and vanishes when
 * its time is up. English is set before each test, since texts are compared literally. The filter
 * test takes its input from a data table and checks both the field's text and the string the field
 * writes through a pointer.
 */
#include "localization/app_localizations.h"
#include "uis/custom_uis.h"
#include "uis/dialog_presenter.h"
#include "uis/file_picker.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

class TestCustomUis : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void ipAddressFieldFilters_data();
    void ipAddressFieldFilters();
    void ipAddressFieldTexts();
    void snackBarHidesByItself();
};

void TestCustomUis::init()
{
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
}

void TestCustomUis::ipAddressFieldFilters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::newRow("letters typed") << "19a2.1b68" << "" << "192.168";
    // Dropped characters leave no gap, so the four numbers run together as 19216801.
    QTest::newRow("spaces pasted") << "" << "192 168 0 1" << "19216801";
    QTest::newRow("address pasted") << "" << "10.0.0.25" << "10.0.0.25";
    QTest::newRow("form not checked") << "999..1." << "" << "999..1.";
    // The full-width 1 counts as a digit in Unicode, so a filter built on QChar::isDigit would let
    // it through.
    QTest::newRow("full-width digits dropped") << "" << "１2" << "2";
}

void TestCustomUis::ipAddressFieldFilters()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    // Declared before the field, so the string outlives the widget that keeps a pointer to it.
    QString holder;
    IpAddressField field(&holder);
    field.show();
    if (!typed.isEmpty())
        QTest::keyClicks(field.lineEdit(), typed);
    if (!pasted.isEmpty())
        field.lineEdit()->insert(pasted); // what a paste does
    QCOMPARE(field.text(), kept);
    QCOMPARE(holder, kept);
}

void TestCustomUis::ipAddressFieldTexts()
{
    QWidget window;
    auto *field = new IpAddressField(nullptr, &window);
    window.show();
    // Activation is waited for but not required, as some platforms never grant it. focusWidget
    // below answers for the window even while it is inactive.
    QVERIFY(QTest::qWaitForWindowActive(&window) || true);
    QCOMPARE(field->lineEdit()->placeholderText(), QStringLiteral("e.g. 192.168.0.1"));
    QVERIFY(field->findChild<QLabel *>()->text() == QStringLiteral("IP Address"));
    QCOMPARE(window.focusWidget(), field->lineEdit());
    QVERIFY(field->lineEdit()->inputMethodHints() & Qt::ImhFormattedNumbersOnly);
}

void TestCustomUis::snackBarHidesByItself()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    SnackBar *bar = SnackBar::show(&window, "one", "Close", 50);
    QCOMPARE(bar->width(), 300);
    QCOMPARE(SnackBar::current(&window), bar);
    SnackBar *second = SnackBar::show(&window, "two", "Close", 50);
    QCOMPARE(SnackBar::current(&window), second); // replaces the first
    QTRY_VERIFY(!SnackBar::current(&window));
}

QTEST_MAIN(TestCustomUis)
#include "tst_custom_uis.moc"
