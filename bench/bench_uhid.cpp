// Reading over the real HID path: hidapi, the kernel's hidraw and uhid
// drivers and orvantis-virtual-instrument. It needs the right to create HID
// devices (/dev/uhid); scripts/e2e-vm.sh runs it in its virtual machine.
//
//   bench_uhid [records]   (default 1000)
//
// Prints:
//   uhid_read_ms_per_block=<x>   the records of family 1 read the way the
//                                page reads them (units, mode, count, then
//                                256-byte blocks, each one request report out
//                                and five reports back), per block
//   uhid_round_trip_ms=<y>       one 64-byte output report and the input
//                                report that answers it, hidapi alone
//   uhid_block_round_trips=<x/y> what one block costs in bare round trips
// The instrument answers at once (--no-wire-delay), so the figures are the
// path's own cost; under software emulation they are not a real machine's.

#include "comm/hidapi_backend.h"
#include "protocol/spectral_protocol.h"
#include "records/read_worker.h"
#include "support/virtual_instrument.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <hidapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

using namespace orvantis;

namespace {

constexpr int ROUND_TRIPS = 200;
constexpr int REPLY_WAIT_MS = 5000;

// Mean milliseconds of one bare write/read pair: the version request out,
// its one-report reply back.
double round_trip_ms(const QString &node)
{
    hid_device *device = hid_open_path(node.toLocal8Bit().constData());
    if (!device)
        return -1;
    const QByteArray request = version_command();
    unsigned char out[64] = {};
    out[0] = LinkerUSB::REPORT_ID;
    out[1] = static_cast<unsigned char>(request.size());
    std::memcpy(out + 2, request.constData(), size_t(request.size()));
    unsigned char in[64];

    QElapsedTimer clock;
    clock.start();
    int done = 0;
    for (; done < ROUND_TRIPS; ++done) {
        if (hid_write(device, out, sizeof out) != int(sizeof out))
            break;
        if (hid_read_timeout(device, in, sizeof in, REPLY_WAIT_MS) <= 0 || in[2] != START_BYTE)
            break;
    }
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    hid_close(device);
    return done == ROUND_TRIPS ? elapsed / ROUND_TRIPS : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000;
    test::VirtualInstrument instrument;
    if (!instrument.start({"--family", "1", "--records", QString::number(records), "--no-wire-delay"})) {
        std::fprintf(stderr, "bench_uhid: the virtual instrument didn't start: %s\n", qPrintable(instrument.log()));
        return 1;
    }

    HidapiBackend backend;
    LinkerUSB link(backend);
    SpectralDevice device(link);
    int blocks = 0;
    QElapsedTimer clock;
    try {
        const LinkerUSB::Session session(link);
        clock.start();
        const ReadResult result = read_records_from(device, 1, [] { return false; }, [&blocks](int, int) { ++blocks; });
        if (result.records.size() != records)
            throw std::runtime_error("short read");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_uhid: the read failed: %s\n", error.what());
        return 1;
    }
    const double per_block = double(clock.nsecsElapsed()) / 1e6 / std::max(1, blocks);

    const double round_trip = round_trip_ms(instrument.nodes().last());
    if (round_trip < 0) {
        std::fprintf(stderr, "bench_uhid: the bare round trips failed\n");
        return 1;
    }
    std::printf("uhid_read_blocks=%d\n", blocks);
    std::printf("uhid_read_ms_per_block=%.3f\n", per_block);
    std::printf("uhid_round_trip_ms=%.3f\n", round_trip);
    std::printf("uhid_block_round_trips=%.2f\n", per_block / round_trip);
    return 0;
}
