#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The mount and VFS option defaults of one rclone daemon (rc options/get)
// with the mount types it supports (rc mount/types). The mount dialog works
// on a copy; the *Controller texts are what the dialog edits.

struct MountOption {
    bool allowOther = false;
    QString volumeName;
    bool networkMode = false;
    QString volumeNameController;

    MountOption() = default;
    MountOption(bool allowOther, QString volumeName, bool networkMode);

    // Throws json_field::JsonTypeError when "AllowOther" or "VolumeName" is
    // missing or of another type.
    static MountOption fromJson(const QJsonObject& json);
    // The fields, with a holder made from the field, not from the source's
    // current text.
    static MountOption copy(const MountOption& source);
};

struct VFSOption {
    bool readOnly = false;
    qint64 dirCacheTime = 0;  // nanoseconds
    QString cacheMode;        // one of MountOptions::kCacheModes
    qint64 cacheMaxAge = 0;   // nanoseconds
    qint64 cacheMaxSize = 0;  // bytes, -1 for no limit
    qint64 dirPerms = 0;
    qint64 filePerms = 0;
    QString cacheMaxAgeController;
    QString cacheMaxSizeController;
    QString dirCacheTimeController;
    QString dirPermsController;
    QString filePermsController;

    VFSOption() = default;
    VFSOption(bool readOnly, qint64 dirCacheTime, QString cacheMode, qint64 cacheMaxAge,
              qint64 cacheMaxSize, qint64 dirPerms, qint64 filePerms);

    // Every member but "CacheMode" is required. rclone 1.60 sends numbers
    // (durations in nanoseconds); later versions send texts such as "5m0s",
    // "off", "10Gi" or "0777", which are read into the same units.
    static VFSOption fromJson(const QJsonObject& json);
    static VFSOption copy(const VFSOption& source);
};

struct MountOptions {
    static inline const QStringList kCacheModes{QStringLiteral("off"), QStringLiteral("minimal"),
                                                QStringLiteral("writes"), QStringLiteral("full")};

    MountOption mount;
    VFSOption vfs;
    QStringList mountTypes;
    QString selectedMountType;
    QStringList cacheModes = kCacheModes;
    QString selectedCacheMode;

    MountOptions() = default;
    MountOptions(MountOption mount, QStringList mountTypes, VFSOption vfs);

    // Reads "mount", "vfs" (objects) and "mountTypes" (a list of texts);
    // other members are ignored. Throws json_field::JsonTypeError.
    static MountOptions fromJson(const QJsonObject& json);
    static MountOptions copy(const MountOptions& source);
};

// One active mount of rc mount/listmounts.
struct MountPoint {
    QString fs;
    QString mountPoint;

    static MountPoint fromJson(const QJsonObject& json);
    bool operator==(const MountPoint&) const = default;
};
