#pragma once
// Arrival and removal of the instrument on Linux: a libudev monitor of the
// hidraw subsystem, watched from the event loop with a QSocketNotifier. Which
// event concerns the instrument is decided by uevent_hotplug_event.

#include "comm/hotplug_source.h"
#include "comm/linker_usb.h"

#include <QObject>

#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace orvantis {

// "udev" when a udev daemon runs (its control socket `control` exists): its
// events come after its rules have given the node its access rights.
// "kernel" otherwise (a container, a minimal system): the kernel's own
// events, the only ones there are.
QByteArray udev_event_source(const QString &control = QStringLiteral("/run/udev/control"));

class UdevMonitor : public QObject, public HotplugSource {
public:
    // Starts a monitor on udev_event_source() that reports the instrument's
    // hidraw nodes to `callback`, later, from the event loop of the calling
    // (GUI) thread. Null when libudev can't set up or bind the monitor.
    static std::unique_ptr<UdevMonitor> start(Callback callback, quint16 vid = LinkerUSB::VID,
                                              quint16 pid = LinkerUSB::PID);
    ~UdevMonitor() override;
    UdevMonitor(const UdevMonitor &) = delete;
    UdevMonitor &operator=(const UdevMonitor &) = delete;

    // "udev" or "kernel".
    QByteArray source() const { return _source; }
    // The monitor's socket is being watched (false after close).
    bool watching() const;

    void close() override;

private:
    UdevMonitor(Callback callback, QByteArray stem, QByteArray source);
    void _receive();

    Callback _callback;
    QByteArray _stem;
    QByteArray _source;
    std::shared_ptr<bool> _open = std::make_shared<bool>(true);  // shared with scheduled deliveries
    udev *_udev = nullptr;
    udev_monitor *_monitor = nullptr;
    QSocketNotifier *_notifier = nullptr;  // child
};

}  // namespace orvantis
