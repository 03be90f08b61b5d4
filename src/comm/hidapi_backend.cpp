#include "comm/hidapi_backend.h"

#include <hidapi.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <memory>
#include <mutex>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orvantis {

namespace {

// hid_init once per process, hid_exit when the process ends (after every
// backend object is gone, since those live in main or below).
class Library {
public:
    Library() : _ready(hid_init() == 0) {}
    ~Library()
    {
        if (_ready)
            hid_exit();
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    bool ready() const { return _ready; }

private:
    bool _ready;
};

Library &library()
{
    static Library instance;
    return instance;
}

// hidapi keeps the reason of the last global failure (enumerate, open) in one
// process-wide string: those calls and their hid_error(NULL) go under one lock.
std::mutex &global_lock()
{
    static std::mutex lock;
    return lock;
}

std::string reason(hid_device *device)
{
    const wchar_t *text = hid_error(device);
    return text ? QString::fromWCharArray(text).toStdString() : std::string("unknown hidapi failure");
}

void require_library()
{
    if (!library().ready())
        throw HidError("hidapi initialisation failed: " + reason(nullptr));
}

class HidapiDevice : public HidDevice {
public:
    explicit HidapiDevice(hid_device *handle) : _handle(handle) {}
    ~HidapiDevice() override
    {
        if (_handle)
            hid_close(_handle);
    }
    HidapiDevice(const HidapiDevice &) = delete;
    HidapiDevice &operator=(const HidapiDevice &) = delete;

    void set_nonblocking(bool on) override
    {
        if (hid_set_nonblocking(handle(), on ? 1 : 0) != 0)
            throw HidError("hid_set_nonblocking failed: " + reason(_handle));
    }

    QByteArray read(qsizetype max_length, int timeout_ms) override
    {
        QByteArray buffer(max_length, '\0');
        const int got = hid_read_timeout(handle(), reinterpret_cast<unsigned char *>(buffer.data()),
                                         size_t(buffer.size()), timeout_ms);
        if (got < 0)
            throw HidError("hid_read_timeout failed: " + reason(_handle));
        buffer.truncate(got);
        return buffer;
    }

    int write(const QByteArray &report) override
    {
        return hid_write(handle(), reinterpret_cast<const unsigned char *>(report.constData()),
                         size_t(report.size()));
    }

    void close() override
    {
        // hid_close reports nothing; the handle is gone either way.
        hid_close(handle());
        _handle = nullptr;
    }

private:
    hid_device *handle() const
    {
        if (!_handle)
            throw HidError("HID handle already closed");
        return _handle;
    }

    hid_device *_handle;
};

// hidapi 0.13 returns NULL both when enumeration fails and when nothing
// matches, and sets a global error text in both cases ("No HID devices ...").
// Only a text other than that one (or than "Success") means a real failure.
bool nothing_found(const std::string &text)
{
    return text.empty() || text == "Success" || text.rfind("No HID devices", 0) == 0;
}

// The errno of a failed hid_open_path. hidapi formats its error text after
// the failing open(), which may overwrite errno; a refused access is
// confirmed with access(), which asks the same question without opening.
int open_failure_errno(const QByteArray &path, int saved)
{
#ifdef Q_OS_UNIX
    if (saved != EACCES && saved != EPERM && ::access(path.constData(), R_OK | W_OK) != 0
        && (errno == EACCES || errno == EPERM))
        return errno;
#else
    Q_UNUSED(path);
#endif
    return saved;
}

}  // namespace

QByteArray hidraw_instance(const QByteArray &path, const QString &sysfs)
{
    const QString node = QFileInfo(QString::fromLocal8Bit(path)).fileName();
    if (!node.startsWith(QLatin1String("hidraw")))
        return {};
    const QString link = QDir(sysfs).filePath(QStringLiteral("class/hidraw/%1/device").arg(node));
    const QString target = QFileInfo(link).symLinkTarget();
    return target.isEmpty() ? QByteArray() : QFileInfo(target).fileName().toLocal8Bit();
}

QByteArray hidraw_device(const QByteArray &path, const QString &sysfs)
{
    const QString node = QFileInfo(QString::fromLocal8Bit(path)).fileName();
    if (!node.startsWith(QLatin1String("hidraw")))
        return {};
    QFile uevent(QDir(sysfs).filePath(QStringLiteral("class/hidraw/%1/device/uevent").arg(node)));
    if (!uevent.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : uevent.readAll().split('\n')) {
        if (!line.startsWith("HID_PHYS="))
            continue;
        const QByteArray phys = line.mid(9);
        // "usb-0000:00:14.0-2/input1": the part before the interface.
        const qsizetype slash = phys.lastIndexOf('/');
        return slash > 0 ? phys.left(slash) : phys;
    }
    return {};
}

HidapiBackend::HidapiBackend()
{
    library();
}

QList<HidDeviceInfo> HidapiBackend::enumerate(quint16 vid, quint16 pid)
{
    require_library();
    QList<HidDeviceInfo> found;
    const std::lock_guard guard(global_lock());
    const std::unique_ptr<hid_device_info, void (*)(hid_device_info *)> list(hid_enumerate(vid, pid),
                                                                           hid_free_enumeration);
    if (!list) {
        const std::string text = reason(nullptr);
        if (!nothing_found(text))
            throw HidError("hid_enumerate failed: " + text);
        return found;
    }
    for (const hid_device_info *info = list.get(); info; info = info->next) {
        const QByteArray path(info->path ? info->path : "");
        found.append(HidDeviceInfo{path, hidraw_instance(path), hidraw_device(path)});
    }
    return found;
}

std::unique_ptr<HidDevice> HidapiBackend::open_path(const QByteArray &path)
{
    require_library();
    const std::lock_guard guard(global_lock());
    errno = 0;
    hid_device *handle = hid_open_path(path.constData());
    if (!handle) {
        const int saved = errno;
        throw HidError("hid_open_path(" + path.toStdString() + ") failed: " + reason(nullptr),
                       open_failure_errno(path, saved), path);
    }
    return std::make_unique<HidapiDevice>(handle);
}

}  // namespace orvantis
