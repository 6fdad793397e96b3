#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include <deque>
#include <stdexcept>

// The process's in-memory application log. Nothing goes to a file or the
// console: the "Application Log" dialog is its only reader.
namespace dprint {

enum class LogLevel { debug, info, warning, error, verbose, critical };

struct LogRecord {
    QDateTime time;
    LogLevel level;
    QString message;
};

QString levelName(LogLevel level);

class AppLogger {
public:
    static constexpr int kHistorySize = 1000;

    void append(LogLevel level, const QString& message);
    // Oldest first.
    QVector<LogRecord> history() const;
    int size() const { return int(_history.size()); }
    void clear() { _history.clear(); }

private:
    std::deque<LogRecord> _history;
};

// Throws std::invalid_argument("Invalid log level: " + level) for an unknown
// level; nothing is recorded then.
void appLog(const QString& level, const QString& message);
void appLogDebug(const QString& message);
void appLogInfo(const QString& message);
void appLogWarning(const QString& message);
void appLogError(const QString& message);
void appLogVerbose(const QString& message);
void appLogCritical(const QString& message);

}  // namespace dprint
