#include "sim/sim_hotplug.h"

#include <QMetaObject>

namespace orvantis::sim {

SimHotplugSource::SimHotplugSource(SimInstrument &instrument, Callback callback)
    : _instrument(instrument), _callback(std::move(callback))
{
    // Called under the instrument's lock, possibly on another thread: only
    // posted to this object, whose thread runs the callback.
    _watch = _instrument.watch([this](const QString &event) {
        QMetaObject::invokeMethod(
            this,
            [this, event] {
                if (_watch >= 0 && _callback)
                    _callback(event);
            },
            Qt::QueuedConnection);
    });
}

SimHotplugSource::~SimHotplugSource()
{
    close();
}

void SimHotplugSource::close()
{
    if (_watch < 0)
        return;
    _instrument.unwatch(_watch);
    _watch = -1;
}

HotplugFactory hotplug_factory(SimInstrument &instrument)
{
    return [&instrument](const std::function<quintptr()> &, HotplugSource::Callback callback) {
        return std::unique_ptr<HotplugSource>(std::make_unique<SimHotplugSource>(instrument, std::move(callback)));
    };
}

}  // namespace orvantis::sim
