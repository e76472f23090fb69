#include "wire/local_time.h"

#include <array>
#include <limits>

namespace wire {

namespace {

struct Day {
    qint64 julianDay = std::numeric_limits<qint64>::min();
    bool uniform = false; // one offset from midnight to the day's end
    int offset = 0;       // seconds east of UTC, when uniform
};

// A small cache per thread, by Julian day: the days a reply's cells fall on.
const Day &day(QDate date)
{
    thread_local std::array<Day, 64> days;
    const qint64 jd = date.toJulianDay();
    Day &d = days[size_t(jd & 63)];
    if (d.julianDay != jd) {
        const QDateTime start = date.startOfDay();
        const QDateTime end = date.endOfDay();
        d.julianDay = jd;
        d.offset = start.offsetFromUtc();
        d.uniform =
            start.time() == QTime(0, 0) && end.time() == QTime(23, 59, 59, 999) && end.offsetFromUtc() == d.offset;
    }
    return d;
}

} // namespace

QDateTime localDateTime(QDate date, QTime time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime(date, time);
    const Day &d = day(date);
    // not at offset 0, which Qt would take for UTC (written with "Z" where local time has "+00:00")
    return d.uniform && d.offset != 0 ? QDateTime(date, time, Qt::OffsetFromUTC, d.offset) : QDateTime(date, time);
}

QDateTime localStartOfDay(QDate date)
{
    if (!date.isValid())
        return date.startOfDay();
    const Day &d = day(date);
    return d.uniform && d.offset != 0 ? QDateTime(date, QTime(0, 0), Qt::OffsetFromUTC, d.offset) : date.startOfDay();
}

int localOffsetFromUtc(const QDateTime &dt)
{
    const Day &d = day(dt.date());
    return d.uniform ? d.offset : dt.offsetFromUtc();
}

bool localDayOffset(QDate date, int &offset)
{
    if (!date.isValid())
        return false;
    const Day &d = day(date);
    offset = d.offset;
    return d.uniform;
}

} // namespace wire
