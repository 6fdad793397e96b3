#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QWidget;

// A window's stored position and size, as the window manager reports them.
struct WindowPositionAndSize {
    QPointF position;
    QSizeF size;
    QString toString() const;
    bool operator==(const WindowPositionAndSize&) const = default;
};

// The one top-level window of this process: its geometry per display
// arrangement, how it first appears, how it closes by its role, and the small
// commands the tray and the main page use.
namespace window {

inline constexpr int kDefaultWidth = 1024;
inline constexpr int kDefaultHeight = 768;
inline constexpr int kRestoredMinWidth = 800;
inline constexpr int kRestoredMinHeight = 600;
inline const QString kTrayAlreadyWarnedKey = QStringLiteral("tray_already_warned");
inline const QString kStartMinimizedKey = QStringLiteral("qelto.startMinimized");
inline const QString kClientWindowArg = QStringLiteral("--client-window-standalone");
// An extra window receives the channel's key in its environment, never on
// its command line (which every user on the machine can read); the key
// argument then reads kKeyFromEnvironment.
inline const QString kAuthKeyEnvVar = QStringLiteral("TALVORA_COMM_AUTH_KEY");
inline const QString kKeyFromEnvironment = QStringLiteral("-");

// The window the functions below act on (the root view registers itself).
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// Collaborators that live in other parts of the program; each has a sound
// default and tests replace them.
struct Hooks {
    // Creates the tray icon and its menu with the given context.
    std::function<void(QObject*)> setupTray;
    // Stops the embedded daemon this program started (nothing else).
    std::function<QCoro::Task<void>()> killRclone;
    // Ends the process; never returns in production.
    std::function<void(int)> exitApp;
    // Records a usage event.
    std::function<void(const QString&, const QVariantMap&)> logEvent;
    // The executable that extra windows run.
    std::function<QString()> programPath;
};
Hooks& hooks();
void resetHooks();

// "display-config" + "-x-y-w-h" per display with a visible area.
QString displayConfigurationId();
// Numbers as stored: at least one digit after the point, no exponent.
QString formatNumber(double value);

void saveWindowPositionAndSizeToPrefs();
bool restoreWindowPositionAndSizeFromPrefs();
std::optional<WindowPositionAndSize> _parseWindowInfo(const QString& text);
void _applyWindowPositionAndSize(bool startMinimized, QPointF position, QSizeF size);
void _applyDefaultWindowPositionAndSize(bool startMinimized);
// The default size: 1024 x 768 on every display.
QSize defaultWindowSize();

void closeWindow();
// Always answers true; shows the one-time notice when this is the last window.
QCoro::Task<bool> trayNotice(QObject* context);
QCoro::Task<bool> isLastWindow();

void showMainWindow();
void showAllWindow();
// Does not return in production (the exit hook ends the process).
QCoro::Task<void> closeAppAndKillRclone(bool killRclone);
// False when the process could not be started (logged).
bool createClientWindow();
bool _launchStandaloneWindow(int windowId);
// Extra window side: the key given by kClientWindowArg's fourth argument.
QString resolveClientAuthKey(const QString& argument);
// A second start: asks the running main window process to come forward.
QCoro::Task<bool> activateCurrentApp();

// Hides the window, or minimises it where no tray could bring it back.
void hideToTray(QWidget* window);

}  // namespace window
