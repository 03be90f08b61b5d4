#include "records/atomic_file.h"

#include "records/file_replace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvantis {

namespace {

// Links followed before the system's own limit would say "Too many levels".
constexpr int MOST_LINKS = 40;
// Names tried for the temporary file before giving up.
constexpr int MOST_NAMES = 100;

std::string message(const QString &path, const QString &reason)
{
    return QStringLiteral("can't write %1: %2").arg(path, reason).toLocal8Bit().toStdString();
}

QString system_text(int error_number) { return QString::fromLocal8Bit(std::strerror(error_number)); }

// Qt's text for a device error, or the system's for errno where Qt had none
// of its own ("Unknown error" says nothing about a full disk).
QString reason_of(const QFileDevice &file, int saved_errno)
{
    const QString text = file.errorString();
    if (file.error() != QFileDevice::NoError && !text.isEmpty() && text != QLatin1String("Unknown error"))
        return text;
    if (saved_errno != 0)
        return system_text(saved_errno);
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

FileWriteError system_failure(const QString &path, int error) { return FileWriteError(path, system_text(error), error); }

FileWriteError device_failure(const QString &path, const QFileDevice &file, int saved_errno)
{
    return FileWriteError(path, reason_of(file, saved_errno), saved_errno);
}

// The file a write at `path` reaches: the end of its chain of symbolic links.
QString written_file(const QString &path)
{
    QString target = path;
    for (int links = 0;; ++links) {
        const QFileInfo info(target);
        if (!info.isSymbolicLink())
            return target;
        if (links == MOST_LINKS)
            throw system_failure(path, ELOOP);
        target = info.symLinkTarget();
    }
}

// Refuses up front what the rename would refuse only after the whole file
// was written.
void check_target(const QString &path, const QString &target)
{
    const QFileInfo info(target);
    if (info.isDir())
        throw system_failure(path, EISDIR);
#ifndef Q_OS_WIN
    // A device, a pipe or a socket is no file to put another in the place of.
    struct stat existing;
    if (::stat(QFile::encodeName(target).constData(), &existing) == 0 && !S_ISREG(existing.st_mode))
        throw FileWriteError(path, QStringLiteral("not a regular file"));
    const QByteArray name = QFile::encodeName(info.fileName());
    errno = 0;
    const long longest = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    if (longest > 0 && name.size() > longest)
        throw system_failure(path, ENAMETOOLONG);
    if (info.exists() && ::access(QFile::encodeName(target).constData(), W_OK) != 0)
        throw system_failure(path, errno);
#else
    if (info.exists() && !info.isWritable())
        throw system_failure(path, EACCES);
#endif
}

QString random_letters()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString out;
    for (int i = 0; i < 6; ++i)
        out += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return out;
}

// Syncs the folder, so that the rename is on the disk too. A file system
// that can't sync a folder has nothing more to do.
void sync_folder(const QString &file)
{
#ifndef Q_OS_WIN
    const int folder = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
#else
    Q_UNUSED(file);
#endif
}

}  // namespace

FileWriteError::FileWriteError(const QString &path, const QString &reason, int error)
    : std::runtime_error(message(path, reason)), _reason(reason), _error(error)
{
}

std::optional<Message> write_failure_words(int error)
{
    switch (error) {
    case EBUSY:
        return Message{QStringLiteral("文件正被另一个程序打开（例如 Excel），请关闭后再试"),
                       QStringLiteral("another program has the file open (Excel, for one); close it there and try again")};
    case EACCES:
    case EPERM:
        return Message{QStringLiteral("没有写入权限"), QStringLiteral("no permission to write there")};
    case EROFS:
        return Message{QStringLiteral("该位置只读"), QStringLiteral("the place is read-only")};
    case ENOSPC:
        return Message{QStringLiteral("磁盘已满"), QStringLiteral("the disk is full")};
    case ENOENT:
    case ENOTDIR:
        return Message{QStringLiteral("文件夹不存在"), QStringLiteral("the folder doesn't exist")};
    case EISDIR:
        return Message{QStringLiteral("这是一个文件夹"), QStringLiteral("it is a folder")};
    case ENAMETOOLONG:
        return Message{QStringLiteral("文件名太长"), QStringLiteral("the file name is too long")};
    default:
        return std::nullopt;
    }
}

