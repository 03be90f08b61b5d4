#pragma once
// A HID backend without any attached instrument.

#include "comm/hid_backend.h"

namespace orvantis::test {

class NoDevices final : public HidBackend {
public:
    QList<HidDeviceInfo> enumerate(quint16, quint16) override { return {}; }
    std::unique_ptr<HidDevice> open_path(const QByteArray &) override { throw HidError("no such device"); }
};

}  // namespace orvantis::test
