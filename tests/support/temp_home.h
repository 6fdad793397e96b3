#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A private home for a test: HOME and the XDG folders point into a fresh
// temporary folder, and QStandardPaths runs in test mode, so no test reads or
// writes the real user's files or preferences. Restores the old environment.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return _dir.path(); }
    QString configDir() const;
    QString documentsDir() const;
    QString runtimeDir() const;

private:
    void setEnv(const char* name, const QString& value);

    QTemporaryDir _dir;
    QMap<QByteArray, std::optional<QByteArray>> _saved;
};

// Points every outbound target of the program at loopback or turns it off.
// Called by the test main before anything runs.
void pinOutboundTrafficToLoopback();
