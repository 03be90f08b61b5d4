#pragma once
#include "comm/hid_backend.h"
