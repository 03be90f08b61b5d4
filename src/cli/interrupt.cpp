#include "cli/interrupt.h"

#include <csignal>

namespace orvantis::cli {

namespace {

volatile std::sig_atomic_t asked = 0;

extern "C" void on_interrupt(int signal_number)
{
    asked = 1;
    // The next one takes the system's way: the program ends.
    std::signal(signal_number, SIG_DFL);
}

}  // namespace

void catch_interrupts()
{
    asked = 0;
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
}

bool interrupted()
{
    return asked != 0;
}

}  // namespace orvantis::cli
