#pragma once

#include <QHash>
#include <QRgb>

// The colour set that one of the seven theme colours stands for, in a light
// and a dark variant. The grey is the muted on-secondary-fixed colour.
struct ThemeColorScheme {
    QRgb lightPrimary;
    QRgb lightSecondary;
    QRgb lightGrey;
    QRgb darkPrimary;
    QRgb darkSecondary;
    QRgb darkGrey;

    static constexpr QRgb kBlue = 0xFF2196F3;

    // Keyed by the theme colour's ARGB value; built once, never changed.
    static const QHash<QRgb, ThemeColorScheme>& themeColorSchemes();
    // The set of the theme colour, blue's when the value is not a key.
    static const ThemeColorScheme& forColor(QRgb themeColor);
};
