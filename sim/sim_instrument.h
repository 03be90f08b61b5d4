#pragma once
// A simulated instrument behind the HID backend interface: it takes request
// frames out of output reports, answers them from an in-memory instrument the
// way the firmware does, and queues the reply as 64-byte input reports paced
// like a full-speed interrupt endpoint. Faults can be armed for chosen
// requests. Tests, benchmarks and the demo program use it in place of hidapi.
//
// It is one of two carriers of the same instrument: the firmware
// (sim/firmware.h) answers, the endpoint (sim/endpoint.h) paces the reports
// and applies the faults; this backend hands the reports to the transport in
// the same process, UhidInstrument (sim/uhid_instrument.h) to the kernel.
//
// Memory the instrument does not hold (past the stored records or names, or
// past the 256 bytes of system memory) reads as 0xFF, like erased flash.
//
// Typical use:
//     sim::SimInstrument instrument(sim::make_instrument(4, 0, 25));
//     instrument.set_wire_timing(false);          // unit tests: no delays
//     LinkerUSB link(instrument);                 // the instrument is its backend
//
// Every operation is thread-safe: the GUI thread may enumerate, plug or arm a
// fault while a worker thread is inside a read.

#include "comm/hid_backend.h"
#include "protocol/spectral_protocol.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvantis::sim {

// What the instrument holds. Plain data; copy, edit and hand it to
// SimInstrument (construction or set_config).
struct SimConfig {
    // Serial, meter number and firmware (hundredths). function_code and
    // software_category go into the key-info block; when absent the block
    // carries family - 1 and SOFTWARE_CATEGORY.
    Identity identity;
    // False for an older instrument: the key-info request gets no answer and
    // only the production block plus the version remain.
    bool has_key_info = true;
    // Layout family 1..6: record memory answers function 0x41 for 4 and 6,
    // 0x40 for the others; a read with the other function gets no answer.
    int family = 1;
    // Measurement mode word, answered at 0x38 and at 0x40 of system memory.
    quint16 mode = 0;
    // The 60 unit numbers of the unit reply (missing entries answer 0).
    QList<quint16> units;
    // Raw records of 196 bytes each, back to back from 0x80000000.
    QList<QByteArray> records;
    // One name per record, stored from 0xC0000000 in 16-byte slots: the
    // first 13 characters as Latin-1, zero padded. Families 1, 2, 3 and 5
    // usually leave this empty.
    QStringList names;
    // When not empty, the name memory exactly as stored (slot layout and
    // padding are the caller's), replacing what `names` would give.
    QByteArray raw_name_memory;
    // The record count the instrument reports; records.size() when absent.
    std::optional<quint32> reported_count;
    // Matching HID interfaces enumerated (at least 1). Only the last one is
    // the instrument's data interface; the others accept writes and never answer.
    int interfaces = 1;
};

// A ready instrument of the family's base model (meter numbers 3011, 3021,
// 3031, 3041, 3051, 3061, firmware 1.05): key-info block, unit numbers of the
// shipped unit table that fit the family, `record_count` plausible records
// for the family and mode (mode matters for families 1 and 4: 0 illuminance,
// 1 PPFD), names for families 4 and 6. The same seed gives the same records.
// family 1..6, record_count >= 0.
SimConfig make_instrument(int family, int mode, int record_count, quint32 seed = 1);

// The same instrument as an older model: no key-info block.
SimConfig make_older_instrument(int family, int mode, int record_count, quint32 seed = 1);

enum class Refusal {
    ForeignSoftware,  // meter number 3999, unknown to the model table, software category 2
    OldFirmware,      // the family's model with the highest minimum firmware, one hundredth below it
};
// An instrument this application must refuse, of the given family.
SimConfig make_refused_instrument(Refusal why, int family = 1, int record_count = 0, quint32 seed = 1);

// The 60 unit numbers make_instrument gives a family (unit table numbering:
// lx 1, K 3, Hz 4, % 5, °C 6, %RH 7, µmol/m²/s 8, mW/cm² 10, cd/m² 12,
// J/cm² 13, s 14, mW/m²/nm 15, unitless 17, ratio 18).
QList<quint16> unit_numbers_for(int family);

// One record as make_instrument makes it (index i of that seed's sequence).
QByteArray make_record(int family, int mode, int index, quint32 seed = 1);

// ---- The simulated lamps ------------------------------------------------------
//
// The records of the illuminance modes measure one lamp each out of a small
// catalogue: halogen lamps, whose spectrum is the black body's at the
// filament's temperature, and white LEDs. What the meter stores for a lamp
// besides its spectrum (CCT, Ra, SDCM) is in the catalogue, worked out once
// outside this program from the same 31 bands, so that a test can hold the
// application's colour computation against it.

