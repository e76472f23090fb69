/*
 * Pure functions without shared state that normalise codes and find month limits; the date-time
 * forms take the day from the date forms and then look for its first instant in the zone of their
 * argument.
 */
#include "helpers.h"

#include <QTimeZone>

#include <algorithm>

namespace host {

bool EmptyString(const QString &text) { return text.trimmed().isEmpty(); }

QString Ajusta(const QString &code, int n)
{
    const QString c = code.trimmed();
    if (c.isEmpty() || c.size() >= n)
        return c;
    // Only ASCII digits count, so with n = 4 "12" becomes "0012" but "A1" becomes "A1" and two
    // blanks.
    const bool digits = std::all_of(c.begin(), c.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
    return digits ? c.rightJustified(n, u'0') : c.leftJustified(n, u' ');
}

QDate PriDiaMes(QDate d) { return d.isValid() ? QDate(d.year(), d.month(), 1) : QDate(); }

// The length follows leap years: 10 February 2024 gives 29 February 2024.
QDate UltimoDiaMes(QDate d) { return d.isValid() ? QDate(d.year(), d.month(), d.daysInMonth()) : QDate(); }

namespace {
// startOfDay, not midnight: where summer time starts at 00:00 that day has no midnight.
QDateTime startOfDayLike(QDate day, const QDateTime &like)
{
    // A named zone is passed whole, because its offset on the target day may differ from the
    // offset at like.
    if (like.timeSpec() == Qt::TimeZone)
        return day.startOfDay(like.timeZone());
    return day.startOfDay(like.timeSpec(), like.offsetFromUtc());
}
} // namespace

QDateTime PriDiaMes(const QDateTime &dt)
{
    return dt.isValid() ? startOfDayLike(PriDiaMes(dt.date()), dt) : QDateTime();
}

QDateTime UltimoDiaMes(const QDateTime &dt)
{
    return dt.isValid() ? startOfDayLike(UltimoDiaMes(dt.date()), dt) : QDateTime();
}

} // namespace host
