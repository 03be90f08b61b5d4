#include "comm/linker_usb.h"

#include "protocol/spectral_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

namespace orvantis {

Q_LOGGING_CATEGORY(lcTransport, "orvantis.transport")

namespace {

using Clock = std::chrono::steady_clock;

// Each input read waits at most this long, so a report is taken within 50 ms
// of its arrival and a deadline is overrun by at most one wait.
constexpr int READ_WAIT_MS = 50;
// The drain never waits: at most this many zero-wait reads.
constexpr int DRAIN_READS = 32;

Clock::time_point deadline_after(int timeout_ms)
{
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// Whole milliseconds left to the deadline, rounded toward zero and at least 1.
int wait_left(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, std::numeric_limits<int>::max()));
}

// The longest frame meant for another request that an exchange waits to
// see whole before it drops it; a record or name block is 266 bytes.
constexpr qsizetype LONGEST_OTHER_FRAME = 4096;

// When the deadline passes with part of the reply in hand, the text tells
// how far it got; with nothing in hand it is the plain time-out.
CommunicationError timeout_error(qsizetype pending, qsizetype size)
{
    if (pending == 0)
        return CommunicationError("HID read timeout");
    return CommunicationError("HID read timeout (" + std::to_string(pending) + "/" + std::to_string(size) + ")");
}

// Start byte and CRC right, whatever its function byte.
bool whole_frame(QByteArrayView frame)
{
    const qsizetype n = frame.size();
    return n >= 4 && quint8(frame[0]) == START_BYTE
           && crc16(frame.first(n - 2)) == (quint8(frame[n - 2]) | (quint16(quint8(frame[n - 1])) << 8));
}

std::string describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// Releases a handle; a failing close is only logged, it never travels further.
void release(std::unique_ptr<HidDevice> &device) noexcept
{
    if (!device)
        return;
    try {
        device->close();
    } catch (...) {
        qCCritical(lcTransport, "HID close failed: %s", describe(std::current_exception()).c_str());
    }
    device.reset();
}

}  // namespace

LinkerUSB::LinkerUSB(HidBackend &backend) : _backend(backend) {}

LinkerUSB::~LinkerUSB()
{
    close();
}

bool LinkerUSB::device_present() const
{
    try {
        return !_backend.enumerate(VID, PID).isEmpty();
    } catch (...) {
        throw CommunicationError("HID enumeration failed", std::current_exception());
    }
}

LinkerUSB::Presence LinkerUSB::presence() const
{
    QList<HidDeviceInfo> found;
    try {
        found = _backend.enumerate(VID, PID);
    } catch (...) {
        throw CommunicationError("HID enumeration failed", std::current_exception());
    }
    if (found.isEmpty())
        return Presence::Absent;
    HidDeviceInfo opened;
    {
        const std::lock_guard guard(_opened_lock);
        opened = _opened;
    }
    if (opened.path.isEmpty())
        return Presence::Present;
    for (const HidDeviceInfo &info : found)
        if (info.path == opened.path && info.instance == opened.instance)
            return Presence::Present;
    return Presence::Replaced;
}

void LinkerUSB::open()
{
    // Enumerating and opening take no lock: an exchange on the worker thread
    // may still be running and the new handle is private until installed.
    std::unique_ptr<HidDevice> device;
    HidDeviceInfo chosen;
    NodeLock node;
    try {
        const QList<HidDeviceInfo> found = _backend.enumerate(VID, PID);
        if (found.isEmpty())
            throw CommunicationError("HID instrument not found");
        // Several matching interfaces: the instrument's own is the last one.
        chosen = found.last();
        // Claimed before it is opened: a node another program holds is not
        // touched (HidError::in_use).
        node = NodeLock(chosen.path);
        device = _backend.open_path(chosen.path);
        if (!device)
            throw HidError("no handle for " + found.last().path.toStdString());
        device->set_nonblocking(true);
    } catch (...) {
        const std::exception_ptr cause = std::current_exception();
        release(device);
        close();
        throw CommunicationError("HID 2047:0301 open failed", cause);
    }

    const std::lock_guard guard(_lock);
    release(_device);  // the caller closes first; never leak a handle if it didn't
    _device = std::move(device);
    _node = std::move(node);
    _pending.clear();
    {
        const std::lock_guard opened_guard(_opened_lock);
        _opened = chosen;
    }
    _has_device = true;
    _disconnected = false;
}

void LinkerUSB::close() noexcept
{
    const std::lock_guard guard(_lock);
    release(_device);
    _node.release();
    {
        const std::lock_guard opened_guard(_opened_lock);
        _opened = HidDeviceInfo{};
    }
    _has_device = false;
    _pending.clear();
    _disconnected = true;
}

bool LinkerUSB::connected() const noexcept
{
    return _has_device.load() && !_disconnected.load();
}

