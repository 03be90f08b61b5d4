// The simulated instrument as an in-process HID backend: enumeration,
// handles, plugging; its reports come from the endpoint, due on its clock.

#include "sim/sim_instrument.h"

#include "sim/endpoint.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace orvantis::sim {

namespace {

using Clock = SimClock;

// enumerate spells both numbers out again in its instance names, so a change here has to be made
// there too.
constexpr quint16 SIM_VID = 0x2047;
constexpr quint16 SIM_PID = 0x0301;

}  // namespace

// What the instrument and its handles share, owned through a shared_ptr so that a handle can
// outlive the instrument. The methods here lock nothing: the caller holds the mutex. A handle's
// write passes the report to the endpoint and queues the timed reports it returns; its read sleeps
// on `arrived` until the front one is due.
struct SimInstrument::State {
    explicit State(SimConfig config) : endpoint(std::move(config)) {}

    std::mutex mutex;
    std::condition_variable arrived;  // a report was queued, or a handle died or closed
    Endpoint endpoint;                 // firmware, faults, pacing, log
    bool plugged = true;
    bool enumeration_fails = false;
    SimInstrument::OpenFailure open_failure = SimInstrument::OpenFailure::None;
    QByteArray path_prefix = QByteArrayLiteral("sim:");
    int first_path_number = 0;
    // Instance number of interface 0 while plugged; the next plugging in
    // starts at next_instance.
    quint32 first_instance = 1;
    quint32 next_instance = 1;
    std::map<int, SimInstrument::Watcher> watchers;
    int next_watcher = 0;
    quint64 generation = 0;  // bumped by unplug: handles of an older one are dead
    int open_handles = 0;

    // At least one, even if the configuration says 0 or less, so enumeration, opening and events
    // agree on the count.
    int interfaces() const { return std::max(1, endpoint.config().interfaces); }

    // Each watcher is called once per interface: two interfaces and three watchers make six calls.
    // They run with the mutex held, so a watcher that calls back into the instrument would
    // deadlock.
    void tell(const QString &event, int times) const
    {
        for (int i = 0; i < times; ++i)
            for (const auto &[id, watcher] : watchers)
                watcher(event);
    }

    void do_unplug()
    {
        const bool was_plugged = plugged;
        plugged = false;
        // plugged alone is not enough: after a replug it is true again, and only the older
        // generation keeps the earlier handles dead.
        ++generation;
        // Wakes blocked reads, which then find their handle dead and throw instead of sleeping on.
        arrived.notify_all();
        if (was_plugged)
            tell(QStringLiteral("removal"), interfaces());
    }

    void do_plug()
    {
        if (plugged)
            return;
        plugged = true;
        // Each plugging takes fresh numbers: with two interfaces the first has 1 and 2, the next 3
        // and 4.
        first_instance = next_instance;
        next_instance += quint32(interfaces());
        tell(QStringLiteral("arrival"), interfaces());
    }
};

namespace {

class SimHandle : public HidDevice {
public:
    // Reads the generation without locking, as open_path constructs the handle with the mutex
    // held.
    SimHandle(std::shared_ptr<SimInstrument::State> state, bool data_interface)
        : _state(std::move(state)), _generation(_state->generation), _data_interface(data_interface)
    {
    }

    ~SimHandle() override
    {
        // The guard is released before the members are destroyed, so the mutex still exists at
        // unlock even when this handle holds the last reference to the state.
        std::lock_guard lock(_state->mutex);
        release();
    }

    // The flag is ignored, since each read brings its own timeout; only a dead handle is reported.
    void set_nonblocking(bool) override
    {
        std::lock_guard lock(_state->mutex);
        check_alive();
    }

