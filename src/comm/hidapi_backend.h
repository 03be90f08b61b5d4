#pragma once
// The real HID backend: hidapi (hidraw on Linux). The only part of the
// program that sees hidapi itself.

#include "comm/hid_backend.h"

namespace orvantis {

class HidapiBackend : public HidBackend {
public:
    // Initialises hidapi once per process; it is finalised at process end.
    HidapiBackend();

    // Matching interfaces in hidapi's order. HidError when hidapi cannot
    // start or cannot enumerate.
    QList<HidDeviceInfo> enumerate(quint16 vid, quint16 pid) override;
    // HidError with hidapi's reason when the interface cannot be opened.
    std::unique_ptr<HidDevice> open_path(const QByteArray &path) override;
};

}  // namespace orvantis
