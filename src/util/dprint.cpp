/*
 * Keeps a bounded in-memory log. Each append stamps the current local time and, once 1000 records
 * are held, drops the oldest. The free functions map level names, or fixed levels, onto the one
 * logger reached through Global::logger().
 */
#include "util/dprint.h"

#include "model/global.h"

namespace dprint {

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return QStringLiteral("debug");
    case LogLevel::info: return QStringLiteral("info");
    case LogLevel::warning: return QStringLiteral("warning");
    case LogLevel::error: return QStringLiteral("error");
    case LogLevel::verbose: return QStringLiteral("verbose");
    case LogLevel::critical: return QStringLiteral("critical");
    }
    // Reached only for a value outside the enumerators, and yields an empty name.
    return {};
}

void AppLogger::append(LogLevel level, const QString& message)
{
    // With 1000 records held, the 1001st append first pops the oldest, so the size never exceeds
    // kHistorySize.
    if (int(_history.size()) >= kHistorySize)
        _history.pop_front();
    _history.push_back({QDateTime::currentDateTime(), level, message});
}

QVector<LogRecord> AppLogger::history() const
{
    // Returns a copy, so later appends do not change a history already handed out.
    return QVector<LogRecord>(_history.begin(), _history.end());
}

void appLog(const QString& level, const QString& message)
{
    // Names compare exactly and case-sensitively: "warning" logs, while "Warning" throws.
    static const std::pair<const char*, LogLevel> kLevels[] = {
        {"debug", LogLevel::debug},     {"error", LogLevel::error},
        {"warning", LogLevel::warning}, {"info", LogLevel::info},
        {"verbose", LogLevel::verbose}, {"critical", LogLevel::critical},
    };
    for (const auto& [name, value] : kLevels) {
        if (level == QLatin1String(name)) {
            Global::logger().append(value, message);
            return;
        }
    }
    throw std::invalid_argument(("Invalid log level: " + level).toStdString());
}

void appLogDebug(const QString& message) { Global::logger().append(LogLevel::debug, message); }
void appLogInfo(const QString& message) { Global::logger().append(LogLevel::info, message); }
void appLogWarning(const QString& message) { Global::logger().append(LogLevel::warning, message); }
void appLogError(const QString& message) { Global::logger().append(LogLevel::error, message); }
void appLogVerbose(const QString& message) { Global::logger().append(LogLevel::verbose, message); }
void appLogCritical(const QString& message) { Global::logger().append(LogLevel::critical, message); }

}  // namespace dprint
