/*
 * Moves files with the system's own rename calls and reports each failure through errno. On
 * Windows both public moves go through move_file, which turns the system error into an errno
 * value; elsewhere rename, renameat2 and link set errno themselves. The move that must not
 * overwrite tries renameat2 first on Linux, then a hard link, then a look followed by a rename,
 * going on only when the error suggests the method isn't supported. last_file_error serves other
 * file calls, whose reason may lie in errno or in the Windows last error.
 */
#include "records/file_replace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvantis {

#ifdef Q_OS_WIN
namespace {

// `flags` decides whether an existing target is replaced; write-through is added in either case,
// so the call returns only after the move is flushed to disk.
bool move_file(const QString &source, const QString &target, DWORD flags)
{
    QString from = source;
    QString to = target;
    from.replace(QLatin1Char('/'), QLatin1Char('\\'));
    to.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool done = MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                                  reinterpret_cast<const wchar_t *>(to.utf16()), flags | MOVEFILE_WRITE_THROUGH) != 0;
    if (!done) {
        // Read before GetFileAttributesW, which can overwrite the thread's last error.
        const DWORD error = GetLastError();
        // A file another program holds open (Excel keeps its workbook so)
        // can't be replaced: a sharing violation, or access denied to a
        // file that isn't read-only.
        const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(to.utf16()));
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                          (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                           !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)));
        errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
                : held                                                      ? EBUSY
                : error == ERROR_ACCESS_DENIED                              ? EACCES
                                                                            : EIO;
    }
    return done;
}

}  // namespace
#endif

int last_file_error()
{
    // A nonzero errno wins over the system's error, so a caller must set it to 0 before the file
    // call, or an older value is reported.
    if (errno != 0)
        return errno;
#ifdef Q_OS_WIN
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return 0;
    }
#else
    return 0;
#endif
}

bool replace_file(const QString &source, const QString &target)
{
#ifdef Q_OS_WIN
    return move_file(source, target, MOVEFILE_REPLACE_EXISTING);
#else
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
#endif
}

bool move_file_unless_exists(const QString &source, const QString &target)
{
#ifdef Q_OS_WIN
    return move_file(source, target, 0);
#else
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
#ifdef Q_OS_LINUX
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These three say that the flag or the call isn't supported here, so the link is tried;
    // another errno, EEXIST above all, is the final answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // A file system without it: a hard link is made only where nothing is.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    // Another method would meet the same obstacle, so these are final; other errors, such as EPERM
    // where links aren't supported, lead on to the rename.
    if (errno == EEXIST || errno == ENOENT || errno == EACCES || errno == ENAMETOOLONG || errno == ENOSPC)
        return false;
    // Nor hard links (FAT): look, then rename.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        // exists() follows a link and is false for a dangling one, hence the isSymLink test beside
        // it; errno is set by hand because no system call has failed with EEXIST here.
        errno = EEXIST;
        return false;
    }
    return std::rename(from.constData(), to.constData()) == 0;
#endif
}

}  // namespace orvantis
