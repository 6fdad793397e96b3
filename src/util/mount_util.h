#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "db/mount.h"

// The one place where a saved mount becomes an rclone mount (rc
// mount/mount, through API) and where the saved mounts are brought into
// line with what the selected daemon really has mounted. On Linux the
// daemon mounts through FUSE.
//
// Mounting and unmounting rebuild the tray menu a moment later; that rebuild
// lists the mounts through configuredMounts(), which writes their new status.
namespace mount_util {

// One live mount of the daemon (rc mount/listmounts).
struct LiveMount {
    QString fs;
    QString mountPoint;
    bool operator==(const LiveMount&) const = default;
};

// The two option objects of the mount request.
QJsonObject mountOptions(const Mount& mount);
QJsonObject vfsOptions(const Mount& mount);
// "name:path", or "name:" without a path.
QString fsOf(const Mount& mount);

// True when the daemon accepted the mount. Missing remote name, mount point
// or mount type: false without a request. With showLoading the shared
// loading dialog covers the wait. Writes nothing to the database.
// Arguments are taken by reference and copied before the first suspension:
// GCC 12 destroys a by-value coroutine parameter built from an rvalue twice.
QCoro::Task<bool> mountRemote(const Mount& mount, bool showLoading = false);
// False without a request when the mount point is absent or empty.
QCoro::Task<bool> unmountRemote(const std::optional<QString>& mountPoint);
QCoro::Task<bool> unmountAllRemotes();

// The daemon's live mounts; nothing when they could not be read.
QCoro::Task<std::optional<QList<LiveMount>>> fetchLiveMounts();

// gdrive{a1b2c}:Photos -> gdrive:Photos.
QString stripFsSuffixes(QString fs);
// Whether a live mount is the saved one: same mount point, and an fs of the
// remote and its path with or without a leading "/" (or, as rclone lists
// local-disk mounts, the bare absolute path).
bool matches(const Mount& mount, const LiveMount& live);

// The saved mounts of the selected connection, in stored order, each with
// its status reconciled against the daemon's live mounts and changed
// statuses written to the database. When the live list cannot be read the
// stored statuses are kept as they are.
QCoro::Task<QList<Mount>> configuredMounts();
// The same computation on given data; returns the selected connection's
// mounts and reports in changed every mount (of any connection) whose status
// differs from the stored one.
QList<Mount> reconcile(QList<Mount> all, const std::optional<QList<LiveMount>>& live,
                       const QString& selectedInfo, QList<Mount>* changed = nullptr);

// The pause between a mount change and the tray's rebuild (1 s); tests
// shorten it.
std::chrono::milliseconds trayUpdateDelay();
void setTrayUpdateDelay(std::chrono::milliseconds delay);
void scheduleTrayUpdate();

}  // namespace mount_util
