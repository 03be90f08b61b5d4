#include "comm/node_lock.h"

#include "comm/hid_backend.h"

#include <QtGlobal>

#include <cerrno>
#include <utility>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace orvantis {

NodeLock::NodeLock(const QByteArray &path)
{
#ifdef Q_OS_LINUX
    if (path.isEmpty())
        return;
    // O_NONBLOCK: a node that would block its opener is still locked at once.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw HidError("the instrument's node " + path.toStdString() + " is in use by another program",
                           EWOULDBLOCK, path);
        return;  // a node that can't be locked at all (ENOLCK): as if there were no lock
    }
    _fd = fd;
#else
    Q_UNUSED(path);
#endif
}

NodeLock::~NodeLock() { release(); }

NodeLock::NodeLock(NodeLock &&other) noexcept : _fd(std::exchange(other._fd, -1)) {}

NodeLock &NodeLock::operator=(NodeLock &&other) noexcept
{
    if (this != &other) {
        release();
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

void NodeLock::release() noexcept
{
#ifdef Q_OS_LINUX
    if (_fd >= 0)
        ::close(_fd);  // the lock goes with the last descriptor of its open
#endif
    _fd = -1;
}

}  // namespace orvantis
