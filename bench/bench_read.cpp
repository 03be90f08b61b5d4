// Reading 1,000 records through SpectralDevice -> LinkerUSB -> the simulated
// instrument with its wire-time model on. The wire floor is the shortest time
// the model allows for the read, computed from the record count, the block
// plan and the model's constants (sim::read_wire_floor), not from the requests
// the simulator saw: a redundant request shows up as overhead. The ratio of
// the elapsed time to it is what the software adds on top of the wire.
//
//   bench_read [runs]     runs per family (default 3); the median is reported
//
// Prints one line per family and, last, read_overhead_ratio=<x>: the worse of
// the two families' ratios, and read_cpu_us_per_block=<x>: the larger of their
// processor times per memory read. The processor time beside each ratio is what the
// code itself spends; the rest of the overhead is the wake-up latency of the
// thread after the last report of each reply, which grows with machine load;
// the first line measures it on its own (a block lasts 6 ms on the wire, one
// report out and five back, so each 60 us of overshoot costs 1 %).

#include "core/device.h"
#include "sim/sim_instrument.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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
    double cpu_ms;  // processor time of the whole read: device, transport and simulator
    int blocks;     // memory reads the read made
    double ratio() const { return elapsed_ms / floor_ms; }
    double cpu_us_per_block() const { return 1000.0 * cpu_ms / blocks; }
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
    const std::clock_t cpu_start = std::clock();
    const auto start = std::chrono::steady_clock::now();
    const RecordSet set = device.records(family, RECORDS);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double cpu_ms = 1000.0 * double(std::clock() - cpu_start) / CLOCKS_PER_SEC;

    if (set.records != config.records || set.names != config.names) {
        std::fprintf(stderr, "family %d: the records read differ from the instrument's\n", family);
        std::exit(1);
    }
    const auto floor = sim::read_wire_floor(family, RECORDS, false);
    const sim::SimStats stats = instrument.stats();
    if (stats.wire_floor != floor) {
        // Not fatal: the figure stays honest, since the floor ignores what was asked.
        std::fprintf(stderr, "family %d: the requests made (floor %lld us) differ from the block plan (%lld us)\n", family,
                     static_cast<long long>(stats.wire_floor.count()), static_cast<long long>(floor.count()));
    }
    return {std::chrono::duration<double, std::milli>(elapsed).count(), std::chrono::duration<double, std::milli>(floor).count(),
            cpu_ms, stats.requests};
}

// Mean lateness of a 1 ms timed wait on a condition variable: what the
// machine adds to every report the simulator paces, whatever the code does.
double wake_overshoot_us()
{
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    constexpr int WAITS = 200;
    double late = 0;
    for (int i = 0; i < WAITS; ++i) {
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (never.wait_until(lock, due) == std::cv_status::no_timeout) {
        }
        late += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - due).count();
    }
    return late / WAITS;
}

}  // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
#ifdef __linux__
    // The simulator models the wire with timed waits, which Linux may end up
    // to the thread's timer slack (50 µs) late; a real HID read wakes on the
    // arrival itself. A 1 ns slack keeps that artefact of the model out of
    // the figure (it would add about 0.8 % per 6 ms block on its own).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::printf("timed-wait overshoot on this machine: %.0f us per wait\n", wake_overshoot_us());
    double worst = 0;
    double cpu_per_block = 0;
    for (const int family : {1, 4}) {
        std::vector<Run> results;
        for (int i = 0; i < runs; ++i)
            results.push_back(read_once(family));
        std::sort(results.begin(), results.end(), [](const Run &a, const Run &b) { return a.ratio() < b.ratio(); });
        const Run median = results[results.size() / 2];
        std::printf("family %d: %u records%s, wire floor %.1f ms, elapsed %.1f ms, ratio %.4f (processor time %.1f ms, "
                    "%.1f us per block over %d blocks)\n",
                    family, RECORDS, family == 4 ? " with names" : "", median.floor_ms, median.elapsed_ms, median.ratio(),
                    median.cpu_ms, median.cpu_us_per_block(), median.blocks);
        worst = std::max(worst, median.ratio());
        cpu_per_block = std::max(cpu_per_block, median.cpu_us_per_block());
    }
    std::printf("read_overhead_ratio=%.4f\n", worst);
    std::printf("read_cpu_us_per_block=%.1f\n", cpu_per_block);
    return 0;
}
