#pragma once
// The simulated instrument as a real HID device (Linux): one virtual device
// per interface through the kernel's uhid driver, on the USB bus with vendor
// 0x2047 and product 0x0301, its reports described as vendor-defined with
// report id 63, 63 bytes each way. The kernel gives each device a hidraw
// node, which hidapi (or any program) finds and opens like a real meter.
//
// The second carrier of the endpoint (sim/endpoint.h): output reports the
// host writes to the last interface go to the endpoint, its reports go back
// as input reports when they are due. An Unplug fault destroys every device;
// the other faults of a handle (read or write failures) can't be made here,
// since the kernel owns the host's handles: a request they strike gets no
// reply.
//
// Single-threaded: serve() runs the devices until it is told to stop.

#include "sim/endpoint.h"

#include <QByteArray>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvantis::sim {

// A failure of the uhid channel; errno when the system gave one.
class UhidError : public std::runtime_error {
public:
    explicit UhidError(const std::string &what, int error_number = 0)
        : std::runtime_error(what), _error_number(error_number)
    {
    }
    int error_number() const noexcept { return _error_number; }

private:
    int _error_number;
};

// The report descriptor of every interface: a vendor-defined application
// collection with report id 63, one input and one output report of 63 bytes.
QByteArray uhid_report_descriptor();

class UhidInstrument {
public:
    static constexpr const char *UHID_NODE = "/dev/uhid";

    // Opens `count` channels to the uhid driver (one per interface).
    // UhidError with errno (EACCES without the right to create devices,
    // ENOENT without the driver).
    static std::vector<int> open_channels(int count, const char *node = UHID_NODE);

    // Makes max(1, config.interfaces) devices, device i on channels[i],
    // each named "Orvantis virtual instrument" with the physical path
    // "<phys_stem>/<i>" (HID_PHYS in its uevent). The first is created here,
    // each next one by serve() once the kernel has started the one before:
    // the kernel then numbers them, and hidapi lists them, in interface
    // order, the answering one last, as a meter's interfaces are listed.
    // Takes the channels over (a test may hand in sockets that play the
    // kernel's side); too few channels, or a refused creation, is a
    // UhidError. Destruction destroys the devices still there.
    UhidInstrument(SimConfig config, std::vector<int> channels, QByteArray phys_stem);
    ~UhidInstrument();
    UhidInstrument(const UhidInstrument &) = delete;
    UhidInstrument &operator=(const UhidInstrument &) = delete;

    // Wire timing, faults and the request log; set up before serve().
    Endpoint &endpoint() { return _endpoint; }
    int interfaces() const { return static_cast<int>(_channels.size()); }
    // "<phys_stem>/<i>": how device i names itself in its uevent.
    QByteArray phys(int interface) const;

    enum class End {
        Stopped,        // `stop` became readable
        Unplugged,      // an Unplug fault destroyed the devices
        ChannelClosed,  // the driver (or the test's side) closed a channel
    };
    // Creates the devices still to come and answers the host until one of
    // the ends. `started` is called once, when the kernel has started every
    // device (their nodes follow).
    End serve(int stop, const std::function<void()> &started = {});

    // Destroys every device that is still there.
    void unplug();

private:
    void _send(int interface, const void *event, size_t size);
    // Asks the kernel for the device of the next interface.
    void _create_next();
    // Answers a feature-report request with an error at once: the instrument
    // has no feature reports, and the host must not wait for one.
    void _refuse(int interface, quint32 reply_type, quint32 id);
    // Writes every report that is due; returns the time of the next one.
    std::optional<SimClock::time_point> _deliver_due();

    Endpoint _endpoint;
    std::vector<int> _channels;
    std::vector<RequestBuffer> _buffers;
    std::vector<std::deque<TimedReport>> _queues;
    QByteArray _phys;
    QByteArray _serial;
    int _made = 0;  // devices created, from interface 0 on; 0 once unplugged
};

}  // namespace orvantis::sim
