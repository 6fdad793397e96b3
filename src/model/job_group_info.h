#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

#include "model/job_group_type.h"
#include "model/stats_item.h"
#include "model/transferred_item.h"

// One live job group: everything the jobs area shows for one rclone job and
// what is stored when it ends. The group is keyed by its stats group name,
// "job/" followed by the rclone job id. The table (JobGroupManager) owns the
// objects; the pollers hold the same objects and change them in place.
class JobGroupInfo {
public:
    // Files reported by core/transferred, by name, in the order in which each
    // name was first reported; a later report of a name replaces its entry in
    // place. Each entry keeps its speed, worked out once, so that rebuilding
    // the jobs-area rows does not parse two timestamps per file every time.
    class TransferredItems {
    public:
        struct Entry {
            TransferredItem item;
            double speed = 0;
        };

        // Items without a name are ignored.
        void put(const TransferredItem& item);
        bool contains(const QString& name) const { return _index.contains(name); }
        const TransferredItem* find(const QString& name) const;
        qsizetype size() const { return _entries.size(); }
        bool isEmpty() const { return _entries.isEmpty(); }
        const QList<Entry>& entries() const { return _entries; }
        QList<TransferredItem> values() const;

    private:
        QList<Entry> _entries;
        QHash<QString, qsizetype> _index;
    };

    JobGroupInfo(QString jobGroupIdString, QString srcRemote, QString srcPath, QString dstRemote,
                 QString dstPath, JobGroupType jobGroupType, QDateTime startTime, bool visible,
                 qint64 initialErrors = 0, qint64 initialTotalBytes = 0,
                 double initialTransferTime = 0.0);

    QString jobGroupIdString;
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    JobGroupType jobGroupType;
    QDateTime startTime;
    bool visible;
    bool errorShown = false;
    bool expanded = true;
    qint64 bytes = 0;
    double speed = 0;
    // For a delete group: the number of folders deleted.
    qint64 totalBytes;
    qint64 totalTransfers;
    // For a delete group: the number of files deleted.
    qint64 transfers = 0;
    double transferTime;
    qint64 errors;
    std::optional<qint64> syncJobDbId;
    bool finished = false;
    QString sessionId;
    TransferredItems transferredItems;
    // Files seen in transfer by core/stats, newest first.
    QList<TransferredItem> recentItems;
    // Why the job ended without rclone reporting success; empty while it
    // runs and after a success.
    std::optional<QString> failure;

    // Takes one core/stats answer; every field of it may be absent.
    void updateStats(const StatsItem& stats, const QDateTime& now = QDateTime::currentDateTime());
    // Records one file seen in transfer.
    void addTransferredItem(const TransferredItem& item,
                            const QDateTime& now = QDateTime::currentDateTime());
    // A job that rclone did not report as a success counts at least one
    // error, so nothing downstream can take it for a clean run.
    void markFailed(const QString& reason);

    // transferTime as "HH:MM:SS" (hours unlimited).
    QString transferTimeDisplay() const;

    // Whole seconds as "HH:MM:SS", each part at least two digits; 0 or less
    // gives "00:00:00".
    static QString formatDuration(qint64 seconds);
    // "job/" followed by the id.
    static QString groupName(qint64 jobId);
    // The id of a name "job/<integer>" (a leading minus allowed); empty for
    // any other name.
    static std::optional<qint64> jobIdOf(const QString& jobGroupIdString);
};
