#include "util/dlg_texts.h"

#include <QApplication>

// Resources linked from a static library must be registered by hand.
static void initUiAssets() { Q_INIT_RESOURCE(ui_assets); }

namespace dlg_texts {

QString ok() { return QStringLiteral("OK"); }
QString close() { return QStringLiteral("Close"); }
QString notice() { return QStringLiteral("Notice"); }
QString applicationLog() { return QStringLiteral("Application Log"); }
QString dontShowMsgAgain() { return QStringLiteral("Don't show this message again"); }
QString featureComing() { return QStringLiteral("Feature Coming Soon"); }
QString featureComingDescription() { return QStringLiteral("This feature is coming soon. Please stay tuned!"); }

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
