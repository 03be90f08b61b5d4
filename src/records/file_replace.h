#pragma once
// One file put in the place of another in one step, the way the system
// offers it: rename() over POSIX, MoveFileExW with replacing on Windows.

#include <QString>

namespace orvantis {

// Moves `source` to `target`, replacing a file there. False with errno set
// when it fails; `source` is then left where it was.
bool replace_file(const QString &source, const QString &target);

// Moves `source` to `target` only if nothing is at `target`, in one step
// with the move where the system allows (renameat2 with RENAME_NOREPLACE,
// else link and unlink; MoveFileExW without replacing). False with errno
// EEXIST when something is there; `source` is then left where it was.
bool move_file_unless_exists(const QString &source, const QString &target);

// The errno a file call that just failed stands for: errno where it is set;
// on Windows, where Qt's file calls leave errno alone, the system's last
// error mapped to its errno (0 for one with none).
int last_file_error();

}  // namespace orvantis
