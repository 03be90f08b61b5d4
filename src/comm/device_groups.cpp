/*
 * Narrows another backend to one meter: interfaces are grouped by device name, and once a name is
 * chosen each enumeration is filtered by it afresh. The choice and the last opened path share
 * _lock, which is never held during a call into the underlying backend.
 */
#include "comm/device_groups.h"

#include "comm/linker_usb.h"

namespace orvantis {

QList<DeviceGroup> group_by_device(const QList<HidDeviceInfo> &interfaces)
{
    QList<DeviceGroup> groups;
    for (const HidDeviceInfo &info : interfaces) {
        // Looked up anew for each interface, since an append may move the groups. Devices A, B, A
        // give A with two interfaces, then B.
        DeviceGroup *group = nullptr;
        for (DeviceGroup &existing : groups)
            if (existing.device == info.device)
                group = &existing;
        if (!group) {
            groups.append(DeviceGroup{info.device, {}});
            group = &groups.last();
        }
        group->interfaces.append(info);
    }
    return groups;
}

void OneDeviceBackend::choose(const QByteArray &device)
{
    const std::lock_guard guard(_lock);
    // A separate flag, because an empty name is a valid choice: the interfaces of unknown device.
    _chosen = true;
    _device = device;
}

void OneDeviceBackend::choose_all()
{
    const std::lock_guard guard(_lock);
    _chosen = false;
    _device.clear();
}

QList<DeviceGroup> OneDeviceBackend::groups()
{
    return group_by_device(_backend.enumerate(LinkerUSB::VID, LinkerUSB::PID));
}

QList<HidDeviceInfo> OneDeviceBackend::enumerate(quint16 vid, quint16 pid)
{
    const QList<HidDeviceInfo> all = _backend.enumerate(vid, pid);
    const std::lock_guard guard(_lock);
    if (!_chosen)
        return all;
    QList<HidDeviceInfo> mine;
    for (const HidDeviceInfo &info : all)
        if (info.device == _device)
            mine.append(info);
    return mine;
}

std::unique_ptr<HidDevice> OneDeviceBackend::open_path(const QByteArray &path)
{
    std::unique_ptr<HidDevice> device = _backend.open_path(path);
    const std::lock_guard guard(_lock);
    // Not reached when the open throws, so the earlier path stays.
    _opened = path;
    return device;
}

QByteArray OneDeviceBackend::opened_path() const
{
    const std::lock_guard guard(_lock);
    return _opened;
}

}  // namespace orvantis
