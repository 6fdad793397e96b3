/*
 * Keeps one process-wide GlobalState behind the static accessors of Global, creating the session
 * id, channel key, temporary folder and logger lazily on first read. The comm server and client
 * are stored as plain pointers and never deleted here. resetForTests removes the temporary folder
 * and then replaces the whole state with its defaults.
 */
#include "model/global.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// The default member values are the process's starting state and what resetForTests returns to;
// the version comes from a build-time define.
struct GlobalState {
    int windowId = 0;
    QString sessionId;
    QString appVersion = QStringLiteral(TALVORA_VERSION);
    int commPort = Global::kDefaultCommPort;
    int nextWindowId = Global::kFirstExtraWindowId;
    QString authKey;
    CommServer* commServer = nullptr;
    CommClient* commClient = nullptr;
    QString tempFolder;
    Brightness brightness = Brightness::light;
    std::unique_ptr<dprint::AppLogger> logger;
};

GlobalState& state()
{
    // Function-local static, created on first access, once per process.
    static GlobalState s;
    return s;
}

}  // namespace

int Global::windowId() { return state().windowId; }
void Global::setWindowId(int id) { state().windowId = id; }

QString Global::sessionId()
{
    auto& s = state();
    // WithoutBraces puts no brace in front, so the 8 characters are the start of the UUID's hex
    // text.
    if (s.sessionId.isEmpty())
        s.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    return s.sessionId;
}

QString Global::appVersion() { return state().appVersion; }
void Global::setAppVersion(const QString& version) { state().appVersion = version; }

int Global::commPort() { return state().commPort; }
void Global::setCommPort(int port) { state().commPort = port; }

// Post-increment: the first call returns kFirstExtraWindowId, which is 1, and the next call
// returns 2.
int Global::takeNextWindowId() { return state().nextWindowId++; }

QString Global::commClientAuthKey()
{
    auto& s = state();
    if (s.authKey.isEmpty()) {
        // Four 32-bit words make 16 bytes, which hex-encode to a 32-character key.
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        QByteArray bytes(reinterpret_cast<const char*>(words), sizeof(words));
        s.authKey = QString::fromLatin1(bytes.toHex());
    }
    return s.authKey;
}
void Global::setCommClientAuthKey(const QString& key) { state().authKey = key; }

CommServer* Global::commServer() { return state().commServer; }
void Global::setCommServer(CommServer* server) { state().commServer = server; }
CommClient* Global::commClient() { return state().commClient; }
void Global::setCommClient(CommClient* client) { state().commClient = client; }

QString Global::tempFolder()
{
    auto& s = state();
    // A folder deleted from outside is recreated on the next call rather than returned stale.
    if (s.tempFolder.isEmpty() || !QDir(s.tempFolder).exists()) {
        // QTemporaryDir creates the folder readable by its owner only.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/talvora-XXXXXX"));
        // Without this, the QTemporaryDir destructor would delete the folder when this block ends.
        dir.setAutoRemove(false);
        // On failure the old value stays, so the caller may get an empty path or one that no
        // longer exists.
        if (dir.isValid())
            s.tempFolder = dir.path();
        else
            dprint::appLogError(QStringLiteral("Could not create the temporary folder: ") + dir.errorString());
    }
    return s.tempFolder;
}

void Global::removeTempFolder()
{
    auto& s = state();
    if (!s.tempFolder.isEmpty())
        QDir(s.tempFolder).removeRecursively();
    // Cleared even if removal fails, so the next tempFolder call makes a new folder.
    s.tempFolder.clear();
}

Brightness Global::brightness() { return state().brightness; }
void Global::setBrightness(Brightness brightness) { state().brightness = brightness; }

dprint::AppLogger& Global::logger()
{
    auto& s = state();
    // Made on first use; the same logger serves the rest of the process.
    if (!s.logger)
        s.logger = std::make_unique<dprint::AppLogger>();
    return *s.logger;
}

void Global::resetForTests()
{
    // Runs before the state is replaced, while the old folder path is still known. The reset then
    // destroys the logger and nulls the comm pointers without deleting what they point to.
    removeTempFolder();
    auto& s = state();
    s = GlobalState{};
}
