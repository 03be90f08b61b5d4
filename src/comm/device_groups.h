#pragma once
// Several meters attached at once. The matching interfaces are grouped by
// the physical device they belong to (HidDeviceInfo::device); each group is
// one meter, opened the way the window opens its one meter: the last
// interface of the group. Interfaces whose backend can't tell their device
// form one group together, as if one meter were attached.

#include "comm/hid_backend.h"

#include <QByteArray>
#include <QList>

#include <mutex>

namespace orvantis {

struct DeviceGroup {
    QByteArray device;                // the shared device name; empty: unknown
    QList<HidDeviceInfo> interfaces;  // in enumeration order
    // The interface a transport opens: the last one.
    const QByteArray &path() const { return interfaces.constLast().path; }
};

// Groups in the order their first interface was enumerated.
QList<DeviceGroup> group_by_device(const QList<HidDeviceInfo> &interfaces);

// A backend that shows only one group of another backend's interfaces, so
// that a transport over it sees one meter. Until a group is chosen it shows
// all of them.
class OneDeviceBackend : public HidBackend {
public:
    // `backend` outlives this object.
    explicit OneDeviceBackend(HidBackend &backend) : _backend(backend) {}

    // From now on only the interfaces of `device` are enumerated.
    void choose(const QByteArray &device);
    // All interfaces again.
    void choose_all();

    // The groups the underlying backend shows now. HidError as enumerate.
    QList<DeviceGroup> groups();

    QList<HidDeviceInfo> enumerate(quint16 vid, quint16 pid) override;
    std::unique_ptr<HidDevice> open_path(const QByteArray &path) override;

    // The path of the interface opened last; empty before the first open.
    QByteArray opened_path() const;

private:
    HidBackend &_backend;
    mutable std::mutex _lock;
    bool _chosen = false;
    QByteArray _device;
    QByteArray _opened;
};

}  // namespace orvantis
