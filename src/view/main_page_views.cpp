/*
 * Holds the program-wide table of screen factories the main page calls, first filled with
 * placeholder widgets and the coming-soon dialog.
 */
#include "view/main_page_views.h"

#include "util/dlg_util.h"
#include "util/provider.h"
#include "view/placeholders.h"

namespace main_page {

MainPageViews defaultViews()
{
    // showSynologyNasDialog is left empty, so by its own rule the NAS dialog is not offered.
    MainPageViews v;
    v.mainMenu = [](const MainMenuBarArgs&) { return placeholders::mainMenu(); };
    v.explorerPanel = [](const ExplorerPanelArgs& args) { return placeholders::explorerPanel(args.panelIndex); };
    v.jobsArea = [](std::function<void(const QString&, const QString&)>) { return placeholders::jobsArea(); };
    v.showConnectionManager = [](QObject* context) { dlg_util::showFeatureComingSoonDialog(context); };
    v.showRemoteConfigDialog = [](QObject* context, const QString&, const SynologyNasChoice&, std::function<void()>) {
        dlg_util::showFeatureComingSoonDialog(context);
    };
    return v;
}

MainPageViews& views()
{
    // Runs once on the first call. The registered hook puts the defaults back on every provider
    // reset, so factories installed later are dropped then.
    static MainPageViews v = [] {
        provider::registerReset([] { views() = defaultViews(); });
        return defaultViews();
    }();
    return v;
}

}  // namespace main_page
