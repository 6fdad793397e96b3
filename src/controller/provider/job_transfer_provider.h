#pragma once

#include <QList>

#include <memory>

#include "model/job_group_info.h"
#include "model/transfer_job.h"
#include "util/provider.h"

// The rows of the jobs area: one per visible job group, followed, when the
// group is expanded, by one per file (files in transfer first, oldest first,
// then the finished files in the order rclone reported them). Rebuilt from
// the transferred-files notifier's list after its changes; the jobs area
// only watches the rows.
//
// One polling round changes that list once per followed job, so the rows
// are rebuilt at most every 100 ms, with one `changed()`, not once per
// change. Reading `state()` in between gets rows that are already current.
class JobTransferNotifier : public StateNotifier<QList<TransferJob>> {
    Q_OBJECT
public:
    // Watches the transferred-files notifier and builds the rows at once.
    JobTransferNotifier();

    // Also drops, in place, in-transfer entries of files that have finished.
    static QList<TransferJob> _buildCombinedList(const QList<std::shared_ptr<JobGroupInfo>>& groups);

    const QList<TransferJob>& state();

private:
    void groupsChanged();
    void refreshIfStale();
    // Nothing built yet.
    bool _stale = true;
    bool _rebuildQueued = false;
};

namespace job_transfer_provider {
JobTransferNotifier& jobTransferProvider();
}  // namespace job_transfer_provider
