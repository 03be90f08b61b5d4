#pragma once
// The host's own arrival and removal notifications for the real program: the
// device-notification filter on Windows, the udev monitor on Linux, nothing
// elsewhere (the polls alone notice changes there).

#include "comm/hotplug_source.h"

namespace orvantis {

HotplugFactory host_hotplug();

}  // namespace orvantis
