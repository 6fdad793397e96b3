/*
 * Names the log levels and derives the settings the embedded rclone daemon starts with, either
 * from a settings record or straight from stored preferences. loadRcloneSettings decodes only the
 * fields fromSettings reads onto a default record and then hands that record to fromSettings, so
 * both paths give the same result.
 */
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
    // Reached only for a value outside the four levels.
    return {};
}

QString label(RcloneLogLevel level)
{
    return enumName(level).toUpper();
}

QString toString(RcloneLogLevel level)
{
    // For example, notice gives "RcloneLogLevel.notice".
    return QStringLiteral("RcloneLogLevel.") + enumName(level);
}

namespace rclone_settings {

RcloneSettings fromSettings(const SettingsState& state)
{
    RcloneSettings settings;
    settings.logEnabled = state.rcloneLogEnabled;
    // rclone refuses an empty or unknown --log-level, so the level is always
    // one it accepts, logging on or off.
    settings.logLevel = label(state.rcloneLogLevel);
    // The path is built only when logging is on; otherwise logFilePath stays empty.
    if (settings.logEnabled) {
        // An empty folder falls back to the default log folder. Folder "logs" or "logs/" with file
        // "rclone.log" both give "logs/rclone.log".
        const QString folder =
            state.rcloneLogFolder.isEmpty() ? settings_state::defaultLogFolder() : state.rcloneLogFolder;
        const QString& fileName = state.rcloneLogFileName;
        // An absolute file name stands alone; otherwise one separator joins.
        if (QDir::isAbsolutePath(fileName))
            settings.logFilePath = fileName;
        else if (folder.endsWith(QLatin1Char('/')))
            settings.logFilePath = folder + fileName;
        else
            settings.logFilePath = folder + QLatin1Char('/') + fileName;
    }
    settings.globalFlags = state.rcloneGlobalFlags;
    settings.configPath = state.localRcloneConfigLocation;
    settings.rclonePath = state.localRcloneLocation;
    return settings;
}

RcloneSettings loadRcloneSettings(const SharedPreferences& prefs)
{
    using S = SettingsState;
    SettingsState state = SettingsState::defaults();
    for (const settings_state::Field* f :
         {&settings_state::fieldFor<&S::rcloneLogEnabled>(), &settings_state::fieldFor<&S::rcloneLogLevel>(),
          &settings_state::fieldFor<&S::rcloneLogFolder>(), &settings_state::fieldFor<&S::rcloneLogFileName>(),
          &settings_state::fieldFor<&S::rcloneGlobalFlags>(),
          &settings_state::fieldFor<&S::localRcloneConfigLocation>(),
          &settings_state::fieldFor<&S::localRcloneLocation>()}) {
        // A key with no stored value keeps the default from SettingsState::defaults().
        if (const QVariant stored = prefs.get(QString::fromLatin1(f->key)); stored.isValid())
            f->decode(state, stored);
    }
    return fromSettings(state);
}

}  // namespace rclone_settings
