#pragma once

#include <QList>
#include <QSet>

#include <QCoro/QCoroTask>

#include <memory>

#include "model/stats_item.h"
#include "util/async_mutex.h"
#include "util/provider.h"

// The latest statistics of one monitored job.
struct JobStatsItemJobId {
    qint64 jobId = 0;
    StatsItem stats;
    bool expanded = true;

    bool operator==(const JobStatsItemJobId&) const = default;
};

// The latest core/stats answer of every job the job-status notifier
// monitors, one row per job in the order of their first answers. A row lives
// from the job's first statistics step until it is finished or dropped, so a
// non-empty state means this window process has jobs running (the quit flow
// and the "has_jobs_running" answer rely on that). Each answer is also handed
// to the job's live group; the first answer with errors raises the network
// error dialog once for that group.
class CoreStatsNotifier : public StateNotifier<QList<JobStatsItemJobId>> {
    Q_OBJECT
public:
    CoreStatsNotifier();

    // Tracks the id; adds no row.
    void addJob(qint64 jobId);
    // One statistics step; steps of all jobs run one after another, so a
    // job's answers are applied in the order the steps were started.
    QCoro::Task<void> coreStat(qint64 jobId);
    // Forgets the id and drops its row, after any step already started.
    QCoro::Task<void> removeJob(qint64 jobId);
    void toggleExpand(qint64 jobId);

    bool isTracked(qint64 jobId) const { return jobIds.contains(jobId); }
    bool hasJobsRunning() const { return !state().isEmpty(); }

    QSet<qint64> jobIds;

private:
    // Shared with running steps: a step that resumes after the notifier is
    // gone still releases a live lock.
    std::shared_ptr<AsyncMutex> _lock = std::make_shared<AsyncMutex>();
};

namespace job_stats_by_job_id_provider {
CoreStatsNotifier& coreStatsProvider();
}  // namespace job_stats_by_job_id_provider
