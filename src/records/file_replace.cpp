#include "records/file_replace.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace orvantis {

bool replace_file(const QString &source, const QString &target)
{
#ifdef Q_OS_WIN
    QString from = source;
    QString to = target;
    from.replace(QLatin1Char('/'), QLatin1Char('\\'));
    to.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool done = MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                                  reinterpret_cast<const wchar_t *>(to.utf16()),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!done)
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return done;
#else
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
#endif
}

}  // namespace orvantis
