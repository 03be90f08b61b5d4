#include "records/atomic_file.h"

#include "records/file_replace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>


namespace orvantis {

namespace {

std::string message(const QString &path, const QString &reason)
{
    return QStringLiteral("can't write %1: %2").arg(path, reason).toLocal8Bit().toStdString();
}

// Qt's text for a device error, or the system's for errno where Qt had none
// of its own ("Unknown error" says nothing about a full disk).
QString reason_of(const QFileDevice &file, int saved_errno)
{
    const QString text = file.errorString();
    if (file.error() != QFileDevice::NoError && !text.isEmpty() && text != QLatin1String("Unknown error"))
        return text;
    if (saved_errno != 0)
        return QString::fromLocal8Bit(std::strerror(saved_errno));
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

}  // namespace

FileWriteError::FileWriteError(const QString &path, const QString &reason)
    : std::runtime_error(message(path, reason)), _reason(reason)
{
}

AtomicFile::AtomicFile(const QString &path) : _path(path)
{
    const QFileInfo info(path);
    if (QFile::encodeName(info.fileName()).size() <= LONGEST_SAVE_FILE_NAME) {
        _save = std::make_unique<QSaveFile>(path);
        errno = 0;
        if (!_save->open(QIODevice::WriteOnly))
            throw FileWriteError(path, reason_of(*_save, errno));
        return;
    }
    // A short name beside the long one: the rename stays within one folder.
    _temporary = std::make_unique<QTemporaryFile>(info.dir().filePath(QStringLiteral(".orvantis-XXXXXX.part")));
    errno = 0;
    if (!_temporary->open())
        throw FileWriteError(path, reason_of(*_temporary, errno));
}

AtomicFile::~AtomicFile()
{
    if (_save && !_committed)
        _save->cancelWriting();
}

QIODevice &AtomicFile::device()
{
    if (_save)
        return *_save;
    return *_temporary;
}

QString AtomicFile::failure(int saved_errno) const
{
    const QFileDevice &file = _save ? static_cast<const QFileDevice &>(*_save) : *_temporary;
    if (file.error() == QFileDevice::NoError && saved_errno == 0)
        return {};
    return reason_of(file, saved_errno);
}

void AtomicFile::write(const QByteArray &bytes)
{
    QFileDevice &file = _save ? static_cast<QFileDevice &>(*_save) : *_temporary;
    errno = 0;
    if (file.write(bytes) != bytes.size())
        throw FileWriteError(_path, reason_of(file, errno));
}

void AtomicFile::commit()
{
    QFileDevice &file = _save ? static_cast<QFileDevice &>(*_save) : *_temporary;
    // The reason is taken before anything else touches the file: cancelling
    // a QSaveFile replaces it with "Writing canceled by application".
    errno = 0;
    if (file.error() != QFileDevice::NoError || !file.flush())
        throw FileWriteError(_path, reason_of(file, errno));
    // A full disk can end a write short without an error from QFileDevice.
    if (file.size() != file.pos())
        throw FileWriteError(_path, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    if (_save) {
        errno = 0;
        if (!_save->commit())
            throw FileWriteError(_path, reason_of(*_save, errno));
        _committed = true;
        return;
    }
    // As QSaveFile does: an existing file keeps its permissions.
    if (QFileInfo::exists(_path))
        _temporary->setPermissions(QFile::permissions(_path));
    else
        _temporary->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther);
    const QString from = _temporary->fileName();
    _temporary->close();
    errno = 0;
    if (!replace_file(from, _path))
        throw FileWriteError(_path, QString::fromLocal8Bit(std::strerror(errno)));
    _temporary->setAutoRemove(false);
    _committed = true;
}

}  // namespace orvantis
