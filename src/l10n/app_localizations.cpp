/*
 * Maps a QLocale to one of the generated text tables and makes that table current through the
 * shared LocaleNotifier. kTables pairs each language with a factory. Chinese with the territory
 * Taiwan is tested before the table is searched, so zh_TW gets the traditional table and other
 * Chinese locales the simplified one. setCurrentLocale() resolves the request, falls back to
 * English with a warning, and hands the notifier a fresh table. AppLocalizations::of() reads
 * whatever table the notifier holds last.
 */
#include "l10n/app_localizations.h"

#include <stdexcept>

#include "l10n/locale_notifier.h"
#include "util/dprint.h"

namespace {

bool isTraditionalChinese(const QLocale& locale)
{
    // Only Taiwan selects traditional Chinese; zh_HK, for example, reaches the simplified table
    // through kTables.
    return locale.language() == QLocale::Chinese && locale.territory() == QLocale::Taiwan;
}

template <class T>
std::unique_ptr<AppLocalizations> make()
{
    return std::make_unique<T>();
}

struct LanguageTable {
    QLocale::Language language;
    std::unique_ptr<AppLocalizations> (*create)();
};

// Traditional Chinese is chosen by country before this list is consulted.
constexpr LanguageTable kTables[] = {
    {QLocale::German, make<AppLocalizationsDe>},   {QLocale::English, make<AppLocalizationsEn>},
    {QLocale::Spanish, make<AppLocalizationsEs>},  {QLocale::French, make<AppLocalizationsFr>},
    {QLocale::Japanese, make<AppLocalizationsJa>}, {QLocale::Korean, make<AppLocalizationsKo>},
    {QLocale::Chinese, make<AppLocalizationsZh>},
};

const LanguageTable* tableFor(const QLocale& locale)
{
    // Matching is by language alone, so fr_CA finds the French entry.
    for (const LanguageTable& t : kTables)
        if (t.language == locale.language())
            return &t;
    return nullptr;
}

}  // namespace

// The object argument is unused; every caller gets the same current table.
const AppLocalizations& AppLocalizations::of(const QObject*)
{
    return app_localizations::localeNotifier().table();
}

namespace app_localizations {

QList<QLocale> supportedLocales()
{
    QList<QLocale> out;
    for (const LanguageTable& t : kTables)
        out.append(QLocale(t.language));
    // Appended after the seven table languages, giving eight locales.
    out.append(QLocale(QLocale::Chinese, QLocale::Taiwan));
    return out;
}

bool isSupported(const QLocale& locale)
{
    return tableFor(locale) != nullptr;
}

std::optional<QLocale> resolveLocale(const QLocale& locale)
{
    if (!isSupported(locale))
        return std::nullopt;
    // For example zh_TW stays zh_TW, while fr_CA resolves to plain fr.
    if (isTraditionalChinese(locale))
        return QLocale(QLocale::Chinese, QLocale::Taiwan);
    return QLocale(locale.language());
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale)
{
    if (isTraditionalChinese(locale))
        return std::make_unique<AppLocalizationsZhTw>();
    if (const LanguageTable* t = tableFor(locale))
        return t->create();
    throw std::invalid_argument(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely "
                       "a fault in the generation of the localized text tables; please report it together "
                       "with the language setting that was in use.")
            .arg(locale.name())
            .toStdString());
}

void setCurrentLocale(const QLocale& locale)
{
    // The notifier keeps the requested locale, such as en_GB, for Qt's defaults, while the table
    // comes from the resolved language.
    QLocale effective = locale;
    std::optional<QLocale> resolved = resolveLocale(locale);
    if (!resolved) {
        dprint::appLogWarning(QStringLiteral("No texts for the language of locale %1; using English")
                                  .arg(locale.name()));
        // An unsupported request such as pt_BR becomes en_US with the English table.
        effective = QLocale(QLocale::English, QLocale::UnitedStates);
        resolved = QLocale(QLocale::English);
    }
    // The resolved locale always has a table here, so the lookup does not throw.
    localeNotifier().setLocale(effective, lookupAppLocalizations(*resolved));
}

QLocale currentLocale()
{
    return localeNotifier().locale();
}

}  // namespace app_localizations
