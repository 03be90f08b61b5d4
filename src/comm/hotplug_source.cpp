/*
 * Matches udev events to one USB vendor and product by searching DEVPATH for a text stem.
 */
#include "comm/hotplug_source.h"

namespace orvantis {

// Zero padding matters: product 0x301 must become "0301" to match the kernel's name.
QByteArray uevent_device_stem(quint16 vid, quint16 pid)
{
    // Bus 0003 is USB; the kernel writes "%04X:%04X:%04X.%04X".
    return QStringLiteral("/0003:%1:%2.")
        .arg(vid, 4, 16, QLatin1Char('0'))
        .arg(pid, 4, 16, QLatin1Char('0'))
        .toUpper()
        .toLatin1();
}

std::optional<QString> uevent_hotplug_event(const UeventProperties &properties, const QByteArray &device_stem)
{
    // An empty stem is refused first, since contains() finds it in every path; a missing property
    // reads as empty and fails too.
    if (device_stem.isEmpty() || properties.value("SUBSYSTEM") != "hidraw"
        || !properties.value("DEVPATH").contains(device_stem))
        return std::nullopt;
    const QByteArray action = properties.value("ACTION");
    if (action == "add")
        return QStringLiteral("arrival");
    if (action == "remove")
        return QStringLiteral("removal");
    return std::nullopt;
}

}  // namespace orvantis
