#pragma once

#include <QString>

#include <array>
#include <optional>

class SettingsState;
class SharedPreferences;

// The embedded daemon's log level. label() is what the settings show, what is
// stored under "qelto.rcloneLogLevel" and what rclone's --log-level takes.
enum class RcloneLogLevel { debug, info, notice, error };

inline constexpr std::array<RcloneLogLevel, 4> kRcloneLogLevels{
    RcloneLogLevel::debug, RcloneLogLevel::info, RcloneLogLevel::notice, RcloneLogLevel::error};

// "debug", "info", ...
QString enumName(RcloneLogLevel level);
// "DEBUG", "INFO", "NOTICE", "ERROR".
QString label(RcloneLogLevel level);
inline QString title(RcloneLogLevel level) { return label(level); }
// "RcloneLogLevel.notice".
QString toString(RcloneLogLevel level);

// What the embedded daemon is started with.
struct RcloneSettings {
    bool logEnabled = false;
    QString logFilePath;  // empty when logging is off
    QString logLevel;     // always a valid level label ("NOTICE" when none is stored)
    QString globalFlags;  // flags separated by ";"
    QString configPath;   // empty: rclone's own default
    QString rclonePath;   // empty: let the daemon's start find rclone
};

namespace rclone_settings {
RcloneSettings fromSettings(const SettingsState& settings);
// The same for the stored settings, decoded as the full settings record
// decodes them.
RcloneSettings loadRcloneSettings(const SharedPreferences& prefs);
}  // namespace rclone_settings
