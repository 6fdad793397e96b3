#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What the program keeps of rc operations/fsinfo: the remote's features and
// the hash types it can compute. The rest of the answer is checked but not
// kept, so a malformed answer fails as a whole.
class RemoteFsInfo {
public:
    std::optional<QMap<QString, bool>> features;
    std::optional<QStringList> hashes;

    // Throws json_field::JsonTypeError for a member of an unexpected type.
    static RemoteFsInfo fromJson(const QJsonObject& json);

    bool operator==(const RemoteFsInfo&) const = default;
    QString toString() const;
};
