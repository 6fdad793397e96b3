/*
 * Keeps the tray icon, its menu and the menu model in one process-wide TrayState, and turns a
 * TrayMenuItem model into a QMenu. setupTray makes the fixed items every time but creates the icon
 * only once, then starts setTrayContextMenu. That rebuild combines the fixed items, the remote
 * names source and the saved mounts, and swaps in a fresh menu. Every click goes through dispatch
 * to the listener set with setClickListener. A generation counter lets a rebuild that was waiting
 * for the mounts drop its result when a newer rebuild or a reset came after it.
 */
#include "view/tray.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

#include "l10n/app_localizations.h"
#include "util/dprint.h"
#include "util/local_notification.h"
#include "util/mount_util.h"
#include "util/provider.h"

namespace tray {

namespace {

struct TrayState {
    QMap<QString, TrayMenuItem> fixedItems;
    std::unique_ptr<QSystemTrayIcon> icon;
    std::unique_ptr<QMenu> menu;
    QList<TrayMenuItem> model;
    std::function<QStringList()> remoteNames;
    std::function<void(const TrayMenuItem&)> listener;
    // takeId hands out ids starting at 1 to the fixed items and the built menu items.
    // resetForTests does not reset the counter, so ids keep rising across rebuilds.
    int nextId = 1;
    // The counter is raised when each rebuild starts and by resetForTests.
    quint64 generation = 0;
};

TrayState& state()
{
    static TrayState s;
    return s;
}

int takeId()
{
    return state().nextId++;
}

QString escapeMnemonic(QString text)
{
    // Qt reads "&" as a shortcut marker, so doubling it shows the label literally; for example,
    // "Copy & Sync" becomes "Copy && Sync".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QIcon imageFor(const QString& asset)
{
    // Application images are addressed by their asset path; where the
    // picture is not shipped the desktop's own icon stands in.
    const QString resource = QStringLiteral(":/") + QString(asset).remove(QStringLiteral("assets/"));
    if (QFile::exists(resource))
        return QIcon(resource);
    return QIcon::fromTheme(QStringLiteral("drive-harddisk"));
}

void dispatch(const TrayMenuItem& item)
{
    dprint::appLogDebug(QStringLiteral("onTrayMenuItemClick: ") + item.key);
    // Without a listener the click is only logged.
    if (state().listener)
        state().listener(item);
}

}  // namespace

QMap<QString, TrayMenuItem>& trayMenuItems()
{
    return state().fixedItems;
}

void setRemoteNamesSource(std::function<QStringList()> source)
{
    state().remoteNames = std::move(source);
}

void setClickListener(std::function<void(const TrayMenuItem&)> listener)
{
    state().listener = std::move(listener);
}

QList<TrayMenuItem> currentMenu()
{
    return state().model;
}

QSystemTrayIcon* trayIcon()
{
    return state().icon.get();
}

QMenu* contextMenu()
{
    return state().menu.get();
}

QMenu* toMenu(const QList<TrayMenuItem>& items, const std::function<void(const TrayMenuItem&)>& onClick,
              QMenu* into)
{
    // Given into, the items are appended to that menu. Otherwise a new menu without a parent is
    // made, and the caller owns it.
    QMenu* menu = into ? into : new QMenu();
    for (const TrayMenuItem& item : items) {
        switch (item.kind) {
        case TrayMenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case TrayMenuItem::Kind::submenu: {
            QMenu* sub = menu->addMenu(escapeMnemonic(item.label));
            // The recursion fills the submenu, which is owned by its parent menu.
            toMenu(item.children, onClick, sub);
            break;
        }
        case TrayMenuItem::Kind::normal:
        case TrayMenuItem::Kind::checkbox: {
            QAction* action = menu->addAction(escapeMnemonic(item.label));
            action->setEnabled(item.enabled);
            action->setData(item.key);
            if (item.kind == TrayMenuItem::Kind::checkbox) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            if (!item.icon.isEmpty())
                action->setIcon(imageFor(item.icon));
            // The lambda copies both item and onClick, so a click still carries its item after the
            // model is replaced. With menu as context, the connection ends when that menu is
            // deleted.
            QObject::connect(action, &QAction::triggered, menu, [onClick, item] {
                if (onClick)
                    onClick(item);
            });
            break;
        }
        }
    }
    return menu;
}

QCoro::Task<void> setupTray(QObject* context)
{
    const AppLocalizations& texts = AppLocalizations::of(context);
    // The fixed items are remade on every setup, so their labels follow the current language.
    state().fixedItems =
        tray_menu::makeFixedItems(texts.showWindow(), texts.exit(), texts.unmountAll(), texts.newMount(), takeId);
    // The guard keeps a repeated setup from creating a second icon or connecting the signals
    // twice.
    if (!state().icon) {
        state().icon = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/images/app_icon.svg")));
        // Both buttons open the menu.
        QObject::connect(state().icon.get(), &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger && state().menu)
                state().menu->popup(QCursor::pos());
        });
        QObject::connect(state().icon.get(), &QSystemTrayIcon::messageClicked,
                         [] { local_notification::notificationPlugin().reportFallbackClick(); });
        // The balloon is registered as the notification plugin's fallback only when the icon is
        // first made.
        local_notification::notificationPlugin().setFallback(showBalloon);
    }
    state().icon->show();
    // The rebuild is started but not awaited; it continues on its own once the mounts arrive.
    setTrayContextMenu();
    co_return;
}

QCoro::Task<void> setTrayContextMenu()
{
    if (!state().icon)
        co_return;
    // The generation is taken before the wait, so it can be compared with the current one
    // afterwards.
    const quint64 generation = ++state().generation;
    // Without a source, the "Open" list is built from no remotes.
    const QStringList remotes = state().remoteNames ? state().remoteNames() : QStringList();
    const QList<Mount> mounts = co_await mount_util::configuredMounts();
    // A later rebuild started while this one waited has newer data.
    if (generation != state().generation || !state().icon)
        co_return;
    try {
        QList<TrayMenuItem> model = tray_menu::buildMenu(state().fixedItems, remotes, mounts, takeId);
        // The unique_ptr owns the new menu until it is moved into the state. The icon only shows
        // the menu and does not own it.
        std::unique_ptr<QMenu> menu(toMenu(model, dispatch));
        state().icon->setContextMenu(menu.get());
        // The old menu may be open right now.
        if (state().menu)
            state().menu.release()->deleteLater();
        state().menu = std::move(menu);
        state().model = std::move(model);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Error setting tray menu: ") + QString::fromUtf8(e.what()));
    }
}

bool showBalloon(const QString& title, const QString& body)
{
    QSystemTrayIcon* icon = state().icon.get();
    // Returning false tells the caller that no balloon was shown, either because there is no icon
    // yet or because the platform cannot show messages.
    if (!icon || !QSystemTrayIcon::supportsMessages())
        return false;
    icon->showMessage(title, body);
    return true;
}

void resetForTests()
{
    TrayState& s = state();
    // The menu is detached from the icon before both are freed.
    if (s.icon)
        s.icon->setContextMenu(nullptr);
    s.menu.reset();
    s.icon.reset();
    s.fixedItems.clear();
    s.model.clear();
    s.remoteNames = {};
    s.listener = {};
    // Raising the generation makes any rebuild still waiting for mounts discard its result.
    ++s.generation;
}

}  // namespace tray
