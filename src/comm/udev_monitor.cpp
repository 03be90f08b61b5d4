/*
 * Turns libudev events for hidraw nodes into callback calls made from the event loop. start()
 * builds the chain from udev context to netlink monitor to socket notifier, _receive() empties the
 * socket when the notifier fires, and uevent_hotplug_event picks the events worth delivering. A
 * shared flag ties scheduled deliveries to the monitor's life: close() clears it, so a delivery
 * still waiting then is dropped.
 */
#include "comm/udev_monitor.h"

#include <libudev.h>

#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

namespace orvantis {

QByteArray udev_event_source(const QString &control)
{
    return QFileInfo::exists(control) ? QByteArrayLiteral("udev") : QByteArrayLiteral("kernel");
}

UdevMonitor::UdevMonitor(Callback callback, QByteArray stem, QByteArray source)
    : _callback(std::move(callback)), _stem(std::move(stem)), _source(std::move(source))
{
}

// Each early return destroys the half-built monitor, whose destructor runs close() and releases
// just the handles obtained so far.
std::unique_ptr<UdevMonitor> UdevMonitor::start(Callback callback, quint16 vid, quint16 pid)
{
    std::unique_ptr<UdevMonitor> monitor(
        new UdevMonitor(std::move(callback), uevent_device_stem(vid, pid), udev_event_source()));
    monitor->_udev = udev_new();
    if (!monitor->_udev)
        return nullptr;
    monitor->_monitor = udev_monitor_new_from_netlink(monitor->_udev, monitor->_source.constData());
    if (!monitor->_monitor)
        return nullptr;
    // Only hidraw nodes reach the program; the decision looks again anyway.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor->_monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(monitor->_monitor) < 0)
        return nullptr;
    const int fd = udev_monitor_get_fd(monitor->_monitor);
    if (fd < 0)
        return nullptr;
    monitor->_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, monitor.get());
    connect(monitor->_notifier, &QSocketNotifier::activated, monitor.get(), [m = monitor.get()] { m->_receive(); });
    return monitor;
}

UdevMonitor::~UdevMonitor()
{
    close();
}

bool UdevMonitor::watching() const
{
    return _notifier && _notifier->isEnabled();
}

// The notifier goes before the monitor because it watches a descriptor the monitor owns. The
// pointers are nulled, so a second call, such as the destructor's after an explicit close,
// releases nothing twice.
void UdevMonitor::close()
{
    *_open = false;
    if (_notifier) {
        _notifier->setEnabled(false);
        delete _notifier;
        _notifier = nullptr;
    }
    if (_monitor) {
        udev_monitor_unref(_monitor);
        _monitor = nullptr;
    }
    if (_udev) {
        udev_unref(_udev);
        _udev = nullptr;
    }
}

void UdevMonitor::_receive()
{
    // Everything queued on the socket; it never blocks.
    while (_monitor) {
        udev_device *device = udev_monitor_receive_device(_monitor);
        if (!device)
            return;
        UeventProperties properties;
        for (udev_list_entry *entry = udev_device_get_properties_list_entry(device); entry;
             entry = udev_list_entry_get_next(entry)) {
            const char *value = udev_list_entry_get_value(entry);
            // Copied because the strings belong to the device, which is released below.
            properties.insert(QByteArray(udev_list_entry_get_name(entry)), QByteArray(value ? value : ""));
        }
        udev_device_unref(device);
        if (const std::optional<QString> event = uevent_hotplug_event(properties, _stem)) {
            // Delivered from the event loop, after this handler has returned.
            QTimer::singleShot(0, [deliver = _callback, open = _open, event = *event] {
                // The lambda holds copies and the shared flag, not the monitor itself, so it can
                // still run after the monitor is destroyed.
                if (*open && deliver)
                    deliver(event);
            });
        }
    }
}

}  // namespace orvantis