inline constexpr int LAMP_BANDS = 31;  // 400, 410 … 700 nm
using LampSpectrum = std::array<double, LAMP_BANDS>;

// The black body at `kelvin` (Planck's law), relative spectral radiance.
LampSpectrum black_body_spectrum(double kelvin);
// A white LED, relative units: a blue die at 450 nm and a phosphor band that
// moves to the red as `t` (0 warm … 1 cold) falls. CCT 2939 K at t = 0 to
// 6086 K at t = 1, slightly below the Planckian locus (Duv down to −0.0037).
LampSpectrum white_led_spectrum(double t);

struct Lamp {
    bool halogen = false;
    double parameter = 0;  // kelvin for a halogen lamp, t for an LED
    int nominal_cct = 0;   // what it is sold as, K
    double cct = 0;        // of its 31 bands, K
    double ra = 0;         // estimated from its 31 bands, see instruments.cpp
    double sdcm = 0;       // estimated from its 31 bands, see instruments.cpp
};
const std::array<Lamp, 10> &lamp_catalogue();

// ---- The wire model -------------------------------------------------------------

namespace wire {

// Pace of a full-speed interrupt link, one frame per interval: each output
// report takes a frame of its own (a request is taken when the frame of its
// last report has passed), input reports come one per interval at most, and
// the first report of a reply comes one interval after the request was taken
// at the earliest. A request and a reply of one report each cost 2
// intervals; a 256-byte memory block (one report out, five back) costs 6.
inline constexpr std::chrono::microseconds REPORT_INTERVAL{1000};
inline constexpr int REPORT_SIZE = 64;   // report id, length byte, payload
inline constexpr int PAYLOAD_SIZE = 62;  // frame bytes one report carries

// Reports a frame of `frame_bytes` bytes fills (at least 1).
int reports_for(qsizetype frame_bytes);
// Shortest time from writing a request frame of `request_bytes` to the last
// report of its reply frame of `reply_bytes`, when the link was idle:
// (reports_for(request) + reports_for(reply)) × REPORT_INTERVAL.
std::chrono::microseconds exchange_floor(qsizetype request_bytes, qsizetype reply_bytes);

}  // namespace wire

// Bytes of instrument memory one memory read asks for, at most.
inline constexpr qsizetype READ_BLOCK_SIZE = 256;

// The shortest time the wire model allows for reading `count` records the way
// the application reads them, the wire idle at the start: record memory from
// 0x80000000 and, for families 4 and 6, the names from 0xC0000000 (16 bytes per
// record), each in memory reads of READ_BLOCK_SIZE bytes (the last one
// shorter), one exchange each. With `with_units_mode_count`, also the reads
// that come first: the unit numbers, the mode (families 1 and 4) and the
// record count. Each exchange costs wire::exchange_floor of its
// request and reply sizes; nothing here depends on what a simulator counted,
// so a redundant request shows up as time above this floor.
std::chrono::microseconds read_wire_floor(int family, quint32 count, bool with_units_mode_count);

// ---- Faults ---------------------------------------------------------------

enum class FaultKind {
    NoReply,         // the request is taken and never answered
    CorruptCrc,      // the reply's last CRC byte is flipped
    WrongSize,       // a complete, CRC-correct reply whose data holds `amount` bytes
    InvalidBefore,   // `amount` invalid input reports (wrong id, length byte > 62,
                     // length byte beyond the report) ahead of the reply
    InvalidInside,   // the same, after the reply's first report
    LeadingGarbage,  // `amount` bytes without 0xAB ahead of the reply frame
    TrailingBytes,   // `amount` bytes without 0xAB after the reply frame
    Stall,           // the reply starts `amount` ms later than it would
    // Replies to requests other than the one just taken, the way an
    // instrument that answered late sends them:
    LateCopy,        // answered as usual, and a copy of this reply goes out
                     // again ahead of the reply to the next request taken
    Stray,           // ahead of the reply, a well-formed reply to a request
                     // never made: a memory read `amount` bytes further on
                     // (0 means 0x10000), same function and length; for a
                     // parameter read the reply to the other of the unit
                     // and count reads
    DropReport,      // input report `amount` of the reply (0 the first; past
                     // the last, the last) is lost on the way
    // Faults of the handle, acted out by the carrier (a virtual HID device
    // can only unplug: the kernel owns its handles):
    ReadFailure,     // no reply; the next read on the handle throws HidError
    WriteFailure,    // the write carrying the request throws HidError, nothing is taken
    WriteRefused,    // the write carrying the request returns 0, nothing is taken
    Unplug,          // no reply; the instrument is unplugged (see unplug())
};

// Which request a fault strikes: the first request that matches, after
// `skip` matching ones have passed. Empty fields match anything.
struct FaultMatch {
    int skip = 0;
    std::optional<quint8> function;  // 0x20, 0x40, 0x41
    std::optional<quint32> target;   // selector of a parameter read, address of a memory read
};

