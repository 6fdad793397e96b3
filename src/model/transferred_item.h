#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One finished file of a stats group (core/transferred). Also built from a
// file in transfer and from stored rows of finished groups.
struct TransferredItem {
    std::optional<QString> error;
    std::optional<QString> name;
    std::optional<qint64> size;
    std::optional<qint64> bytes;
    std::optional<bool> checked;
    // ISO 8601; rclone writes nine-digit fractions of seconds.
    std::optional<QString> started_at;
    std::optional<QString> completed_at;
    std::optional<QString> group;

    // Throws json_field::JsonTypeError for a member of the wrong type.
    static TransferredItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    // Average bytes per second between started_at and completed_at; 0 when
    // either time is missing or unreadable, the span is not positive, or
    // nothing was moved.
    double getSpeed() const;

    bool operator==(const TransferredItem&) const = default;
};

size_t qHash(const TransferredItem& item, size_t seed = 0);
