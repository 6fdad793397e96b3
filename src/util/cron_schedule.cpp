/*
 * Parses five cron-style field strings into bit sets, keeping sorted minute and hour lists, and
 * tests dates and times against them. parseField marks every value of each comma-separated item in
 * a seen table and reads the table back in order; parse stops at the first bad field and names it
 * in *error.
 */
#include "util/cron_schedule.h"

#include <QRegularExpression>

std::optional<QList<int>> CronSchedule::parseField(const QString& text, int min, int max)
{
    // Indexed by value, so it needs max + 1 slots.
    QList<bool> seen(max + 1, false);
    const auto addRange = [&](int start, int end, int step) {
        // Out-of-range, reversed or stepless ranges make the whole field invalid.
        if (start < min || end > max || start > end || step < 1)
            return false;
        for (int v = start; v <= end; v += step)
            seen[v] = true;
        return true;
    };
    const QString trimmed = text.trimmed();
    // An empty field means every value, the same as "*".
    if (trimmed.isEmpty() || trimmed == QLatin1String("*")) {
        addRange(min, max, 1);
    } else {
        // Accepts "*", "n" or "n-m", each with an optional "/step"; at most nine digits keeps
        // toInt within int.
        static const QRegularExpression item(QStringLiteral("^(?:(\\*)|(\\d{1,9})(?:-(\\d{1,9}))?)(?:/(\\d{1,9}))?$"));
        for (const QString& part : trimmed.split(QLatin1Char(','))) {
            const QRegularExpressionMatch m = item.match(part.trimmed());
            if (!m.hasMatch())
                return std::nullopt;
            const bool star = !m.captured(1).isEmpty();
            const bool hasEnd = !m.captured(3).isEmpty();
            const bool hasStep = !m.captured(4).isEmpty();
            const int step = hasStep ? m.captured(4).toInt() : 1;
            bool ok = false;
            if (star)
                ok = addRange(min, max, step);
            else if (hasEnd)
                ok = addRange(m.captured(2).toInt(), m.captured(3).toInt(), step);
            else if (!hasStep)
                ok = addRange(m.captured(2).toInt(), m.captured(2).toInt(), 1);
            // A bare number with a step, such as "5/10", matches none of the branches above and
            // rejects the field.
            if (!ok)
                return std::nullopt;
        }
    }
    QList<int> values;
    // Reading the table in order sorts and removes duplicates: "5,1,5" gives 1, 5.
    for (int v = min; v <= max; ++v) {
        if (seen[v])
            values << v;
    }
    return values;
}

std::optional<CronSchedule> CronSchedule::parse(const QString& minutes, const QString& hours,
                                                const QString& daysOfWeek, const QString& daysOfMonth,
                                                const QString& months, QString* error)
{
    CronSchedule schedule;
    const auto fill = [&](const QString& text, const Field& field, auto& bits, QList<int>* list) {
        const std::optional<QList<int>> values = parseField(text, field.min, field.max);
        if (!values) {
            // The message is the field's name followed by the rejected text in quotes.
            if (error)
                *error = QStringLiteral("%1 \"%2\"").arg(QLatin1String(field.name), text);
            return false;
        }
        for (int v : *values)
            bits.set(v);
        if (list)
            *list = *values;
        return true;
    };
    // Fields are checked in this order and the first failure stops the rest.
    if (!fill(minutes, kMinutes, schedule._minutes, &schedule._minuteList)
        || !fill(hours, kHours, schedule._hours, &schedule._hourList)
        || !fill(daysOfWeek, kDaysOfWeek, schedule._daysOfWeek, nullptr)
        || !fill(daysOfMonth, kDaysOfMonth, schedule._daysOfMonth, nullptr)
        || !fill(months, kMonths, schedule._months, nullptr))
        return std::nullopt;
    return schedule;
}

// A day matches only when month, day of month and day of week all match. Example: a Sunday has
// dayOfWeek 7, and 7 % 7 gives 0.
bool CronSchedule::matchesDay(const QDate& date) const
{
    // QDate counts Monday 1 to Sunday 7; schedules count Sunday 0.
    return _months.test(date.month()) && _daysOfMonth.test(date.day())
           && _daysOfWeek.test(date.dayOfWeek() % 7);
}

bool CronSchedule::matches(const QDateTime& localTime) const
{
    const QTime time = localTime.time();
    return matchesDay(localTime.date()) && matchesMinute(time.hour(), time.minute());
}
