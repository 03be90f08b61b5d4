// Reading 1,000 records through SpectralDevice -> LinkerUSB -> the simulated
// instrument with its wire-time model on. The wire floor is the sum of the
// shortest times the model allows for every reply of the read; the ratio of
// the elapsed time to it is what the software adds on top of the wire.
//
//   bench_read [runs]     runs per family (default 3); the median is reported
//
// Prints one line per family and, last, read_overhead_ratio=<x>: the worse of
// the two families' ratios.

#include "core/device.h"
#include "sim/sim_instrument.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#endif

using namespace orvantis;

namespace {

constexpr quint32 RECORDS = 1000;

struct Run {
    double elapsed_ms;
    double floor_ms;
    double ratio() const { return elapsed_ms / floor_ms; }
};

Run read_once(int family)
{
    const sim::SimConfig config = sim::make_instrument(family, 0, RECORDS);
    sim::SimInstrument instrument(config);
    instrument.set_wire_timing(true);
    LinkerUSB link(instrument);
    link.open();
    SpectralDevice device(link);

    instrument.reset_log();
    const auto start = std::chrono::steady_clock::now();
    const RecordSet set = device.records(family, RECORDS);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    if (set.records != config.records || set.names != config.names) {
        std::fprintf(stderr, "family %d: the records read differ from the instrument's\n", family);
        std::exit(1);
    }
    const auto floor = instrument.stats().wire_floor;
    return {std::chrono::duration<double, std::milli>(elapsed).count(), std::chrono::duration<double, std::milli>(floor).count()};
}

}  // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
#ifdef __linux__
    // The simulator models the wire with timed waits, which Linux may end up
    // to the thread's timer slack (50 µs) late; a real HID read wakes on the
    // arrival itself. A 1 ns slack keeps that artefact of the model out of
    // the figure (it would add about 1 % per 5 ms block on its own).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    double worst = 0;
    for (const int family : {1, 4}) {
        std::vector<Run> results;
        for (int i = 0; i < runs; ++i)
            results.push_back(read_once(family));
        std::sort(results.begin(), results.end(), [](const Run &a, const Run &b) { return a.ratio() < b.ratio(); });
        const Run median = results[results.size() / 2];
        std::printf("family %d: %u records%s, wire floor %.1f ms, elapsed %.1f ms, ratio %.4f\n", family, RECORDS,
                    family == 4 ? " with names" : "", median.floor_ms, median.elapsed_ms, median.ratio());
        worst = std::max(worst, median.ratio());
    }
    std::printf("read_overhead_ratio=%.4f\n", worst);
    return 0;
}
