#pragma once
// The real HID backend: hidapi (hidraw on Linux). The only part of the
// program that sees hidapi itself.

#include "comm/hid_backend.h"

#include <QString>

namespace orvantis {

// The HID device behind a hidraw node: the name its
// <sysfs>/class/hidraw/<node name>/device link points to, e.g.
// "0003:2047:0301.000A" for /dev/hidraw3. Empty when the path is no hidraw
// node or the link can't be read.
QByteArray hidraw_instance(const QByteArray &path, const QString &sysfs = QStringLiteral("/sys"));

// The physical device behind a hidraw node: the HID_PHYS line of
// <sysfs>/class/hidraw/<node name>/device/uevent without its last "/" part
// ("usb-0000:00:14.0-2/input1" -> "usb-0000:00:14.0-2"), which the
// interfaces of one device share. Empty when the path is no hidraw node or
// the line can't be read.
QByteArray hidraw_device(const QByteArray &path, const QString &sysfs = QStringLiteral("/sys"));

class HidapiBackend : public HidBackend {
public:
    // Initialises hidapi once per process; it is finalised at process end.
    HidapiBackend();

    // Matching interfaces in hidapi's order, each with its instance and
    // device on Linux (hidraw_instance, hidraw_device). HidError when hidapi cannot start or cannot
    // enumerate.
    QList<HidDeviceInfo> enumerate(quint16 vid, quint16 pid) override;
    // HidError with hidapi's reason when the interface cannot be opened; it
    // carries the path and the system's errno (EACCES when access to the
    // node is refused).
    std::unique_ptr<HidDevice> open_path(const QByteArray &path) override;
};

}  // namespace orvantis
