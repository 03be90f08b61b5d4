#pragma once
// A file that replaces what was at its path only once it is written in full:
// written to a temporary file in the same folder, then renamed over the path.
// The temporary file is named after the path (QSaveFile) unless that name
// would be too long for the file system (a name of 249 bytes or more): it then
// gets a short name of its own in the same folder, so that the longest names
// the system allows can be replaced too.

#include <QIODevice>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>

class QSaveFile;
class QTemporaryFile;

namespace orvantis {

// The file can't be written. what() is "can't write PATH: REASON"; reason()
// is the system's own text where it gave one ("No space left on device").
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const QString &path, const QString &reason);
    const QString &reason() const noexcept { return _reason; }

private:
    QString _reason;
};

class AtomicFile {
public:
    // Opens the temporary file; FileWriteError when it can't be made.
    explicit AtomicFile(const QString &path);
    // Drops the temporary file unless commit has succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Where the contents go. A failed write shows in its errorString.
    QIODevice &device();

    // Writes all of `bytes`; FileWriteError otherwise.
    void write(const QByteArray &bytes);

    // Everything written: the file takes the path's place. FileWriteError
    // (the old file untouched) when any write, the flush or the rename failed.
    void commit();

    // Why a write failed, in the system's words; empty when none did.
    // `saved_errno` is errno taken right after the failure: Qt's own text
    // for it may be "Unknown error".
    QString failure(int saved_errno) const;

    // Longest file name (bytes) whose temporary file QSaveFile can name.
    static constexpr qsizetype LONGEST_SAVE_FILE_NAME = 248;

private:
    QString _path;
    std::unique_ptr<QSaveFile> _save;
    std::unique_ptr<QTemporaryFile> _temporary;
    bool _committed = false;
};

}  // namespace orvantis
