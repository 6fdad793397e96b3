#pragma once

#include <QList>
#include <QString>

#include <memory>

class RemoteItem;

// A tab dragged out of one explorer panel into the other: where it came
// from and what it shows. The explorer's own drag payload converts to it.
struct MovedTab {
    int panelIndex = 0;
    int tabIndex = 0;
    QString label;
    QList<std::shared_ptr<RemoteItem>> rootItems;
};

// What the main page asks of a shown explorer panel. The panel's state
// implements it and attaches itself to its ExplorerPanelKey while it exists.
class ExplorerPanelHandle {
public:
    virtual ~ExplorerPanelHandle() = default;

    // Drops every remote tab (the selected connection changed).
    virtual void resetTabs() = 0;
    // The name is a remote name or an rclone fs string.
    virtual void selectOrAddTabUsingRemoteName(const QString& remoteNameOrFs) = 0;
    virtual bool isRemoteTabOpen(const QString& remoteName) const = 0;
    virtual void addTab(const QString& remoteName, bool save) = 0;
    virtual void removeTabByIndex(int index, bool save) = 0;
    virtual void addTabWithRootItems(const QList<std::shared_ptr<RemoteItem>>& rootItems, const QString& tabLabel,
                                     int atIndex) = 0;
    virtual void saveTabs() = 0;
    virtual void showMountDialog() = 0;
};
