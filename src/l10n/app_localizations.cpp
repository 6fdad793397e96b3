#include "l10n/app_localizations.h"

#include <stdexcept>

#include "l10n/locale_notifier.h"
#include "util/dprint.h"

namespace {

bool isTraditionalChinese(const QLocale& locale)
{
    return locale.language() == QLocale::Chinese && locale.territory() == QLocale::Taiwan;
}

}  // namespace

const AppLocalizations& AppLocalizations::of(const QObject*)
{
    return app_localizations::localeNotifier().table();
}

namespace app_localizations {

QList<QLocale> supportedLocales()
{
    return {
        QLocale(QLocale::German),
        QLocale(QLocale::English),
        QLocale(QLocale::Spanish),
        QLocale(QLocale::French),
        QLocale(QLocale::Japanese),
        QLocale(QLocale::Korean),
        QLocale(QLocale::Chinese),
        QLocale(QLocale::Chinese, QLocale::Taiwan),
    };
}

bool isSupported(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::German:
    case QLocale::English:
    case QLocale::Spanish:
    case QLocale::French:
    case QLocale::Japanese:
    case QLocale::Korean:
    case QLocale::Chinese:
        return true;
    default:
        return false;
    }
}

std::optional<QLocale> resolveLocale(const QLocale& locale)
{
    if (!isSupported(locale))
        return std::nullopt;
    if (isTraditionalChinese(locale))
        return QLocale(QLocale::Chinese, QLocale::Taiwan);
    return QLocale(locale.language());
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale)
{
    if (isTraditionalChinese(locale))
        return std::make_unique<AppLocalizationsZhTw>();
    switch (locale.language()) {
    case QLocale::German:
        return std::make_unique<AppLocalizationsDe>();
    case QLocale::English:
        return std::make_unique<AppLocalizationsEn>();
    case QLocale::Spanish:
        return std::make_unique<AppLocalizationsEs>();
    case QLocale::French:
        return std::make_unique<AppLocalizationsFr>();
    case QLocale::Japanese:
        return std::make_unique<AppLocalizationsJa>();
    case QLocale::Korean:
        return std::make_unique<AppLocalizationsKo>();
    case QLocale::Chinese:
        return std::make_unique<AppLocalizationsZh>();
    default:
        break;
    }
    throw std::invalid_argument(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely "
                       "a fault in the generation of the localized text tables; please report it together "
                       "with the language setting that was in use.")
            .arg(locale.name())
            .toStdString());
}

void setCurrentLocale(const QLocale& locale)
{
    QLocale effective = locale;
    std::optional<QLocale> resolved = resolveLocale(locale);
    if (!resolved) {
        dprint::appLogWarning(QStringLiteral("No texts for the language of locale %1; using English")
                                  .arg(locale.name()));
        effective = QLocale(QLocale::English, QLocale::UnitedStates);
        resolved = QLocale(QLocale::English);
    }
    localeNotifier().setLocale(effective, lookupAppLocalizations(*resolved));
}

QLocale currentLocale()
{
    return localeNotifier().locale();
}

}  // namespace app_localizations
