#pragma once
// The HID operations the transport needs, behind an interface: the real
// implementation calls hidapi, tests and the demo use the simulated
// instrument.

#include <QByteArray>
#include <QList>

#include <memory>
#include <stdexcept>

namespace orvantis {

// A failure reported by the HID layer (hidapi's error return, a vanished device).
class HidError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HidDeviceInfo {
    QByteArray path;  // opaque, as the backend enumerates it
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
