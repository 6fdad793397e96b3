#pragma once

#include <QList>
#include <QLocale>

#include <memory>
#include <optional>

#include "l10n/app_localizations_gen.h"

// Every user-visible text comes from AppLocalizations::of(). Screens that
// show a text containing an outside argument (file, folder, remote or job
// names) must display it as plain text: a name may well contain markup.
//
// Members whose key is a C++ keyword carry a trailing underscore:
// delete_(), export_(), import_().
namespace app_localizations {

// "de", "en", "es", "fr", "ja", "ko", "zh" and zh_TW, in this order.
QList<QLocale> supportedLocales();

// True when the locale's language has a table; the country is not consulted.
bool isSupported(const QLocale& locale);

// The supported locale a requested locale is served by: same language and
// country first (zh_TW), otherwise the same language (en_US -> en, zh_CN ->
// zh). Returns nullopt for a language without a table.
std::optional<QLocale> resolveLocale(const QLocale& locale);

// A new table for the locale: zh with the country TW gives traditional
// Chinese, otherwise the language alone decides (a script is ignored).
// Throws std::invalid_argument for a language without a table.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);

// Switches every text at once: resolves the locale, makes its table current,
// installs Qt's own translations for standard dialogs and controls, makes the
// locale Qt's default, and then emits LocaleNotifier::changed(). A language
// without a table is logged and served in English.
void setCurrentLocale(const QLocale& locale);

// The locale last handed to setCurrentLocale (en_US before any).
QLocale currentLocale();

}  // namespace app_localizations
