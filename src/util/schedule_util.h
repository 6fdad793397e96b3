#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// Run-time previews of the five schedule fields. They parse and match
// through CronSchedule, the same code the scheduler fires with.
namespace schedule_util {

// The values of one field, ascending, duplicates dropped; empty when the
// text is invalid (see CronSchedule).
QList<int> parseField(const QString& text, int min, int max);

// The coming run times, ascending, from `now` to the end of the
// monthCount-th calendar month that holds runs, at most 100 years ahead;
// with a positive limit, at most that many. An invalid schedule has none.
// The times are local wall-clock times carried in the system time zone
// (Qt::TimeZone); minutes the clock skips at the start of summer time are
// left out, as they never come. `now` defaults to the current local time.
QList<QDateTime> getNextRunTimes(const QString& minutes, const QString& hours, const QString& daysOfWeek,
                                 const QString& daysOfMonth, const QString& months, int monthCount,
                                 int limit = 0, const QDateTime& now = {});

}  // namespace schedule_util
