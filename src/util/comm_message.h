#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The wire format of the inter-window channel: one message per line, so two
// messages written back to back are never read as one. An answer to a
// question carries its own prefix, which keeps a command that arrives while a
// question is open (a "terminate" during "has_jobs_running") a command.
namespace comm_message {

inline constexpr auto kAuthKey = "auth_key:";
inline constexpr auto kAuthFailed = "auth_failed";
inline constexpr auto kChildClosing = "child_closing:";
inline constexpr auto kVisibleWindowCount = "visible_window_count";
inline constexpr auto kActivateApp = "activate_app";
inline constexpr auto kShowMainWindow = "show_main_window";
inline constexpr auto kHasJobsRunning = "has_jobs_running";
inline constexpr auto kTerminate = "terminate";
inline constexpr auto kShowWindow = "show_window";
inline constexpr auto kHideWindow = "hide_window";
inline constexpr auto kAnswer = "answer:";
// What a question yields when its peer goes away or stays silent.
inline constexpr auto kUnknown = "unknown";

// A peer that sends this much without a line break is not one of ours.
inline constexpr int kMaxLineLength = 4096;

// The bytes of one message on the wire; line breaks inside the text would
// split it, so they become spaces.
QByteArray frame(const QString& text);

// Collects the bytes of one connection and hands out complete, trimmed,
// non-empty lines. Bytes are read as Latin-1: the channel carries ASCII only.
class LineBuffer {
public:
    QStringList feed(const QByteArray& bytes);
    // True once a line grew past kMaxLineLength; the connection should end.
    bool overflowed() const { return _overflowed; }

private:
    QByteArray _pending;
    bool _overflowed = false;
};

// Compares two keys in time that depends on neither key, so the answer
// time tells a peer nothing about how much of a guess was right.
bool keysEqual(const QString& a, const QString& b);

}  // namespace comm_message
