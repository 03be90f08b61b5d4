// The read fault soak: complete reads of random families, modes and record
// counts against the simulated instrument with its wire timing on, each with
// random faults (stalls shorter and longer than the time-out, late copies of
// replies, stray replies, corrupt CRCs, lost reports, short replies, invalid
// reports, the meter unplugged mid-read). Every read must end in one of two
// ways: the records, names, unit numbers and mode equal the instrument's, or
// a stage's failure with its message. A read that succeeds with anything
// else fails the soak and prints the seed that repeats it (--one SEED). A
// read without faults must also ask nothing twice and drop no reply.
//
//   soak_read [--reads N] [--seconds S] [--seed X] [--timeout-ms T] [--one SEED] [--verbose]
//
// Prints a table: the outcomes, and per fault kind how many were armed and
// how many struck.

#include "records/read_worker.h"
#include "sim/sim_instrument.h"
#include "support/block_map.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace orvantis;

namespace {

constexpr quint32 UNIT_SELECTOR = 0x0061;
constexpr quint32 COUNT_SELECTOR = 0x000F;

enum class Kind {
    StallShort,
    StallLong,
    LateCopy,
    Stray,
    CorruptCrc,
    DropReport,
    ShortReply,
    InvalidInside,
    Unplug,
};

constexpr const char *KIND_NAMES[] = {"stall under the time-out", "stall past the time-out", "late copy of a reply",
                                      "stray reply", "corrupt CRC", "lost report", "short reply",
                                      "invalid report inside", "unplugged mid-read"};
constexpr int KINDS = sizeof KIND_NAMES / sizeof *KIND_NAMES;

struct Options {
    qint64 reads = 1000;
    double seconds = 0;  // 0: no bound
    quint64 seed = 1;
    int timeout_ms = 300;
    std::optional<quint64> one;
    bool verbose = false;
};

struct Tally {
    std::map<std::string, qint64> outcomes;
    qint64 armed[KINDS] = {};
    qint64 struck[KINDS] = {};
    qint64 reads = 0;
    qint64 wrong = 0;
    quint64 dropped = 0;
    qint64 extra_requests = 0;
};

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

qint64 blocks_for(qint64 bytes) { return (bytes + 255) / 256; }

// One read, from its own seed; false when it succeeded with anything but the
// instrument's contents, or asked or dropped more than a read without faults may.
bool one_read(quint64 seed, const Options &options, Tally &tally)
{
    std::mt19937_64 rng(seed);
    const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    const int family = pick(1, 6);
    const bool has_mode = family == 1 || family == 4;
    const bool named = family == 4 || family == 6;
    const int mode = has_mode ? pick(0, 1) : 0;
    const int size_class = pick(0, 3);
    const int count = size_class == 0 ? pick(0, 3) : size_class == 3 ? pick(41, 80) : pick(4, 40);
    const sim::SimConfig config = sim::make_instrument(family, mode, count, quint32(seed));
    const quint8 record_function = named ? FUNCTION_MEMORY_ALT : FUNCTION_MEMORY;
    const qint64 record_blocks = blocks_for(RECORD_SIZE * qint64(count));
    const qint64 name_blocks = named ? blocks_for(NAME_SLOT_SIZE * qint64(count)) : 0;
    const qint64 planned = 1 + (has_mode ? 1 : 0) + 1 + record_blocks + name_blocks;

    // Where a fault strikes: one of the read's requests.
    const auto target = [&]() -> sim::FaultMatch {
        const int where = pick(0, 9);
        if (where == 0)
            return {0, FUNCTION_PARAMETER, UNIT_SELECTOR};
        if (where == 1)
            return {0, FUNCTION_PARAMETER, COUNT_SELECTOR};
        if (where == 2 && has_mode)
            return {0, family == 1 ? FUNCTION_MEMORY : FUNCTION_MEMORY_ALT, family == 1 ? 0x38u : 0x40u};
        if (named && name_blocks > 0 && where >= 8)
            return {0, FUNCTION_MEMORY_ALT, NAME_MEMORY + quint32(pick(0, int(name_blocks) - 1)) * 256};
        if (record_blocks > 0)
            return {0, record_function, RECORD_MEMORY + quint32(pick(0, int(record_blocks) - 1)) * 256};
        return {0, FUNCTION_PARAMETER, COUNT_SELECTOR};
    };

    const int t = options.timeout_ms;
    QList<std::pair<Kind, sim::Fault>> faults;
    const int fault_count = pick(0, 3);
    for (int i = 0; i < fault_count; ++i) {
        const int roll = pick(0, 99);
        Kind kind;
        sim::Fault fault;
        fault.when = target();
        if (roll < 18) {
            kind = Kind::StallShort;
            fault = {sim::FaultKind::Stall, fault.when, pick(t / 4, t * 8 / 10)};
        } else if (roll < 40) {
            kind = Kind::StallLong;
            fault = {sim::FaultKind::Stall, fault.when, pick(t * 105 / 100, t * 22 / 10)};
        } else if (roll < 55) {
            kind = Kind::LateCopy;
            fault = {sim::FaultKind::LateCopy, fault.when, 0};
        } else if (roll < 65) {
            kind = Kind::Stray;
            fault = {sim::FaultKind::Stray, fault.when, pick(0, 1) * 16 * pick(1, 8)};
        } else if (roll < 75) {
            kind = Kind::CorruptCrc;
            fault = {sim::FaultKind::CorruptCrc, fault.when, 0};
        } else if (roll < 83) {
            kind = Kind::DropReport;
            fault = {sim::FaultKind::DropReport, fault.when, pick(0, 4)};
        } else if (roll < 90) {
            kind = Kind::ShortReply;
            fault = {sim::FaultKind::WrongSize, fault.when, pick(0, 100)};
        } else if (roll < 97) {
            kind = Kind::InvalidInside;
            fault = {sim::FaultKind::InvalidInside, fault.when, pick(1, 3)};
        } else {
            kind = Kind::Unplug;
            fault = {sim::FaultKind::Unplug, fault.when, 0};
        }
        faults.append({kind, fault});
    }

    sim::SimInstrument instrument(config);
    instrument.set_wire_timing(true);
    LinkerUSB link(instrument);
    link.open();
    SpectralDevice device(link, {t, t});
    for (const auto &[kind, fault] : faults)
        instrument.arm(fault);

    std::string outcome;
    bool right = true;
    std::string why;
    try {
        const ReadResult result = read_records_from(device, family, {}, {});
        const bool same = result.records == config.records && result.names == (named ? config.names : QStringList())
                          && result.unit_numbers == config.units && result.mode == mode;
        if (same) {
            outcome = "read exactly";
        } else {
            outcome = "WRONG RECORDS";
            right = false;
            why = "blocks " + test::block_map(test::joined(result.records), test::joined(config.records)).toStdString();
        }
    } catch (...) {
        const ReadFailure failure = ReadFailure::from(std::current_exception());
        const Message message = read_failure_message(failure);
        if (message.en.isEmpty() || failure.cancelled) {
            outcome = "WRONG FAILURE";
            right = false;
            why = "no stage message";
        } else {
            outcome = "failed: " + message.en.toStdString();
        }
    }

    const qint64 requests = instrument.request_log().size();
    const quint64 dropped = link.dropped_replies();
    if (faults.isEmpty() && (requests != planned || dropped != 0)) {
        right = false;
        outcome = "WRONG FAULTLESS READ";
        why = std::to_string(requests) + " requests for " + std::to_string(planned) + ", " + std::to_string(dropped)
              + " dropped";
    }

    ++tally.reads;
    ++tally.outcomes[outcome];
    tally.dropped += dropped;
    tally.extra_requests += std::max<qint64>(0, requests - planned);
    // A fault strikes the first request that matches it; several on one
    // request strike its tries in the order armed. So the k-th fault on a
    // request struck when the request went out at least k times.
    const QList<sim::SimRequest> log = instrument.request_log();
    std::map<std::pair<quint8, quint32>, int> seen;
    for (const auto &[kind, fault] : faults) {
        ++tally.armed[int(kind)];
        const std::pair key{fault.when.function.value_or(0), fault.when.target.value_or(0)};
        const int nth = ++seen[key];
        const auto asked = std::count_if(log.begin(), log.end(), [&](const sim::SimRequest &r) {
            return r.function == key.first && r.target == key.second;
        });
        if (asked >= nth)
            ++tally.struck[int(kind)];
    }
    if (!right)
        ++tally.wrong;

    if (!right || options.verbose) {
        std::printf("%s read seed=%llu family=%d mode=%d count=%d faults=%lld: %s%s%s\n", right ? "ok" : "FAIL",
                    static_cast<unsigned long long>(seed), family, mode, count, static_cast<long long>(faults.size()),
                    outcome.c_str(), why.empty() ? "" : " - ", why.c_str());
        for (const auto &[kind, fault] : faults)
            std::printf("    %s at 0x%08X fn 0x%02X amount %d\n", KIND_NAMES[int(kind)], fault.when.target.value_or(0),
                        fault.when.function.value_or(0), fault.amount);
        std::fflush(stdout);
    }
    return right;
}

Options parse(const QStringList &args)
{
    Options o;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString &name = args[i];
        const QString &value = args[i + 1];
        if (name == QLatin1String("--reads"))
            o.reads = value.toLongLong();
        else if (name == QLatin1String("--seconds"))
            o.seconds = value.toDouble();
        else if (name == QLatin1String("--seed"))
            o.seed = value.toULongLong();
        else if (name == QLatin1String("--timeout-ms"))
            o.timeout_ms = value.toInt();
        else if (name == QLatin1String("--one"))
            o.one = value.toULongLong();
        else if (name == QLatin1String("--verbose"))
            o.verbose = value == QLatin1String("1"), --i;
    }
    if (args.contains(QLatin1String("--verbose")))
        o.verbose = true;
    return o;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    if (options.one) {
        one_read(*options.one, Options{options.reads, 0, 0, options.timeout_ms, options.one, true}, tally);
    } else {
        for (qint64 i = 0; i < options.reads; ++i) {
            if (options.seconds > 0
                && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > options.seconds)
                break;
            one_read(mix(options.seed * 1000003ull + quint64(i)), options, tally);
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("soak: %lld reads in %.1f s, time-out %d ms, seed %llu\n", static_cast<long long>(tally.reads), elapsed,
                options.timeout_ms, static_cast<unsigned long long>(options.seed));
    std::printf("outcome | reads\n");
    for (const auto &[outcome, n] : tally.outcomes)
        std::printf("%s | %lld\n", outcome.c_str(), static_cast<long long>(n));
    std::printf("fault | armed | struck\n");
    for (int k = 0; k < KINDS; ++k)
        std::printf("%s | %lld | %lld\n", KIND_NAMES[k], static_cast<long long>(tally.armed[k]),
                    static_cast<long long>(tally.struck[k]));
    std::printf("replies dropped | %llu\nrequests beyond the plan | %lld\n", static_cast<unsigned long long>(tally.dropped),
                static_cast<long long>(tally.extra_requests));
    if (tally.wrong > 0) {
        std::printf("soak FAILED: %lld wrong reads (repeat one with --one SEED)\n", static_cast<long long>(tally.wrong));
        return 1;
    }
    return 0;
}
