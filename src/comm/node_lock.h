#pragma once
// A claim on the instrument's device node that every program sees, whoever
// runs it: an advisory flock on a descriptor of its own. Two programs that
// shared the meter would each read the other's replies; the one-copy lock
// can't prevent that across users, or between a desktop session and a
// scheduled job that found a different lock folder. Linux only; elsewhere it
// holds nothing (Windows has the named mutex).

#include <QByteArray>

namespace orvantis {

class NodeLock {
public:
    // Holds nothing.
    NodeLock() = default;
    // Locks the node at `path` without waiting (flock LOCK_EX | LOCK_NB on a
    // separately opened read-only descriptor; no data passes through it).
    // HidError with errno EWOULDBLOCK and the path (HidError::in_use) when
    // another open of the node holds it, in this process or another. Holds
    // nothing, and fails nothing, when the path names no file that opens (a
    // backend's path that is no node; a node the user may not open, whose
    // own open then says so).
    explicit NodeLock(const QByteArray &path);
    ~NodeLock();
    NodeLock(NodeLock &&other) noexcept;
    NodeLock &operator=(NodeLock &&other) noexcept;
    NodeLock(const NodeLock &) = delete;
    NodeLock &operator=(const NodeLock &) = delete;

    bool held() const noexcept { return _fd >= 0; }
    // Releases the lock now; harmless when nothing is held.
    void release() noexcept;

private:
    int _fd = -1;
};

}  // namespace orvantis