AtomicFile::AtomicFile(const QString &path) : _path(path)
{
    if (path.isEmpty())
        throw system_failure(path, ENOENT);
    _target = written_file(path);
    check_target(path, _target);

    const QFileInfo info(_target);
    const bool named_after = QFile::encodeName(info.fileName()).size() <= LONGEST_SAVE_FILE_NAME;
    // A short name beside a long one: the rename stays within one folder.
    const QString head = named_after ? info.fileName() + QLatin1Char('.') : QStringLiteral(".orvantis-");
    const QString tail = named_after ? QString() : QStringLiteral(".part");
    const QDir folder = info.absoluteDir();
    // Made new (never an existing file), with the mode any new file gets:
    // the system takes the umask off 0666.
    const QFileDevice::Permissions any_new = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther;
    for (int tried = 1;; ++tried) {
        auto file = std::make_unique<QFile>(folder.filePath(head + random_letters() + tail));
        errno = 0;
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly, any_new)) {
            _file = std::move(file);
            return;
        }
        const int error = last_file_error();
        if (error == EEXIST && tried < MOST_NAMES)
            continue;
        throw device_failure(path, *file, error);
    }
}

AtomicFile::~AtomicFile() { _drop(); }

void AtomicFile::_drop()
{
    if (_committed || !_file)
        return;
    _file->close();
    QFile::remove(_file->fileName());
    _file.reset();
}

QIODevice &AtomicFile::device() { return *_file; }

QString AtomicFile::failure(int saved_errno) const
{
    if (_file->error() == QFileDevice::NoError && saved_errno == 0)
        return {};
    return reason_of(*_file, saved_errno);
}

void AtomicFile::write(const QByteArray &bytes)
{
    errno = 0;
    if (_file->write(bytes) != bytes.size())
        throw device_failure(_path, *_file, errno);
}

// Flushed, given its mode, synced; closed where a file must be closed to be
// renamed (Windows).
void AtomicFile::_sync_and_close()
{
    // The reason is taken before anything else touches the file.
    errno = 0;
    if (_file->error() != QFileDevice::NoError || !_file->flush())
        throw device_failure(_path, *_file, errno);
    // A full disk can end a write short without an error from QFileDevice.
    if (_file->size() != _file->pos())
        throw system_failure(_path, ENOSPC);
#ifndef Q_OS_WIN
    const int handle = _file->handle();
    // A file that replaces another takes its permission bits.
    struct stat old;
    if (::stat(QFile::encodeName(_target).constData(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(handle, old.st_mode & 0777) != 0)
        throw system_failure(_path, errno);
    // The contents on the disk before the name points at them.
    if (::fsync(handle) != 0)
        throw system_failure(_path, errno);
#else
    if (QFileInfo::exists(_target))
        _file->setPermissions(QFile::permissions(_target));
    if (::_commit(_file->handle()) != 0)
        throw system_failure(_path, errno);
    _file->close();
#endif
}

void AtomicFile::commit(IfExists if_exists)
{
    if (_committed)
        return;
    if (!_file)  // an earlier commit failed and dropped the contents
        throw FileWriteError(_path, QStringLiteral("the contents were dropped after a failure"));
    try {
        if (_file->isOpen())
            _sync_and_close();
        const QString from = _file->fileName();
        errno = 0;
        const bool moved =
            if_exists == IfExists::Replace ? replace_file(from, _target) : move_file_unless_exists(from, _target);
        if (!moved) {
            const int error = errno;
            if (error == EEXIST && if_exists == IfExists::Keep)
                throw FileExistsError(_path, system_text(EEXIST), EEXIST);
            throw system_failure(_path, error);
        }
    } catch (const FileExistsError &) {
        throw;  // still held for another commit
    } catch (...) {
        _drop();
        throw;
    }
    _committed = true;
    _file->close();
    sync_folder(_target);
}

void AtomicFile::write_file(const QString &path, const QByteArray &bytes, IfExists if_exists)
{
    AtomicFile file(path);
    file.write(bytes);
    file.commit(if_exists);
}

}  // namespace orvantis
