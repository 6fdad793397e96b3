#include "util/single_instance.h"

#include <QDir>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString& lockPath) : _lock(std::make_unique<QLockFile>(lockPath))
{
    // A live owner never lets the lock go stale; only a dead one's is removed.
    _lock->setStaleLockTime(0);
}

bool SingleInstance::tryAcquire()
{
    if (!_held)
        _held = _lock->tryLock(0);
    return _held;
}

QString SingleInstance::defaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/talvora.lock");
}
