#pragma once
// The simulated firmware's answers: pure functions from a request frame and
// the instrument's memory to the reply frame. No timing, no faults, no locks.

#include "sim/sim_instrument.h"

#include <QByteArray>

#include <optional>

namespace orvantis::sim::firmware {

inline constexpr quint32 RECORD_AREA = 0x80000000u;  // stored records, 196 bytes each
inline constexpr quint32 NAME_AREA = 0xC0000000u;    // record names, one slot per record
inline constexpr qsizetype NAME_SLOT_SIZE = 16;
inline constexpr qsizetype PARAMETER_REQUEST_SIZE = 8;
inline constexpr qsizetype MEMORY_REQUEST_SIZE = 10;
inline constexpr qsizetype MEMORY_REPLY_OVERHEAD = 10;  // 8-byte header, 2-byte CRC

// The instrument's memory as the firmware serves it.
struct Memory {
    QByteArray system;   // from address 0: production block, mode words
    QByteArray records;  // from 0x80000000
    QByteArray names;    // from 0xC0000000
    quint8 record_function = FUNCTION_MEMORY;
};

Memory build_memory(const SimConfig &config);

// Size of a request frame that starts AB <function>, or 0 when the firmware
// knows no request of that function.
qsizetype request_size(quint8 function);

// A well-formed request (a frame of request_size bytes with a correct CRC),
// or nothing.
std::optional<SimRequest> parse_request(const QByteArray &frame);

// The reply frame, or nothing when the instrument does not answer (unknown
// selector, missing key-info block, record memory asked with the wrong
// function). Memory past what is stored reads as 0xFF, like erased flash.
std::optional<QByteArray> answer(const SimConfig &config, const Memory &memory, const SimRequest &request);

// A complete reply to `request` whose data holds `data_bytes` bytes.
QByteArray resized_reply(const SimRequest &request, const QByteArray &reply, int data_bytes);

}  // namespace orvantis::sim::firmware
