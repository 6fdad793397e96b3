#pragma once

#include <QString>

// The schedule fields of one saved job's document. As
// TaskScheduler::loadSchedule returns them, empty fields are already turned
// into "*".
struct TaskSchedule {
    bool enableScheduling = false;
    QString minutes;
    QString hours;
    QString daysOfWeek;
    QString daysOfMonth;
    QString months;

    bool operator==(const TaskSchedule&) const = default;
};
