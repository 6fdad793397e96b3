#pragma once

#include <QVariant>

#include "util/provider.h"

class QDBusVariant;

// Whether the desktop prefers a dark look. Asked from the desktop portal's
// "color-scheme" setting over D-Bus (and kept up to date by its change
// signal); without a portal the platform palette decides.
class SystemColorSchemeNotifier : public NotifierBase {
    Q_OBJECT
public:
    SystemColorSchemeNotifier();
    bool isDark() const;
    // Tests and the portal answer set it directly.
    void setPortalValue(int value);

private Q_SLOTS:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    // 0 no preference, 1 dark, 2 light; -1 not known.
    int _portalValue = -1;
    bool _paletteDark;
};

namespace system_color_scheme {
SystemColorSchemeNotifier& systemColorSchemeProvider();
}