struct Fault {
    FaultKind kind = FaultKind::NoReply;
    FaultMatch when;
    // WrongSize: data bytes of the reply (0: header and CRC only);
    // InvalidBefore/InvalidInside: reports (0 means 3); LeadingGarbage/
    // TrailingBytes: bytes (0 means 3); Stall: milliseconds; Stray: bytes
    // (0 means 0x10000); DropReport: the lost report's index.
    int amount = 0;
};

// ---- Observation ------------------------------------------------------------

// One well-formed request (CRC correct), answered or not.
struct SimRequest {
    QByteArray frame;
    quint8 function = 0;
    quint32 target = 0;   // selector of a parameter read, address of a memory read
    quint16 length = 0;   // data bytes asked for
};

struct SimStats {
    int requests = 0;          // well-formed request frames
    int rejected_frames = 0;   // frames with a bad CRC or of no known shape: never answered
    int replies = 0;           // replies queued
    int reports = 0;           // input reports queued (invalid ones included)
    // Sum over the replies of the shortest time each exchange can take on
    // the wire (one interval per output report of its request and per input
    // report queued for it), whether timing is on or not.
    std::chrono::microseconds wire_floor{0};
};

// ---- The instrument -----------------------------------------------------------

class SimInstrument : public HidBackend {
public:
    // Plugged in, wire timing on.
    explicit SimInstrument(SimConfig config);
    ~SimInstrument() override;
    SimInstrument(const SimInstrument &) = delete;
    SimInstrument &operator=(const SimInstrument &) = delete;

    // HidBackend: interfaces are enumerated only for VID 0x2047 / PID 0x0301
    // while plugged; paths are the path prefix followed by 0, 1, ... (by
    // default "sim:0", "sim:1", ...), the same again after every replug, the
    // way the system hands a freed node to the next device. Each plugging in
    // gives every interface a new instance ("0003:2047:0301.0001", then
    // .0002, ... never used twice by one instrument object).
    QList<HidDeviceInfo> enumerate(quint16 vid, quint16 pid) override;
    std::unique_ptr<HidDevice> open_path(const QByteArray &path) override;

    // The paths' prefix, e.g. "/dev/hidraw" for paths that read like device
    // nodes, and the number of the first interface's path (the others count
    // on from it). Set them before the first enumeration. All interfaces of
    // the instrument name the same device, the first path with "-device".
    void set_path_prefix(const QByteArray &prefix, int first_number = 0);

    // Replaces what the instrument holds; open handles stay open.
    void set_config(SimConfig config);
    SimConfig config() const;

    // Unplugging empties the enumeration and makes every open handle fail
    // (read, write and set_nonblocking throw HidError; replies in flight are
    // lost). Plugging back needs a new open: old handles stay dead. Plugging
    // in an instrument that is plugged in, or unplugging one that is out,
    // changes nothing and tells no watcher.
    void plug();
    void unplug();
    bool plugged() const;

    // Another meter in the same socket, in one step: the instrument is
    // unplugged (when it was in), given `config` and plugged in again, with
    // new instances on the same paths.
    void swap(SimConfig config);

    // While set, enumerate throws HidError.
    void set_enumeration_fails(bool on);

    // Why opening an interface fails, until changed. The HidError carries the
    // path and an errno: EACCES for PermissionDenied (a node the user may not
    // open), EIO for Other.
    enum class OpenFailure { None, PermissionDenied, Other };
    void set_open_failure(OpenFailure failure);

    // Watchers hear "arrival" for every interface plugged in and "removal"
    // for every interface unplugged (plug, unplug, swap, an Unplug fault),
    // removals first. A watcher is called on the thread that plugs, under the
    // instrument's lock: it must only hand the event on (e.g. post it to
    // another thread) and never call back into the instrument. After unwatch
    // returns, that watcher is never called again.
    using Watcher = std::function<void(const QString &event)>;
    int watch(Watcher watcher);
    void unwatch(int id);

    // Off: every report is due at once (unit tests). On by default: reports
    // are paced by the wire model (sim::wire).
    void set_wire_timing(bool on);
    bool wire_timing() const;

    // Armed faults strike once, in the order armed; clear_faults drops the rest.
    void arm(const Fault &fault);
    void clear_faults();
    int armed_faults() const;

    // Requests taken since construction or the last reset_log, oldest first.
    QList<SimRequest> request_log() const;
    SimStats stats() const;
    void reset_log();
    // Handles currently open (opened and not yet closed).
    int open_handles() const;

    struct State;  // shared with the open handles

private:
    std::shared_ptr<State> _state;
};

}  // namespace orvantis::sim
