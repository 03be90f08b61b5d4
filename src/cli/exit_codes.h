#pragma once
// How the command line ends: the process's exit code. Scripts test these, so
// their numbers never change.

#include "config/config.h"

namespace orvantis::cli {

enum ExitCode : int {
    SUCCESS = 0,
    NO_INSTRUMENT = 1,                          // none found within --wait
    CONFIGURATION_ERROR = CONFIGURATION_FAILURE,  // a table can't be used (as the window)
    REFUSED = 3,                                // a model or firmware this software doesn't serve
    READ_FAILED = 4,                            // a stage of the read failed, or its records can't become rows
    NOT_WRITTEN = 5,                            // FILE can't be written
    ALREADY_RUNNING = 6,                        // another copy, or another program, holds the instrument
    CANNOT_OPEN = 7,                            // found, but can't be opened or identified
    FEWER_RECORDS = 8,                          // --from N, but the meter holds fewer than N - 1 records
    USAGE_ERROR = 64,                           // the options don't make sense
    INTERRUPTED = 130,                          // Ctrl+C (or SIGTERM): stopped, FILE untouched
};

}  // namespace orvantis::cli
