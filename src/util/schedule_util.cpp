#include "util/schedule_util.h"

#include <QSet>
#include <QTimeZone>

#include "util/cron_schedule.h"

namespace schedule_util {

QList<int> parseField(const QString& text, int min, int max)
{
    return CronSchedule::parseField(text, min, max).value_or(QList<int>{});
}

QList<QDateTime> getNextRunTimes(const QString& minutes, const QString& hours, const QString& daysOfWeek,
                                 const QString& daysOfMonth, const QString& months, int monthCount, int limit,
                                 const QDateTime& nowArg)
{
    QList<QDateTime> times;
    const std::optional<CronSchedule> schedule =
        CronSchedule::parse(minutes, hours, daysOfWeek, daysOfMonth, months);
    if (!schedule)
        return times;

    const QDateTime now = nowArg.isValid() ? nowArg : QDateTime::currentDateTime();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Times are built in the system zone rather than as Qt::LocalTime: the
    // same wall clock and instant, but a local-time value asks the C library
    // (and the file system) for the zone once per value, which made a long
    // preview slow.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The last day whose date is tested: 1200 months on (QDate lowers the
    // day to the month's last one when needed).
    const QDate lastDay = now.date().addMonths(1200);
    QSet<int> monthsWithRuns;

    for (QDate date = now.date(); date < lastDay; date = date.addDays(1)) {
        if (monthsWithRuns.size() > monthCount && times.size() >= 10)
            break;
        if (schedule->matchesDay(date)) {
            for (int hour : schedule->hours()) {
                for (int minute : schedule->minutes()) {
                    const QTime wallClock(hour, minute);
                    const QDateTime time(date, wallClock, zone);
                    // A minute that the clock skips (the start of summer
                    // time) never comes, so it never runs.
                    if (!time.isValid() || time.time() != wallClock || time.date() != date)
                        continue;
                    if (time.toMSecsSinceEpoch() < nowMs)
                        continue;
                    times << time;
                    monthsWithRuns.insert(date.year() * 12 + date.month());
                    if (limit > 0 && times.size() >= limit)
                        return times;
                }
            }
        }
        if (monthsWithRuns.size() == monthCount && date.addDays(1).month() != date.month())
            break;
    }
    return times;
}

}  // namespace schedule_util
