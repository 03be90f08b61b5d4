// Windows half of the hot-plug filter: registration for HID interface
// notifications and the reading of WM_DEVICECHANGE messages.

#include "comm/hid_hotplug.h"

#include <QCoreApplication>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <dbt.h>

#include <cstring>

namespace orvantis {

static_assert(DEVICE_CHANGE_MESSAGE == WM_DEVICECHANGE);
static_assert(DEVICE_ARRIVAL == DBT_DEVICEARRIVAL);
static_assert(DEVICE_REMOVE_COMPLETE == DBT_DEVICEREMOVECOMPLETE);
static_assert(BROADCAST_DEVICE_INTERFACE == DBT_DEVTYP_DEVICEINTERFACE);
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == BROADCAST_NAME_OFFSET);

namespace {

// The HID device interface class.
constexpr GUID HID_CLASS_GUID = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// The notification at `lparam` as bytes: exactly the size it declares, which
// is what Windows allocated for it (the header's first field).
QByteArrayView notification_bytes(quintptr lparam)
{
    if (lparam == 0)
        return {};
    const auto *bytes = reinterpret_cast<const char *>(lparam);
    DWORD declared = 0;
    std::memcpy(&declared, bytes, sizeof declared);
    if (declared < sizeof declared)
        return {};
    return QByteArrayView(bytes, qsizetype(declared));
}

} // namespace

bool HidHotplugFilter::register_window(quintptr window_id)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_reserved = 0;
    filter.dbcc_classguid = HID_CLASS_GUID;
    // Only DEVICE_NOTIFY_WINDOW_HANDLE: notifications come for the HID class alone.
    _notification = RegisterDeviceNotificationW(reinterpret_cast<HWND>(window_id), &filter,
                                                DEVICE_NOTIFY_WINDOW_HANDLE);
    return _notification != nullptr;
}

void HidHotplugFilter::close()
{
    if (_notification) {
        UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(_notification));
        _notification = nullptr;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool HidHotplugFilter::nativeEventFilter(const QByteArray &event_type, void *message, qintptr *result)
{
    if (result)
        *result = 0;
    // Every native message of the application comes here: one comparison
    // lets all but device changes through at once.
    if (!message || !event_type.startsWith("windows"))
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_DEVICECHANGE)
        return false;
    // Only these two carry a broadcast header at lParam; for other wParams
    // lParam is no pointer and must not be read.
    if (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE)
        return false;
    const std::optional<QString> event =
        hotplug_event(msg->message, quintptr(msg->wParam), notification_bytes(quintptr(msg->lParam)), device_token);
    if (event)
        schedule_callback(*event);
    // Never swallowed: Qt and Windows still process the notification.
    return false;
}

} // namespace orvantis