QByteArray LinkerUSB::exchange(const QByteArray &command, qsizetype size, int timeout_ms,
                               std::optional<quint8> function, const ReplyCheck &answers)
{
    const std::lock_guard guard(_lock);
    _drain();
    write(command);
    // The time-out starts after the drain and the write.
    if (answers)
        return verify(_read_answer(command, size, timeout_ms, function, answers), size, function);
    return verify(read(size, timeout_ms), size, function);
}

QByteArray LinkerUSB::_read_answer(const QByteArray &command, qsizetype size, int timeout_ms,
                                   std::optional<quint8> function, const ReplyCheck &answers)
{
    const auto deadline = deadline_after(timeout_ms);
    size = std::max<qsizetype>(size, 0);
    _pending.reserve(std::min<qsizetype>(size, 4096) + CHUNK_SIZE);

    for (;;) {
        // What is in hand, from the front: a frame meant for another request
        // is dropped, the answer returned, anything else fails as it would
        // without the check. _pending is empty or starts with the start byte.
        while (!_pending.isEmpty()) {
            const qsizetype own = reply_size(_pending);  // 0: its header doesn't tell
            if (own >= 4 && own != size && own <= LONGEST_OTHER_FRAME && !names_target(command, _pending)) {
                if (_pending.size() < own)
                    break;  // see it whole first
                if (whole_frame(QByteArrayView(_pending).first(own))) {
                    _skip(own);
                    ++_dropped;
                    continue;
                }
            }
            if (_pending.size() < size)
                break;
            const QByteArray reply = _pending.first(size);
            if (whole_frame(reply)) {
                _skip(size);
                if ((!function || quint8(reply[1]) == *function) && answers(reply))
                    return reply;
                ++_dropped;  // another request's reply of the same size
                continue;
            }
            // A broken frame that names another target is no start of this
            // request's reply (the tail of a reply the drain cut into).
            if (!names_target(command, reply)) {
                _skip(1);
                continue;
            }
            return reply;  // its own reply, broken: the caller's verify tells how
        }

        if (Clock::now() >= deadline)
            throw timeout_error(_pending.size(), size);
        const std::optional<QByteArray> report = _poll_report(wait_left(deadline));
        if (!report)
            throw timeout_error(_pending.size(), size);
        const QByteArray &piece = *report;
        // A short, complete frame fails the exchange at once unless it is
        // plainly another request's reply, which the loop above drops.
        if (short_response(piece, _pending.size(), size)
            && (reply_size(piece) != piece.size() || names_target(command, piece)))
            throw ProtocolError("short instrument response");
        _pending.append(piece);
        _skip(0);
    }
}

void LinkerUSB::_skip(qsizetype bytes)
{
    _pending.remove(0, std::min(bytes, _pending.size()));
    if (!_pending.isEmpty() && quint8(_pending.at(0)) != START_BYTE) {
        const qsizetype start = _pending.indexOf(char(START_BYTE));
        if (start < 0)
            _pending.clear();
        else
            _pending.remove(0, start);
    }
}

void LinkerUSB::write(const QByteArray &data)
{
    const std::lock_guard guard(_lock);  // re-entrant: free inside an exchange
    if (!connected())
        throw CommunicationError("device is disconnected");

    for (qsizetype offset = 0; offset < data.size(); offset += CHUNK_SIZE) {
        const qsizetype length = std::min<qsizetype>(CHUNK_SIZE, data.size() - offset);
        QByteArray report(REPORT_SIZE, '\0');
        report[0] = char(REPORT_ID);
        report[1] = char(length);
        std::memcpy(report.data() + 2, data.constData() + offset, size_t(length));

        int sent = 0;
        try {
            sent = _device->write(report);
        } catch (...) {
            _disconnected = true;
            throw CommunicationError("HID write failed", std::current_exception());
        }
        if (sent <= 0) {
            _disconnected = true;
            throw CommunicationError("HID write failed");
        }
    }
}

bool LinkerUSB::short_response(const QByteArray &piece, qsizetype pending, qsizetype size)
{
    // A later piece of a reply under way is its data, and data may begin with
    // 0xAB (the no-flicker marker does) and end in what reads as a matching
    // CRC, about once in 65,536 pieces. So may a full first report: it starts
    // with the echoed header. Taking either for an answer would fail a good
    // read at random.
    if (pending != 0 || piece.size() < 4 || piece.size() >= CHUNK_SIZE || piece.size() >= size
        || quint8(piece.at(0)) != START_BYTE)
        return false;
    try {
        verify(piece, piece.size());
    } catch (const ProtocolError &) {
        return false;  // just the first piece of a longer reply
    }
    return true;
}

