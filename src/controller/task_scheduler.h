#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "controller/task_schedule.h"
#include "db/job.h"
#include "util/cron_schedule.h"

// Runs the scheduled saved jobs of the selected connection. One single-shot
// timer is re-armed for the next whole local minute after every tick, from
// the clock read at that moment, so a changed system clock or a sleep only
// shifts the next tick: a minute that passed while asleep is not made up.
//
// Several window processes may have the same connection selected; a job
// starts once per scheduled minute across all of them: the first process
// that creates the claim file for (job, minute) runs it.
class TaskScheduler : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Starts one run of a saved job (a scheduled run).
    using Runner = std::function<bool(const Job& job)>;

    struct ScheduledTask {
        Job job;
        CronSchedule schedule;
        QString cronLine;
    };

    TaskScheduler();
    ~TaskScheduler() override;

    // The process-wide scheduler; reset with provider::resetAll().
    static TaskScheduler& instance();
    // Hands rescheduleTasks to ConnectionController's selection services.
    static void installServices();

    // The jobs read by the latest pass; unset before the first.
    std::optional<QList<Job>> jobs;

    // One pass: reads the jobs of the selected connection and registers the
    // scheduled ones, unless a reschedule began meanwhile.
    QCoro::Task<void> startScheduler();
    // Drops every task and starts a new pass without waiting for it.
    void rescheduleTasks();
    // Parent jobs of the selected connection, fresh from the database.
    QCoro::Task<QList<Job>> readJobs();
    // Nothing for an absent or empty document, or one that cannot be read.
    static std::optional<TaskSchedule> loadSchedule(const Job& job);
    // Five fields joined: minutes, hours, days of month, months, days of week.
    static QString cronLine(const TaskSchedule& schedule);

    const QList<ScheduledTask>& tasks() const { return _tasks; }

    // Test seams: the local clock, where claim files go (default: the
    // application's data folder) and what runs a job.
    void setClock(Clock clock);
    void setClaimFolder(const QString& folder);
    void setRunner(Runner runner);
    QString claimFolder() const { return _claimFolder; }

    // Stops firing (tasks stay listed).
    void stop();

Q_SIGNALS:
    // One pass registered its tasks.
    void tasksRegistered();
    // This process claimed and started the job for that minute.
    void taskStarted(qint64 jobId, QDateTime minute);

private:
    void arm();
    void onTick();
    bool claim(qint64 jobId, const QDateTime& minute);
    void removeOldClaims(const QDateTime& now);
    QCoro::Task<void> runTask(Job job);

    QList<ScheduledTask> _tasks;
    quint64 _generation = 0;
    QTimer _timer;
    Clock _clock;
    Runner _runner;
    QString _claimFolder;
    QDateTime _lastMinute;
};

namespace task_scheduler {
// a-b/s (s > 0) as "a,a+s,...": only a field that is exactly one stepped
// range; a reversed range gives "" (every value); anything else unchanged.
QString expandRange(const QString& text);
}  // namespace task_scheduler
