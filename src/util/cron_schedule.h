#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <bitset>
#include <optional>

// A schedule of five fields (minutes, hours, days of the week, days of the
// month, months) parsed once. Both the run preview and the scheduler's
// firing ask this one matcher, so the preview shows exactly when a job runs.
//
// A field is empty or "*" (every value), or a comma list of numbers, ranges
// a-b and stepped ranges a-b/s, or "*/s". A value outside the field's range,
// a range whose start exceeds its end, a step below 1 or any other text
// makes the whole schedule invalid: such a schedule never runs (it is never
// read as "every value").
class CronSchedule {
public:
    struct Field {
        const char* name;
        int min;
        int max;
    };
    static constexpr Field kMinutes{"minutes", 0, 59};
    static constexpr Field kHours{"hours", 0, 23};
    static constexpr Field kDaysOfWeek{"daysOfWeek", 0, 6};
    static constexpr Field kDaysOfMonth{"daysOfMonth", 1, 31};
    static constexpr Field kMonths{"months", 1, 12};

    // Nothing when any field is invalid; *error names the first bad field.
    static std::optional<CronSchedule> parse(const QString& minutes, const QString& hours,
                                             const QString& daysOfWeek, const QString& daysOfMonth,
                                             const QString& months, QString* error = nullptr);

    // The values of one field, ascending; nothing when the text is invalid.
    static std::optional<QList<int>> parseField(const QString& text, int min, int max);

    // The month, the day of the month and the day of the week (Sunday 0)
    // must all match.
    bool matchesDay(const QDate& date) const;
    bool matchesMinute(int hour, int minute) const { return _hours.test(hour) && _minutes.test(minute); }
    bool matches(const QDateTime& localTime) const;

    const QList<int>& minutes() const { return _minuteList; }
    const QList<int>& hours() const { return _hourList; }

private:
    std::bitset<60> _minutes;
    std::bitset<24> _hours;
    std::bitset<7> _daysOfWeek;
    std::bitset<32> _daysOfMonth;
    std::bitset<13> _months;
    QList<int> _minuteList;
    QList<int> _hourList;
};
