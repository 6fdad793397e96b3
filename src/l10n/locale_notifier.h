#pragma once

#include <QLocale>

#include <memory>
#include <vector>

#include "l10n/app_localizations_gen.h"
#include "util/provider.h"

class QTranslator;

// Holds the current text table and Qt's own translator. changed() fires after
// a language switch, once the new table and translator are in place; widgets
// also receive QEvent::LanguageChange from Qt.
class LocaleNotifier : public NotifierBase {
    Q_OBJECT
public:
    LocaleNotifier();
    ~LocaleNotifier() override;

    const AppLocalizations& table() const { return *_tables.back(); }
    QLocale locale() const { return _locale; }

    // The locale must be supported; app_localizations::setCurrentLocale
    // resolves it first.
    void setLocale(const QLocale& requested, std::unique_ptr<AppLocalizations> table);

private:
    void installQtTranslations(const QLocale& locale);

    QLocale _locale;
    // Tables replaced by a switch stay alive: a screen may still hold a
    // reference until it is rebuilt. Each is a few dozen bytes.
    std::vector<std::unique_ptr<AppLocalizations>> _tables;
    std::unique_ptr<QTranslator> _qtTranslator;
};

namespace app_localizations {
LocaleNotifier& localeNotifier();
}
