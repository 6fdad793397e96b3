#pragma once

#include <QColor>
#include <QRgb>

#include "model/global.h"
#include "util/provider.h"

// The colour roles of one theme (light or dark) that every screen paints with.
struct ThemeColors {
    Brightness brightness = Brightness::light;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor onSecondaryFixed;
    QColor surfaceBright;
    QColor surfaceContainer;
    QColor inverseOnSurface;
    QColor background;
    QColor onBackground;
    QColor dialogBackground;
    QColor labelColor;
    QColor badgeTextColor;
    QColor divider;
    QColor iconColor;

    bool isDark() const { return brightness == Brightness::dark; }

    // The roles of the theme colour's set (blue's for an unknown value).
    static ThemeColors create(QRgb themeColor, Brightness brightness);
};

// The theme in force in this process. The root view sets it from the
// settings; controls read it when they build and restyle on changed().
class AppThemeNotifier : public NotifierBase {
    Q_OBJECT
public:
    AppThemeNotifier();
    const ThemeColors& colors() const { return _colors; }
    void setColors(const ThemeColors& colors);

private:
    ThemeColors _colors;
};

namespace app_theme {
AppThemeNotifier& themeProvider();
inline const ThemeColors& colors() { return themeProvider().colors(); }
// The colour with an alpha of n out of 255.
QColor withAlpha(const QColor& color, int alpha);
// The colour as a style-sheet value, e.g. rgba(0, 0, 0, 0.5).
QString css(const QColor& color);
}  // namespace app_theme
