// Local wall-clock times built with each day's offset against Qt's own conversion, every half
// hour over years with daylight-saving changes (at midnight in America/Sao_Paulo until 2019,
// at 02:00 in Europe/Berlin), around old local mean times and far from today. ctest runs it
// in both zones (TZ); on its own it takes the zone of its environment.

#include "wire/local_time.h"
#include "wire/packet_writer.h"

#include <QTest>

namespace {

struct Span {
    const char *name;
    QDate first;
    QDate last;
};

const Span Spans[] = {
    {"two years of changes", QDate(2018, 1, 1), QDate(2019, 12, 31)},
    {"local mean time to zone time", QDate(1893, 12, 25), QDate(1894, 1, 5)},
    {"Brazil's first offset", QDate(1913, 12, 28), QDate(1914, 1, 4)},
    {"around 1970", QDate(1969, 12, 28), QDate(1970, 1, 4)},
    {"past 32-bit time", QDate(2038, 1, 15), QDate(2038, 1, 25)},
    {"far future", QDate(2250, 3, 20), QDate(2250, 4, 5)},
    {"far past", QDate(1, 1, 1), QDate(1, 1, 10)},
};

} // namespace

class TstLocalTime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameInstantsAsQt_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        for (const Span &s : Spans)
            QTest::newRow(s.name) << s.first << s.last;
    }

    void sameInstantsAsQt()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        // forwards, then backwards, so that days come back after others took their place
        for (const bool forwards : {true, false}) {
            for (QDate d = forwards ? first : last; forwards ? d <= last : d >= first;
                 d = d.addDays(forwards ? 1 : -1)) {
                const QDateTime start = wire::localStartOfDay(d);
                QCOMPARE(start.toMSecsSinceEpoch(), d.startOfDay().toMSecsSinceEpoch());
                QCOMPARE(start.offsetFromUtc(), d.startOfDay().offsetFromUtc());
                for (int minutes = 0; minutes < 24 * 60; minutes += 30) {
                    const QTime t = QTime(0, 0).addSecs(minutes * 60 + 7);
                    const QDateTime qt(d, t);
                    const QDateTime ours = wire::localDateTime(d, t);
                    const QString at = d.toString(Qt::ISODate) + QLatin1Char(' ') + t.toString();
                    QVERIFY2(ours.toMSecsSinceEpoch() == qt.toMSecsSinceEpoch(), qPrintable(at));
                    QVERIFY2(ours.offsetFromUtc() == qt.offsetFromUtc(), qPrintable(at));
                    QVERIFY2(ours.date() == qt.date() && ours.time() == qt.time(), qPrintable(at));
                    QVERIFY2(wire::localOffsetFromUtc(qt) == qt.offsetFromUtc(), qPrintable(at));
                }
            }
        }
    }

    // The reply's text of a local date-time written from the day's offset is the one the
    // encoder writes for Qt's own QDateTime, byte for byte.
    void sameTextsAsQt_data() { sameInstantsAsQt_data(); }

    void sameTextsAsQt()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const QList<wire::FieldDef> fields{{QStringLiteral("AT"), wire::FieldType::DateTime, 0, 0}};
        int direct = 0;
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            for (int minutes = 0; minutes < 24 * 60; minutes += 30) {
                const QTime t = QTime(0, 0).addMSecs((minutes * 60 + 7) * 1000 + (minutes % 60 ? 0 : 250));
                wire::PacketWriter ours(fields), qt(fields);
                ours.startRow();
                qt.startRow();
                if (!ours.localDateTime(d, t))
                    continue; // left to Qt
                ++direct;
                qt.dateTime(QDateTime(d, t));
                const QString at = d.toString(Qt::ISODate) + QLatin1Char(' ') + t.toString();
                QVERIFY2(ours.finish().encodedPacketBytes()->toHex() == qt.finish().encodedPacketBytes()->toHex(),
                         qPrintable(at));
            }
        }
        QVERIFY(direct > 0 || first.year() < 1914); // only old local mean times (not whole minutes) have none
        wire::PacketWriter w(fields);
        w.startRow();
        QVERIFY(!w.localDateTime(QDate(), QTime(10, 0)));
        QVERIFY(!w.localDateTime(first, QTime()));
    }

    // Days without a change take the day's offset (no call into Qt's local time for each
    // cell); days with one, and a zone at offset 0, stay in local time.
    void dayOffsetOnlyWithoutAChange()
    {
        const QByteArray zone = qgetenv("TZ");
        if (zone != "America/Sao_Paulo" && zone != "Europe/Berlin")
            QSKIP("needs TZ America/Sao_Paulo or Europe/Berlin, as ctest sets it");
        const QDate change = zone == "Europe/Berlin" ? QDate(2018, 3, 25) : QDate(2018, 11, 4);
        QCOMPARE(wire::localDateTime(QDate(2018, 6, 15), QTime(10, 0)).timeSpec(), Qt::OffsetFromUTC);
        QCOMPARE(wire::localStartOfDay(QDate(2018, 6, 15)).timeSpec(), Qt::OffsetFromUTC);
        QCOMPARE(wire::localDateTime(change, QTime(10, 0)).timeSpec(), Qt::LocalTime);
        QCOMPARE(wire::localStartOfDay(change).timeSpec(), Qt::LocalTime);
    }

    void invalidAsQtHasIt()
    {
        QVERIFY(!wire::localDateTime(QDate(), QTime(10, 0)).isValid());
        QVERIFY(!wire::localStartOfDay(QDate()).isValid());
        const QDate d(2024, 3, 1);
        QCOMPARE(wire::localDateTime(d, QTime()), QDateTime(d, QTime()));
    }
};

QTEST_GUILESS_MAIN(TstLocalTime)
#include "tst_local_time.moc"
