#pragma once

#include <QDateTime>
#include <QString>

// One row of the jobs area: a job group, or one file of an expanded group.
// The cell operations give exactly what each cell shows.
struct TransferJob {
    qint64 jobId = 0;
    // Display text of the group's kind.
    QString jobType;
    QString srcRemotePath;
    QString dstRemotePath;
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    double speed = 0;
    // The file's name; empty on a group row.
    QString name;
    bool isChild = false;
    bool expanded = false;
    QDateTime startTime;
    QString error;
    qint64 totalTransfers = 0;
    qint64 transfers = 0;
    bool isFinish = false;

    QString getSrcRemotePath() const;
    QString getDstRemotePath() const;
    QString getFiles() const;
    QString receivedSize() const;
    QString displaySize() const;
    QString displaySpeed() const;
    QString displayPercentage() const;
    // bytes / totalBytes, not limited to 1; 0 without a total.
    double getProgress() const;
    QString getRemainingTime() const;
    QString getFormattedStartTime() const;
    QString toString() const;

    bool operator==(const TransferJob&) const = default;
};
