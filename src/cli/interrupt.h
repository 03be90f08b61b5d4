#pragma once
// Ctrl+C (SIGINT) or SIGTERM while --export or --report runs: the first one
// asks the run to stop at its next checkpoint (between memory blocks of the
// read, between pages of a report), so that the temporary file is removed
// and the file at FILE stays as it was; the run then ends with INTERRUPTED.
// A second one ends the program at once, as it would without this.

namespace orvantis::cli {

// Installs the handlers (once per run of the command line).
void catch_interrupts();

// Whether an interrupt came since catch_interrupts. Any thread.
bool interrupted();

}  // namespace orvantis::cli
