// The simulated instrument's USB side: enumeration, handles, request
// reassembly, reply reports paced on the wire, fault injection.

#include "sim/sim_instrument.h"

#include "sim/firmware.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace orvantis::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint16 SIM_VID = 0x2047;
constexpr quint16 SIM_PID = 0x0301;
constexpr quint8 SIM_REPORT_ID = 63;
constexpr int DEFAULT_FAULT_AMOUNT = 3;

struct Report {
    QByteArray bytes;
    Clock::time_point due;
};

QByteArray input_report(QByteArrayView payload)
{
    QByteArray report(SimInstrument::REPORT_SIZE, '\0');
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
            report[1] = static_cast<char>(SimInstrument::PAYLOAD_SIZE + 1);
            break;
        default:
            report[1] = 30;
            report.truncate(10);
            break;
        }
        out.append(report);
    }
    return out;
}

QList<QByteArray> cut_into_reports(const QByteArray &stream)
{
    QList<QByteArray> out;
    for (qsizetype at = 0; at < stream.size(); at += SimInstrument::PAYLOAD_SIZE)
        out.append(input_report(QByteArrayView(stream).sliced(at, std::min<qsizetype>(SimInstrument::PAYLOAD_SIZE, stream.size() - at))));
    return out;
}

bool matches(const FaultMatch &when, const SimRequest &request)
{
    return (!when.function || *when.function == request.function) && (!when.target || *when.target == request.target);
}

int amount_or_default(const Fault &fault)
{
    return fault.amount > 0 ? fault.amount : DEFAULT_FAULT_AMOUNT;
}

}  // namespace

struct SimInstrument::State {
    std::mutex mutex;
    std::condition_variable arrived;  // a report was queued, or a handle died or closed
    SimConfig config;
    firmware::Memory memory;
    bool plugged = true;
    bool enumeration_fails = false;
    SimInstrument::OpenFailure open_failure = SimInstrument::OpenFailure::None;
    QByteArray path_prefix = QByteArrayLiteral("sim:");
    // Instance number of interface 0 while plugged; the next plugging in
    // starts at next_instance.
    quint32 first_instance = 1;
    quint32 next_instance = 1;
    std::map<int, SimInstrument::Watcher> watchers;
    int next_watcher = 0;
    bool wire_timing = true;
    quint64 generation = 0;     // bumped by unplug: handles of an older one are dead
    Clock::time_point last_due;  // when the last queued report became (or becomes) available
    Clock::time_point out_free;  // when the frame of the last output report ends
    std::deque<Fault> faults;
    QList<SimRequest> log;
    SimStats stats;
    int open_handles = 0;

    // Takes the first armed fault that strikes this request.
    std::optional<Fault> take_fault(const SimRequest &request)
    {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (!matches(it->when, request))
                continue;
            if (it->when.skip > 0) {
                --it->when.skip;
                continue;
            }
            Fault fault = *it;
            faults.erase(it);
            return fault;
        }
        return std::nullopt;
    }

    int interfaces() const { return std::max(1, config.interfaces); }

    void tell(const QString &event, int times) const
    {
        for (int i = 0; i < times; ++i)
            for (const auto &[id, watcher] : watchers)
                watcher(event);
    }

    // An output report written at `now` goes out in the next free frame;
    // returns when that frame ends (at once with timing off).
    Clock::time_point send_frame(Clock::time_point now)
    {
        if (!wire_timing)
            return now;
        out_free = std::max(now, out_free) + SimInstrument::REPORT_INTERVAL;
        return out_free;
    }

    void do_unplug()
    {
        const bool was_plugged = plugged;
        plugged = false;
        ++generation;
        arrived.notify_all();
        if (was_plugged)
            tell(QStringLiteral("removal"), interfaces());
    }

    void do_plug()
    {
        if (plugged)
            return;
        plugged = true;
        first_instance = next_instance;
        next_instance += quint32(interfaces());
        tell(QStringLiteral("arrival"), interfaces());
    }
};

namespace {

class SimHandle : public HidDevice {
public:
    SimHandle(std::shared_ptr<SimInstrument::State> state, bool data_interface)
        : _state(std::move(state)), _generation(_state->generation), _data_interface(data_interface)
    {
    }

    ~SimHandle() override
    {
        std::lock_guard lock(_state->mutex);
        release();
    }

