/*
 * Polls running rclone jobs until they end. addJobStatusFetch registers a job's group, folders and
 * finish callback and queues it, and a timer drains the queue into at most kMaxRunning monitors at
 * once. Each monitor loops on transferred-files and job-status requests with a pause between
 * rounds and hands fresh statistics to the stats notifier. At the end it finishes the job, or
 * drops it after kMaxConsecutiveErrors failed status answers in a row. _jobPaths, _onFinished,
 * _queue and _running are changed only under _lockQueue, and a monitor loops while its id is in
 * _jobPaths. The state lists folders of ended jobs.
 */
#include "controller/provider/job_status_provider.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <exception>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/job_group_manager.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "util/dprint.h"

namespace {

// Transfer kinds get the fast pause, but only on an internal connection; see _fetchJobStatus.
bool isTransferKind(JobGroupType kind)
{
    return kind == JobGroupType::sync || kind == JobGroupType::copy || kind == JobGroupType::move
           || kind == JobGroupType::upload || kind == JobGroupType::download;
}

// Jobs that change names only: rclone reports no transferred files for them
// while they run.
bool isNameOnlyKind(JobGroupType kind)
{
    return kind == JobGroupType::delete_ || kind == JobGroupType::rename
           || kind == JobGroupType::newFolder;
}

QString idText(qint64 jobId)
{
    return QString::number(jobId);
}

// A callback that fails is logged; the job's end goes on without it.
QCoro::Task<void> runCallback(qint64 jobId, JobStatusNotifier::FinishCallback callback,
                              std::shared_ptr<JobGroupInfo> group, JobStatus status)
{
    QString failure;
    try {
        co_await callback(std::move(group), std::move(status));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isNull())
        dprint::appLogDebug(QStringLiteral("Error in the finish step of job ") + idText(jobId)
                            + QStringLiteral(": ") + failure);
}

}  // namespace

JobStatusNotifier::JobStatusNotifier() = default;

JobStatusNotifier::~JobStatusNotifier()
{
    _stopFetchJobStatus();
}

QCoro::Task<void> JobStatusNotifier::addJobStatusFetch(qint64 jobId, QStringList paths,
                                                       QString dstFs, JobGroupType kind,
                                                       QString srcFs, bool jobGroupVisible,
                                                       FinishCallback onJobFinished)
{
    QPointer<JobStatusNotifier> self(this);
    // Not awaited: the table's lock puts it before any later lookup.
    job_group_manager::jobGroupManager().addOrUpdateJobGroupInfo(
        dstFs, jobGroupVisible, JobGroupInfo::groupName(jobId), kind, srcFs,
        QDateTime::currentDateTime());
    {
        auto guard = co_await _lockQueue.lock();
        if (!self)
            co_return;
        // A repeat registration of the same id only merges new folders into its list; its callback
        // is not stored, so the first one stays.
        auto existing = _jobPaths.find(jobId);
        if (existing != _jobPaths.end()) {
            for (const QString& path : paths) {
                if (!existing->contains(path))
                    existing->append(path);
            }
        } else {
            // Duplicates within one call are dropped in order: [a, b, a] becomes [a, b].
            QStringList unique;
            for (const QString& path : paths) {
                if (!unique.contains(path))
                    unique.append(path);
            }
            // A folder belongs to the newest job that named it: only that
            // job's end publishes it.
            for (auto it = _jobPaths.begin(); it != _jobPaths.end(); ++it) {
                // For example, if job 1 holds [x, y] and job 2 registers [y], job 1 is left with
                // [x].
                for (const QString& path : unique)
                    it->removeAll(path);
            }
            _jobPaths.insert(jobId, unique);
            if (onJobFinished)
                _onFinished.insert(jobId, std::move(onJobFinished));
        }
    }
    // The id is admitted to the stats notifier before it is queued, so any monitor's coreStat call
    // finds it tracked.
    job_stats_by_job_id_provider::coreStatsProvider().addJob(jobId);
    {
        auto guard = co_await _lockQueue.lock();
        if (!self)
            co_return;
        _queue.enqueue(jobId);
    }
    _startFetchJobStatus();
}

void JobStatusNotifier::_startFetchJobStatus()
{
    if (_timer)
        return;
    _timer = new QTimer(this);
    _timer->setInterval(_timing.tick);
    // Each tick starts a drain without awaiting it; jobs left queued while all slots are taken are
    // picked up by a later tick or when a monitor ends.
    connect(_timer, &QTimer::timeout, this, [this] { _processJobQueue(); });
    _timer->start();
}

