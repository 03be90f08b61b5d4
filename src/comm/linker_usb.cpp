#include "comm/linker_usb.h"

namespace orvantis {}  // implementation to come