QByteArray LinkerUSB::read(qsizetype size, int timeout_ms)
{
    const std::lock_guard guard(_lock);
    const auto deadline = deadline_after(timeout_ms);
    size = std::max<qsizetype>(size, 0);
    _pending.reserve(std::min<qsizetype>(size, 4096) + CHUNK_SIZE);

    // When the deadline passes with part of the reply in hand, the text tells
    // how far it got; with nothing in hand it is the plain time-out.
    const auto timed_out = [&] {
        if (_pending.isEmpty())
            return CommunicationError("HID read timeout");
        return CommunicationError("HID read timeout (" + std::to_string(_pending.size()) + "/" + std::to_string(size) + ")");
    };
    while (_pending.size() < size) {
        if (Clock::now() >= deadline)
            throw timed_out();
        const std::optional<QByteArray> report = _poll_report(wait_left(deadline));
        if (!report)
            throw timed_out();
        const QByteArray &piece = *report;

        // A complete frame of another size: waiting for the rest would only
        // run into the time-out.
        if (short_response(piece, _pending.size(), size))
            throw ProtocolError("short instrument response");

        _pending.append(piece);
        // Resynchronise on the start byte: a reply never starts with anything else.
        _skip(0);
    }

    if (_pending.size() == size)
        return std::exchange(_pending, QByteArray());
    QByteArray reply = _pending.first(size);
    _pending.remove(0, size);  // keeps the rest for the next read; the drain discards it
    return reply;
}

QByteArray LinkerUSB::read_curve(const QByteArray &command, quint8 function, int timeout_ms,
                                 const std::function<void(qsizetype)> &progress)
{
    const std::lock_guard guard(_lock);
    _drain();
    write(command);

    static constexpr char REJECTION[] = {char(START_BYTE), char(0xC2)};
    const char start_pair[] = {char(START_BYTE), char(function)};
    QByteArray raw;
    QByteArray result;
    qsizetype position = 0;
    const auto deadline = deadline_after(timeout_ms);

    while (Clock::now() < deadline) {
        raw.append(_next_report(wait_left(deadline)));
        for (;;) {
            const qsizetype start = raw.indexOf(QByteArrayView(start_pair, 2), position);
            const qsizetype rejected = raw.indexOf(QByteArrayView(REJECTION, 2), position);
            if (rejected >= 0 && (start < 0 || rejected < start))
                throw ProtocolError("instrument rejected curve read");
            if (start < 0) {
                // Nothing but skipped bytes so far; only the last one may still
                // begin a pair, so later searches need not look at the rest again.
                position = std::max<qsizetype>(position, raw.size() - 1);
                break;
            }
            position = start;  // bytes between frames are skipped
            if (raw.size() - start < 10)
                break;
            const qsizetype length = quint8(raw.at(start + 6)) | (qsizetype(quint8(raw.at(start + 7))) << 8);
            const qsizetype end = start + length + 10;
            if (raw.size() < end)
                break;
            verify(raw.sliced(start, end - start), end - start, function);
            position = end;
            if (length > 0)
                result.append(raw.constData() + start + 8, length);
            if (progress)
                progress(raw.size());
            if (length == 0)
                return result;
        }
    }
    throw CommunicationError("curve read timeout");
}

void LinkerUSB::_drain()
{
    _pending.clear();
    if (!_device) {
        _disconnected = true;
        throw CommunicationError("HID input drain failed");
    }
    try {
        // Reports left over from an earlier exchange are discarded unexamined.
        for (int i = 0; i < DRAIN_READS; ++i) {
            if (_device->read(REPORT_SIZE, 0).isEmpty())
                break;
        }
    } catch (...) {
        _disconnected = true;
        throw CommunicationError("HID input drain failed", std::current_exception());
    }
}

QByteArray LinkerUSB::_next_report(int timeout_ms)
{
    if (std::optional<QByteArray> payload = _poll_report(timeout_ms))
        return *std::move(payload);
    throw CommunicationError("HID read timeout");
}

std::optional<QByteArray> LinkerUSB::_poll_report(int timeout_ms)
{
    const auto deadline = deadline_after(timeout_ms);
    // The first read happens whatever the clock says by then: a thread that
    // the scheduler held up past a deadline of 1 ms must still take a report
    // that is already waiting rather than time out beside it.
    do {
        QByteArray report;
        try {
            if (!_device)
                throw HidError("no open handle");
            report = _device->read(REPORT_SIZE, READ_WAIT_MS);
        } catch (...) {
            _disconnected = true;
            throw CommunicationError("HID read failed", std::current_exception());
        }
        if (report.size() < 2 || quint8(report.at(0)) != REPORT_ID)
            continue;
        const qsizetype length = quint8(report.at(1));
        if (length > CHUNK_SIZE || report.size() < length + 2)
            continue;  // a length the report can't hold: ignored like any invalid report
        return report.sliced(2, length);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

}  // namespace orvantis
