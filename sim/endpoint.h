#pragma once
// The instrument's end of the USB link, whatever carries its reports. It
// takes output reports, gathers their payloads into request frames, hands
// each request to the firmware, applies an armed fault to the reply, cuts the
// reply into input reports and gives each report the time at which the wire
// model lets the host have it. It keeps the request log and the counters.
//
// Two carriers move its reports: SimInstrument (an in-process HID backend)
// and UhidInstrument (a real HID device through /dev/uhid). A carrier only
// delivers the reports when they are due and acts out the faults that strike
// its handle rather than the reply (a failing read or write, an unplug).
//
// The pace is the wire model's (sim::wire). Not thread-safe: a carrier calls
// it under its own lock.

#include "sim/firmware.h"
#include "sim/sim_instrument.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <deque>

namespace orvantis::sim {

using SimClock = std::chrono::steady_clock;

// One input report on its way to the host.
struct TimedReport {
    QByteArray bytes;          // the whole report, report id first
    SimClock::time_point due;  // the host may have it from then on
};

// What the carrier must do besides delivering the reports.
enum class HandleFault {
    None,
    WriteFails,    // the write carrying the request throws; nothing was taken
    WriteRefused,  // the write carrying the request returns 0; nothing was taken
    ReadFails,     // the next read on the handle throws
    Unplug,        // the instrument leaves the bus
};

// The outcome of one output report.
struct Delivery {
    QList<TimedReport> reports;  // due times ascending
    HandleFault handle_fault = HandleFault::None;
};

// The payload bytes written to one interface that are not yet a whole
// request. Each open handle (or each virtual device) has its own.
struct RequestBuffer {
    QByteArray bytes;
};

class Endpoint {
public:
    explicit Endpoint(SimConfig config);

    const SimConfig &config() const { return _config; }
    void set_config(SimConfig config);
    // The same, with the memory already built from `config` (a large one
    // can be built before the carrier takes its lock).
    void set_config(SimConfig config, firmware::Memory memory);

    // Off: every report is due at once. On by default.
    void set_wire_timing(bool on) { _wire_timing = on; }
    bool wire_timing() const { return _wire_timing; }

    // Armed faults strike once, in the order armed.
    void arm(const Fault &fault) { _faults.push_back(fault); }
    void clear_faults() { _faults.clear(); }
    int armed_faults() const { return static_cast<int>(_faults.size()); }

    const QList<SimRequest> &request_log() const { return _log; }
    const SimStats &stats() const { return _stats; }
    void reset_log();

    // One output report (report id first) written at `now` to an interface
    // with the request buffer `buffer`. An interface that is not `answering`
    // takes requests and never replies (and no fault strikes there). Output
    // reports the firmware can't read are dropped; request frames with a bad
    // CRC or of no known shape are counted and never answered. Processing
    // stops at the first request whose fault is the carrier's to act out.
    Delivery take(RequestBuffer &buffer, const QByteArray &report, bool answering, SimClock::time_point now);

private:
    std::optional<Fault> _take_fault(const SimRequest &request);
    SimClock::time_point _send_frame(SimClock::time_point now);
    // Answers one request taken at `taken`, adding its reports to `delivery`.
    void _answer(const SimRequest &request, const std::optional<Fault> &fault, SimClock::time_point taken,
                 Delivery &delivery);
    void _schedule(const QList<QByteArray> &reports, SimClock::time_point start, Delivery &delivery);

    SimConfig _config;
    firmware::Memory _memory;
    bool _wire_timing = true;
    SimClock::time_point _last_due;  // when the last queued report became (or becomes) available
    SimClock::time_point _out_free;  // when the frame of the last output report ends
    std::deque<Fault> _faults;
    QList<QByteArray> _late_copy;  // a LateCopy's reports, sent ahead of the next reply
    QList<SimRequest> _log;
    SimStats _stats;
};

}  // namespace orvantis::sim
