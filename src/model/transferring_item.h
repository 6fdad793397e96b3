#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One file in transfer, an element of core/stats "transferring".
struct TransferringItem {
    std::optional<qint64> bytes;
    std::optional<qint64> eta;
    std::optional<QString> group;
    QString name;
    std::optional<qint64> percentage;
    qint64 size = 0;
    std::optional<double> speed;
    std::optional<double> speedAvg;
    // rclone 1.60 does not send it at all; absent means not waiting.
    bool isWaiting = false;

    // Throws json_field::JsonTypeError without "name" or "size", or for a
    // member of the wrong type.
    static TransferringItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    bool operator==(const TransferringItem&) const = default;
};

size_t qHash(const TransferringItem& item, size_t seed = 0);
