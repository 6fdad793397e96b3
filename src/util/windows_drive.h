#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// One root the selected rclone daemon can browse on its machine: a drive
// letter ("C:") on a Windows daemon, a mount point ("/", "/home") elsewhere.
class WindowsDrive {
public:
    QString driveLetter;
    std::optional<qint64> freeSpace;

    // The daemon's drives in order. For the internal daemon (this machine)
    // these are the mounted volumes, "/" first. For another daemon: the
    // letters that answer a disk-usage request when it runs Windows, else its
    // root folder.
    static QCoro::Task<QList<WindowsDrive>> getDrives(bool isInternal);

    // The local volumes, "/" first, the others by path; pseudo file systems
    // are left out.
    static QList<WindowsDrive> localVolumes();

    // One line of a CSV drive query ("Caption","FreeSpace","Size"): fewer
    // than three fields give an empty letter.
    static WindowsDrive parse(const QString& csvLine);

    QString toString() const;
    bool operator==(const WindowsDrive&) const = default;
};
