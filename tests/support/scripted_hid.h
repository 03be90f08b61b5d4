#pragma once
// A HID backend that replays a script: each read takes the next queued entry
// (an input report, "nothing arrived" or a failure), writes are recorded, and
// every backend operation can be made to fail. No timing at all: a read with
// nothing queued returns at once, whatever wait it was given.

#include "comm/hid_backend.h"

#include <QByteArray>
#include <QList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvantis::test {

class ScriptedHid : public HidBackend {
public:
    enum class Kind { Report, Nothing, Failure };
    struct Entry {
        Kind kind = Kind::Nothing;
        QByteArray report;
    };

    // Everything the backend and its devices share; guarded by `mutex`, so
    // enumeration on one thread and device I/O on another may overlap.
    struct State {
        std::mutex mutex;
        std::deque<Entry> inputs;
        Entry when_exhausted;  // what every read gets once `inputs` is empty
        // Called under the lock after each recorded write, e.g. to queue the answer.
        std::function<void(State &, const QByteArray &report)> respond;
        QList<QByteArray> paths{QByteArray("/dev/hidraw0")};
        bool fail_enumerate = false;
        bool fail_open = false;
        bool fail_nonblocking = false;
        bool fail_close = false;
        bool throw_on_write = false;
        std::deque<int> write_results;  // consumed per write; empty: the report's size
        QList<QByteArray> written;
        QList<QByteArray> opened;
        int reads = 0;
        int closes = 0;
        bool nonblocking = false;
    };

    // A valid input report carrying `payload` (at most 62 bytes), zero padded to 64.
    static QByteArray input_report(const QByteArray &payload)
    {
        QByteArray report(64, '\0');
        report[0] = char(63);
        report[1] = char(payload.size());
        report.replace(2, payload.size(), payload);
        return report;
    }

    // Queues a raw report, exactly as given (valid or not).
    void queue_report(const QByteArray &report) { push({Kind::Report, report}); }
    void queue_payload(const QByteArray &payload) { queue_report(input_report(payload)); }
    void queue_nothing() { push({Kind::Nothing, {}}); }
    void queue_failure() { push({Kind::Failure, {}}); }

    // The instrument's answer to the next request: a "nothing" ends the
    // transport's drain, then the payloads follow in order.
    void queue_reply(const QList<QByteArray> &payloads)
    {
        queue_nothing();
        for (const QByteArray &payload : payloads)
            queue_payload(payload);
    }

    // Runs f on the shared state under its lock.
    template <typename F>
    auto with_state(F &&f)
    {
        const std::lock_guard guard(_state->mutex);
        return f(*_state);
    }

    QList<QByteArray> written() { return with_state([](State &s) { return s.written; }); }
    QList<QByteArray> opened() { return with_state([](State &s) { return s.opened; }); }
    qsizetype queued() { return with_state([](State &s) { return qsizetype(s.inputs.size()); }); }

    QList<HidDeviceInfo> enumerate(quint16, quint16) override
    {
        const std::lock_guard guard(_state->mutex);
        if (_state->fail_enumerate)
            throw HidError("scripted enumeration failure");
        QList<HidDeviceInfo> found;
        for (const QByteArray &path : _state->paths)
            found.append(HidDeviceInfo{path});
        return found;
    }

    std::unique_ptr<HidDevice> open_path(const QByteArray &path) override
    {
        const std::lock_guard guard(_state->mutex);
        if (_state->fail_open)
            throw HidError("scripted open failure");
        _state->opened.append(path);
        return std::make_unique<Device>(_state);
    }

private:
    class Device : public HidDevice {
    public:
        explicit Device(std::shared_ptr<State> state) : _state(std::move(state)) {}

        void set_nonblocking(bool on) override
        {
            const std::lock_guard guard(_state->mutex);
            if (_state->fail_nonblocking)
                throw HidError("scripted set_nonblocking failure");
            _state->nonblocking = on;
        }

        QByteArray read(qsizetype max_length, int) override
        {
            const std::lock_guard guard(_state->mutex);
            ++_state->reads;
            Entry entry = _state->when_exhausted;
            if (!_state->inputs.empty()) {
                entry = std::move(_state->inputs.front());
                _state->inputs.pop_front();
            }
            if (entry.kind == Kind::Failure)
                throw HidError("scripted read failure");
            return entry.report.left(max_length);  // Nothing: empty
        }

        int write(const QByteArray &report) override
        {
            const std::lock_guard guard(_state->mutex);
            if (_state->throw_on_write)
                throw HidError("scripted write failure");
            _state->written.append(report);
            if (_state->respond)
                _state->respond(*_state, report);
            if (_state->write_results.empty())
                return int(report.size());
            const int result = _state->write_results.front();
            _state->write_results.pop_front();
            return result;
        }

        void close() override
        {
            const std::lock_guard guard(_state->mutex);
            ++_state->closes;
            if (_state->fail_close)
                throw HidError("scripted close failure");
        }

    private:
        std::shared_ptr<State> _state;
    };

    void push(Entry entry)
    {
        const std::lock_guard guard(_state->mutex);
        _state->inputs.push_back(std::move(entry));
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace orvantis::test
