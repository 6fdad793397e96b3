#pragma once

#include <QString>

#include "model/app_theme.h"

// Puts a theme into force for the whole process: the palette, the interface
// font and one application style sheet, then publishes it through
// app_theme::themeProvider() so custom-painted controls repaint.
namespace app_style {

QString styleSheetFor(const ThemeColors& colors);
void apply(const ThemeColors& colors);

}  // namespace app_style
