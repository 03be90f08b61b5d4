// The instrument's end of the link: request reassembly, faults, pacing.

#include "sim/endpoint.h"

#include <algorithm>
#include <utility>

namespace orvantis::sim {

namespace {

// Output reports come in through take(), which gathers their payloads in the caller's buffer until
// whole request frames can be cut out, parsed and logged. A logged request on an answering
// interface goes on to _answer(), which builds the reply, bends it as an armed fault demands and
// cuts it into input reports for _schedule() to date. The memory must match the configuration, so
// the two are replaced together. Faults, pacing times, the held-back copy, log and counters belong
// to the endpoint and are shared by every buffer passed in.
constexpr quint8 SIM_REPORT_ID = 63;
constexpr int DEFAULT_FAULT_AMOUNT = 3;
constexpr int STRAY_DISTANCE = 0x10000;
constexpr quint32 COUNT_SELECTOR = 0x000F;
constexpr quint32 UNIT_SELECTOR = 0x0061;
constexpr quint16 COUNT_LENGTH = 4;
constexpr quint16 UNIT_LENGTH = UNIT_COUNT * 2;

// The payload may hold at most wire::PAYLOAD_SIZE bytes, or the copy would run past the report's
// end. The rest stays zero, and the length byte tells the reader where the payload stops.
QByteArray input_report(QByteArrayView payload)
{
    QByteArray report(wire::REPORT_SIZE, '\0');
    report[0] = static_cast<char>(SIM_REPORT_ID);
    report[1] = static_cast<char>(payload.size());
    std::copy(payload.begin(), payload.end(), report.begin() + 2);
    return report;
}

// Reports the transport must ignore, each carrying bytes that would corrupt
// the reply if they were taken: a wrong report id, a length byte above 62, a
// length byte beyond the report's end.
QList<QByteArray> invalid_reports(int count, const QByteArray &reply)
{
    QList<QByteArray> out;
    const QByteArray bait = reply.left(8);
    for (int i = 0; i < count; ++i) {
        QByteArray report = input_report(bait);
        switch (i % 3) {
        case 0:
            report[0] = static_cast<char>(SIM_REPORT_ID - 1);
            break;
        case 1:
            report[1] = static_cast<char>(wire::PAYLOAD_SIZE + 1);
            break;
        default:
            // Claims 30 payload bytes in a report cut to 10 bytes, which has room for 8 after the
            // id and length.
            report[1] = 30;
            report.truncate(10);
            break;
        }
        out.append(report);
    }
    return out;
}

// A stream of 130 bytes gives three reports with 62, 62 and 6 payload bytes. An empty stream gives
// none.
QList<QByteArray> cut_into_reports(const QByteArray &stream)
{
    QList<QByteArray> out;
    for (qsizetype at = 0; at < stream.size(); at += wire::PAYLOAD_SIZE)
        out.append(input_report(QByteArrayView(stream).sliced(at, std::min<qsizetype>(wire::PAYLOAD_SIZE, stream.size() - at))));
    return out;
}

bool matches(const FaultMatch &when, const SimRequest &request)
{
    // An unset function or target matches any request; when both are set, both must agree.
    return (!when.function || *when.function == request.function) && (!when.target || *when.target == request.target);
}

int amount_or_default(const Fault &fault)
{
    return fault.amount > 0 ? fault.amount : DEFAULT_FAULT_AMOUNT;
}

}  // namespace

namespace wire {

int reports_for(qsizetype frame_bytes)
{
    // Rounds up, with one report as the minimum: 62 bytes need one report, 63 need two, and 0
    // still count as one.
    return static_cast<int>(std::max<qsizetype>(1, (frame_bytes + PAYLOAD_SIZE - 1) / PAYLOAD_SIZE));
}

std::chrono::microseconds exchange_floor(qsizetype request_bytes, qsizetype reply_bytes)
{
    return REPORT_INTERVAL * (reports_for(request_bytes) + reports_for(reply_bytes));
}

}  // namespace wire

// The memory is built from the member, since the parameter has been moved from by then. This
// relies on _config being declared before _memory.
Endpoint::Endpoint(SimConfig config) : _config(std::move(config)), _memory(firmware::build_memory(_config)) {}

void Endpoint::set_config(SimConfig config)
{
    // Built before config is moved away, as the move may leave it empty.
    firmware::Memory memory = firmware::build_memory(config);
    set_config(std::move(config), std::move(memory));
}

void Endpoint::set_config(SimConfig config, firmware::Memory memory)
{
    _memory = std::move(memory);
    _config = std::move(config);
}

// Armed faults, a held-back late copy and the pacing times survive the reset.
void Endpoint::reset_log()
{
    _log.clear();
    _stats = SimStats{};
}

Delivery Endpoint::take(RequestBuffer &buffer, const QByteArray &report, bool answering, SimClock::time_point now)
{
    Delivery delivery;
    QByteArray &incoming = buffer.bytes;
    // A request this report completes is taken when its frame has passed.
    const SimClock::time_point sent = _send_frame(now);
    // The firmware drops output reports it can't read.
    if (report.size() >= 2 && static_cast<quint8>(report[0]) == SIM_REPORT_ID) {
        const int n = static_cast<quint8>(report[1]);
        if (n <= wire::PAYLOAD_SIZE && n + 2 <= report.size())
            incoming.append(report.constData() + 2, n);
    }
    // One report can complete several requests, so the loop runs until the bytes run out or a
    // handle fault stops it. Bytes not yet used stay in the buffer for the next call.
    while (delivery.handle_fault == HandleFault::None) {
        const qsizetype start = incoming.indexOf(static_cast<char>(START_BYTE));
        if (start < 0) {
            incoming.clear();
            break;
        }
        incoming.remove(0, start);
        if (incoming.size() < 2)
            break;
        // The second byte decides the frame's length, hence the wait for two bytes above.
        const qsizetype size = firmware::request_size(static_cast<quint8>(incoming[1]));
        if (size == 0) {
            ++_stats.rejected_frames;
            // Drops just the start byte, so that a real frame beginning within the following bytes
            // is still found.
            incoming.remove(0, 1);
            continue;
        }
        if (incoming.size() < size)
            break;
        const QByteArray frame = incoming.left(size);
        incoming.remove(0, size);
        const std::optional<SimRequest> request = firmware::parse_request(frame);
        if (!request) {
            ++_stats.rejected_frames;  // a bad request gets no answer
            continue;
        }
        // An interface that doesn't answer leaves the armed faults alone, neither using one up nor
        // counting down its skip.
        const std::optional<Fault> fault = answering ? _take_fault(*request) : std::nullopt;
        // NoReply is a mere filler when there is no fault, so every test of kind must also test
        // fault.
        const FaultKind kind = fault ? fault->kind : FaultKind::NoReply;
        // The two write faults leave before the request is logged or counted, but its frame is
        // already out of the buffer, so a repeated write starts afresh.
        if (fault && kind == FaultKind::WriteFailure) {
            delivery.handle_fault = HandleFault::WriteFails;
            break;
        }
        if (fault && kind == FaultKind::WriteRefused) {
            delivery.handle_fault = HandleFault::WriteRefused;
            break;
        }
        _log.append(*request);
        ++_stats.requests;
        if (!answering)
            continue;
        // A copy held back from an earlier reply goes out now, after this
        // request was taken and ahead of its reply.
        if (!_late_copy.isEmpty()) {
            // The exchange empties _late_copy first, so the copy goes out once. It counts as a
            // reply of its own.
            _schedule(std::exchange(_late_copy, {}), sent, delivery);
            ++_stats.replies;
        }
        if (fault && kind == FaultKind::Unplug)
            delivery.handle_fault = HandleFault::Unplug;
        else if (fault && kind == FaultKind::ReadFailure)
            delivery.handle_fault = HandleFault::ReadFails;
        else
            _answer(*request, fault, sent, delivery);
    }
    return delivery;
}

std::optional<Fault> Endpoint::_take_fault(const SimRequest &request)
{
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        if (!matches(it->when, request))
            continue;
        // A fault still skipping lets the search go on, so a later one in the queue may strike
        // this same request.
        if (it->when.skip > 0) {
            --it->when.skip;
            continue;
        }
        Fault fault = *it;
        _faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

// An output report written at `now` goes out in the next free frame;
// returns when that frame ends (at once with timing off).
SimClock::time_point Endpoint::_send_frame(SimClock::time_point now)
{
    if (!_wire_timing)
        return now;
    // Reports written faster than the wire carries them queue up: three written at the same moment
    // on an idle link end one, two and three intervals later.
    _out_free = std::max(now, _out_free) + wire::REPORT_INTERVAL;
    return _out_free;
}

void Endpoint::_answer(const SimRequest &request, const std::optional<Fault> &fault, SimClock::time_point taken,
                       Delivery &delivery)
{
    std::optional<QByteArray> reply = firmware::answer(_config, _memory, request);
    if (!reply || (fault && fault->kind == FaultKind::NoReply))
        return;

    QByteArray stream = *reply;
    std::chrono::milliseconds stall{0};
    QList<QByteArray> before, inside;
    if (fault) {
        switch (fault->kind) {
        case FaultKind::CorruptCrc:
            // XOR with a non-zero value is sure to change the byte.
            stream[stream.size() - 1] = static_cast<char>(stream[stream.size() - 1] ^ 0x5A);
            break;
        case FaultKind::WrongSize:
            stream = firmware::resized_reply(request, stream, fault->amount);
            break;
        case FaultKind::InvalidBefore:
            before = invalid_reports(amount_or_default(*fault), stream);
            break;
        case FaultKind::InvalidInside:
            inside = invalid_reports(amount_or_default(*fault), stream);
            break;
        case FaultKind::LeadingGarbage:
            stream.prepend(QByteArray(amount_or_default(*fault), '\x55'));
            break;
        case FaultKind::TrailingBytes:
            stream.append(QByteArray(amount_or_default(*fault), '\0'));
            break;
        case FaultKind::Stall:
            stall = std::chrono::milliseconds(std::max(0, fault->amount));
            break;
        default:
            break;
        }
    }
    if (fault && fault->kind == FaultKind::Stray) {
        // The stray is a well-formed reply to a neighbouring request, sent ahead of the real one.
        // For a parameter, the length must change along with the selector.
        SimRequest other = request;
        if (request.function == FUNCTION_PARAMETER) {
            other.target = request.target == COUNT_SELECTOR ? UNIT_SELECTOR : COUNT_SELECTOR;
            other.length = other.target == COUNT_SELECTOR ? COUNT_LENGTH : UNIT_LENGTH;
        } else {
            other.target = request.target + static_cast<quint32>(fault->amount > 0 ? fault->amount : STRAY_DISTANCE);
        }
        if (const std::optional<QByteArray> stray = firmware::answer(_config, _memory, other))
            before.append(cut_into_reports(*stray));
    }
    QList<QByteArray> reports = before;
    const QList<QByteArray> frame_reports = cut_into_reports(stream);
    for (qsizetype i = 0; i < frame_reports.size(); ++i) {
        // The invalid reports follow the first report, even when the reply has no second one.
        reports.append(frame_reports[i]);
        if (i == 0)
            reports.append(inside);
    }
    // The index is clamped to the list: an amount of 5 with three reports drops the last, a
    // negative one the first.
    if (fault && fault->kind == FaultKind::DropReport && !reports.isEmpty())
        reports.removeAt(std::min<qsizetype>(std::max(0, fault->amount), reports.size() - 1));
    if (fault && fault->kind == FaultKind::LateCopy)
        _late_copy = frame_reports;
    _schedule(reports, taken + stall, delivery);
    ++_stats.replies;
    // Counts the reports really queued here, so added or dropped ones shift the floor.
    _stats.wire_floor += wire::REPORT_INTERVAL * (wire::reports_for(request.frame.size()) + reports.size());
}

void Endpoint::_schedule(const QList<QByteArray> &reports, SimClock::time_point start, Delivery &delivery)
{
    SimClock::time_point due = start;
    // Reports keep one interval between them even across replies, so a reply that is ready early
    // waits behind those already queued.
    if (_wire_timing)
        due = std::max(start + wire::REPORT_INTERVAL, _last_due + wire::REPORT_INTERVAL);
    for (const QByteArray &bytes : reports) {
        delivery.reports.append({bytes, due});
        _last_due = due;
        if (_wire_timing)
            due += wire::REPORT_INTERVAL;
    }
    _stats.reports += static_cast<int>(reports.size());
}

}  // namespace orvantis::sim
