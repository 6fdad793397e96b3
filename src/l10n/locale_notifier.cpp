#include "l10n/locale_notifier.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "util/dprint.h"

LocaleNotifier::LocaleNotifier() : _locale(QLocale::English, QLocale::UnitedStates)
{
    _tables.push_back(std::make_unique<AppLocalizationsEn>());
}

LocaleNotifier::~LocaleNotifier() = default;

void LocaleNotifier::setLocale(const QLocale& requested, std::unique_ptr<AppLocalizations> table)
{
    _locale = requested;
    _tables.push_back(std::move(table));
    // Dates, day names and number fields of Qt's own controls follow the
    // chosen language rather than the system's.
    QLocale::setDefault(requested);
    installQtTranslations(requested);
    Q_EMIT changed();
}

void LocaleNotifier::installQtTranslations(const QLocale& locale)
{
    // Deleting the old translator removes it from the application.
    _qtTranslator.reset();
    if (!QCoreApplication::instance() || locale.language() == QLocale::English)
        return;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        dprint::appLogWarning(QStringLiteral("Qt's own translations for %1 not found in %2")
                                  .arg(locale.name(), folder));
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    _qtTranslator = std::move(translator);
}

namespace app_localizations {

LocaleNotifier& localeNotifier()
{
    return Provider<LocaleNotifier>::instance();
}

}  // namespace app_localizations
