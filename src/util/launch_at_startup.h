#pragma once

#include <QString>

// Launch at login through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/talvora.desktop): the desktop session starts
// every entry found there when the user logs in.
class LaunchAtStartup {
public:
    // appPath: the program to start; its spaces and quotes are escaped as
    // the desktop entry format wants.
    void setup(const QString& appName, const QString& appPath);

    bool isEnabled() const;
    bool enable();
    bool disable();

    QString entryPath() const;
    // The Exec= value for a program path.
    static QString execLine(const QString& appPath);

private:
    QString _appName = QStringLiteral("Talvora");
    QString _appPath;
};
