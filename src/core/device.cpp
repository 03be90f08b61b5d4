#include "core/device.h"

namespace orvantis {}  // implementation to come
