/*
 * Builds the tray context menu as plain data and maps a clicked item's key back to an action.
 * makeFixedItems() creates the four fixed entries once, buildMenu() assembles the tree around them
 * from remote names and saved mounts, and parseKey() reverses the keys buildMenu() writes. Ids
 * come from the caller's IdSource: fixed items keep theirs, every other entry draws a new one per
 * build.
 */
#include "util/tray_menu.h"

namespace tray_menu {

namespace {

TrayMenuItem item(int id, const QString& key, const QString& label)
{
    TrayMenuItem it;
    it.id = id;
    it.key = key;
    it.label = label;
    return it;
}

TrayMenuItem separator(int id)
{
    TrayMenuItem it;
    it.id = id;
    it.kind = TrayMenuItem::Kind::separator;
    it.enabled = false;
    return it;
}

TrayMenuItem submenu(int id, const QString& label, QList<TrayMenuItem> children)
{
    TrayMenuItem it = item(id, QString(), label);
    it.kind = TrayMenuItem::Kind::submenu;
    it.children = std::move(children);
    return it;
}

}  // namespace

// Ids are drawn in the order show window, exit, unmount all, new mount.
QMap<QString, TrayMenuItem> makeFixedItems(const QString& showWindow, const QString& exit,
                                           const QString& unmountAll, const QString& newMount,
                                           const IdSource& nextId)
{
    QMap<QString, TrayMenuItem> items;
    items.insert(kShowWindowName, item(nextId(), kShowWindow, showWindow));
    items.insert(kExitAppName, item(nextId(), kExitApp, exit));
    items.insert(kUnmountAllName, item(nextId(), kUnmountAll, unmountAll));
    items.insert(kNewMountName, item(nextId(), kNewMount, newMount));
    return items;
}

QString mountLabel(const Mount& mount)
{
    return mount.remoteName.valueOr(QString()) + QLatin1Char(':') + mount.remotePath.valueOr(QString())
           + QStringLiteral(" (") + mount.mountPoint.valueOr(QString()) + QLatin1Char(')');
}

// Ids are drawn for remotes, kept mounts, a mount separator if any, then separator, Open, Mount
// and separator. Example: counter at 5, two remotes and one kept mount give 5, 6, 7, then 8 to 12.
QList<TrayMenuItem> buildMenu(const QMap<QString, TrayMenuItem>& fixedItems, const QStringList& remoteNames,
                              const QList<Mount>& mounts, const IdSource& nextId)
{
    QList<TrayMenuItem> open;
    for (const QString& name : remoteNames)
        open.append(item(nextId(), kOpenRemotePrefix + QLatin1Char('-') + name, name));

    QList<TrayMenuItem> mountItems;
    for (const Mount& mount : mounts) {
        if (mount.remoteName.valueOr(QString()).isEmpty() || mount.mountPoint.valueOr(QString()).isEmpty())
            continue;
        // A mount without an id gets key "mount-remote-0".
        TrayMenuItem it = item(nextId(),
                               kMountRemotePrefix + QLatin1Char('-') + QString::number(mount.id.valueOr(0)),
                               mountLabel(mount));
        it.kind = TrayMenuItem::Kind::checkbox;
        it.checked = mount.status.valueOr(QString()) == QLatin1String("mounted");
        it.icon = kMountIcon;
        mountItems.append(it);
    }
    // A name missing from fixedItems yields a default, empty item.
    if (!mountItems.isEmpty()) {
        mountItems.append(separator(nextId()));
        mountItems.append(fixedItems.value(kUnmountAllName));
    }
    mountItems.append(fixedItems.value(kNewMountName));

    QList<TrayMenuItem> menu;
    menu.append(fixedItems.value(kShowWindowName));
    menu.append(separator(nextId()));
    menu.append(submenu(nextId(), kOpenLabel, open));
    menu.append(submenu(nextId(), kMountLabel, mountItems));
    menu.append(separator(nextId()));
    menu.append(fixedItems.value(kExitAppName));
    return menu;
}

// Exact keys are tested first because "mount-remote-unmount-all" also starts with "mount-remote-".
// Everything after the open prefix is the remote name, dashes included; a non-numeric mount id or
// unknown key gives Action::none.
ClickTarget parseKey(const QString& key)
{
    using Action = ClickTarget::Action;
    if (key == kShowWindow)
        return {Action::showWindow};
    if (key == kExitApp)
        return {Action::exitApp};
    if (key == kUnmountAll)
        return {Action::unmountAll};
    if (key == kNewMount)
        return {Action::newMount};
    if (key.startsWith(kOpenRemotePrefix + QLatin1Char('-')))
        return {Action::openRemote, key.mid(kOpenRemotePrefix.size() + 1)};
    if (key.startsWith(kMountRemotePrefix + QLatin1Char('-'))) {
        bool ok = false;
        const qint64 id = key.mid(kMountRemotePrefix.size() + 1).toLongLong(&ok);
        if (ok)
            return {Action::toggleMount, {}, id};
    }
    return {};
}

}  // namespace tray_menu
