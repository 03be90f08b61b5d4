/*
 * Picks the notification source at compile time, so the returned factory contains one platform's
 * branch and, capturing nothing, can be called long after host_hotplug() has returned.
 */
#include "comm/host_hotplug.h"

#include "comm/hid_hotplug.h"

#ifdef Q_OS_LINUX
#include "comm/udev_monitor.h"
#endif

namespace orvantis {

HotplugFactory host_hotplug()
{
    return [](const std::function<quintptr()> &native_window,
              HotplugSource::Callback callback) -> std::unique_ptr<HotplugSource> {
#if defined(Q_OS_WIN)
        // The window getter is handed on uncalled here.
        return install_hid_hotplug_native(native_window, std::move(callback));
#elif defined(Q_OS_LINUX)
        Q_UNUSED(native_window);
        return UdevMonitor::start(std::move(callback));
#else
        Q_UNUSED(native_window);
        Q_UNUSED(callback);
        return nullptr;
#endif
    };
}

}  // namespace orvantis
