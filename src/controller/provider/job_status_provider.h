#pragma once

#include <QHash>
#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

#include "model/job_group_info.h"
#include "model/job_group_type.h"
#include "model/job_status.h"
#include "util/async_mutex.h"
#include "util/provider.h"

class QTimer;

// One folder that a finished job changed: a remote name, ":" and a path, as
// the registering caller gave it.
struct JobStatusItem {
    QString path;
    bool operator==(const JobStatusItem&) const = default;
};

// Follows the rclone jobs this window process starts until they end.
//
// A caller registers a job right after rclone accepted it. The notifier
// creates the job's live group, queues the id and, on every tick, starts
// monitor loops for queued ids, at most kMaxRunning at once. A loop fetches
// the job's transferred files on every pass and, at most once per status
// interval, asks job/status and then the statistics. When rclone reports the
// end, the caller's callback runs, the group is stored, and the folders the
// job changed are published in the state for the explorer tabs to reload.
//
// A job ends failed, never succeeded, unless rclone says it succeeded: an
// answer other than 200 (a job the daemon no longer knows) or
// kMaxConsecutiveErrors failed requests in a row (a daemon that stopped
// answering) end it with the callback told why. Callbacks run outside the
// queue's lock, so a callback may register another job.
class JobStatusNotifier : public StateNotifier<QList<JobStatusItem>> {
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 4;
    static constexpr int kMaxConsecutiveErrors = 3;

    // Told the group (null when there was none) and how the job ended:
    // finished true, success true only when rclone reported it, error with
    // rclone's text or the reason the job was given up.
    using FinishCallback =
        std::function<QCoro::Task<void>(std::shared_ptr<JobGroupInfo> group, JobStatus status)>;

    struct Timing {
        // Queue draining.
        std::chrono::milliseconds tick{1000};
        // Pause between passes of a transfer job on the embedded daemon.
        std::chrono::milliseconds fastPause{100};
        // Pause between passes of any other job.
        std::chrono::milliseconds slowPause{1000};
        // Least time between two job/status requests of one job.
        std::chrono::milliseconds statusInterval{1000};
        // From the end of the callback to the publishing of the folders.
        std::chrono::milliseconds publishDelay{500};
        std::chrono::milliseconds removePathDelay{100};
    };

    JobStatusNotifier();
    ~JobStatusNotifier() override;

    void setTiming(const Timing& timing) { _timing = timing; }
    const Timing& timing() const { return _timing; }

    // Registers a running rclone job. Completes once it is queued and the
    // timer runs. Registering an id again adds its paths to the first
    // registration (whose callback stays) and polls it with a second loop.
    QCoro::Task<void> addJobStatusFetch(qint64 jobId, QStringList paths, QString dstFs,
                                        JobGroupType kind, QString srcFs,
                                        bool jobGroupVisible = true,
                                        FinishCallback onJobFinished = {});

    void removePathAfterDelay(const QString& path);
    void _removePath(const QString& path);
    void dispose();

    bool isMonitored(qint64 jobId) const { return _jobPaths.contains(jobId); }
    int runningCount() const { return _running; }
    int queuedCount() const { return int(_queue.size()); }
    QStringList pathsOf(qint64 jobId) const { return _jobPaths.value(jobId); }

Q_SIGNALS:
    // A job left monitoring; succeeded only when rclone reported success.
    void jobEnded(qint64 jobId, bool succeeded);
    // A monitor loop has taken the id from the queue.
    void jobStarted(qint64 jobId);

private:
    void _startFetchJobStatus();
    void _stopFetchJobStatus();
    QCoro::Task<void> _processJobQueue();
    QCoro::Task<void> _runMonitor(qint64 jobId);
    QCoro::Task<void> _fetchJobStatus(qint64 jobId);
    QCoro::Task<void> _finishJob(qint64 jobId, std::shared_ptr<JobGroupInfo> group, JobStatus status);
    QCoro::Task<void> _dropJob(qint64 jobId, std::shared_ptr<JobGroupInfo> group, QString reason);
    // Null when the job has none (or it was taken already).
    QCoro::Task<FinishCallback> _takeCallback(qint64 jobId);
    // Stops following the job: its paths, callback and statistics row go.
    QCoro::Task<void> _removeJobStatusFetch(qint64 jobId);
    void _publishPathsLater(const QStringList& paths);

    Timing _timing;
    QTimer* _timer = nullptr;
    // Ordered sets: the folders are published in the order they were given.
    QHash<qint64, QStringList> _jobPaths;
    QHash<qint64, FinishCallback> _onFinished;
    AsyncMutex _lockQueue;
    QQueue<qint64> _queue;
    int _running = 0;
};

namespace job_status_provider {
JobStatusNotifier& jobStatusProvider();
}  // namespace job_status_provider
