/*
 * Lists the roots a file browser can start from. For this machine they come from the mounted
 * volumes; for a remote rclone daemon they come from disk-usage requests per drive letter or for
 * "/". parse and toString turn single drive records from and into text.
 */
#include "util/windows_drive.h"

#include <QSet>
#include <QStorageInfo>

#include <algorithm>

#include "controller/api.h"
#include "controller/connection_controller.h"

namespace {

bool isPseudoFileSystem(const QByteArray& type)
{
    // These file system types are left out of the list; the root volume is kept whatever its type.
    static const QSet<QByteArray> kPseudo = {
        "proc",      "sysfs",    "devtmpfs",   "devpts",    "cgroup",    "cgroup2",  "securityfs",
        "pstore",    "bpf",      "debugfs",    "tracefs",   "configfs",  "fusectl",  "mqueue",
        "hugetlbfs", "autofs",   "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",    "squashfs",
        "overlay",   "tmpfs",    "ramfs",
    };
    return kPseudo.contains(type);
}

}  // namespace

QList<WindowsDrive> WindowsDrive::localVolumes()
{
    QList<WindowsDrive> drives;
    bool haveRoot = false;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const bool root = volume.isRoot();
        if (!root && isPseudoFileSystem(volume.fileSystemType()))
            continue;
        WindowsDrive drive{volume.rootPath(), volume.bytesAvailable()};
        // Records whether any volume was the root, so that one can be added below if needed.
        haveRoot = haveRoot || root;
        drives.append(drive);
    }
    // When no volume is the root, "/" is added with the free space from QStorageInfo::root(), or
    // unknown free space when that is not valid.
    if (!haveRoot) {
        const QStorageInfo root = QStorageInfo::root();
        drives.append({QStringLiteral("/"), root.isValid() ? std::optional<qint64>(root.bytesAvailable()) : std::nullopt});
    }
    // "/" sorts before every other path, and the rest follow plain string order, e.g. "/",
    // "/boot", "/home".
    std::sort(drives.begin(), drives.end(), [](const WindowsDrive& a, const WindowsDrive& b) {
        if ((a.driveLetter == QLatin1String("/")) != (b.driveLetter == QLatin1String("/")))
            return a.driveLetter == QLatin1String("/");
        return a.driveLetter < b.driveLetter;
    });
    // After sorting, equal paths sit next to each other, so unique leaves one entry per path.
    drives.erase(std::unique(drives.begin(), drives.end(),
                             [](const WindowsDrive& a, const WindowsDrive& b) { return a.driveLetter == b.driveLetter; }),
                 drives.end());
    return drives;
}

QCoro::Task<QList<WindowsDrive>> WindowsDrive::getDrives(bool isInternal)
{
    if (isInternal)
        co_return localVolumes();

    QList<WindowsDrive> drives;
    if (ConnectionController::instance().isWindows()) {
        // Each letter is asked in turn; a letter the daemon cannot read is
        // skipped.
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const QString name = QString(QLatin1Char(letter)) + QLatin1Char(':');
            // Up to 26 requests run one after another, each awaited before the next starts.
            const std::optional<DiskUsage> usage = co_await API::getDiskUsage(name);
            // A letter that answers without a "Free" value is kept with unknown free space.
            if (usage)
                drives.append({name, usage->info.contains(QStringLiteral("Free"))
                                         ? std::optional<qint64>(usage->info.value(QStringLiteral("Free")))
                                         : std::nullopt});
        }
        co_return drives;
    }
    // A daemon not on Windows gives a single "/" entry, kept even when the request fails, in which
    // case the free space is unknown.
    const std::optional<DiskUsage> usage = co_await API::getDiskUsage(QStringLiteral("/"));
    std::optional<qint64> free;
    if (usage && usage->info.contains(QStringLiteral("Free")))
        free = usage->info.value(QStringLiteral("Free"));
    drives.append({QStringLiteral("/"), free});
    co_return drives;
}

WindowsDrive WindowsDrive::parse(const QString& csvLine)
{
    // Example: "\"C:\",\"1000\",\"2000\"" gives the letter "C:" with 1000 free, after the quotes
    // are removed and the spaces trimmed.
    const QStringList fields = csvLine.split(QLatin1Char(','));
    if (fields.size() < 3)
        return {};
    auto clean = [](QString field) { return field.remove(QLatin1Char('"')).trimmed(); };
    WindowsDrive drive;
    drive.driveLetter = clean(fields[0]);
    bool ok = false;
    // A free value that is not a whole number leaves freeSpace empty; the third field is never
    // read.
    const qint64 free = clean(fields[1]).toLongLong(&ok);
    if (ok)
        drive.freeSpace = free;
    return drive;
}

QString WindowsDrive::toString() const
{
    // Unknown free space prints as "null".
    return QStringLiteral("DriveLetter: %1, FreeSpace: %2")
        .arg(driveLetter, freeSpace ? QString::number(*freeSpace) : QStringLiteral("null"));
}
