#include "comm/hid_hotplug.h"
