/*
 * Turns a saved Mount into the daemon's mount request and reconciles saved statuses with the
 * daemon's live list. mountRemote, unmountRemote and unmountAllRemotes call API and then schedule
 * a delayed tray rebuild. fetchLiveMounts parses mount/listmounts, matches compares one saved
 * mount with one live entry, and reconcile computes new statuses on plain data. configuredMounts
 * ties these together and writes changed statuses to the database. Reading the live list and
 * reading the saved mounts fail independently: each failure is logged and the other's data is
 * still used.
 */
#include "util/mount_util.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "util/dlg_util.h"
#include "util/dprint.h"
#include "view/tray.h"

namespace mount_util {

namespace {

constexpr qint64 kDefaultCacheMaxSize = -1;
constexpr qint64 kDefaultCacheMaxAge = 3600000000000;    // one hour
constexpr qint64 kDefaultDirCacheTime = 60000000000;     // one minute

// Read each time a rebuild is scheduled, so a change affects only later schedules.
std::chrono::milliseconds gTrayUpdateDelay{1000};

// Only a stored 1 sets a flag; 0, 2 or nothing leave it off.
bool flag(const DbField<qint64>& field)
{
    return field.valueOr(0) == 1;
}

qint64 integerOr(const DbField<QString>& field, qint64 fallback)
{
    bool ok = false;
    // Trims before parsing, so " 512 " gives 512. An empty, missing or non-numeric text, or one
    // beyond qint64, falls back to the default.
    const qint64 value = field.valueOr(QString()).trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

}  // namespace

QJsonObject mountOptions(const Mount& mount)
{
    return QJsonObject{{QStringLiteral("VolumeName"), mount.volumeName.valueOr(QString())},
                       {QStringLiteral("NetworkMode"), flag(mount.networkMode)},
                       {QStringLiteral("AllowOther"), flag(mount.allowOther)}};
}

QJsonObject vfsOptions(const Mount& mount)
{
    // Each unset or unparsable size or time falls back to its default above, so the request always
    // carries all five keys.
    return QJsonObject{
        {QStringLiteral("CacheMode"), mount.vfsCacheMode.valueOr(QStringLiteral("off"))},
        {QStringLiteral("CacheMaxSize"), integerOr(mount.vfsCacheMaxSize, kDefaultCacheMaxSize)},
        {QStringLiteral("CacheMaxAge"), integerOr(mount.vfsCacheMaxAge, kDefaultCacheMaxAge)},
        {QStringLiteral("DirCacheTime"), integerOr(mount.vfsDirCacheTime, kDefaultDirCacheTime)},
        {QStringLiteral("ReadOnly"), flag(mount.readOnly)}};
}

QString fsOf(const Mount& mount)
{
    // Example: remote "gdrive" and path "Photos" give "gdrive:Photos"; with no path stored it is
    // "gdrive:", and with no name ":Photos".
    return mount.remoteName.valueOr(QString()) + QLatin1Char(':') + mount.remotePath.valueOr(QString());
}

std::chrono::milliseconds trayUpdateDelay()
{
    return gTrayUpdateDelay;
}

void setTrayUpdateDelay(std::chrono::milliseconds delay)
{
    gTrayUpdateDelay = delay;
}

void scheduleTrayUpdate()
{
    // The pause gives the daemon time to register or drop the mount before
    // the rebuild reads its list.
    QTimer::singleShot(gTrayUpdateDelay, [] { tray::setTrayContextMenu(); });
}

QCoro::Task<bool> mountRemote(const Mount& given, bool showLoading)
{
    const Mount mount = given;
    const QString name = mount.remoteName.valueOr(QString());
    const QString point = mount.mountPoint.valueOr(QString());
    const QString type = mount.mountCmdType.valueOr(QString());
    // A mount missing any of these is answered false without showing the loading dialog or
    // scheduling a tray rebuild.
    if (name.isEmpty() || point.isEmpty() || type.isEmpty())
        co_return false;

    bool loadingShown = false;
    if (showLoading) {
        try {
            dlg_util::showLoadingDialog();
            // Set only after the dialog appeared, so the hide below runs only for a dialog this
            // call showed.
            loadingShown = true;
        } catch (const std::exception& e) {
            // Without the main window there is nothing to cover; mount anyway.
            dprint::appLogDebug(QStringLiteral("mountRemote: no loading dialog: ") + QString::fromUtf8(e.what()));
        }
    }
    bool result = false;
    try {
        // AllowNonEmpty and the permissions stay in the saved mount for the
        // dialog; they are not part of the request.
        const QString fs = fsOf(mount);
        const QJsonObject options = mountOptions(mount);
        const QJsonObject vfs = vfsOptions(mount);
        // A thrown API error is logged and leaves result false; the loading dialog is still hidden
        // and the tray rebuild still scheduled.
        result = co_await API::mount(fs, point, type, options, vfs);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("mountRemote - Error: ") + QString::fromUtf8(e.what()));
    }
    if (loadingShown) {
        try {
            dlg_util::hideLoadingDialog();
        } catch (const std::exception&) {
            // The main window went away meanwhile, and the dialog with it.
        }
    }
    // Scheduled after failures too, so the tray shows whatever the daemon ended up with.
    scheduleTrayUpdate();
    co_return result;
}

QCoro::Task<bool> unmountRemote(const std::optional<QString>& given)
{
    // No tray rebuild is scheduled when nothing was requested.
    if (!given || given->isEmpty())
        co_return false;
    const QString mountPoint = *given;
    // Unlike mountRemote, an exception from API::unmount is not caught here; it reaches the caller
    // and the tray rebuild is not scheduled.
    const bool result = co_await API::unmount(mountPoint);
    scheduleTrayUpdate();
    co_return result;
}

QCoro::Task<bool> unmountAllRemotes()
{
    const bool result = co_await API::unmountAllActiveMounts();
    scheduleTrayUpdate();
    co_return result;
}

QCoro::Task<std::optional<QList<LiveMount>>> fetchLiveMounts()
{
    const QString endpoint = QStringLiteral("mount/listmounts");
    const RcReply reply = co_await API::call(endpoint);
    // A failed call and an unsuccessful reply are logged differently. Both give nothing, so
    // configuredMounts keeps the stored statuses.
    if (reply.isFailed()) {
        API::logFailed(QStringLiteral("Failed to ") + endpoint, reply);
        co_return std::nullopt;
    }
    if (!reply.isSuccess()) {
        API::logException(QStringLiteral("fetchMountList"), reply);
        co_return std::nullopt;
    }
    const QJsonValue list = reply.object().value(QStringLiteral("mountPoints"));
    // A null list passes on and toArray gives an empty array. Any other type, such as an object or
    // a string, counts as an unreadable list.
    if (!list.isArray() && !list.isNull()) {
        dprint::appLogError(QStringLiteral("fetchMountList - Error: mountPoints is not a list"));
        co_return std::nullopt;
    }
    // rclone 1.60 answers null rather than [] when nothing is mounted.
    QList<LiveMount> mounts;
    for (const QJsonValue& entry : list.toArray()) {
        const QJsonObject object = entry.toObject();
        // Missing Fs or MountPoint keys become empty strings, which match no saved mount that has
        // a mount point.
        mounts.append(LiveMount{object.value(QStringLiteral("Fs")).toString(),
                                object.value(QStringLiteral("MountPoint")).toString()});
    }
    co_return mounts;
}

QString stripFsSuffixes(QString fs)
{
    // Removes every brace group, not only one after the name: "a{x}:b{y}" gives "a:b".
    static const QRegularExpression kSuffix(QStringLiteral("\\{[^}]*\\}"));
    return fs.remove(kSuffix);
}

bool matches(const Mount& mount, const LiveMount& live)
{
    // Compared exactly, so a trailing slash or different case in either mount point makes them
    // differ.
    if (live.mountPoint != mount.mountPoint.valueOr(QString()))
        return false;
    const QString path = mount.remotePath.valueOr(QStringLiteral("/"));
    // Example: remote "gdrive", path "/Photos": bare "Photos" and slashed "/Photos", so live fs
    // "gdrive:Photos" or "gdrive:/Photos" matches. With no path stored the path is "/", bare is
    // empty, and "gdrive:" or "gdrive:/" match.
    const QString bare = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    const QString slashed = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    const QString prefix = mount.remoteName.valueOr(QString()) + QLatin1Char(':');
    const QString fs = stripFsSuffixes(live.fs);
    if (fs == prefix + bare || fs == prefix + slashed)
        return true;
    // rclone lists a mount of a local-disk remote by its bare path, without
    // the remote's name.
    return fs.startsWith(QLatin1Char('/')) && fs == slashed;
}

QList<Mount> reconcile(QList<Mount> all, const std::optional<QList<LiveMount>>& live,
                       const QString& selectedInfo, QList<Mount>* changed)
{
    QList<Mount> kept;
    for (Mount& mount : all) {
        // With a live list, every mount stored as mounted, of any connection, is first set to
        // unmounted. Only mounts of the selected connection can be set back to mounted by a match.
        const QString stored = mount.status.valueOr(QString());
        QString status = stored;
        if (live) {
            if (status == QLatin1String("mounted"))
                status = QStringLiteral("unmounted");
            if (mount.rcloneInfo.valueOr(QString()) == selectedInfo) {
                for (const LiveMount& entry : *live) {
                    if (matches(mount, entry)) {
                        status = QStringLiteral("mounted");
                        break;
                    }
                }
            }
        }
        // Example: stored "mounted" with no live match becomes "unmounted", its lastError is
        // cleared and it is reported in changed. Stored "error" with no match stays "error", since
        // only "mounted" is reset.
        if (status != stored) {
            mount.status = status;
            mount.lastError = std::nullopt;
            if (changed)
                changed->append(mount);
        }
        // Filtering comes after the status work, so changed can hold mounts that the returned list
        // leaves out.
        if (mount.rcloneInfo.valueOr(QString()) == selectedInfo)
            kept.append(mount);
    }
    return kept;
}

QCoro::Task<QList<Mount>> configuredMounts()
{
    const std::optional<QList<LiveMount>> live = co_await fetchLiveMounts();
    // Goes on with no live list, so reconcile leaves every stored status as it is.
    if (!live)
        dprint::appLogWarning(QStringLiteral("Live mounts could not be read; saved mount statuses kept"));
    QList<Mount> all;
    try {
        // A failed read leaves all empty, so the result is an empty list and nothing is written.
        all = co_await Mount::getAll();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("configuredMounts - Error: ") + QString::fromUtf8(e.what()));
    }
    QList<Mount> changed;
    const QList<Mount> kept =
        reconcile(std::move(all), live, ConnectionController::instance().selectedConnectionInfo(), &changed);
    for (const Mount& mount : changed) {
        // Each update is awaited in turn and a failure is logged on its own, so one failed write
        // does not stop the others; the returned list carries the new statuses either way.
        try {
            // Named first: GCC 12 destroys a temporary inside a co_await
            // expression twice when the await suspends.
            const QString status = mount.status.valueOr(QString());
            co_await Mount::updateStatus(mount.id.valueOr(0), status);
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("configuredMounts - Error: ") + QString::fromUtf8(e.what()));
        }
    }
    co_return kept;
}

}  // namespace mount_util
