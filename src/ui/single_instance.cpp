#include "ui/single_instance.h"

namespace orvantis {

// Off Windows the program always starts; Windows builds use single_instance_win.cpp.
bool already_running() { return false; }

}  // namespace orvantis
