// The date edit: empty allowed, valid and invalid dates, stepping with the arrow keys.

#include "host/context/errors.h"
#include "host/context/services.h"
#include "host/ui/widgets/date_edit_plus.h"
#include "scripted_dialogs.h"

#include <QTest>

using host::TDateEditPlus;

// Each test builds its own edit. Some type through key events, as a user would, and others use
// setText to put in a text directly, even an impossible date.
class TestDateEditPlus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedText_data();
    void typedText();
    void invalidDateEndsTheOperationWithAMessage();
    void arrowsStepThePartUnderTheCursor_data();
    void arrowsStepThePartUnderTheCursor();
    void setDateRoundTrips();
};

void TestDateEditPlus::typedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("passesCheck");
    // Empty passes the check although GetDate gives an invalid date: no date is allowed, a wrong
    // one is not.
    QTest::newRow("empty") << QString() << QDate() << true;
    QTest::newRow("valid") << "01/03/2024" << QDate(2024, 3, 1) << true;
    QTest::newRow("leap day") << "29/02/2024" << QDate(2024, 2, 29) << true;
    QTest::newRow("no such day") << "31/02/2024" << QDate() << false;
    QTest::newRow("half typed") << "03/2024" << QDate() << false;
    // Dropping a, b and c from the typed keys leaves 01/03/2024.
    QTest::newRow("letters never reach the text") << "0a1/0b3/2c024" << QDate(2024, 3, 1) << true;
}

void TestDateEditPlus::typedText()
{
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    QFETCH(bool, passesCheck);
    TDateEditPlus edit;
    edit.show();
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.GetDate(), date);
    // With false, a bad date is reported through the result alone. The default argument shows a
    // message and throws, as the next test checks.
    QCOMPARE(edit.CheckValidDate(false), passesCheck);
    // the valid-date colour marks exactly the valid dates
    QCOMPARE(edit.palette().color(QPalette::Text) == edit.validColor(), date.isValid());
}

void TestDateEditPlus::invalidDateEndsTheOperationWithAMessage()
{
    // The services keep a pointer to the dialogs, so the dialogs are declared first and destroyed
    // last.
    host::ScriptedDialogs dialogs;
    host::Services services;
    services.setDialogs(&dialogs);
    host::ScopedServices installed(services);
    TDateEditPlus edit;
    edit.setText(QStringLiteral("31/02/2024"));
    // The message must be shown before Abort leaves the call, because the transcript is compared
    // right after.
    QVERIFY_THROWS_EXCEPTION(host::Abort, edit.CheckValidDate());
    QCOMPARE(dialogs.transcriptText(), QStringLiteral("error: Data inválida: 31/02/2024."));
    edit.clear();
    QVERIFY(edit.CheckValidDate());
}

void TestDateEditPlus::arrowsStepThePartUnderTheCursor_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("day up over the month end") << "31/01/2024" << 0 << int(Qt::Key_Up) << "01/02/2024";
    // February 2024 has 29 days, so day 31 is pulled back to 29 and does not spill over into
    // March.
    QTest::newRow("month up keeps a valid day") << "31/01/2024" << 3 << int(Qt::Key_Up) << "29/02/2024";
    // Position 5 lies between "06" and the second slash and still counts as the month.
    QTest::newRow("cursor after the month") << "15/06/2024" << 5 << int(Qt::Key_Down) << "15/05/2024";
    // 2023 has no 29 February, so the day falls back to 28.
    QTest::newRow("year down") << "29/02/2024" << 8 << int(Qt::Key_Down) << "28/02/2023";
    QTest::newRow("empty starts today") << QString() << 0 << int(Qt::Key_Up)
                                        << QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    QTest::newRow("a half-typed date is left alone") << "03/20" << 0 << int(Qt::Key_Up) << "03/20";
}

void TestDateEditPlus::arrowsStepThePartUnderTheCursor()
{
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(int, key);
    QFETCH(QString, expected);
    TDateEditPlus edit;
    edit.show();
    edit.setText(start);
    // Has to follow setText, which leaves the cursor at the end of the text.
    edit.setCursorPosition(cursor);
    QTest::keyClick(&edit, Qt::Key(key));
    QCOMPARE(edit.text(), expected);
}

void TestDateEditPlus::setDateRoundTrips()
{
    TDateEditPlus edit;
    edit.SetDate(QDate(2024, 3, 1));
    QCOMPARE(edit.text(), QStringLiteral("01/03/2024"));
    // Until saving the time is switched on, the value carries midnight.
    QCOMPARE(edit.GetDateTime(), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    edit.setSaveTime(true);
    edit.SetDate(QDateTime(QDate(2024, 3, 2), QTime(14, 32)));
    QCOMPARE(edit.GetDateTime(), QDateTime(QDate(2024, 3, 2), QTime(14, 32)));
    // A null date empties the edit, so clearing needs no separate call.
    edit.SetDate(QDate());
    QVERIFY(edit.isEmpty());
    QVERIFY(!edit.GetDate().isValid());
}

QTEST_MAIN(TestDateEditPlus)
#include "tst_dateeditplus.moc"
