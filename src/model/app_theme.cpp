/*
 * Builds the full colour-role set for a theme colour and brightness, and holds the process's
 * current set in a notifier that signals each replacement. ThemeColors::create takes the primary,
 * secondary and grey roles from the theme colour's scheme and fixes the rest per brightness.
 * AppThemeNotifier starts as blue light. app_theme reaches it through Provider and adds two
 * helpers, one for tinting and one for style sheets.
 */
#include "model/app_theme.h"

#include "model/theme_color_scheme.h"

ThemeColors ThemeColors::create(QRgb themeColor, Brightness brightness)
{
    // Only primary, secondary and onSecondaryFixed depend on the theme colour; every other role is
    // the same for all colours of one brightness.
    const ThemeColorScheme& set = ThemeColorScheme::forColor(themeColor);
    ThemeColors c;
    c.brightness = brightness;
    c.error = QColor(0xFFFF5252);
    c.onError = c.error;
    c.divider = QColor(0xFFBDBDBD);
    if (brightness == Brightness::dark) {
        c.primary = QColor::fromRgba(set.darkPrimary);
        c.onPrimary = QColor(0xFFECECEC);
        c.secondary = QColor::fromRgba(set.darkSecondary);
        c.onSecondary = Qt::white;
        c.surface = QColor(0xFF424242);
        c.onSurface = QColor(0xFFE0E0E0);
        c.onSecondaryFixed = QColor::fromRgba(set.darkGrey);
        c.surfaceBright = QColor(0xFF757575);
        c.surfaceContainer = QColor(0xFFBDBDBD);
        c.background = QColor(0xFF121212);
        c.onBackground = Qt::white;
        c.dialogBackground = QColor(0xFF424242);
        c.labelColor = QColor(0xFFE0E0E0);
        c.badgeTextColor = QColor(0xFFECECEC);
        c.iconColor = Qt::white;
    } else {
        c.primary = QColor::fromRgba(set.lightPrimary);
        c.onPrimary = Qt::white;
        c.secondary = QColor::fromRgba(set.lightSecondary);
        c.onSecondary = Qt::black;
        c.surface = QColor(0xFFECECEC);
        c.onSurface = Qt::black;
        c.onSecondaryFixed = QColor::fromRgba(set.lightGrey);
        c.surfaceBright = QColor::fromRgba(0xB3FFFFFF);
        c.surfaceContainer = QColor(0xFFFAFAFA);
        c.background = Qt::white;
        c.onBackground = Qt::black;
        c.dialogBackground = QColor(0xFFECECEC);
        c.labelColor = Qt::black;
        c.badgeTextColor = Qt::white;
        c.iconColor = QColor::fromRgba(0x8A000000);
    }
    // The scheme defines no inverse on-surface of its own.
    c.inverseOnSurface = c.surface;
    return c;
}

AppThemeNotifier::AppThemeNotifier() : _colors(ThemeColors::create(ThemeColorScheme::kBlue, Brightness::light)) {}

// Emits changed() on every call, even when the new set equals the old one.
void AppThemeNotifier::setColors(const ThemeColors& colors)
{
    _colors = colors;
    Q_EMIT changed();
}

namespace app_theme {

AppThemeNotifier& themeProvider() { return Provider<AppThemeNotifier>::instance(); }

// Works on a copy, so the theme's stored colours keep their alpha; alpha runs from 0 to 255 as
// QColor takes it.
QColor withAlpha(const QColor& color, int alpha)
{
    QColor c = color;
    c.setAlpha(alpha);
    return c;
}

// The alpha is written as a fraction with three decimals: alpha 128 gives 128/255, printed as
// 0.502, so the result reads rgba(r, g, b, 0.502).
QString css(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

}  // namespace app_theme
