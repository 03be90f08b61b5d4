#pragma once
// Arrival and removal of the instrument, as told by Windows device
// notifications for the HID interface class. The decision which notification
// concerns the instrument is portable and lives in free functions; only the
// registration and the reading of the native message are Windows code.
// Off Windows nothing is installed and the caller relies on its polls.

#include "comm/hotplug_source.h"
#include "comm/linker_usb.h"

#include <QAbstractNativeEventFilter>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvantis {

// Windows values of the device-change message (WM_DEVICECHANGE), its wParam
// for an arrival (DBT_DEVICEARRIVAL) and a removal (DBT_DEVICEREMOVECOMPLETE),
// and the broadcast type of a device interface (DBT_DEVTYP_DEVICEINTERFACE).
// Own names, because windows.h defines the Windows ones as macros.
inline constexpr quint32 DEVICE_CHANGE_MESSAGE = 0x0219;
inline constexpr quintptr DEVICE_ARRIVAL = 0x8000;
inline constexpr quintptr DEVICE_REMOVE_COMPLETE = 0x8004;
inline constexpr quint32 BROADCAST_DEVICE_INTERFACE = 5;

// Layout of a device-interface broadcast (little-endian): size at 0, broadcast
// type at 4, reserved at 8, class GUID at 12, zero-terminated UTF-16 path at 28.
inline constexpr qsizetype BROADCAST_NAME_OFFSET = 28;

// "vid_xxxx&pid_xxxx", four lower-case hex digits each: the part of a device
// path that names the instrument's interfaces.
QString hotplug_device_token(quint16 vid, quint16 pid);

// The lower-cased device path of a device-interface notification, or empty
// text. `notification` is every byte known to be readable. The path is read
// from offset 28 up to its first zero code unit, but never past the size the
// notification declares for itself (offset 0) nor past the given bytes; a
// notification that declares less than a name's first code unit, more than
// was given, or another broadcast type yields empty text.
QString device_path(QByteArrayView notification);

// "arrival" or "removal" when a native message is a device-interface arrival
// or removal whose path contains `device_token` (any letter case); otherwise
// nothing. `message`, `wparam` are the native message's; `notification` is
// the broadcast its lParam points at (empty when lParam is null).
std::optional<QString> hotplug_event(quint32 message, quintptr wparam, QByteArrayView notification,
                                     const QString &device_token);

// Application-wide native event filter that reports the instrument's arrival
// and removal to `callback`. Every message passes on unhandled; a matching
// notification is reported later, from the event loop, never from inside the
// native message handling. Lives on the GUI thread.
class HidHotplugFilter : public QAbstractNativeEventFilter, public HotplugSource {
public:
    using Callback = HotplugSource::Callback;

    explicit HidHotplugFilter(Callback callback, quint16 vid = LinkerUSB::VID, quint16 pid = LinkerUSB::PID);
    // Closes the filter, so a forgotten close leaves no registration behind.
    ~HidHotplugFilter() override;
    HidHotplugFilter(const HidHotplugFilter &) = delete;
    HidHotplugFilter &operator=(const HidHotplugFilter &) = delete;

    // Asks Windows to send HID interface notifications to the native window
    // `window_id` (an HWND). True on success; always false off Windows.
    // (Named so because `register` is a C++ keyword.)
    bool register_window(quintptr window_id);

    // Unregisters the notification (once, however often it is called) and
    // removes the filter from the application, if there is one.
    void close() override;

    // Always answers not handled, with *result 0, so every notification also
    // reaches Qt's and Windows' own processing.
    bool nativeEventFilter(const QByteArray &event_type, void *message, qintptr *result) override;

    // Runs `callback(event)` from the event loop through a zero-delay
    // single-shot timer; never calls it inline. Each call delivers once.
    void schedule_callback(const QString &event) const;

    Callback callback;
    QString device_token;

private:
    void *_notification = nullptr; // registration handle; null before register and after close
};

// Installs the filter on the application and registers it for the native
// window that `window_id` hands out (called only on Windows, after the filter
// is installed). Null off Windows, without an application object, or when the
// registration fails; then nothing stays installed.
std::unique_ptr<HidHotplugFilter> install_hid_hotplug_native(const std::function<quintptr()> &window_id,
                                                             HidHotplugFilter::Callback callback);

// The same for a widget (the main window): its native handle is taken from
// winId(), which creates the native window if needed. A template so that this
// layer needs no widgets: the caller's type provides winId().
template <typename Window>
std::unique_ptr<HidHotplugFilter> install_hid_hotplug(Window *window, HidHotplugFilter::Callback callback)
{
    return install_hid_hotplug_native([window] { return static_cast<quintptr>(window->winId()); },
                                      std::move(callback));
}

} // namespace orvantis
