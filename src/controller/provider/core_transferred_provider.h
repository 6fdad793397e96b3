#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

#include "model/job_group_info.h"
#include "util/async_mutex.h"
#include "util/provider.h"

// The job groups the jobs area lists: those of jobs run by this window
// process and the finished groups stored by earlier runs, newest first as a
// rule. The list holds the same objects as the live group table; they change
// in place, and every change of the list itself publishes a new list.
//
// While a job runs, the job-status notifier has its transferred files fetched
// here on every pass; when it ends, a last fetch stores the group and its
// files in one transaction.
class CoreTransferredNotifier : public StateNotifier<QList<std::shared_ptr<JobGroupInfo>>> {
    Q_OBJECT
public:
    using GroupPtr = std::shared_ptr<JobGroupInfo>;

    // Starts the one-time load of stored groups.
    CoreTransferredNotifier();

    // Fetches the job's transferred files into its group and lists the
    // group; with saveToDatabase, stores it first.
    QCoro::Task<void> coreTransferred(qint64 jobId, bool saveToDatabase = false);
    // Puts the group into the list in place of the entry of its name (taking
    // over that entry's expanded flag), or at the front.
    QCoro::Task<void> listGroup(GroupPtr group);
    QCoro::Task<void> _saveTransferredJobToDb(GroupPtr group);
    void collectFileExtensionOccurrences(const JobGroupInfo& group);
    // Drops a finished group from the list, the table and the database.
    QCoro::Task<void> removeTransferredItem(qint64 jobId);
    // The number of the group's transferred files that carry an error.
    int countErrorsForJob(qint64 jobId) const;
    void toggleExpand(qint64 jobId);
    // Empties the list; groups of running jobs come back with their next pass.
    void clear();

    QCoro::Task<void> _loadCompletedJobsFromDatabase();

    // Counts by lower-case extension of the file's own name (never a folder
    // part), "(no ext)" for a name without one; in order of first use.
    static QList<QPair<QString, qint64>> fileExtensionCounts(const JobGroupInfo& group);

    bool loading = false;
    bool loaded = false;

Q_SIGNALS:
    void completedJobsLoaded();
    // A finished group's store attempt has ended.
    void groupSaved(const QString& jobGroupIdString, bool success);

private:
    AsyncMutex _lock;
};

namespace core_transferred_provider {
CoreTransferredNotifier& coreTransferredProvider();
}  // namespace core_transferred_provider
