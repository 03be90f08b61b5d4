// Fuzzes the transport's reply reassembly: the input becomes a script of input
// reports that a scripted backend replays into a few exchanges (or one curve
// upload) on an opened LinkerUSB.
//
// Input layout:
//   byte 0  bits 0-1: function checked by exchange (none, 0x20, 0x40, 0x41)
//           bits 2-3: exchanges in a row, 1 to 4
//           bit 6: the second write returns 0
//           bit 7: one read_curve instead of the exchanges
//   byte 1  reply size: one of the catalogue's sizes, or 1 to 56 bytes
//   byte 2  function of the curve upload
//   then entries, each a tag byte:
//     0x00        no report arrived (ends a drain)
//     0x01        read failure
//     0x02..0x7F  a raw report of (tag - 2) bytes taken from the input
//     0x80..0xFF  a valid report whose payload is the next (tag & 0x7F) % 63 bytes
// Once the script is used up every read fails, so no input can make an
// iteration wait for a time-out.
//
// Checks: every reply has the requested size, starts with 0xAB and passes
// the reply check; every written report is 64 bytes with report id 63; time-outs
// and protocol failures leave the link connected; only CommunicationError
// and ProtocolError ever escape.

#include "comm/linker_usb.h"
#include "protocol/spectral_protocol.h"
#include "tests/support/scripted_hid.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using orvantis::CommunicationError;
using orvantis::LinkerUSB;
using orvantis::ProtocolError;
using orvantis::test::ScriptedHid;

// Far beyond what a script can use up: reads never wait in the scripted backend.
constexpr int TIMEOUT_MS = 2000;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void load_script(ScriptedHid &hid, const uint8_t *data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const uint8_t tag = data[at++];
        if (tag == 0x00) {
            hid.queue_nothing();
        } else if (tag == 0x01) {
            hid.queue_failure();
        } else {
            const size_t wanted = tag < 0x80 ? size_t(tag - 2) : size_t((tag & 0x7F) % 63);
            const size_t length = std::min(wanted, size - at);
            const QByteArray bytes(reinterpret_cast<const char *>(data + at), qsizetype(length));
            at += length;
            if (tag < 0x80)
                hid.queue_report(bytes);
            else
                hid.queue_payload(bytes);
        }
    }
}

// Runs f; a typed failure is fine and, unless the link itself failed, leaves
// the link connected. Anything else aborts.
template <typename F>
void run(LinkerUSB &link, F &&f)
{
    const bool was_connected = link.connected();
    try {
        f();
    } catch (const ProtocolError &) {
        require(link.connected() == was_connected);
    } catch (const CommunicationError &e) {
        if (std::string_view(e.what()).starts_with("HID read timeout") ||
            std::string_view(e.what()) == "curve read timeout")
            require(link.connected() == was_connected);
    } catch (...) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    static constexpr std::array<qsizetype, 9> SIZES{8, 10, 12, 14, 26, 30, 128, 266, 4};
    static constexpr std::array<int, 4> FUNCTIONS{-1, 0x20, 0x40, 0x41};

    const uint8_t mode = data[0];
    const qsizetype reply_size = data[1] < 200 ? SIZES[data[1] % SIZES.size()] : qsizetype(data[1] - 199);
    const int code = FUNCTIONS[mode & 3];
    const std::optional<quint8> function = code < 0 ? std::nullopt : std::optional<quint8>(quint8(code));
    const quint8 curve_function = data[2];

    ScriptedHid hid;
    hid.with_state([&](ScriptedHid::State &s) {
        s.when_exhausted = {ScriptedHid::Kind::Failure, {}};
        if (mode & 0x40)
            s.write_results = {64, 0};
    });
    load_script(hid, data + 3, size - 3);

    LinkerUSB link(hid);
    link.open();
    const QByteArray command = orvantis::memory_command(0x80000000, 256, 0x40);

    if (mode & 0x80) {
        qsizetype last_progress = 0;
        run(link, [&] {
            const QByteArray result = link.read_curve(command, curve_function, TIMEOUT_MS, [&](qsizetype n) {
                require(n >= last_progress);
                last_progress = n;
            });
            // Each frame carries 10 bytes besides its data.
            require(result.size() + 10 <= last_progress);
        });
    } else {
        const int exchanges = ((mode >> 2) & 3) + 1;
        for (int i = 0; i < exchanges; ++i) {
            run(link, [&] {
                const QByteArray reply = link.exchange(command, reply_size, TIMEOUT_MS, function);
                require(reply.size() == reply_size);
                require(quint8(reply.at(0)) == orvantis::START_BYTE);
                try {
                    orvantis::verify(reply, reply_size, function);
                } catch (...) {
                    std::abort();
                }
            });
        }
    }

    for (const QByteArray &report : hid.written())
        require(report.size() == LinkerUSB::REPORT_SIZE && quint8(report.at(0)) == LinkerUSB::REPORT_ID);
    return 0;
}
