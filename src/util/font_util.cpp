/*
 * Registers the embedded font resources once per process and reports whether the Poppins family is
 * then available; otherwise the system's general font family is used.
 */
#include "util/font_util.h"

#include <QDirIterator>
#include <QFontDatabase>

#include "util/dprint.h"

static void initFontResources() { Q_INIT_RESOURCE(talvora_fonts); }

namespace font_util {

bool ensureFontsLoaded()
{
    // Computed once, so a failed load is not retried on later calls.
    static const bool loaded = [] {
        initFontResources();
        bool any = false;
        QDirIterator it(QStringLiteral(":/fonts"), {QStringLiteral("*.woff"), QStringLiteral("*.ttf")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFontDatabase::addApplicationFont(path) >= 0)
                any = true;
            else
                dprint::appLogWarning(QStringLiteral("Could not load the font ") + path);
        }
        // True only when at least one file registered and the font database lists the Poppins
        // family.
        return any && QFontDatabase::families().contains(kPoppins);
    }();
    return loaded;
}

QString getFontFamilyForLocale(const QLocale&)
{
    if (ensureFontsLoaded())
        return kPoppins;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace font_util
