#pragma once

#include <QLocale>
#include <QString>

// The interface font. Poppins is embedded at build time when the set-up step
// could fetch it; otherwise the system's sans-serif face stands in. Nothing is
// ever downloaded at run time.
namespace font_util {

inline const QString kPoppins = QStringLiteral("Poppins");

// Registers the embedded font files once; true when Poppins is available.
bool ensureFontsLoaded();

// The same family for every locale; the locale is accepted for callers that
// have one at hand.
QString getFontFamilyForLocale(const QLocale& locale = QLocale());

}  // namespace font_util
