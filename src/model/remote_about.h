#pragma once

#include <QJsonObject>
#include <QString>

// The space figures of rc operations/about, in bytes; -1 where the backend
// does not report a figure.
struct RemoteAbout {
    qint64 free = -1;
    qint64 other = -1;
    qint64 used = -1;

    // Throws json_field::JsonTypeError for a figure that is not an integer
    // ("total" included, although it is not kept).
    static RemoteAbout fromJson(const QJsonObject& json);

    bool operator==(const RemoteAbout&) const = default;
};
