#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class Talvora;

// The start-up sequence every process of the program runs. One executable
// plays four roles: the main window process, an extra window process
// ("--client-window-standalone <id> <port> <key>"), a second start (asks the
// running main window process to come forward and exits 0) and the password
// command ("--password-command": prints the stored rclone configuration
// password and exits 0).
namespace startup {

inline const QString kPasswordCommandArg = QStringLiteral("--password-command");
inline const QString kClearPreferencesArg = QStringLiteral("--clear-preferences");

// Runs the whole sequence; the process's event loop must run alongside. A
// role that ends early ends the process through common::exitApp.
QCoro::Task<void> run(QStringList arguments);

// The extra window's command line into Global; exits with 1 when it is
// malformed. Only the arguments after the program name are passed.
void getWindowId(const QStringList& arguments);
// The single-instance check of the main window process.
QCoro::Task<void> ensureInitialized(const QStringList& arguments);
QString getVersionInfo();
void initLaunchAtStartup();
void setAutoUpdater();
void initDatabase();
QCoro::Task<void> initEmbeddedRclone();
QCoro::Task<void> _setInternalConnection(int port);
QCoro::Task<void> startApp();
void _runMainApp();
void _positionMainWindow();

// The root view once the sequence has built it.
Talvora* rootView();

}  // namespace startup
