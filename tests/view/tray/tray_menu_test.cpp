/*
 * Checks the tray menu model built from remote names and saved mounts, the parsing of click keys
 * back into actions, the conversion of the model into a real QMenu, and that no menu exists before
 * the tray does. savedMount builds a Mount whose optional fields stay at their defaults when
 * absent. outline flattens the item tree into indented text lines so whole menus compare as lists.
 * Ids hands one increasing counter to both makeFixedItems and buildMenu, which is why ids can be
 * checked for uniqueness across the whole tree.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "util/tray_menu.h"
#include "view/tray.h"

namespace {

using Kind = TrayMenuItem::Kind;

// std::nullopt leaves a field at Mount's default, while "" sets it to an empty string; cases 6 and
// 7 rely on the difference.
Mount savedMount(qint64 id, std::optional<QString> remote, std::optional<QString> path,
                 std::optional<QString> point, const QString& status)
{
    Mount m;
    m.id = id;
    if (remote)
        m.remoteName = *remote;
    if (path)
        m.remotePath = *path;
    if (point)
        m.mountPoint = *point;
    m.status = status;
    return m;
}

// The menu as lines: "<indent><kind> key|label[*]" so a table can hold it.
QStringList outline(const QList<TrayMenuItem>& items, const QString& indent = {})
{
    // Submenu labels appear in brackets, with their children indented two more spaces; checkboxes
    // end in " [x]" or " [ ]".
    QStringList lines;
    for (const TrayMenuItem& it : items) {
        switch (it.kind) {
        case Kind::separator:
            lines << indent + "---";
            break;
        case Kind::submenu:
            lines << indent + "[" + it.label + "]";
            lines << outline(it.children, indent + "  ");
            break;
        case Kind::normal:
            lines << indent + it.key + "|" + it.label;
            break;
        case Kind::checkbox:
            lines << indent + it.key + "|" + it.label + (it.checked ? " [x]" : " [ ]");
            break;
        }
    }
    return lines;
}

struct Ids {
    int next = 1;
    // The returned source captures this, so the Ids must outlive every call to it; ids start at 1.
    tray_menu::IdSource source() { return [this] { return next++; }; }
};

}  // namespace

TEST(TrayMenu, BuildsTheMenuFromRemotesAndMounts)
{
    struct Case {
        const char* name;
        QStringList remotes;
        QList<Mount> mounts;
        QStringList expected;
    };
    // In "nothing", the Open submenu stays but is empty, and Mount holds only New mount. In the
    // second case only mounts 3 and 4 appear: 5 has no mount point, 6 has no remote name, and 7
    // has an empty path and point with a remote absent from the list. Labels read "remote:path
    // (point)", so mount 4, which has no path, gives "a&b: (/mnt/ab)". A "mounted" status shows as
    // [x].
    const Case cases[] = {
        {"nothing",
         {},
         {},
         {"show-window|Show Window", "---", "[Open]", "[Mount]", "  mount-remote-new-mount|New mount", "---",
          "exit-app|Exit"}},
        {"remotes with ampersands and several mounts",
         {"gdrive", "a&b"},
         {savedMount(3, "gdrive", "/Photos", "/mnt/photos", "mounted"),
          savedMount(4, "a&b", std::nullopt, "/mnt/ab", "unmounted"),
          savedMount(5, "gdrive", "/x", std::nullopt, "configured"),
          savedMount(6, std::nullopt, "/y", "/mnt/y", "configured"), savedMount(7, "s3", "", "", "mounted")},
         {"show-window|Show Window", "---", "[Open]", "  open-remote-gdrive|gdrive", "  open-remote-a&b|a&b",
          "[Mount]", "  mount-remote-3|gdrive:/Photos (/mnt/photos) [x]", "  mount-remote-4|a&b: (/mnt/ab) [ ]",
          "  ---", "  mount-remote-unmount-all|Unmount all", "  mount-remote-new-mount|New mount", "---",
          "exit-app|Exit"}},
    };
    for (const Case& c : cases) {
        Ids ids;
        const auto fixed = tray_menu::makeFixedItems("Show Window", "Exit", "Unmount all", "New mount", ids.source());
        const QList<TrayMenuItem> menu = tray_menu::buildMenu(fixed, c.remotes, c.mounts, ids.source());
        // On failure, the message prints the case name and the whole outline.
        EXPECT_EQ(outline(menu), c.expected) << c.name << "\n" << outline(menu).join('\n').toStdString();

        // Every item has its own id; separators are disabled, the rest enabled.
        QSet<int> seen;
        // std::function is used because a lambda cannot call itself by name.
        std::function<void(const QList<TrayMenuItem>&)> walk = [&](const QList<TrayMenuItem>& items) {
            for (const TrayMenuItem& it : items) {
                EXPECT_FALSE(seen.contains(it.id)) << c.name;
                seen.insert(it.id);
                EXPECT_EQ(it.enabled, it.kind != Kind::separator) << c.name;
                if (it.kind == Kind::checkbox) {
                    EXPECT_EQ(it.icon, "assets/images/local.png");
                }
                walk(it.children);
            }
        };
        walk(menu);
    }
}

TEST(TrayMenu, ParsesClickKeys)
{
    using A = tray_menu::ClickTarget::Action;
    // Everything after the prefix is taken as the remote name, dashes included. Only a numeric
    // tail gives toggleMount, so "mount-remote-12" yields id 12 and "mount-remote-x" yields none.
    const struct {
        const char* key;
        tray_menu::ClickTarget target;
    } cases[] = {
        {"show-window", {A::showWindow}},
        {"exit-app", {A::exitApp}},
        {"open-remote-a&b", {A::openRemote, "a&b"}},
        {"open-remote-my-remote", {A::openRemote, "my-remote"}},
        {"mount-remote-unmount-all", {A::unmountAll}},
        {"mount-remote-new-mount", {A::newMount}},
        {"mount-remote-12", {A::toggleMount, {}, 12}},
        {"mount-remote-x", {A::none}},
        {"bogus", {A::none}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tray_menu::parseKey(c.key), c.target) << c.key;
}

TEST(TrayMenu, RealMenuShowsNamesLiterallyAndReportsKeys)
{
    Ids ids;
    const auto fixed = tray_menu::makeFixedItems("Show Window", "Exit", "Unmount all", "New mount", ids.source());
    const auto model = tray_menu::buildMenu(fixed, {"R&D"}, {savedMount(9, "x&y", "/", "/mnt/m", "mounted")},
                                            ids.source());
    QStringList clicked;
    std::unique_ptr<QMenu> menu(tray::toMenu(model, [&](const TrayMenuItem& it) { clicked << it.key; }));

    const QList<QAction*> top = menu->actions();
    // The six actions are Show Window, a separator, Open, Mount, a separator and Exit, so top[5]
    // is Exit.
    ASSERT_EQ(top.size(), 6);
    EXPECT_TRUE(top[1]->isSeparator());
    QMenu* open = top[2]->menu();
    QMenu* mount = top[3]->menu();
    ASSERT_TRUE(open && mount);
    EXPECT_EQ(top[2]->text(), "Open");
    ASSERT_EQ(open->actions().size(), 1);
    // A doubled "&" is how the toolkit shows one literal "&".
    EXPECT_EQ(open->actions()[0]->text(), "R&&D");
    // iconText gives the name as shown, with the doubling undone.
    EXPECT_EQ(open->actions()[0]->iconText(), "R&D");
    const QAction* mountItem = mount->actions()[0];
    EXPECT_TRUE(mountItem->isCheckable());
    EXPECT_TRUE(mountItem->isChecked());
    // The mount label follows the "remote:path (point)" form, with its ampersand doubled as well.
    EXPECT_EQ(mountItem->text(), "x&&y:/ (/mnt/m)");

    // The callback receives the item's key, which keeps the single "&".
    open->actions()[0]->trigger();
    top[5]->trigger();
    EXPECT_EQ(clicked, (QStringList{"open-remote-R&D", "exit-app"}));
}

TEST(TrayMenu, NoMenuIsSetBeforeTheTrayExists)
{
    // Tray state is cleared first, so there is no icon when the context menu is set.
    tray::resetForTests();
    auto task = tray::setTrayContextMenu();
    EXPECT_EQ(tray::trayIcon(), nullptr);
    EXPECT_TRUE(tray::currentMenu().isEmpty());
    EXPECT_TRUE(tray::trayMenuItems().isEmpty());
}