    void set_nonblocking(bool) override
    {
        std::lock_guard lock(_state->mutex);
        check_alive();
    }

    QByteArray read(qsizetype max_length, int timeout_ms) override
    {
        std::unique_lock lock(_state->mutex);
        const bool endless = timeout_ms < 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
        for (;;) {
            check_alive();
            if (_read_fails) {
                _read_fails = false;
                throw HidError("simulated read failure");
            }
            const Clock::time_point now = Clock::now();
            if (!_queue.empty() && _queue.front().due <= now) {
                QByteArray report = std::move(_queue.front().bytes);
                _queue.pop_front();
                if (report.size() > max_length)
                    report.truncate(std::max<qsizetype>(0, max_length));
                return report;
            }
            if (!endless && now >= deadline)
                return {};
            if (_queue.empty() && endless) {
                _state->arrived.wait(lock);
            } else {
                Clock::time_point wake = endless ? _queue.front().due : deadline;
                if (!_queue.empty())
                    wake = std::min(wake, _queue.front().due);
                _state->arrived.wait_until(lock, wake);
            }
        }
    }

    int write(const QByteArray &report) override
    {
        std::lock_guard lock(_state->mutex);
        check_alive();
        // A request this report completes is taken when its frame has passed.
        const Clock::time_point sent = _state->send_frame(Clock::now());
        // The firmware drops output reports it can't read.
        if (report.size() >= 2 && static_cast<quint8>(report[0]) == SIM_REPORT_ID) {
            const int n = static_cast<quint8>(report[1]);
            if (n <= SimInstrument::PAYLOAD_SIZE && n + 2 <= report.size())
                _incoming.append(report.constData() + 2, n);
        }
        while (true) {
            const qsizetype start = _incoming.indexOf(static_cast<char>(START_BYTE));
            if (start < 0) {
                _incoming.clear();
                break;
            }
            _incoming.remove(0, start);
            if (_incoming.size() < 2)
                break;
            const qsizetype size = firmware::request_size(static_cast<quint8>(_incoming[1]));
            if (size == 0) {
                ++_state->stats.rejected_frames;
                _incoming.remove(0, 1);
                continue;
            }
            if (_incoming.size() < size)
                break;
            const QByteArray frame = _incoming.left(size);
            _incoming.remove(0, size);
            const std::optional<SimRequest> request = firmware::parse_request(frame);
            if (!request) {
                ++_state->stats.rejected_frames;  // a bad request gets no answer
                continue;
            }
            if (const int refused = take_request(*request, sent); refused <= 0)
                return refused;
        }
        return static_cast<int>(report.size());
    }

    void close() override
    {
        std::lock_guard lock(_state->mutex);
        release();
    }

private:
    void check_alive() const
    {
        if (_closed)
            throw HidError("handle closed");
        if (!_state->plugged || _generation != _state->generation)
            throw HidError("device unplugged");
    }

    void release()
    {
        if (_closed)
            return;
        _closed = true;
        _queue.clear();
        --_state->open_handles;
        _state->arrived.notify_all();
    }

