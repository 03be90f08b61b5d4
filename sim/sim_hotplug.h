#pragma once
// Arrival and removal notifications of the simulated instrument: the source
// the demo and the tests hand to the main window in place of the host's, so
// that they never receive the host's real events. Plugging, unplugging and
// swapping the instrument (from any thread) reach the callback later, from
// the event loop of the thread that made the source.

#include "comm/hotplug_source.h"
#include "sim/sim_instrument.h"

#include <QObject>

namespace orvantis::sim {

class SimHotplugSource : public QObject, public HotplugSource {
public:
    // The instrument outlives the source.
    SimHotplugSource(SimInstrument &instrument, Callback callback);
    ~SimHotplugSource() override;
    SimHotplugSource(const SimHotplugSource &) = delete;
    SimHotplugSource &operator=(const SimHotplugSource &) = delete;

    void close() override;

private:
    SimInstrument &_instrument;
    Callback _callback;
    int _watch = -1;  // -1 once closed
};

// A factory for the main window: every source it makes listens to `instrument`.
HotplugFactory hotplug_factory(SimInstrument &instrument);

}  // namespace orvantis::sim
