/*
 * Stores job groups in a hash keyed by jobGroupIdString behind one AsyncMutex. Each awaited
 * operation holds the lock for its whole body, and jobGroupManager() hands out the one shared
 * table.
 */
#include "controller/job_group_manager.h"

#include <utility>

#include "model/global.h"
#include "util/provider.h"

QCoro::Task<JobGroupManager::GroupPtr> JobGroupManager::getJobGroupInfo(QString jobGroupIdString)
{
    auto guard = co_await lock.lock();
    co_return jobGroupInfos.value(jobGroupIdString);
}

// Reads without the lock, so a write still queued behind the lock is not visible yet.
JobGroupManager::GroupPtr JobGroupManager::getJobGroupInfoNoWait(const QString& jobGroupIdString) const
{
    return jobGroupInfos.value(jobGroupIdString);
}

QCoro::Task<void> JobGroupManager::addJobGroupInfo(GroupPtr group)
{
    auto guard = co_await lock.lock();
    // A null group is ignored, after the lock has been taken.
    if (group)
        jobGroupInfos.insert(group->jobGroupIdString, std::move(group));
}

QCoro::Task<JobGroupManager::GroupPtr> JobGroupManager::addOrUpdateJobGroupInfo(
    QString dstRemote, bool visible, QString jobGroupIdString, JobGroupType jobGroupType,
    QString srcRemote, QDateTime startTime)
{
    auto guard = co_await lock.lock();
    // Paths are empty, and the counters and transfer time start at zero; insert replaces any entry
    // of the same name.
    auto group = std::make_shared<JobGroupInfo>(jobGroupIdString, srcRemote, QString(), dstRemote,
                                                QString(), jobGroupType, startTime, visible, 0, 0,
                                                0.0);
    group->sessionId = Global::sessionId();
    jobGroupInfos.insert(jobGroupIdString, group);
    co_return group;
}

QCoro::Task<void> JobGroupManager::removeJobGroupInfo(QString jobGroupIdString)
{
    auto guard = co_await lock.lock();
    jobGroupInfos.remove(jobGroupIdString);
}

namespace job_group_manager {

JobGroupManager& jobGroupManager()
{
    return Provider<JobGroupManager>::instance();
}

}  // namespace job_group_manager
