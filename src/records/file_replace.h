#pragma once
// One file put in the place of another in one step, the way the system
// offers it: rename() over POSIX, MoveFileExW with replacing on Windows.

#include <QString>

namespace orvantis {

// Moves `source` to `target`, replacing a file there. False with errno set
// when it fails; `source` is then left where it was.
bool replace_file(const QString &source, const QString &target);

}  // namespace orvantis
