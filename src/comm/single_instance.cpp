#include "comm/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace orvantis {

namespace {

// Kept until the process ends: the lock file is removed when it is destroyed.
std::unique_ptr<QLockFile> &held_lock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

// A folder (not a link to one) of this user's.
bool own_folder(const QByteArray &path, struct stat &info)
{
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

}  // namespace

QString instance_lock_folder(const QString &run_user, const QString &temp)
{
    const QString uid = QString::number(::getuid());
    struct stat info {};
    const QString runtime = QDir(run_user).filePath(uid);
    if (own_folder(QFile::encodeName(runtime), info))
        return runtime;

    const QString folder = QDir(temp).filePath(QStringLiteral("orvantis-") + uid);
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Made now or found: only this user's own folder, open to no one else,
    // holds the lock (another user may have made one by that name first).
    if (!own_folder(name, info))
        return {};
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return {};
    return folder;
}

QString instance_lock_path()
{
    const QString chosen = qEnvironmentVariable("ORVANTIS_LOCK_DIR");
    const QString folder = chosen.isEmpty() ? instance_lock_folder() : chosen;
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