void JobStatusNotifier::_stopFetchJobStatus()
{
    if (!_timer)
        return;
    _timer->stop();
    delete _timer;
    _timer = nullptr;
}

void JobStatusNotifier::dispose()
{
    _stopFetchJobStatus();
}

QCoro::Task<void> JobStatusNotifier::_processJobQueue()
{
    QPointer<JobStatusNotifier> self(this);
    while (true) {
        qint64 jobId = 0;
        {
            auto guard = co_await _lockQueue.lock();
            // The dequeue and the slot count change under one lock, so drains running side by side
            // cannot start more than kMaxRunning monitors.
            if (!self || _running >= kMaxRunning || _queue.isEmpty())
                co_return;
            jobId = _queue.dequeue();
            ++_running;
        }
        // Not awaited: the loop goes on starting monitors while slots are free.
        _runMonitor(jobId);
    }
}

QCoro::Task<void> JobStatusNotifier::_runMonitor(qint64 jobId)
{
    QPointer<JobStatusNotifier> self(this);
    Q_EMIT jobStarted(jobId);
    QString failure;
    try {
        co_await _fetchJobStatus(jobId);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isNull())
        dprint::appLogDebug(QStringLiteral("Critical error while monitoring job ") + idText(jobId)
                            + QStringLiteral(": ") + failure);
    if (!self)
        co_return;
    {
        auto guard = co_await _lockQueue.lock();
        if (!self)
            co_return;
        // Frees the slot and drains again, so a waiting job starts without waiting for the next
        // tick.
        --_running;
    }
    _processJobQueue();
}

QCoro::Task<void> JobStatusNotifier::_fetchJobStatus(qint64 jobId)
{
    QPointer<JobStatusNotifier> self(this);
    // Started here, so the first status request comes only after one statusInterval. With, say, a
    // 1000 ms interval and a 250 ms pause, about every fourth round asks for status.
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    const std::shared_ptr<JobGroupInfo> group =
        co_await job_group_manager::jobGroupManager().getJobGroupInfo(JobGroupInfo::groupName(jobId));
    if (!self)
        co_return;

    const auto selected = ConnectionController::instance().selectedConnection();
    // Without a known group the job takes the slow pause and still fetches transferred files.
    const bool fast = selected && selected->isInternal && group && isTransferKind(group->jobGroupType);
    const std::chrono::milliseconds pause = fast ? _timing.fastPause : _timing.slowPause;
    const bool fetchFiles = !(group && isNameOnlyKind(group->jobGroupType));
    int errorCount = 0;

    while (true) {
        // The loop ends once the id leaves _jobPaths, which _removeJobStatusFetch does.
        if (!_jobPaths.contains(jobId))
            co_return;
        if (fetchFiles)
            core_transferred_provider::coreTransferredProvider().coreTransferred(jobId);

        QString error;
        if (sinceCheck.elapsed() >= _timing.statusInterval.count()) {
            const JobStatus status = co_await API::getJobStatus(jobId);
            if (!self)
                co_return;
            if (status.finished.value_or(false)) {
                co_await _finishJob(jobId, group, status);
                co_return;
            }
            // A running job carries an empty error; a text here is the rc
            // layer's account of a request that got no usable answer.
            if (status.error && !status.error->isEmpty()) {
                error = *status.error;
            } else {
                // Not awaited: the stats notifier's lock keeps this job's steps in order. Only a
                // good answer restarts the interval clock and clears the error count.
                job_stats_by_job_id_provider::coreStatsProvider().coreStat(jobId);
                sinceCheck.restart();
                errorCount = 0;
            }
        }

        if (!error.isNull()) {
            ++errorCount;
            dprint::appLogDebug(QStringLiteral("Error fetching job status for job ") + idText(jobId)
                                + QStringLiteral(": ") + error + QStringLiteral(" (Error count: ")
                                + QString::number(errorCount) + QStringLiteral(")"));
            if (errorCount >= kMaxConsecutiveErrors) {
                co_await _dropJob(jobId, group, error);
                co_return;
            }
            // Skips the pause and leaves the clock unrestarted, so the next round asks for status
            // at once; kMaxConsecutiveErrors failed answers in a row drop the job.
            continue;
        }
        co_await QCoro::sleepFor(pause);
        if (!self)
            co_return;
    }
}

