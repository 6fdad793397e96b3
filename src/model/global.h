#pragma once

#include <QString>

#include <memory>

#include "util/dprint.h"

class CommServer;
class CommClient;

enum class Brightness { light, dark };

// The few values every part of one window process reads. Each process has its
// own; nothing here is shared between processes. Values are made on first use.
class Global {
public:
    static constexpr int kDefaultCommPort = 45782;
    static constexpr int kFirstExtraWindowId = 1;

    static int windowId();
    static void setWindowId(int id);

    // First 8 characters of a random version-4 UUID, made once per process.
    static QString sessionId();

    static QString appVersion();
    static void setAppVersion(const QString& version);

    static int commPort();
    static void setCommPort(int port);

    // Read, then incremented.
    static int takeNextWindowId();

    // The inter-window channel's key. In the main window process it is 128
    // bits from the system's secure generator (a guessable key would
    // authenticate anybody on the machine); an extra window receives it.
    static QString commClientAuthKey();
    static void setCommClientAuthKey(const QString& key);

    // Owned elsewhere (the channel's own code creates them); null until set.
    static CommServer* commServer();
    static void setCommServer(CommServer* server);
    static CommClient* commClient();
    static void setCommClient(CommClient* client);

    // A private folder under the system's temporary folder whose name begins
    // with "talvora"; created on first use, removed by removeTempFolder().
    static QString tempFolder();
    static void removeTempFolder();

    static Brightness brightness();
    static void setBrightness(Brightness brightness);

    static dprint::AppLogger& logger();

    // Test fixtures start each test from fresh process state.
    static void resetForTests();
};
