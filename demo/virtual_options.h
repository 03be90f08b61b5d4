#pragma once
// The options of orvantis-virtual-instrument: the demo's options that choose
// the instrument (--family, --mode, --records, --older, --refused,
// --no-wire-delay), and its own:
//   --fault NAME[:AMOUNT][@BLOCK]  arms one of the simulator's faults for a
//                                  read of record memory (repeatable)
//   --interfaces N                 matching interfaces, 1..4; the last answers

#include "demo/demo_options.h"
#include "sim/sim_instrument.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QStringList>

namespace orvantis::demo {

inline constexpr int MAX_INTERFACES = 4;

struct VirtualChoice {
    DemoChoice instrument;
    int interfaces = 1;
    QList<sim::Fault> faults;  // armed in this order
};

// instrument_options and the two of the virtual instrument, described in
// Chinese or English.
QList<QCommandLineOption> virtual_options(bool chinese);

// The choice the parsed options make; cli::UsageError for a value that
// describes no instrument or no fault a virtual device can make.
VirtualChoice virtual_choice(const QCommandLineParser &parser);

// The fault one --fault value describes, for an instrument of `family`:
// NAME as fault_names lists them; AMOUNT as the simulator reads it (stall:
// milliseconds, 1000 when not given; wrong-size: data bytes of the reply;
// invalid-before, invalid-inside: reports; leading-garbage, trailing-bytes:
// bytes); BLOCK the 256-byte block of record memory whose read it strikes,
// counted from 0 (default 0). cli::UsageError when it describes none.
sim::Fault parse_fault(const QString &written, int family);

// The names --fault takes: the simulator's faults but those of the host's
// handle, which only the kernel could make fail.
QStringList fault_names();

}  // namespace orvantis::demo
