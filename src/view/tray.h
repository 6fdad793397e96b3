#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

#include "util/tray_menu.h"

class QMenu;
class QSystemTrayIcon;

// The main window process's tray icon and its context menu. Nothing exists
// until setupTray() first runs; the icon then stays until the process ends.
// The menu is rebuilt after every change of the saved mounts, so its mount
// items show the current state.
namespace tray {

// The four fixed items by name ("show-window", "exit-app", "unmountAll",
// "newMount"); empty until setupTray().
QMap<QString, TrayMenuItem>& trayMenuItems();

// (Re)makes the fixed items in the current language, shows the icon and
// starts a menu rebuild (not awaited).
QCoro::Task<void> setupTray(QObject* context);
// Rebuilds the whole menu and hands it to the icon; without an icon (an
// extra window process, or before setupTray) it sets no menu.
QCoro::Task<void> setTrayContextMenu();

// The remote names for the "Open" submenu, in list order; the remote list
// registers itself here.
void setRemoteNamesSource(std::function<QStringList()> source);
// The main page hears the clicks here; by default a click is only logged.
void setClickListener(std::function<void(const TrayMenuItem&)> listener);

// The menu model last handed to the icon (empty before).
QList<TrayMenuItem> currentMenu();
QSystemTrayIcon* trayIcon();
QMenu* contextMenu();

// A real menu for the model. Clicks reach onClick with the item. Labels are
// shown literally ("&" is no shortcut marker).
QMenu* toMenu(const QList<TrayMenuItem>& items, const std::function<void(const TrayMenuItem&)>& onClick,
              QMenu* into = nullptr);

// The tray's balloon stands in for desktop notifications where the desktop
// has no notification service.
bool showBalloon(const QString& title, const QString& body);

// Drops the icon and the menu (tests).
void resetForTests();

}  // namespace tray
