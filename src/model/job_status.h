#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One rc job as job/status describes it.
struct JobStatus {
    qint64 id = 0;
    std::optional<QString> startTime;
    std::optional<QString> endTime;
    std::optional<bool> finished;
    std::optional<bool> success;
    std::optional<QString> error;
    std::optional<QString> group;
    std::optional<QJsonObject> output;

    // Throws json_field::JsonTypeError for a missing "id" or a member of
    // the wrong type. Members rclone adds ("duration") are ignored.
    static JobStatus fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    bool operator==(const JobStatus&) const = default;
};

size_t qHash(const JobStatus& status, size_t seed = 0);