QCoro::Task<void> JobStatusNotifier::_finishJob(qint64 jobId, std::shared_ptr<JobGroupInfo> group,
                                                JobStatus status)
{
    QPointer<JobStatusNotifier> self(this);
    // Set before the last statistics step, which is awaited so the final numbers land before the
    // callback and cleanup.
    if (group)
        group->finished = true;
    co_await job_stats_by_job_id_provider::coreStatsProvider().coreStat(jobId);
    if (!self)
        co_return;

    const bool succeeded = status.success.value_or(false);
    if (!succeeded) {
        // A failure without a text gets a fixed one, so markFailed, the log and the callback
        // always see a reason.
        if (!status.error || status.error->isEmpty())
            status.error = QStringLiteral("rclone did not report the job as successful");
        if (group)
            group->markFailed(*status.error);
        dprint::appLogDebug(QStringLiteral("Job ") + idText(jobId) + QStringLiteral(" failed: ")
                            + *status.error);
    }

    // Taken out of the map under the lock, so the callback runs at most once.
    FinishCallback callback = co_await _takeCallback(jobId);
    if (!self)
        co_return;
    if (callback) {
        co_await runCallback(jobId, std::move(callback), group, status);
        if (!self)
            co_return;
    }
    // The folders must be read before _removeJobStatusFetch erases them; read later, this would
    // publish nothing.
    _publishPathsLater(_jobPaths.value(jobId));

    co_await _removeJobStatusFetch(jobId);
    if (!self)
        co_return;
    core_transferred_provider::coreTransferredProvider().coreTransferred(jobId, true);
    Q_EMIT jobEnded(jobId, succeeded);
}

QCoro::Task<void> JobStatusNotifier::_dropJob(qint64 jobId, std::shared_ptr<JobGroupInfo> group,
                                              QString reason)
{
    QPointer<JobStatusNotifier> self(this);
    const QString text = QStringLiteral("The rclone daemon stopped answering: ") + reason;
    if (group) {
        group->finished = true;
        group->markFailed(text);
    }
    // Taken before removal, which would otherwise discard the callback unrun.
    FinishCallback callback = co_await _takeCallback(jobId);
    if (!self)
        co_return;
    co_await _removeJobStatusFetch(jobId);
    if (!self)
        co_return;
    // The group's row shows the end even though nothing can be fetched.
    if (group)
        core_transferred_provider::coreTransferredProvider().listGroup(group);
    if (callback) {
        // No answer exists, so the callback gets a built failed status carrying the same text as
        // the group.
        JobStatus status;
        status.id = jobId;
        status.finished = true;
        status.success = false;
        status.error = text;
        co_await runCallback(jobId, std::move(callback), group, status);
        if (!self)
            co_return;
    }
    Q_EMIT jobEnded(jobId, false);
}

QCoro::Task<JobStatusNotifier::FinishCallback> JobStatusNotifier::_takeCallback(qint64 jobId)
{
    QPointer<JobStatusNotifier> self(this);
    auto guard = co_await _lockQueue.lock();
    if (!self)
        co_return FinishCallback();
    co_return _onFinished.take(jobId);
}

QCoro::Task<void> JobStatusNotifier::_removeJobStatusFetch(qint64 jobId)
{
    QPointer<JobStatusNotifier> self(this);
    {
        auto guard = co_await _lockQueue.lock();
        if (!self)
            co_return;
        _jobPaths.remove(jobId);
        _onFinished.remove(jobId);
    }
    // Called after releasing this lock; the stats notifier's own lock lets a started statistics
    // step finish before the row is dropped.
    co_await job_stats_by_job_id_provider::coreStatsProvider().removeJob(jobId);
}

void JobStatusNotifier::_publishPathsLater(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // The folder list is copied into the timer's lambda. Each folder is appended with its own
    // setState, and no check keeps a folder from appearing twice.
    QTimer::singleShot(_timing.publishDelay, this, [this, paths] {
        for (const QString& path : paths) {
            QList<JobStatusItem> items = state();
            items.append(JobStatusItem{path});
            setState(std::move(items));
        }
    });
}

void JobStatusNotifier::removePathAfterDelay(const QString& path)
{
    QTimer::singleShot(_timing.removePathDelay, this, [this, path] { _removePath(path); });
}

void JobStatusNotifier::_removePath(const QString& path)
{
    QList<JobStatusItem> items;
    for (const JobStatusItem& item : state()) {
        if (item.path != path)
            items.append(item);
    }
    // Notifies even when no item matched; every item with that path is removed.
    setState(std::move(items));
}

namespace job_status_provider {

JobStatusNotifier& jobStatusProvider()
{
    return Provider<JobStatusNotifier>::instance();
}

}  // namespace job_status_provider
