#pragma once
// Local wall-clock times as instants without Qt's time-zone lock on most days. Qt works out a
// local time's offset through the C library under one process-wide mutex, which the server's
// workers queued on when every date-time cell of a reply asked it. Here each thread asks Qt
// once per day: a day that starts at midnight and ends at the offset it started with has that
// offset all day (zones change at most once a day), so its times are built with the offset;
// a day with a change (a daylight-saving start or end, a zone's new rule) is left to Qt. A
// QDateTime at offset 0 is UTC to Qt, so such a day's date-times are built by Qt too; its
// offset, and the texts of its local times, come from the day all the same.

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace wire {

// The same instant as QDateTime(date, time) in local time: with the day's offset
// (Qt::OffsetFromUTC) on a day without a change, in local time on a day with one.
QDateTime localDateTime(QDate date, QTime time);
// date.startOfDay() in the same way.
QDateTime localStartOfDay(QDate date);
// dt.offsetFromUtc() for a local date-time, asking Qt only on a day with a change.
int localOffsetFromUtc(const QDateTime &dt);
// True, with the offset in seconds east of UTC, when date has one offset from midnight to
// its end; false on a day with a change.
bool localDayOffset(QDate date, int &offset);

} // namespace wire
