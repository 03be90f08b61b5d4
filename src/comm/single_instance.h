#pragma once
// One instance at a time. Two copies would both open the instrument's node,
// and each would see the other's replies. On Windows: a named mutex per
// session. Elsewhere: a lock file in the user's runtime folder.

#include <QString>

namespace orvantis {

// True when another instance holds the claim: on Windows the mutex
// "Quenmark_Orvantis_V1_03"; elsewhere the lock file instance_lock_path(),
// locked with QLockFile (a lock left by a process that no longer runs is
// taken over). The claim, once taken, is kept until the process ends. A
// claim that can't be made for another reason (no runtime folder, a
// failure creating the mutex) lets this instance start. Call once per
// process (off Windows, later calls in the process holding the lock answer
// false).
bool already_running();

// "orvantis.lock" in QStandardPaths::RuntimeLocation (off Windows).
QString instance_lock_path();

}  // namespace orvantis
