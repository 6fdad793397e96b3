#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "view/main_page_panel_handle.h"

class ExplorerPanelKey;
class QWidget;

// What the main page hands the ribbon main menu at every build.
struct MainMenuBarArgs {
    int panelCount = 1;
    std::function<void()> onTogglePanelCount;
    std::function<void()> onUpdateExplorerLayout;
};

// What the main page hands explorer panel i when it creates it.
struct ExplorerPanelArgs {
    int panelIndex = 0;
    bool hasLocalTab = false;
    // A tab dropped into this panel from the other one, with its drop index.
    std::function<void(const MovedTab& tab, int dropIndex)> onTabMovedIn;
    ExplorerPanelKey* key = nullptr;
};

// The answer of the NAS dialog: the chosen device, how to connect, and
// whether to stop looking for devices.
struct SynologyNasChoice {
    QVariantMap device;
    QString connectionMethod;
    bool disableAutoDetection = false;
};

// The screens of other parts that the main page places or opens. Each screen
// registers its factory here when it is built into the program; until then
// the defaults show clearly marked empty places (or, for dialogs, the
// "feature coming" notice), never a stand-in that pretends to work.
struct MainPageViews {
    std::function<QWidget*(const MainMenuBarArgs&)> mainMenu;
    std::function<QWidget*(const ExplorerPanelArgs&)> explorerPanel;
    // The callback shows a job's source and destination in the two panels.
    std::function<QWidget*(std::function<void(const QString&, const QString&)> openRemotes)> jobsArea;
    std::function<void(QObject* context)> showConnectionManager;
    // Unset: the NAS dialog is not offered at all.
    std::function<QCoro::Task<std::optional<SynologyNasChoice>>(QObject* context)> showSynologyNasDialog;
    // The remote wizard with its title, prefilled from a NAS choice.
    std::function<void(QObject* context, const QString& title, const SynologyNasChoice& choice,
                       std::function<void()> onNewRemoteAdded)>
        showRemoteConfigDialog;
};

namespace main_page {
// The registry; starts with the defaults and is reset with the providers.
MainPageViews& views();
MainPageViews defaultViews();
}  // namespace main_page
