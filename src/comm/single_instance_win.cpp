#include "comm/single_instance.h"

#include <windows.h>

namespace orvantis {

namespace {

// The mutex handle, never closed: the name stays taken until the process
// ends, and the system frees it then.
HANDLE _mutex = nullptr;

}  // namespace

QString instance_lock_path() { return {}; }

bool already_running()
{
    _mutex = CreateMutexW(nullptr, FALSE, L"Quenmark_Orvantis_V1_03");
    // Read at once: 183 (ERROR_ALREADY_EXISTS) means another process created
    // it. Any other value, a failed creation included, lets this one start.
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace orvantis
