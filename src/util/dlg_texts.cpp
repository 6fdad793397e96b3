#include "util/dlg_texts.h"

#include <QApplication>

#include "l10n/app_localizations.h"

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

namespace {
bool& networkErrorSetting()
{
    static bool on = true;
    return on;
}
}  // namespace

bool showNetworkErrorSetting() { return networkErrorSetting(); }
void turnOffNetworkErrorSetting() { networkErrorSetting() = false; }

QIcon appIcon()
{
    static const QIcon icon = [] {
        initUiAssets();
        return QIcon(QStringLiteral(":/images/app_icon.svg"));
    }();
    return icon;
}

}  // namespace dlg_texts
