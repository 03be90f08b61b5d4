#include "comm/hid_hotplug.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtEndian>

namespace orvantis {

namespace {

constexpr qsizetype SIZE_FIELD = 4;
constexpr qsizetype TYPE_OFFSET = 4;
// The smallest declared size that holds a name's first code unit; it also
// covers the 12-byte broadcast header (size, type, reserved).
constexpr quint32 MIN_DECLARED_SIZE = BROADCAST_NAME_OFFSET + 2;

quint32 read_u32(QByteArrayView bytes, qsizetype offset)
{
    return qFromLittleEndian<quint32>(bytes.data() + offset);
}

} // namespace

QString hotplug_device_token(quint16 vid, quint16 pid)
{
    return QStringLiteral("vid_%1&pid_%2").arg(vid, 4, 16, QLatin1Char('0')).arg(pid, 4, 16, QLatin1Char('0'));
}

QString device_path(QByteArrayView notification)
{
    if (notification.size() < SIZE_FIELD)
        return {};
    // The declared size includes the whole name, its terminating zero too, so
    // the name ends within it. Reading stops at the declared end all the same:
    // that bound only keeps a damaged or truncated notification from being
    // read past its own bytes.
    const quint32 declared = read_u32(notification, 0);
    if (declared < MIN_DECLARED_SIZE || declared > quint64(notification.size()))
        return {};
    if (read_u32(notification, TYPE_OFFSET) != BROADCAST_DEVICE_INTERFACE)
        return {};

    const qsizetype units = (qsizetype(declared) - BROADCAST_NAME_OFFSET) / 2;
    const char *name = notification.data() + BROADCAST_NAME_OFFSET;
    QString path;
    path.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = qFromLittleEndian<quint16>(name + 2 * i);
        if (unit == 0)
            break;
        path.append(QChar(unit));
    }
    return path.toLower();
}

std::optional<QString> hotplug_event(quint32 message, quintptr wparam, QByteArrayView notification,
                                     const QString &device_token)
{
    if (message != DEVICE_CHANGE_MESSAGE || (wparam != DEVICE_ARRIVAL && wparam != DEVICE_REMOVE_COMPLETE))
        return std::nullopt;
    const QString path = device_path(notification);
    if (path.isEmpty() || device_token.isEmpty() || !path.contains(device_token))
        return std::nullopt;
    return wparam == DEVICE_ARRIVAL ? QStringLiteral("arrival") : QStringLiteral("removal");
}

HidHotplugFilter::HidHotplugFilter(Callback callback, quint16 vid, quint16 pid)
    : callback(std::move(callback)), device_token(hotplug_device_token(vid, pid))
{
}

HidHotplugFilter::~HidHotplugFilter()
{
    close();
}

void HidHotplugFilter::schedule_callback(const QString &event) const
{
    // The timer carries its own copy of the callback, so a filter closed and
    // destroyed in the meantime is never touched.
    QTimer::singleShot(0, [deliver = callback, event] {
        if (deliver)
            deliver(event);
    });
}

std::unique_ptr<HidHotplugFilter> install_hid_hotplug_native(const std::function<quintptr()> &window_id,
                                                             HidHotplugFilter::Callback callback)
{
#ifdef Q_OS_WIN
    auto filter = std::make_unique<HidHotplugFilter>(std::move(callback));
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    app->installNativeEventFilter(filter.get());
    if (!filter->register_window(window_id())) {
        filter->close();
        return nullptr;
    }
    return filter;
#else
    Q_UNUSED(window_id);
    Q_UNUSED(callback);
    return nullptr;
#endif
}

#ifndef Q_OS_WIN

// Off Windows there are no device notifications: nothing to register, and
// every native event passes untouched.

bool HidHotplugFilter::register_window(quintptr window_id)
{
    Q_UNUSED(window_id);
    return false;
}

void HidHotplugFilter::close()
{
    _notification = nullptr;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool HidHotplugFilter::nativeEventFilter(const QByteArray &event_type, void *message, qintptr *result)
{
    Q_UNUSED(event_type);
    Q_UNUSED(message);
    if (result)
        *result = 0;
    return false;
}

#endif

} // namespace orvantis
