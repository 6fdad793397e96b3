/*
 * Thin wrappers that fetch localized dialog texts on each call, read and clear the network-error
 * setting through the settings controller, and load images from the program's embedded resources,
 * registering them on first use.
 */
#include "util/dlg_texts.h"

#include <QApplication>

#include "l10n/app_localizations.h"
#include "controller/settings_controller.h"

// Resources linked from a static library must be registered by hand.
static void initUiAssets() { Q_INIT_RESOURCE(ui_assets); }

namespace dlg_texts {

QString ok() { return AppLocalizations::of().ok(); }
QString close() { return AppLocalizations::of().close(); }
QString notice() { return AppLocalizations::of().notice(); }
QString applicationLog() { return AppLocalizations::of().applicationLog(); }
QString dontShowMsgAgain() { return AppLocalizations::of().dontShowMsgAgain(); }
QString featureComing() { return AppLocalizations::of().featureComing(); }
QString featureComingDescription() { return AppLocalizations::of().featureComingDescription(); }

bool showNetworkErrorSetting() { return SettingsController::instance()->state().showNetworkErrorDialog; }
void turnOffNetworkErrorSetting() { SettingsController::instance()->updateShowNetworkErrorDialog(false); }

QIcon uiImage(const QString& name)
{
    // A function-local static runs the registration once, on the first image request, before any
    // ":/images/" path is read.
    static const bool registered = [] {
        initUiAssets();
        return true;
    }();
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/images/") + name);
}

QIcon appIcon()
{
    // Built on the first call and reused on every later one.
    static const QIcon icon = uiImage(QStringLiteral("app_icon.svg"));
    return icon;
}

}  // namespace dlg_texts
