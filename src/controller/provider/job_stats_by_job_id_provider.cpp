/*
 * Keeps one statistics row per monitored job and runs each step that reads rows, waits on the
 * network and writes rows under one shared async mutex. addJob only admits an id. coreStat fetches
 * statistics for an admitted id, replaces or appends its row, hands the numbers to the job's group
 * and may raise the error dialog. removeJob forgets the id and drops the row once any earlier step
 * is through.
 */
#include "controller/provider/job_stats_by_job_id_provider.h"

#include <QPointer>

#include <exception>
#include <stdexcept>

#include "controller/api.h"
#include "controller/job_group_manager.h"
#include "l10n/app_localizations.h"
#include "util/dlg_util.h"
#include "util/dprint.h"
#include "util/main_page_ref.h"

CoreStatsNotifier::CoreStatsNotifier() = default;

void CoreStatsNotifier::addJob(qint64 jobId)
{
    jobIds.insert(jobId);
}

QCoro::Task<void> CoreStatsNotifier::coreStat(qint64 jobId)
{
    std::shared_ptr<AsyncMutex> lock = _lock;
    QPointer<CoreStatsNotifier> self(this);
    auto guard = co_await lock->lock();
    // An id that is not tracked, or that was removed while this step waited for the lock, gets no
    // row.
    if (!self || !jobIds.contains(jobId))
        co_return;
    QString failure;
    try {
        // The lock stays held across the request, so steps of different jobs wait on one another's
        // round trips.
        const StatsItem stats = co_await API::coreStatsJob(jobId);
        if (!self)
            co_return;

        QList<JobStatsItemJobId> rows = state();
        bool found = false;
        for (JobStatsItemJobId& row : rows) {
            if (row.jobId == jobId) {
                // The expanded flag survives a refresh, so a collapsed row stays collapsed, while
                // a job's first answer appends an expanded row at the end.
                row = JobStatsItemJobId{jobId, stats, row.expanded};
                found = true;
            }
        }
        if (!found)
            rows.append(JobStatsItemJobId{jobId, stats, true});
        setState(std::move(rows));

        // The row is already published, so a failing group lookup or dialog step below only costs
        // the log line.
        auto group = co_await job_group_manager::jobGroupManager().getJobGroupInfo(
            JobGroupInfo::groupName(jobId));
        if (!self)
            co_return;
        if (group) {
            group->updateStats(stats);
            if (!group->errorShown) {
                // The empty answer of a failed request carries no count.
                if (!stats.errors)
                    throw std::runtime_error("statistics without an error count");
                if (*stats.errors > 0) {
                    group->errorShown = true;
                    QObject* ref = main_page::globalRef();
                    if (!ref)
                        throw std::runtime_error("the main page is not built");
                    dlg_util::showNetworkErrorDialog(ref, AppLocalizations::of(ref).jobError(jobId));
                }
            }
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isNull())
        dprint::appLogDebug(QStringLiteral("Error fetching job status for job ") + QString::number(jobId)
                            + QStringLiteral(": ") + failure);
}

QCoro::Task<void> CoreStatsNotifier::removeJob(qint64 jobId)
{
    std::shared_ptr<AsyncMutex> lock = _lock;
    QPointer<CoreStatsNotifier> self(this);
    auto guard = co_await lock->lock();
    if (!self)
        co_return;
    jobIds.remove(jobId);
    QList<JobStatsItemJobId> rows;
    bool removed = false;
    for (const JobStatsItemJobId& row : state()) {
        if (row.jobId == jobId)
            removed = true;
        else
            rows.append(row);
    }
    // Only a removed row notifies listeners, so dropping an id that never got an answer changes
    // nothing visible.
    if (removed)
        setState(std::move(rows));
}

void CoreStatsNotifier::toggleExpand(qint64 jobId)
{
    QList<JobStatsItemJobId> rows = state();
    for (JobStatsItemJobId& row : rows) {
        if (row.jobId == jobId)
            row.expanded = !row.expanded;
    }
    setState(std::move(rows));
}

namespace job_stats_by_job_id_provider {

CoreStatsNotifier& coreStatsProvider()
{
    return Provider<CoreStatsNotifier>::instance();
}

}  // namespace job_stats_by_job_id_provider
