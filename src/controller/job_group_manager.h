#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

#include "model/job_group_info.h"
#include "model/job_group_type.h"
#include "util/async_mutex.h"

// The process's table of live job groups, by stats group name. Every
// operation but getJobGroupInfoNoWait takes `lock`, so table operations
// complete in the order they were asked for: a registration started without
// waiting is in place before any later lookup.
class JobGroupManager {
public:
    using GroupPtr = std::shared_ptr<JobGroupInfo>;

    QHash<QString, GroupPtr> jobGroupInfos;
    AsyncMutex lock;

    // Null when there is none.
    QCoro::Task<GroupPtr> getJobGroupInfo(QString jobGroupIdString);
    GroupPtr getJobGroupInfoNoWait(const QString& jobGroupIdString) const;
    // Replaces a group of the same name.
    QCoro::Task<void> addJobGroupInfo(GroupPtr group);
    // A fresh group of a job being registered, replacing one of that name;
    // it carries this process's session id. Returns the new group.
    QCoro::Task<GroupPtr> addOrUpdateJobGroupInfo(QString dstRemote, bool visible,
                                                  QString jobGroupIdString,
                                                  JobGroupType jobGroupType, QString srcRemote,
                                                  QDateTime startTime);
    QCoro::Task<void> removeJobGroupInfo(QString jobGroupIdString);
};

namespace job_group_manager {
// The process-wide table, made empty on first use.
JobGroupManager& jobGroupManager();
}  // namespace job_group_manager
