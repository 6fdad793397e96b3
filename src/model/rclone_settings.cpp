#include "model/rclone_settings.h"

#include <QDir>

#include "util/shared_preferences.h"
#include "model/settings_state.h"

QString enumName(RcloneLogLevel level)
{
    switch (level) {
    case RcloneLogLevel::debug: return QStringLiteral("debug");
    case RcloneLogLevel::info: return QStringLiteral("info");
    case RcloneLogLevel::notice: return QStringLiteral("notice");
    case RcloneLogLevel::error: return QStringLiteral("error");
    }
    return {};
}

QString label(RcloneLogLevel level)
{
    return enumName(level).toUpper();
}

QString toString(RcloneLogLevel level)
{
    return QStringLiteral("RcloneLogLevel.") + enumName(level);
}

namespace rclone_settings {

RcloneSettings loadRcloneSettings(const SharedPreferences& prefs)
{
    RcloneSettings settings;
    settings.logEnabled = prefs.getBool(QStringLiteral("qelto.rcloneLogEnabled")).value_or(false);
    // rclone refuses an empty or unknown --log-level, so the level is always
    // one it accepts, logging on or off.
    const auto level =
        settings_state::enumByName(kRcloneLogLevels, prefs.getString(QStringLiteral("qelto.rcloneLogLevel")));
    settings.logLevel = label(level.value_or(RcloneLogLevel::notice));
    if (settings.logEnabled) {
        QString folder = prefs.getString(QStringLiteral("qelto.rcloneLogFolder")).value_or(QString());
        if (folder.isEmpty())
            folder = settings_state::defaultLogFolder();
        const QString fileName = prefs.getString(QStringLiteral("qelto.rcloneLogFileName"))
                                     .value_or(QString::fromLatin1(SettingsState::kDefaultRcloneLogFileName));
        // An absolute file name stands alone; otherwise one separator joins.
        if (QDir::isAbsolutePath(fileName))
            settings.logFilePath = fileName;
        else if (folder.endsWith(QLatin1Char('/')))
            settings.logFilePath = folder + fileName;
        else
            settings.logFilePath = folder + QLatin1Char('/') + fileName;
    }
    settings.globalFlags = prefs.getString(QStringLiteral("qelto.rcloneGlobalFlags"))
                               .value_or(QString::fromLatin1(SettingsState::kDefaultRcloneGlobalFlags));
    settings.configPath = prefs.getString(QStringLiteral("qelto.rcloneConfigLocation")).value_or(QString());
    settings.rclonePath = prefs.getString(QStringLiteral("qelto.rcloneLocation")).value_or(QString());
    return settings;
}

}  // namespace rclone_settings
