#include "model/theme_color_scheme.h"

namespace {
constexpr QRgb kGrey400 = 0xFFBDBDBD;
}

const QHash<QRgb, ThemeColorScheme>& ThemeColorScheme::themeColorSchemes()
{
    static const QHash<QRgb, ThemeColorScheme> table{
        // Orange's light set uses two shades of its own, not the palette's.
        {0xFFFF9800, {0xFFFF9012, 0xFFF5BE43, kGrey400, 0xFFF57C00, 0xFFFFA726, kGrey400}},
        {0xFF2196F3, {0xFF42A5F5, 0xFF90CAF9, kGrey400, 0xFF1976D2, 0xFF42A5F5, kGrey400}},
        {0xFFF44336, {0xFFEF5350, 0xFFEF9A9A, kGrey400, 0xFFD32F2F, 0xFFEF5350, kGrey400}},
        {0xFF9C27B0, {0xFFAB47BC, 0xFFCE93D8, kGrey400, 0xFF7B1FA2, 0xFFAB47BC, kGrey400}},
        {0xFF00BCD4, {0xFF26C6DA, 0xFF80DEEA, kGrey400, 0xFF0097A7, 0xFF26C6DA, kGrey400}},
        {0xFF4CAF50, {0xFF4CAF50, 0xFFA5D6A7, kGrey400, 0xFF388E3C, 0xFF66BB6A, kGrey400}},
        // Yellow is one step darker throughout so that white text stays readable.
        {0xFFFFEB3B, {0xFFFBC02D, 0xFFFFEB3B, kGrey400, 0xFFF57F17, 0xFFFBC02D, kGrey400}},
    };
    return table;
}

const ThemeColorScheme& ThemeColorScheme::forColor(QRgb themeColor)
{
    const auto& table = themeColorSchemes();
    auto it = table.constFind(themeColor);
    if (it == table.constEnd())
        it = table.constFind(kBlue);
    return *it;
}
