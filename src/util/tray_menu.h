#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

#include "db/mount.h"

// One entry of the tray's context menu as plain data; the tray turns the
// list into a real menu. Labels are literal text: a "&" is shown as itself.
struct TrayMenuItem {
    enum class Kind { normal, checkbox, separator, submenu };

    int id = 0;
    QString key;
    QString label;
    Kind kind = Kind::normal;
    bool checked = false;
    bool enabled = true;
    QString icon;  // an application image, empty for none
    QList<TrayMenuItem> children;

    bool operator==(const TrayMenuItem&) const = default;
};

// The menu's keys and how a list of remotes and saved mounts becomes the
// menu: "Show Window", the "Open" submenu of remotes, the "Mount" submenu of
// saved mounts with "Unmount all" and "New mount", and "Exit".
namespace tray_menu {

inline const QString kShowWindow = QStringLiteral("show-window");
inline const QString kExitApp = QStringLiteral("exit-app");
inline const QString kUnmountAll = QStringLiteral("mount-remote-unmount-all");
inline const QString kNewMount = QStringLiteral("mount-remote-new-mount");
inline const QString kOpenRemotePrefix = QStringLiteral("open-remote");
inline const QString kMountRemotePrefix = QStringLiteral("mount-remote");
inline const QString kMountIcon = QStringLiteral("assets/images/local.png");
// The same English words in every language.
inline const QString kOpenLabel = QStringLiteral("Open");
inline const QString kMountLabel = QStringLiteral("Mount");

// Names of the four fixed items in the table of fixed items.
inline const QString kShowWindowName = QStringLiteral("show-window");
inline const QString kExitAppName = QStringLiteral("exit-app");
inline const QString kUnmountAllName = QStringLiteral("unmountAll");
inline const QString kNewMountName = QStringLiteral("newMount");

using IdSource = std::function<int()>;

// The four fixed items with the given labels, each with a fresh id.
QMap<QString, TrayMenuItem> makeFixedItems(const QString& showWindow, const QString& exit,
                                           const QString& unmountAll, const QString& newMount,
                                           const IdSource& nextId);

// "remoteName:remotePath (mountPoint)".
QString mountLabel(const Mount& mount);

// The whole menu, top level first. Mounts without a remote name or mount
// point are left out; every generated item gets a fresh id.
QList<TrayMenuItem> buildMenu(const QMap<QString, TrayMenuItem>& fixedItems, const QStringList& remoteNames,
                              const QList<Mount>& mounts, const IdSource& nextId);

// What a click on a key asks for.
struct ClickTarget {
    enum class Action { showWindow, exitApp, openRemote, unmountAll, newMount, toggleMount, none };
    Action action = Action::none;
    QString remoteName;  // openRemote
    qint64 mountId = 0;  // toggleMount
    bool operator==(const ClickTarget&) const = default;
};
ClickTarget parseKey(const QString& key);

}  // namespace tray_menu
