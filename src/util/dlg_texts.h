#pragma once

#include <QIcon>
#include <QString>

// The few localized texts, settings and images the shared dialogs need,
// gathered in one place so the dialogs stay free of lookups.
namespace dlg_texts {

QString ok();
QString close();
QString notice();
QString applicationLog();
QString dontShowMsgAgain();
QString featureComing();
QString featureComingDescription();

bool showNetworkErrorSetting();
void turnOffNetworkErrorSetting();

QIcon appIcon();
// Images of the shared controls, from the program's own resources.
QIcon uiImage(const QString& name);

}  // namespace dlg_texts
