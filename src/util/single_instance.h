#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// Tells the first start of the program from a second one: the first holds a
// lock file in the user's runtime folder for as long as it runs. A lock left
// by a crashed process is taken over.
class SingleInstance {
public:
    explicit SingleInstance(const QString& lockPath = defaultLockPath());
    // True when this process now holds the lock (it is the first instance).
    bool tryAcquire();
    bool isHeld() const { return _held; }
    static QString defaultLockPath();

private:
    std::unique_ptr<QLockFile> _lock;
    bool _held = false;
};
