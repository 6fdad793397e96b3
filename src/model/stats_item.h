#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "model/transferring_item.h"

// The statistics of one stats group (core/stats). The record with every
// field absent stands for "no statistics": what core/stats gives when its
// request fails.
struct StatsItem {
    std::optional<qint64> bytes;
    std::optional<qint64> checks;
    std::optional<qint64> deletedDirs;
    std::optional<qint64> deletes;
    std::optional<double> elapsedTime;
    std::optional<qint64> errors;
    // rclone 1.60 sends null while it cannot estimate.
    std::optional<qint64> eta;
    std::optional<bool> fatalError;
    std::optional<qint64> renames;
    std::optional<bool> retryError;
    std::optional<qint64> serverSideCopies;
    std::optional<qint64> serverSideCopyBytes;
    std::optional<qint64> serverSideMoveBytes;
    std::optional<qint64> serverSideMoves;
    std::optional<double> speed;
    std::optional<qint64> totalBytes;
    std::optional<qint64> totalChecks;
    std::optional<qint64> totalTransfers;
    std::optional<double> transferTime;
    std::optional<QList<TransferringItem>> transferring;
    std::optional<qint64> transfers;

    // Throws json_field::JsonTypeError for a member of the wrong type or a
    // "transferring" element that does not read.
    static StatsItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    bool isEmpty() const { return *this == StatsItem{}; }
    bool operator==(const StatsItem&) const = default;
};

size_t qHash(const StatsItem& item, size_t seed = 0);
