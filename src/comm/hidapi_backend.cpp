#include "comm/hidapi_backend.h"
