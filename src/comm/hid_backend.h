#pragma once
// The HID operations the transport needs, behind an interface: the real
// implementation calls hidapi, tests and the demo use the simulated
// instrument.

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace orvantis {

// A failure reported by the HID layer (hidapi's error return, a vanished
// device). When the system gave a reason, its errno travels with the failure,
// and so does the interface's path when the failure concerns one, so that a
// caller can tell a refused access from other failures without reading texts.
class HidError : public std::runtime_error {
public:
    explicit HidError(const std::string &what, int error_number = 0, QByteArray path = {})
        : std::runtime_error(what), _error_number(error_number), _path(std::move(path))
    {
    }
    // The system's errno for the failure; 0 when there is none.
    int error_number() const noexcept { return _error_number; }
    // The interface the failure concerns (for hidapi on Linux the device
    // node, e.g. /dev/hidraw3); empty when it concerns none.
    const QByteArray &path() const noexcept { return _path; }
    // The system refused access to the interface (EACCES or EPERM).
    bool permission_denied() const noexcept { return _error_number == EACCES || _error_number == EPERM; }
    // Another program holds the interface's node (EWOULDBLOCK, from its lock).
    bool in_use() const noexcept { return _error_number == EWOULDBLOCK; }

private:
    int _error_number;
    QByteArray _path;
};

struct HidDeviceInfo {
    HidDeviceInfo() = default;
    HidDeviceInfo(QByteArray path_, QByteArray instance_ = {}, QByteArray device_ = {})
        : path(std::move(path_)), instance(std::move(instance_)), device(std::move(device_))
    {
    }

    QByteArray path;  // opaque, as the backend enumerates it
    // The device behind the path, as the system names it and never names
    // another while it runs (hidapi on Linux: "0003:2047:0301.000A"), whereas
    // the path may be handed to the next device plugged in. Empty when the
    // backend can't tell.
    QByteArray instance;
    // The physical device the interface belongs to (hidapi on Linux: its
    // HID_PHYS without the interface part, "usb-0000:00:14.0-2"): the
    // interfaces of one meter share it. Empty when the backend can't tell.
    QByteArray device;
};

// One open interface. Used under the transport's lock: one thread at a time.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Afterwards a read with a wait of 0 ms returns at once. Throws HidError.
    virtual void set_nonblocking(bool on) = 0;
    // One input report (report id first, at most max_length bytes), or an
    // empty array when none arrived within timeout_ms. Throws HidError.
    virtual QByteArray read(qsizetype max_length, int timeout_ms) = 0;
    // Sends one output report whose first byte is the report id; returns the
    // number of bytes sent, 0 or less on failure. May throw HidError.
    virtual int write(const QByteArray &report) = 0;
    // Releases the handle; may throw HidError. Called at most once.
    virtual void close() = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Matching interfaces in the backend's order; empty when none is attached.
    // Throws HidError when the enumeration itself fails. Thread-safe.
    virtual QList<HidDeviceInfo> enumerate(quint16 vid, quint16 pid) = 0;
    // Opens exactly the interface at path. Throws HidError.
    virtual std::unique_ptr<HidDevice> open_path(const QByteArray &path) = 0;
};

}  // namespace orvantis
