#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

class RemoteItem;

// One entry of an rc folder listing, and the handle by which screens name a
// folder to list (its Remote and Path). A plain mutable record; the field
// names are rclone's JSON keys. Items are shared by pointer and compared by
// identity.
struct FileItem {
    std::optional<QString> ID;
    bool IsDir = false;
    QString MimeType;
    QString ModTime;
    QString Name;
    QString Path;
    qint64 Size = 0;
    std::optional<QHash<QString, QString>> Hashes;
    std::optional<QString> Remote;
    // The folder whose listing produced the entry.
    std::shared_ptr<FileItem> parent;
    // The folder tree must reload this folder's children when it next draws it.
    bool Dirty = false;
    std::optional<QString> DisplayName;
    std::shared_ptr<RemoteItem> remoteItem;

    // Throws json_field::JsonTypeError when a required member (IsDir,
    // MimeType, ModTime, Name, Path, Size) is missing or any member has an
    // unexpected type. parent and remoteItem stay empty.
    static FileItem fromJson(const QJsonObject& json);
};

using FileItemPtr = std::shared_ptr<FileItem>;

namespace file_item {

// The pickers' "not found" answer, recognised by identity.
const FileItemPtr& kErrorFileItem();

}  // namespace file_item
