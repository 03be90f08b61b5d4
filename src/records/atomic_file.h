#pragma once
// The one way the program writes a file: the workbook, CSV and JSON, and the
// chart and diagram pictures all go through AtomicFile.
//
// The contents go to a temporary file in the target's folder; commit()
// flushes it, syncs it to disk, gives it its mode and only then renames it
// over the target (and syncs the folder), so the target is either the old
// file or the whole new one, after a crash or a power loss too.
//
// The temporary file is named after the target ("NAME.XXXXXX") unless that
// name would be too long for the file system (a name of more than
// LONGEST_SAVE_FILE_NAME bytes): it then gets a short name of its own
// (".orvantis-XXXXXX.part"). The name is the only difference: both are made,
// synced, given their mode and renamed by the same code.
//
// Mode: a new file gets what any new file gets, 0666 less the umask (the
// system applies it as the temporary file is made); a file that replaces
// another takes the old file's permission bits (the user's chmod survives a
// save). The owner is the writing user's either way.
//
// A symbolic link is written through: the file it points to (at the end of
// a chain of links, made if missing) is replaced and the link stays a link.
//
// Failures throw FileWriteError naming the real cause in the system's words
// ("No space left on device", "File too large", "Permission denied", "File
// name too long", "Is a directory", "No such file or directory"; "not a
// regular file" for a device, a pipe or a socket at the path, which is never
// replaced); the old file is untouched and no temporary file is left.

#include "records/message.h"

#include <QIODevice>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class QFile;

namespace orvantis {

// The file can't be written. what() is "can't write PATH: REASON"; reason()
// is the system's own text where it gave one ("No space left on device");
// error() the errno it stands for, 0 when none does.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const QString &path, const QString &reason, int error = 0);
    const QString &reason() const noexcept { return _reason; }
    int error() const noexcept { return _error; }

private:
    QString _reason;
    int _error = 0;
};

// The cause of a failed write (an errno, EBUSY for a file another program
// holds open on Windows) in the program's own words, in both languages, for
// the causes a user meets; none for the rest, which keep the system's text.
std::optional<Message> write_failure_words(int error);

// commit(IfExists::Keep) found a file at the path. The written contents are
// still held: commit() again replaces it, or the destructor drops them.
class FileExistsError : public FileWriteError {
public:
    using FileWriteError::FileWriteError;
};

class AtomicFile {
public:
    // What commit does when a file is at the path by then.
    enum class IfExists { Replace, Keep };

    // Opens the temporary file; FileWriteError when it can't be made, or the
    // path can't be written (a folder there, a read-only file, a name too long).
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
    // (the old file untouched) when any write, the flush, the sync or the
    // rename failed. With IfExists::Keep a file that is at the path by then
    // stays, in one step with the rename (no window between a look and the
    // rename), and FileExistsError says so; commit may be called again.
    void commit(IfExists if_exists = IfExists::Replace);

    // Why a write failed, in the system's words; empty when none did.
    // `saved_errno` is errno taken right after the failure: Qt's own text
    // for it may be "Unknown error".
    QString failure(int saved_errno) const;

    // The path as given, and the file written: the end of a chain of
    // symbolic links, else the path itself.
    const QString &path() const noexcept { return _path; }
    const QString &target() const noexcept { return _target; }

    // Longest file name (bytes) whose temporary file is named after it.
    static constexpr qsizetype LONGEST_SAVE_FILE_NAME = 248;

    // Writes `bytes` at `path` in one go: AtomicFile, write, commit.
    static void write_file(const QString &path, const QByteArray &bytes, IfExists if_exists = IfExists::Replace);

private:
    void _drop();
    void _sync_and_close();

    QString _path;
    QString _target;
    std::unique_ptr<QFile> _file;
    bool _committed = false;
};

}  // namespace orvantis
