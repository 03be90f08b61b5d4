#pragma once
// One instance at a time. Two copies would both open the instrument's node,
// and each would see the other's replies. On Windows: a named mutex per
// session. Elsewhere: a lock file in a per-user folder that does not depend
// on the environment, so that the window and a scheduled job (which has no
// XDG_RUNTIME_DIR) find the same one. The instrument's node carries a lock
// of its own besides (NodeLock), which holds across users.

#include <QString>

namespace orvantis {

// True when another instance holds the claim: on Windows the mutex
// "Quenmark_Orvantis_V1_03"; elsewhere the lock file instance_lock_path(),
// locked with QLockFile (a lock left by a process that no longer runs is
// taken over). The claim, once taken, is kept until the process ends. A
// claim that can't be made for another reason (no usable lock folder, a
// failure creating the mutex) lets this instance start. Call once per
// process (off Windows, later calls in the process holding the lock answer
// false).
bool already_running();

// "orvantis.lock" in instance_lock_folder(), or in ORVANTIS_LOCK_DIR when
// that is set (the tests, so that parallel runs never refuse each other).
// Empty on Windows, and when there is no usable folder.
QString instance_lock_path();

#ifndef Q_OS_WIN
// The lock's folder, the same whatever the environment holds:
// <run_user>/<uid> when that is a folder of this user's (the login manager
// makes it for every session), else <temp>/orvantis-<uid>, made with mode
// 0700 when missing and used only while it is this user's own folder (not a
// link; its mode tightened to 0700). Empty when neither can be used.
QString instance_lock_folder(const QString &run_user = QStringLiteral("/run/user"),
                             const QString &temp = QStringLiteral("/tmp"));
#endif

}  // namespace orvantis
