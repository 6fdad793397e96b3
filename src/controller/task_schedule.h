#pragma once

#include <QString>

// The schedule of one saved job as the scheduler reads it from the job
// document: empty fields already turned into "*".
struct TaskSchedule {
    bool enableScheduling = false;
    QString minutes;
    QString hours;
    QString daysOfWeek;
    QString daysOfMonth;
    QString months;

    bool operator==(const TaskSchedule&) const = default;
};
