#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

#include "controller/sync_job_options.h"
#include "db/job.h"

// Runs saved jobs on the selected daemon: one rc sync/sync or sync/bisync
// per job with the options of its job document, a history row "running"
// from the moment rclone accepts the job, and the job handed to the
// job-status notifier. When the notifier reports the end, the row becomes
// "completed" or "error" (rclone's text; a job the daemon lost is an error
// too), the job's lastExecution is stamped and the notification shown.
namespace job_run {

struct RunResult {
    bool error = false;
    QStringList details;
};

// False at once for no job or a job that cannot run (no source, no
// destination, no readable document); otherwise starts the run in the
// background and returns true.
bool runSync(std::optional<Job> job, bool scheduledRun = false, bool withResync = false);

// The whole run: completes after the finish step (and the error-collecting
// re-run of a short bisync) with the history row id,
// or nothing when the job could not run, rclone refused it or the row could
// not be stored. The job is copied before the first suspension.
QCoro::Task<std::optional<qint64>> runSyncAndWait(const Job& job, bool scheduledRun = false,
                                                  bool withResync = false);

// Runs the job, then each child, in order, as the user's run.
bool runSyncWithChildren(std::optional<Job> job, const QList<Job>& childJobs, bool withResync = false);

// The command that collects the error lines of a bisync that ended within
// 5 seconds: the run's options as a dry run, so the files are synced once.
SyncCommandOptions errorCollectingOptions(const SyncJobOptions& options, const QString& configPath);

// Error lines of rclone's JSON log output: every object of level "error"
// adds its "msg"; an unreadable object marks an error too.
RunResult collectRunResult(const QString& text);

}  // namespace job_run
