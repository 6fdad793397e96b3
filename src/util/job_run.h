#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "db/job.h"

// Runs saved jobs on the selected daemon: one rc sync/sync or sync/bisync
// per job with the options of its job document, a history row from the
// moment rclone accepts the job, and, when rclone reports it finished, the
// row's outcome, the job's lastExecution and the desktop notification.
namespace job_run {

struct RunResult {
    bool error = false;
    QStringList details;
};

// False at once for no job or a job that cannot run (no source, no
// destination, no readable document); otherwise starts the run in the
// background and returns true.
bool runSync(std::optional<Job> job, bool scheduledRun = false, bool withResync = false);

// The whole run: completes after the finish step with the history row id,
// or nothing when the job could not run or rclone refused it.
QCoro::Task<std::optional<qint64>> runSyncAndWait(Job job, bool scheduledRun = false,
                                                  bool withResync = false);

// Runs the job, then each child, in order, as the user's run.
bool runSyncWithChildren(std::optional<Job> job, const QList<Job>& childJobs, bool withResync = false);

// Error lines of rclone's JSON log output: every object of level "error"
// adds its "msg"; an unreadable object marks an error too.
RunResult collectRunResult(const QString& text);

// How often a started job's status is asked (500 ms).
void setPollInterval(std::chrono::milliseconds interval);

}  // namespace job_run
