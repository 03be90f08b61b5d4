#pragma once
// Several simulated instruments attached at once, as one HID backend: the
// interfaces of each in the order they were added, every open handed to the
// instrument that lists the path. Give each its own paths first
// (SimInstrument::set_path_prefix).

#include "comm/hid_backend.h"
#include "sim/sim_instrument.h"

#include <QList>

namespace orvantis::sim {

class SimRack : public HidBackend {
public:
    // The instrument outlives the rack.
    void add(SimInstrument &instrument) { _instruments.append(&instrument); }

    QList<HidDeviceInfo> enumerate(quint16 vid, quint16 pid) override;
    // HidError when no instrument lists the path.
    std::unique_ptr<HidDevice> open_path(const QByteArray &path) override;

private:
    QList<SimInstrument *> _instruments;
};

}  // namespace orvantis::sim
