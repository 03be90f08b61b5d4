#pragma once
// Which simulated instrument the demo starts with, chosen by its own options
// (the window and the command line alike) or by its instrument window:
//   --family N                 layout family 1..6 (default 1)
//   --mode M                   0 or 1; 1 (photon flux) for families 1 and 4 only
//   --records K                stored records, 0..200000 (default 36)
//   --older                    an older model without the key-info block
//   --refused low-firmware|unknown-model
//                              a meter this software must refuse
//   --no-wire-delay            replies at once, not paced like USB
//   --no-permission            its node can't be opened (as without the udev rule)
// The same choice always gives the same instrument and the same records.

#include "sim/sim_instrument.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

#include <memory>
#include <optional>

namespace orvantis::demo {

inline constexpr int MAX_RECORDS = 200000;

struct DemoChoice {
    int family = 1;  // 1..6
    int mode = 0;    // 0, or 1 for families 1 and 4
    int records = 36;
    bool older = false;
    std::optional<sim::Refusal> refusal;  // a meter to refuse (family kept; mode, older ignored)
    bool wire_delay = true;
    bool no_permission = false;
    friend bool operator==(const DemoChoice &, const DemoChoice &) = default;
};

// What the chosen instrument holds; `seed` picks its measurements.
sim::SimConfig config_for(const DemoChoice &choice, quint32 seed = 1);

// The simulated instrument of a choice, plugged in, its node named like a
// device node (/dev/hidraw0).
std::unique_ptr<sim::SimInstrument> make_demo_instrument(const DemoChoice &choice);

// The options that choose the instrument itself (all but --no-permission),
// shared with orvantis-virtual-instrument; described in Chinese or English.
QList<QCommandLineOption> instrument_options(bool chinese);

// The demo's options: instrument_options and --no-permission.
QList<QCommandLineOption> demo_options(bool chinese);

// The choice instrument_options make (no_permission stays false).
// cli::UsageError for a value out of range or a mode the family doesn't have.
DemoChoice instrument_choice(const QCommandLineParser &parser);

// The choice the parsed demo options make; cli::UsageError as instrument_choice.
DemoChoice demo_choice(const QCommandLineParser &parser);

// For the window: takes the demo's options with their values out of
// argc/argv, leaving the rest for Qt, and returns the choice they make.
// cli::UsageError as demo_choice, or for an option without its value.
DemoChoice take_demo_choice(int &argc, char **argv);

}  // namespace orvantis::demo
