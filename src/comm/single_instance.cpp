#include "comm/single_instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <memory>

namespace orvantis {

namespace {

// Kept until the process ends: the lock file is removed when it is destroyed.
std::unique_ptr<QLockFile> &held_lock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

}  // namespace

QString instance_lock_path()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("orvantis.lock"));
}

bool already_running()
{
    if (held_lock())
        return false;
    const QString path = instance_lock_path();
    if (path.isEmpty())
        return false;
    auto lock = std::make_unique<QLockFile>(path);
    // Only a lock whose process is gone is stale; a running instance keeps
    // its claim however long it has been running.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        held_lock() = std::move(lock);
        return false;
    }
    return lock->error() == QLockFile::LockFailedError;
}

}  // namespace orvantis
