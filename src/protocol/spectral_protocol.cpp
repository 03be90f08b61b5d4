#include "protocol/spectral_protocol.h"

namespace orvantis {}  // implementation to come
