// The uhid carrier: devices made and destroyed through uhid events, output
// reports to the endpoint, its input reports back when due.

#include "sim/uhid_instrument.h"

#include <linux/input.h>
#include <linux/uhid.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvantis::sim {

namespace {

constexpr quint16 VENDOR = 0x2047;
constexpr quint16 PRODUCT = 0x0301;
constexpr quint32 DEVICE_VERSION = 0x0105;  // bcdDevice of the meter
constexpr const char *DEVICE_NAME = "Orvantis virtual instrument";

std::string system_text(int error_number) { return std::strerror(error_number); }

// Copies `text` into a fixed, zero-filled field, cut to leave a final zero.
template <size_t N>
void put_text(__u8 (&field)[N], const QByteArray &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.constData(), std::min<size_t>(N - 1, size_t(text.size())));
}

// Time left until `due` as the relative timeout ppoll takes. A moment already past gives zero,
// because ppoll rejects a negative timeout; 1.5 ms left gives 0 s and 1500000 ns.
timespec until(SimClock::time_point due)
{
    const auto left = std::max(SimClock::duration::zero(), due - SimClock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

QByteArray uhid_report_descriptor()
{
    // Report count 63 plus the id byte makes the 64 bytes of wire::REPORT_SIZE, in both
    // directions. Usage 1 stands before the input and again before the output because a usage is a
    // local item, which each main item clears.
    static const unsigned char descriptor[] = {
        0x06, 0x00, 0xFF,  // usage page: vendor defined 0xFF00
        0x09, 0x01,        // usage 1
        0xA1, 0x01,        // collection: application
        0x85, 0x3F,        //   report id 63
        0x15, 0x00,        //   logical minimum 0
        0x26, 0xFF, 0x00,  //   logical maximum 255
        0x75, 0x08,        //   report size: 8 bits
        0x95, 0x3F,        //   report count: 63
        0x09, 0x01,        //   usage 1
        0x81, 0x02,        //   input: data, variable, absolute
        0x09, 0x01,        //   usage 1
        0x91, 0x02,        //   output: data, variable, absolute
        0xC0,              // end collection
    };
    return QByteArray(reinterpret_cast<const char *>(descriptor), sizeof descriptor);
}

// Opens `count` channels or none: when one fails, those already open are closed before the throw.
// The caller owns the descriptors returned until it hands them to the constructor.
std::vector<int> UhidInstrument::open_channels(int count, const char *node)
{
    std::vector<int> channels;
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(node, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            // Kept before the clean-up, since close may overwrite errno.
            const int saved = errno;
            for (int open_fd : channels)
                ::close(open_fd);
            throw UhidError(std::string(node) + ": " + system_text(saved), saved);
        }
        channels.push_back(fd);
    }
    return channels;
}

// Takes over the channels, even when it throws: each path out either keeps a descriptor or closes
// it. Just the first device is made here; serve makes the others one at a time as their
// predecessors start.
UhidInstrument::UhidInstrument(SimConfig config, std::vector<int> channels, QByteArray phys_stem)
    : _endpoint(std::move(config)), _channels(std::move(channels)), _phys(std::move(phys_stem))
{
    // A configured count of 0 still gives one interface.
    const size_t wanted = size_t(std::max(1, _endpoint.config().interfaces));
    if (_channels.size() < wanted) {
        for (int fd : _channels)
            ::close(fd);
        throw UhidError("a uhid channel for each of " + std::to_string(wanted) + " interfaces is needed");
    }
    // Spare channels would only hold devices nobody asked for.
    for (size_t i = wanted; i < _channels.size(); ++i)
        ::close(_channels[i]);
    // From here on one index, the interface number, selects the channel, the buffer and the queue.
    _channels.resize(wanted);
    _buffers.resize(wanted);
    _queues.resize(wanted);

    _serial = QByteArray::number(_endpoint.config().identity.serial_number);
    try {
        _create_next();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the channels are
        // closed here.
        for (int fd : _channels)
            ::close(fd);
        throw;
    }
}

// Makes the device of interface `_made` on the channel of the same index. The count advances after
// the send has succeeded, so devices 0 to _made - 1 are the ones unplug has to destroy.
void UhidInstrument::_create_next()
{
    const QByteArray descriptor = uhid_report_descriptor();
    const int i = _made;
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req &create = event.u.create2;
    put_text(create.name, DEVICE_NAME);
    put_text(create.phys, phys(i));
    put_text(create.uniq, _serial);
    create.rd_size = static_cast<__u16>(descriptor.size());
    create.bus = BUS_USB;
    create.vendor = VENDOR;
    create.product = PRODUCT;
    create.version = DEVICE_VERSION;
    std::memcpy(create.rd_data, descriptor.constData(), size_t(descriptor.size()));
    _send(i, &event, sizeof event);
    ++_made;
}

UhidInstrument::~UhidInstrument()
{
    try {
        unplug();
    } catch (const UhidError &) {
        // Closing the channel destroys the device all the same.
    }
    for (int fd : _channels)
        ::close(fd);
}

QByteArray UhidInstrument::phys(int interface) const
{
    return _phys + '/' + QByteArray::number(interface);
}

// Drops the reports still queued and destroys the devices made so far. The count is zeroed before
// the first send, so a second call, such as the destructor's after an Unplug fault, sends nothing.
void UhidInstrument::unplug()
{
    const int made = _made;
    _made = 0;
    for (auto &queue : _queues)
        queue.clear();
    for (int i = 0; i < made; ++i) {
        uhid_event event{};
        event.type = UHID_DESTROY;
        // A destroy event has no payload, so the write ends where the union begins.
        _send(i, &event, offsetof(uhid_event, u));
    }
}

// Writes one event in one call. uhid takes each write as a whole event, so the rest of a short
// write could not follow in a second one; it is reported as EIO. An interrupted write is repeated.
void UhidInstrument::_send(int interface, const void *event, size_t size)
{
    for (;;) {
        const ssize_t written = ::write(_channels[size_t(interface)], event, size);
        if (written == ssize_t(size))
            return;
        if (written < 0 && errno == EINTR)
            continue;
        const int saved = written < 0 ? errno : EIO;
        throw UhidError("uhid event to interface " + std::to_string(interface) + ": " + system_text(saved), saved);
    }
}

// Answers a get-report or set-report request with EIO. The reply matters because the kernel holds
// the requester until it comes or a timeout passes; `id` ties it to the request.
void UhidInstrument::_refuse(int interface, quint32 reply_type, quint32 id)
{
    // Both replies start with the request's id and an errno; a get-report
    // reply then has its data size, 0 here.
    uhid_event reply{};
    reply.type = reply_type;
    reply.u.get_report_reply.id = id;
    reply.u.get_report_reply.err = EIO;
    _send(interface, &reply, offsetof(uhid_event, u.get_report_reply.data));
}

// Sends every report that is due and returns the earliest due time still queued, or nothing when
// all queues are empty. Each queue is read from the front, which relies on its reports being in
// order of due time. With reports due at 4, 5 and 6 ms and the clock at 5, two go out and 6 is
// returned.
std::optional<SimClock::time_point> UhidInstrument::_deliver_due()
{
    std::optional<SimClock::time_point> next;
    const SimClock::time_point now = SimClock::now();
    for (int i = 0; i < interfaces(); ++i) {
        auto &queue = _queues[size_t(i)];
        while (!queue.empty() && queue.front().due <= now) {
            const QByteArray &report = queue.front().bytes;
            uhid_event event{};
            event.type = UHID_INPUT2;
            const size_t size = std::min<size_t>(size_t(report.size()), UHID_DATA_MAX);
            event.u.input2.size = static_cast<__u16>(size);
            std::memcpy(event.u.input2.data, report.constData(), size);
            _send(i, &event, offsetof(uhid_event, u.input2.data) + size);
            // Removed after the send, because `report` refers into the queue's front element.
            queue.pop_front();
        }
        if (!queue.empty() && (!next || queue.front().due < *next))
            next = queue.front().due;
    }
    return next;
}

// Runs the instrument on the calling thread until `stop` has an event, a channel closes or an
// Unplug fault strikes. `started` is called at most once, when every interface has had its start
// event. A failing poll or send leaves as UhidError.
UhidInstrument::End UhidInstrument::serve(int stop, const std::function<void()> &started)
{
    std::vector<pollfd> watched;
    // The stop descriptor takes slot 0, so interface i is watched in slot i + 1.
    watched.push_back({stop, POLLIN, 0});
    for (int fd : _channels)
        watched.push_back({fd, POLLIN, 0});
    std::vector<bool> running(_channels.size(), false);
    bool told = false;
    const int answering = interfaces() - 1;

    for (;;) {
        const std::optional<SimClock::time_point> next = _deliver_due();
        timespec wait{};
        if (next)
            wait = until(*next);
        // With nothing queued the timeout is null and the call sleeps until a descriptor has an
        // event; otherwise it wakes in time for the next report.
        const int ready = ::ppoll(watched.data(), watched.size(), next ? &wait : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw UhidError("poll: " + system_text(errno), errno);
        }
        // Looked at before the channels, so a stop wins over requests waiting in the same round.
        // Errors and hang-ups on the descriptor count as a stop too.
        if (watched[0].revents != 0)
            return End::Stopped;
        for (int i = 0; i < interfaces(); ++i) {
            if (watched[size_t(i) + 1].revents == 0)
                continue;
            uhid_event event{};
            // One read takes one event. Further events keep the channel readable, so the next
            // ppoll returns at once for them.
            const ssize_t got = ::read(_channels[size_t(i)], &event, sizeof event);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return End::ChannelClosed;
            switch (event.type) {
            case UHID_START:
                // The test against _made lets just the newest device's start make another: with
                // three interfaces, the start of 0 makes 1 and the start of 1 makes 2.
                running[size_t(i)] = true;
                // The next device once this one has its number.
                if (i + 1 == _made && _made < interfaces())
                    _create_next();
                if (!told && std::all_of(running.begin(), running.end(), [](bool on) { return on; })) {
                    told = true;
                    if (started)
                        started();
                }
                break;
            case UHID_OUTPUT: {
                const uhid_output_req &output = event.u.output;
                const QByteArray report(reinterpret_cast<const char *>(output.data),
                                        std::min<qsizetype>(output.size, UHID_DATA_MAX));
                Delivery delivery = _endpoint.take(_buffers[size_t(i)], report, i == answering, SimClock::now());
                // Queued even when due at once; _deliver_due sends them at the top of a later
                // round, before the loop can sleep.
                for (TimedReport &queued : delivery.reports)
                    _queues[size_t(i)].push_back(std::move(queued));
                // unplug also clears the reports queued just above, so they are lost with the
                // device. Serving ends because no device is left.
                if (delivery.handle_fault == HandleFault::Unplug) {
                    unplug();
                    return End::Unplugged;
                }
                break;
            }
            case UHID_GET_REPORT:
                _refuse(i, UHID_GET_REPORT_REPLY, event.u.get_report.id);
                break;
            case UHID_SET_REPORT:
                _refuse(i, UHID_SET_REPORT_REPLY, event.u.set_report.id);
                break;
            default:  // stop, open, close: nothing to do
                break;
            }
        }
    }
}

}  // namespace orvantis::sim