    QByteArray read(qsizetype max_length, int timeout_ms) override
    {
        std::unique_lock lock(_state->mutex);
        const bool endless = timeout_ms < 0;
        // A timeout of 0 makes the deadline now: a report already due is returned, otherwise an
        // empty array, without waiting.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
        for (;;) {
            // Repeated after every wait, because the handle may have been closed or unplugged
            // meanwhile. Reports still queued are then lost.
            check_alive();
            if (_read_fails) {
                // Fails one read only; the queue is untouched, so the next read can still deliver.
                _read_fails = false;
                throw HidError("simulated read failure");
            }
            const Clock::time_point now = Clock::now();
            // Looking at the front is enough while due times ascend.
            if (!_queue.empty() && _queue.front().due <= now) {
                QByteArray report = std::move(_queue.front().bytes);
                _queue.pop_front();
                // The excess bytes are dropped, not kept for the next read.
                if (report.size() > max_length)
                    report.truncate(std::max<qsizetype>(0, max_length));
                return report;
            }
            // Tested after the queue, so a report that falls due right at the deadline is still
            // delivered.
            if (!endless && now >= deadline)
                return {};
            if (_queue.empty() && endless) {
                _state->arrived.wait(lock);
            } else {
                // Sleeps until the earlier of the deadline and the front report: with 500 ms left
                // and a report due in 120 ms, it wakes after 120 ms. Waking early does no harm, as
                // the loop tests everything again.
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
        Delivery delivery = _state->endpoint.take(_incoming, report, _data_interface, Clock::now());
        // Queued before the fault is handled, so reports that come with a failed or refused write
        // can still be read.
        for (TimedReport &queued : delivery.reports)
            _queue.push_back(std::move(queued));
        if (!delivery.reports.isEmpty())
            _state->arrived.notify_all();
        switch (delivery.handle_fault) {
        case HandleFault::WriteFails:
            throw HidError("simulated write failure");
        case HandleFault::WriteRefused:
            return 0;
        case HandleFault::ReadFails:
            // The write itself succeeds; the failure shows in the next read.
            _read_fails = true;
            _state->arrived.notify_all();
            break;
        case HandleFault::Unplug:
            // This write still returns the full size; the handle's next use throws.
            _state->do_unplug();
            break;
        case HandleFault::None:
            break;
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
        // Makes closing twice, or closing and then destroying, count the handle down just once.
        if (_closed)
            return;
        _closed = true;
        _queue.clear();
        --_state->open_handles;
        _state->arrived.notify_all();
    }

    // Guarded by the state's mutex.
    std::shared_ptr<SimInstrument::State> _state;
    quint64 _generation;
    bool _data_interface;
    bool _closed = false;
    bool _read_fails = false;
    // Kept per handle, so a request begun on one is not completed by another.
    RequestBuffer _incoming;         // output payload bytes not yet a whole request
    std::deque<TimedReport> _queue;  // input reports, due times ascending
};

}  // namespace

// Adds up the minimum wire time of a full read, exchange by exchange, from the same frame sizes
// the firmware uses. Only families 4 and 6 add the name area.
std::chrono::microseconds read_wire_floor(int family, quint32 count, bool with_units_mode_count)
{
    const bool named = family == 4 || family == 6;
    std::chrono::microseconds floor{0};
    // One exchange per block of an area of `bytes` bytes; the last block
    // holds what is left.
    const auto blocks = [&floor](qint64 bytes) {
        const auto block = [](qint64 length) {
            return wire::exchange_floor(firmware::MEMORY_REQUEST_SIZE, length + firmware::MEMORY_REPLY_OVERHEAD);
        };
        // Two and a half blocks cost two full exchanges and a shorter one; an empty area costs
        // nothing.
        floor += block(READ_BLOCK_SIZE) * (bytes / READ_BLOCK_SIZE);
        if (bytes % READ_BLOCK_SIZE != 0)
            floor += block(bytes % READ_BLOCK_SIZE);
    };
    if (with_units_mode_count) {
        floor += wire::exchange_floor(unit_command().size(), UNIT_REPLY_SIZE);
        if (family == 1 || family == 4)
            floor += wire::exchange_floor(mode_command(family).size(), MODE_REPLY_SIZE);
        floor += wire::exchange_floor(count_command().size(), COUNT_REPLY_SIZE);
    }
    // Widened before multiplying: 30 million records of 196 bytes already exceed 32 bits.
    blocks(RECORD_SIZE * qint64(count));
    if (named)
        blocks(firmware::NAME_SLOT_SIZE * qint64(count));
    return floor;
}

SimInstrument::SimInstrument(SimConfig config) : _state(std::make_shared<State>(std::move(config)))
{
    // The instrument starts plugged in, so its first numbers are already taken: with two
    // interfaces the next plugging starts at 3.
    _state->next_instance = _state->first_instance + quint32(_state->interfaces());
}

SimInstrument::~SimInstrument()
{
    // Handles that outlive the instrument keep the state alive; they die here.
    std::lock_guard lock(_state->mutex);
    // Cleared first, so that the unplugging below tells no watcher while the instrument is being
    // destroyed.
    _state->watchers.clear();
    _state->do_unplug();
}

QList<HidDeviceInfo> SimInstrument::enumerate(quint16 vid, quint16 pid)
{
    std::lock_guard lock(_state->mutex);
    if (_state->enumeration_fails)
        throw HidError("simulated enumeration failure");
    QList<HidDeviceInfo> out;
    // Both numbers must match exactly; zero is no wildcard. Unplugged gives an empty list, not an
    // error.
    if (!_state->plugged || vid != SIM_VID || pid != SIM_PID)
        return out;
    for (int i = 0; i < _state->interfaces(); ++i) {
        // The number is four upper-case hex digits: instance 10 ends in 000A.
        const QByteArray instance = QStringLiteral("0003:2047:0301.%1")
                                        .arg(_state->first_instance + quint32(i), 4, 16, QLatin1Char('0'))
                                        .toUpper()
                                        .toLatin1();
        // Its interfaces share the device name, as a meter's do.
        out.append(HidDeviceInfo{_state->path_prefix + QByteArray::number(_state->first_path_number + i), instance,
                                 _state->path_prefix + QByteArray::number(_state->first_path_number) + "-device"});
    }
    return out;
}

std::unique_ptr<HidDevice> SimInstrument::open_path(const QByteArray &path)
{
    std::lock_guard lock(_state->mutex);
    const int interfaces = _state->interfaces();
    const QByteArray &prefix = _state->path_prefix;
    bool ok = path.startsWith(prefix);
    // With prefix "sim:" and first number 4, "sim:5" is index 1. toInt clears ok when the rest is
    // no number, which its result of 0 would not show.
    const int index = ok ? path.mid(prefix.size()).toInt(&ok) - _state->first_path_number : -1;
    if (!_state->plugged || !ok || index < 0 || index >= interfaces)
        throw HidError("no simulated interface at " + path.toStdString(), ENOENT, path);
    // Reached only for a valid path, so a wrong one reports ENOENT whatever failure is set. The
    // setting stays until it is changed.
    switch (_state->open_failure) {
    case OpenFailure::PermissionDenied:
        throw HidError("open(" + path.toStdString() + "): Permission denied", EACCES, path);
    case OpenFailure::Other:
        throw HidError("open(" + path.toStdString() + "): Input/output error", EIO, path);
    case OpenFailure::None:
        break;
    }
    ++_state->open_handles;
    // Only the last interface carries data: index 0 of one, index 2 of three.
    return std::make_unique<SimHandle>(_state, index == interfaces - 1);
}

void SimInstrument::set_config(SimConfig config)
{
    // Built before the lock, to keep reads and writes from waiting on it, and before config is
    // moved from. Open handles stay alive.
    firmware::Memory memory = firmware::build_memory(config);
    std::lock_guard lock(_state->mutex);
    _state->endpoint.set_config(std::move(config), std::move(memory));
}

SimConfig SimInstrument::config() const
{
    std::lock_guard lock(_state->mutex);
    return _state->endpoint.config();
}

void SimInstrument::set_path_prefix(const QByteArray &prefix, int first_number)
{
    std::lock_guard lock(_state->mutex);
    _state->path_prefix = prefix;
    _state->first_path_number = first_number;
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
    // One lock spans the whole exchange, so no other thread finds the instrument unplugged in
    // between.
    std::lock_guard lock(_state->mutex);
    if (_state->plugged)
        _state->do_unplug();
    // Sits between the two so that removals are counted by the old configuration's interfaces and
    // arrivals by the new one's.
    _state->endpoint.set_config(std::move(config), std::move(memory));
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
    // Ids count up from 0 and are not reused, which leaves -1 free to mean no watch.
    const int id = _state->next_watcher++;
    _state->watchers.emplace(id, std::move(watcher));
    return id;
}

void SimInstrument::unwatch(int id)
{
    // Watchers are called under this mutex, so once this returns the erased one is neither running
    // nor called again.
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
    // The endpoint is shared with the handles' writes, perhaps on other threads, so these
    // forwarding calls take the lock too.
    std::lock_guard lock(_state->mutex);
    _state->endpoint.set_wire_timing(on);
}

bool SimInstrument::wire_timing() const
{
    std::lock_guard lock(_state->mutex);
    return _state->endpoint.wire_timing();
}

void SimInstrument::arm(const Fault &fault)
{
    std::lock_guard lock(_state->mutex);
    _state->endpoint.arm(fault);
}

void SimInstrument::clear_faults()
{
    std::lock_guard lock(_state->mutex);
    _state->endpoint.clear_faults();
}

int SimInstrument::armed_faults() const
{
    std::lock_guard lock(_state->mutex);
    return _state->endpoint.armed_faults();
}

QList<SimRequest> SimInstrument::request_log() const
{
    std::lock_guard lock(_state->mutex);
    return _state->endpoint.request_log();
}

SimStats SimInstrument::stats() const
{
    std::lock_guard lock(_state->mutex);
    return _state->endpoint.stats();
}

void SimInstrument::reset_log()
{
    std::lock_guard lock(_state->mutex);
    _state->endpoint.reset_log();
}

int SimInstrument::open_handles() const
{
    std::lock_guard lock(_state->mutex);
    // Handles killed by unplugging still count until they are closed or destroyed.
    return _state->open_handles;
}

}  // namespace orvantis::sim
