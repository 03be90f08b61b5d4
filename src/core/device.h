#pragma once
// The application's handle on the connected instrument: each operation pairs
// one command with its reply size, time-out and function check. No state but
// the transport; nothing is cached.

#include "comm/linker_usb.h"
#include "protocol/spectral_protocol.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace orvantis {

// The record-name read failed (I/O family); keeps the failure that caused it.
class RecordNameError : public std::runtime_error {
public:
    explicit RecordNameError(std::exception_ptr cause)
        : std::runtime_error("record name read failed"), _cause(std::move(cause))
    {
    }
    std::exception_ptr cause() const noexcept { return _cause; }

private:
    std::exception_ptr _cause;
};

// A memory block whose exchange failed on every try (I/O family); keeps the
// last failure. "block at 0x80B31400: CRC mismatch, 3 tries".
class BlockReadError : public std::runtime_error {
public:
    BlockReadError(quint32 address, int tries, std::exception_ptr cause);
    quint32 address() const noexcept { return _address; }
    int tries() const noexcept { return _tries; }
    std::exception_ptr cause() const noexcept { return _cause; }

private:
    quint32 _address;
    int _tries;
    std::exception_ptr _cause;
};

inline constexpr quint32 RECORD_MEMORY = 0x80000000u;
inline constexpr quint32 NAME_MEMORY = 0xC0000000u;
inline constexpr qsizetype NAME_SLOT_SIZE = 16;
inline constexpr qsizetype NAME_LENGTH = 13;
inline constexpr qsizetype BLOCK_SIZE = 256;

// How long an exchange waits for its reply. The instrument's own are the
// defaults; tests shorten them, with the faults' delays scaled alike, to run
// the same timing faster.
struct DeviceTimeouts {
    int key_info_ms = 1000;
    int exchange_ms = 6000;
};

struct RecordSet {
    QList<QByteArray> records;  // 196 bytes each, in memory order
    QStringList names;          // one per record for families 4 and 6, else empty
};

class SpectralDevice {
public:
    // progress(done, total): once after every block
    using Progress = std::function<void(int done, int total)>;
    // progress(bytes read so far, bytes wanted)
    using BlockProgress = std::function<void(qsizetype done, qsizetype total)>;
    // again(address, tries, failure): whether the block at address, whose
    // exchange has failed `tries` times, the last time with `failure`, is
    // asked once more. Absent: every block is asked once.
    using BlockRetry = std::function<bool(quint32 address, int tries, const std::exception_ptr &failure)>;

    using Timeouts = DeviceTimeouts;

    // Every exchange takes only a reply that echoes its request (`answers`):
    // the reply to an earlier request that arrives late, or any other stray
    // reply, is dropped and the exchange waits on for its own.
    explicit SpectralDevice(LinkerUSB &transport, Timeouts timeouts = {}) : _transport(transport), _timeouts(timeouts)
    {
    }

    LinkerUSB &transport() const { return _transport; }

    // Key-info block first; on any failure the production block plus version.
    Identity identity();
    QList<quint16> units();
    quint32 count();
    quint16 mode(int ui_index);

    QByteArray read_memory(quint32 address, quint16 count, quint8 function);
    // A block that fails is asked again while `again` says so; when it
    // declines, a block tried once fails with the exchange's own failure, one
    // tried more often with BlockReadError.
    QByteArray read_block(quint32 address, qsizetype count, quint8 function, const BlockProgress &progress = {},
                          const BlockRetry &again = {});

    // Records from 0x80000000 and, for families 4 and 6, names from
    // 0xC0000000. A name-read failure becomes RecordNameError; an exception
    // thrown by progress or again passes through unwrapped. With `first`
    // (0-based), only records first .. count - 1 and their names, read from
    // their own addresses on; nothing at all when first >= count.
    RecordSet records(int ui_index, quint32 count, const Progress &progress = {}, const BlockRetry &again = {},
                      quint32 first = 0);

private:
    QByteArray _exchange(const QByteArray &command, qsizetype size, int timeout_ms,
                         std::optional<quint8> function = std::nullopt);

    LinkerUSB &_transport;
    Timeouts _timeouts;
};

}  // namespace orvantis
