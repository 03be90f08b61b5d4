#pragma once
// Where the instrument's arrival and removal notifications come from. The
// supervisor is handed a factory, the way it is handed the HID backend: the
// real program's makes the host's source (the Windows device-notification
// filter, the Linux udev monitor), the demo's and the tests' make one that
// the simulated instrument drives. Whatever the source, the callback gets
// "arrival" or "removal" later, from the GUI thread's event loop.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvantis {

class HotplugSource {
public:
    // Receives "arrival" or "removal".
    using Callback = std::function<void(const QString &event)>;

    virtual ~HotplugSource() = default;
    // Stops the notifications: none is delivered after it returns, however
    // often it is called.
    virtual void close() = 0;
};

// Starts a source that reports to `callback`. `native_window` hands out the
// main window's native handle (an HWND); only the Windows filter asks for it,
// since Windows sends its notifications to a window. Null when the host has
// no notifications or they can't be started: the polls alone notice changes.
using HotplugFactory = std::function<std::unique_ptr<HotplugSource>(const std::function<quintptr()> &native_window,
                                                                    HotplugSource::Callback callback)>;

// ---- Linux uevents ------------------------------------------------------------

// The properties of one uevent as udev hands them over: ACTION, SUBSYSTEM,
// DEVPATH (relative to /sys) and the rest.
using UeventProperties = QHash<QByteArray, QByteArray>;

// "/0003:2047:0301.": the part of a hidraw node's DEVPATH that names a HID
// device of the instrument's vendor and product on the USB bus (upper-case
// hex, as the kernel names HID devices), whether its parent is a USB
// interface or a virtual (uhid) device.
QByteArray uevent_device_stem(quint16 vid, quint16 pid);

// "arrival" for ACTION "add", "removal" for "remove", of a node of the
// "hidraw" subsystem whose DEVPATH contains `device_stem`; nothing for any
// other event (other actions, subsystems or devices). Reads only the event's
// own properties, so it decides a removal as well, when the device's parents
// are already gone.
std::optional<QString> uevent_hotplug_event(const UeventProperties &properties, const QByteArray &device_stem);

}  // namespace orvantis