    // Answers one request taken at `taken`; returns 1, or what the failing
    // write returns.
    int take_request(const SimRequest &request, Clock::time_point taken)
    {
        SimInstrument::State &state = *_state;
        std::optional<Fault> fault;
        if (_data_interface)
            fault = state.take_fault(request);
        const FaultKind kind = fault ? fault->kind : FaultKind::NoReply;
        if (fault && kind == FaultKind::WriteFailure)
            throw HidError("simulated write failure");
        if (fault && kind == FaultKind::WriteRefused)
            return 0;

        state.log.append(request);
        ++state.stats.requests;
        if (!_data_interface)
            return 1;
        if (fault && kind == FaultKind::Unplug) {
            state.do_unplug();
            return 1;
        }
        if (fault && kind == FaultKind::ReadFailure) {
            _read_fails = true;
            state.arrived.notify_all();
            return 1;
        }
        std::optional<QByteArray> reply = firmware::answer(state.config, state.memory, request);
        if (!reply || (fault && kind == FaultKind::NoReply))
            return 1;

        QByteArray stream = *reply;
        std::chrono::milliseconds stall{0};
        QList<QByteArray> before, inside;
        if (fault) {
            switch (kind) {
            case FaultKind::CorruptCrc:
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
        QList<QByteArray> reports = before;
        const QList<QByteArray> frame_reports = cut_into_reports(stream);
        for (qsizetype i = 0; i < frame_reports.size(); ++i) {
            reports.append(frame_reports[i]);
            if (i == 0)
                reports.append(inside);
        }
        schedule(reports, taken + stall);
        ++state.stats.replies;
        state.stats.wire_floor += SimInstrument::REPORT_INTERVAL *
                                  (SimInstrument::reports_for(request.frame.size()) + reports.size());
        return 1;
    }

    void schedule(const QList<QByteArray> &reports, Clock::time_point start)
    {
        SimInstrument::State &state = *_state;
        const bool paced = state.wire_timing;
        Clock::time_point due = start;
        if (paced)
            due = std::max(start + SimInstrument::REPORT_INTERVAL, state.last_due + SimInstrument::REPORT_INTERVAL);
        for (const QByteArray &bytes : reports) {
            _queue.push_back({bytes, due});
            state.last_due = due;
            if (paced)
                due += SimInstrument::REPORT_INTERVAL;
        }
        state.stats.reports += static_cast<int>(reports.size());
        state.arrived.notify_all();
    }

    // Guarded by the state's mutex.
    std::shared_ptr<SimInstrument::State> _state;
    quint64 _generation;
    bool _data_interface;
    bool _closed = false;
    bool _read_fails = false;
    QByteArray _incoming;       // output payload bytes not yet a whole request
    std::deque<Report> _queue;  // input reports, due times ascending
};

}  // namespace

int SimInstrument::reports_for(qsizetype frame_bytes)
{
    return static_cast<int>(std::max<qsizetype>(1, (frame_bytes + PAYLOAD_SIZE - 1) / PAYLOAD_SIZE));
}

std::chrono::microseconds SimInstrument::exchange_floor(qsizetype request_bytes, qsizetype reply_bytes)
{
    return REPORT_INTERVAL * (reports_for(request_bytes) + reports_for(reply_bytes));
}

std::chrono::microseconds read_wire_floor(int family, quint32 count, bool with_units_mode_count)
{
    const bool named = family == 4 || family == 6;
    std::chrono::microseconds floor{0};
    // One exchange per block of an area of `bytes` bytes; the last block
    // holds what is left.
    const auto blocks = [&floor](qint64 bytes) {
        const auto block = [](qint64 length) {
            return SimInstrument::exchange_floor(firmware::MEMORY_REQUEST_SIZE, length + firmware::MEMORY_REPLY_OVERHEAD);
        };
        floor += block(READ_BLOCK_SIZE) * (bytes / READ_BLOCK_SIZE);
        if (bytes % READ_BLOCK_SIZE != 0)
            floor += block(bytes % READ_BLOCK_SIZE);
    };
    if (with_units_mode_count) {
        floor += SimInstrument::exchange_floor(unit_command().size(), UNIT_REPLY_SIZE);
        if (family == 1 || family == 4)
            floor += SimInstrument::exchange_floor(mode_command(family).size(), MODE_REPLY_SIZE);
        floor += SimInstrument::exchange_floor(count_command().size(), COUNT_REPLY_SIZE);
    }
    blocks(RECORD_SIZE * qint64(count));
    if (named)
        blocks(firmware::NAME_SLOT_SIZE * qint64(count));
    return floor;
}

SimInstrument::SimInstrument(SimConfig config) : _state(std::make_shared<State>())
{
    _state->memory = firmware::build_memory(config);
    _state->config = std::move(config);
    _state->next_instance = _state->first_instance + quint32(_state->interfaces());
}

SimInstrument::~SimInstrument()
{
    // Handles that outlive the instrument keep the state alive; they die here.
    std::lock_guard lock(_state->mutex);
    _state->watchers.clear();
    _state->do_unplug();
}

QList<HidDeviceInfo> SimInstrument::enumerate(quint16 vid, quint16 pid)
{
    std::lock_guard lock(_state->mutex);
    if (_state->enumeration_fails)
        throw HidError("simulated enumeration failure");
    QList<HidDeviceInfo> out;
    if (!_state->plugged || vid != SIM_VID || pid != SIM_PID)
        return out;
    for (int i = 0; i < _state->interfaces(); ++i) {
        const QByteArray instance = QStringLiteral("0003:2047:0301.%1")
                                        .arg(_state->first_instance + quint32(i), 4, 16, QLatin1Char('0'))
                                        .toUpper()
                                        .toLatin1();
        out.append(HidDeviceInfo{_state->path_prefix + QByteArray::number(i), instance});
    }
    return out;
}

std::unique_ptr<HidDevice> SimInstrument::open_path(const QByteArray &path)
{
    std::lock_guard lock(_state->mutex);
    const int interfaces = _state->interfaces();
    const QByteArray &prefix = _state->path_prefix;
    bool ok = path.startsWith(prefix);
    const int index = ok ? path.mid(prefix.size()).toInt(&ok) : -1;
    if (!_state->plugged || !ok || index < 0 || index >= interfaces)
        throw HidError("no simulated interface at " + path.toStdString(), ENOENT, path);
    switch (_state->open_failure) {
    case OpenFailure::PermissionDenied:
        throw HidError("open(" + path.toStdString() + "): Permission denied", EACCES, path);
    case OpenFailure::Other:
        throw HidError("open(" + path.toStdString() + "): Input/output error", EIO, path);
    case OpenFailure::None:
        break;
    }
    ++_state->open_handles;
    return std::make_unique<SimHandle>(_state, index == interfaces - 1);
}

void SimInstrument::set_config(SimConfig config)
{
    firmware::Memory memory = firmware::build_memory(config);
    std::lock_guard lock(_state->mutex);
    _state->memory = std::move(memory);
    _state->config = std::move(config);
}

SimConfig SimInstrument::config() const
{
    std::lock_guard lock(_state->mutex);
    return _state->config;
}

void SimInstrument::set_path_prefix(const QByteArray &prefix)
{
    std::lock_guard lock(_state->mutex);
    _state->path_prefix = prefix;
}

void SimInstrument::plug()
{
    std::lock_guard lock(_state->mutex);
    _state->do_plug();
}

void SimInstrument::unplug()
{
    std::lock_guard lock(_state->mutex);
    _state->do_unplug();
}

bool SimInstrument::plugged() const
{
    std::lock_guard lock(_state->mutex);
    return _state->plugged;
}

void SimInstrument::swap(SimConfig config)
{
    firmware::Memory memory = firmware::build_memory(config);
    std::lock_guard lock(_state->mutex);
    if (_state->plugged)
        _state->do_unplug();
    _state->memory = std::move(memory);
    _state->config = std::move(config);
    _state->do_plug();
}

void SimInstrument::set_open_failure(OpenFailure failure)
{
    std::lock_guard lock(_state->mutex);
    _state->open_failure = failure;
}

int SimInstrument::watch(Watcher watcher)
{
    std::lock_guard lock(_state->mutex);
    const int id = _state->next_watcher++;
    _state->watchers.emplace(id, std::move(watcher));
    return id;
}

void SimInstrument::unwatch(int id)
{
    std::lock_guard lock(_state->mutex);
    _state->watchers.erase(id);
}

void SimInstrument::set_enumeration_fails(bool on)
{
    std::lock_guard lock(_state->mutex);
    _state->enumeration_fails = on;
}

void SimInstrument::set_wire_timing(bool on)
{
    std::lock_guard lock(_state->mutex);
    _state->wire_timing = on;
}

bool SimInstrument::wire_timing() const
{
    std::lock_guard lock(_state->mutex);
    return _state->wire_timing;
}

void SimInstrument::arm(const Fault &fault)
{
    std::lock_guard lock(_state->mutex);
    _state->faults.push_back(fault);
}

void SimInstrument::clear_faults()
{
    std::lock_guard lock(_state->mutex);
    _state->faults.clear();
}

int SimInstrument::armed_faults() const
{
    std::lock_guard lock(_state->mutex);
    return static_cast<int>(_state->faults.size());
}

QList<SimRequest> SimInstrument::request_log() const
{
    std::lock_guard lock(_state->mutex);
    return _state->log;
}

SimStats SimInstrument::stats() const
{
    std::lock_guard lock(_state->mutex);
    return _state->stats;
}

void SimInstrument::reset_log()
{
    std::lock_guard lock(_state->mutex);
    _state->log.clear();
    _state->stats = SimStats{};
}

int SimInstrument::open_handles() const
{
    std::lock_guard lock(_state->mutex);
    return _state->open_handles;
}

}  // namespace orvantis::sim
