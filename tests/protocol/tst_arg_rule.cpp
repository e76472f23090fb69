// What each kind of argument accepts, and what the handler then receives.

#include "protocol/arg_rule.h"

#include "wire/packet.h"

#include <QTest>

using protocol::ArgRule;
using wire::Value;

namespace {

// Turns the text in a row's kind column into the rule to test, so the table needs no column of
// rules. A kind that matches none of the names gets arg::any(), so the name of a new kind must be
// spelled here exactly as in its rows, or those rows test another rule.
ArgRule ruleNamed(const QString &name)
{
    namespace arg = protocol::arg;
    if (name == QLatin1String("text(4)"))
        return arg::text(4);
    // The empty string is listed as a choice of its own, which is why the row with empty text is
    // accepted.
    if (name == QLatin1String("oneOf(T,)"))
        return arg::oneOf({QStringLiteral("T"), QString()});
    if (name == QLatin1String("integer"))
        return arg::integer();
    if (name == QLatin1String("boolean"))
        return arg::boolean();
    if (name == QLatin1String("date"))
        return arg::date();
    if (name == QLatin1String("dateTime"))
        return arg::dateTime();
    if (name == QLatin1String("packet"))
        return arg::packet();
    if (name == QLatin1String("packetOrNull"))
        return arg::packetOrNull();
    if (name == QLatin1String("operator"))
        return arg::operatorCode();
    return arg::any();
}

} // namespace

class tst_ArgRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Value>("given");
        QTest::addColumn<bool>("accepted");
        // Compared only when the value is accepted; refused rows put a null Value here as filler.
        QTest::addColumn<Value>("received");
        const QDate march(2024, 3, 1);
        const wire::DataPacket empty;
        QTest::newRow("date") << "date" << Value(march) << true << Value(march);
        // Only the day is kept: 15:00 UTC on 1 March arrives as 1 March.
        QTest::newRow("date from a date-time")
            << "date" << Value(QDateTime(march, QTime(15, 0), Qt::UTC)) << true << Value(march);
        QTest::newRow("date from ISO text") << "date" << Value("2024-03-01") << true << Value(march);
        // The shape is right, but February 2024 ends on the 29th.
        QTest::newRow("ISO text of no day") << "date" << Value("2024-02-30") << false << Value();
        QTest::newRow("Brazilian notation") << "date" << Value("01/03/2024") << false << Value();
        QTest::newRow("ISO date-time text for a date") << "date" << Value("2024-03-01T10:00:00") << false << Value();
        QTest::newRow("integer for a date") << "date" << Value(20240301) << false << Value();
        QTest::newRow("null for a date") << "date" << Value() << false << Value();
        QTest::newRow("date-time") << "dateTime" << Value(QDateTime(march, QTime(10, 0), Qt::UTC)) << true
                                   << Value(QDateTime(march, QTime(10, 0), Qt::UTC));
        // Conversion goes one way: a date-time gives a date, but a date is not widened to a
        // date-time.
        QTest::newRow("date for a date-time") << "dateTime" << Value(march) << false << Value();
        QTest::newRow("ISO date-time text")
            << "dateTime" << Value("2024-03-01T10:00:00Z") << true << Value(QDateTime(march, QTime(10, 0), Qt::UTC));
        QTest::newRow("text at its limit") << "text(4)" << Value("0001") << true << Value("0001");
        QTest::newRow("text over its limit") << "text(4)" << Value("00001") << false << Value();
        // "São!" is four characters but five bytes in UTF-8, because ã takes two; a limit counted
        // in bytes would refuse it.
        QTest::newRow("limit counts characters, not bytes") << "text(4)" << Value("São!") << true << Value("São!");
        QTest::newRow("number for a text") << "text(4)" << Value(1) << false << Value();
        QTest::newRow("one of: T") << "oneOf(T,)" << Value("T") << true << Value("T");
        QTest::newRow("one of: empty") << "oneOf(T,)" << Value("") << true << Value("");
        QTest::newRow("one of: other") << "oneOf(T,)" << Value("t") << false << Value();
        // 2 to the power 40 does not fit in 32 bits, so narrowing to int on the way would show
        // here.
        QTest::newRow("integer") << "integer" << Value(qint64(1) << 40) << true << Value(qint64(1) << 40);
        // The kind of the value decides, not its amount: 2.0 is whole and still refused.
        QTest::newRow("double for an integer") << "integer" << Value(2.0) << false << Value();
        QTest::newRow("text S for a Boolean") << "boolean" << Value("S") << false << Value();
        QTest::newRow("packet") << "packet" << Value(empty) << true << Value(empty);
        QTest::newRow("null for a packet") << "packet" << Value() << false << Value();
        // Accepted with a null Value inside the optional, which is not the same as the empty
        // optional of a refusal.
        QTest::newRow("null where a packet may be") << "packetOrNull" << Value() << true << Value();
        QTest::newRow("operator padded") << "operator" << Value("ANA         ") << true << Value("ANA");
        QTest::newRow("operator over 12") << "operator" << Value("ABCDEFGHIJKLM") << false << Value();
        // Blanks go from both ends and the letters become capitals, so the handler sees one
        // spelling of the code.
        QTest::newRow("operator read as the login reads it") << "operator" << Value(" ana ") << true << Value("ANA");
    }

    void accept()
    {
        QFETCH(QString, kind);
        QFETCH(Value, given);
        QFETCH(bool, accepted);
        QFETCH(Value, received);
        const std::optional<Value> v = ruleNamed(kind).accept(given);
        QCOMPARE(v.has_value(), accepted);
        if (v)
            QCOMPARE(*v, received);
    }
};

QTEST_GUILESS_MAIN(tst_ArgRule)
#include "tst_arg_rule.moc"
