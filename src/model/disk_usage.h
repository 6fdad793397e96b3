#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

// Space of the file system that holds a folder: "Total", "Free" and
// "Available" bytes under "info".
struct DiskUsage {
    QString dir;
    QMap<QString, qint64> info;

    // Throws json_field::JsonTypeError without "dir" or "info", or when a
    // value of "info" is not a number.
    static DiskUsage fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    bool operator==(const DiskUsage&) const = default;
};

size_t qHash(const DiskUsage& usage, size_t seed = 0);
