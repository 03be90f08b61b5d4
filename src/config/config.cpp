#include "config/config.h"

namespace orvantis {}  // implementation to come
