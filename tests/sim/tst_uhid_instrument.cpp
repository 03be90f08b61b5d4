// The uhid carrier with the test playing the kernel's side of the channels
// (sockets in place of /dev/uhid): the devices it asks for, requests as
// output reports, replies as input reports, faults, stop and unplug. The real
// kernel path is exercised by the end-to-end run in a virtual machine.

#include "core/device.h"
#include "sim/uhid_instrument.h"

#include <QTest>

#include <linux/input.h>
#include <linux/uhid.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvantis;
using sim::UhidInstrument;

namespace {

constexpr int EVENT_WAIT_MS = 5000;

// The report fields a descriptor declares, as a host's HID parser sees them.
struct DeclaredReport {
    quint32 usage_page = 0;
    int report_id = 0;
    int bits = 0;  // size × count
    bool input = false;
    bool output = false;
};

// Walks the short items of a report descriptor; one entry per main item.
QList<DeclaredReport> declared_reports(const QByteArray &descriptor)
{
    QList<DeclaredReport> found;
    DeclaredReport state;
    int size = 0, count = 0;
    for (qsizetype at = 0; at < descriptor.size();) {
        const quint8 prefix = static_cast<quint8>(descriptor[at]);
        const int length = (prefix & 3) == 3 ? 4 : (prefix & 3);
        quint32 value = 0;
        for (int k = 0; k < length; ++k)
            value |= quint32(static_cast<quint8>(descriptor[at + 1 + k])) << (8 * k);
        switch (prefix & 0xFC) {
        case 0x04: state.usage_page = value; break;
        case 0x84: state.report_id = int(value); break;
        case 0x74: size = int(value); break;
        case 0x94: count = int(value); break;
        case 0x80:
        case 0x90: {
            DeclaredReport report = state;
            report.bits = size * count;
            report.input = (prefix & 0xFC) == 0x80;
            report.output = !report.input;
            found.append(report);
            break;
        }
        default: break;
        }
        at += 1 + length;
    }
    return found;
}

QByteArray output_report(const QByteArray &request)
{
    QByteArray report(64, '\0');
    report[0] = char(LinkerUSB::REPORT_ID);
    report[1] = char(request.size());
    std::memcpy(report.data() + 2, request.constData(), size_t(request.size()));
    return report;
}

// The kernel's side of every channel, and the instrument serving on a thread.
struct Kernel {
    explicit Kernel(sim::SimConfig config, bool wire_timing = false, QList<sim::Fault> faults = {})
    {
        std::vector<int> channels;
        for (int i = 0; i < std::max(1, config.interfaces); ++i) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
                qFatal("socketpair failed");
            kernel_side.push_back(pair[0]);
            channels.push_back(pair[1]);
        }
        if (::pipe(stop_pipe) != 0)
            qFatal("pipe failed");
        instrument.emplace(std::move(config), channels, QByteArrayLiteral("test/7"));
        instrument->endpoint().set_wire_timing(wire_timing);
        for (const sim::Fault &fault : faults)
            instrument->endpoint().arm(fault);
    }
    ~Kernel()
    {
        stop();
        instrument.reset();
        for (int fd : kernel_side)
            ::close(fd);
        ::close(stop_pipe[0]);
        ::close(stop_pipe[1]);
    }

    void serve()
    {
        server = std::thread([this] { end = instrument->serve(stop_pipe[0], [this] { started = true; }); });
    }
    void stop()
    {
        if (!server.joinable())
            return;
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
        server.join();
    }
    // Waits for the serving thread to end by itself (an unplug).
    void join()
    {
        if (server.joinable())
            server.join();
    }

    // The next event the instrument sent on channel i; nothing within the wait.
    std::optional<uhid_event> next_event(int i, int wait_ms = EVENT_WAIT_MS) const
    {
        pollfd watched{kernel_side[size_t(i)], POLLIN, 0};
        if (::poll(&watched, 1, wait_ms) <= 0)
            return std::nullopt;
        uhid_event event{};
        if (::read(kernel_side[size_t(i)], &event, sizeof event) <= 0)
            return std::nullopt;
        return event;
    }
    void send(int i, const uhid_event &event) const
    {
        if (::write(kernel_side[size_t(i)], &event, sizeof event) != ssize_t(sizeof event))
            qFatal("write to the instrument's channel failed");
    }
    // Plays the kernel making each device in turn: takes its creation, then
    // starts it. False when a creation doesn't come.
    bool start_all() const
    {
        for (size_t i = 0; i < kernel_side.size(); ++i) {
            const std::optional<uhid_event> created = next_event(int(i));
            if (!created || created->type != UHID_CREATE2)
                return false;
            uhid_event event{};
            event.type = UHID_START;
            send(int(i), event);
        }
        return true;
    }
    void write_request(int i, const QByteArray &request) const
    {
        uhid_event event{};
        event.type = UHID_OUTPUT;
        const QByteArray report = output_report(request);
        std::memcpy(event.u.output.data, report.constData(), size_t(report.size()));
        event.u.output.size = quint16(report.size());
        event.u.output.rtype = UHID_OUTPUT_REPORT;
        send(i, event);
    }
    // The frame that comes back in input reports on channel i: the payloads
    // of valid reports, as the transport takes them, until `size` bytes.
    QByteArray reply(int i, qsizetype size) const
    {
        QByteArray frame;
        while (frame.size() < size) {
            const std::optional<uhid_event> event = next_event(i);
            if (!event || event->type != UHID_INPUT2)
                return frame;
            const uhid_input2_req &input = event->u.input2;
            if (input.size >= 2 && input.data[0] == LinkerUSB::REPORT_ID && input.data[1] <= 62 &&
                input.data[1] + 2 <= input.size)
                frame.append(reinterpret_cast<const char *>(input.data + 2), input.data[1]);
        }
        return frame;
    }

    std::vector<int> kernel_side;
    int stop_pipe[2] = {-1, -1};
    std::optional<UhidInstrument> instrument;
    std::thread server;
    std::atomic<bool> started{false};
    UhidInstrument::End end = UhidInstrument::End::ChannelClosed;
};

}  // namespace

class TestUhidInstrument : public QObject {
    Q_OBJECT

private slots:
    // What the kernel is asked to create: one USB device 2047:0301 per
    // interface, each with its own physical path and the instrument's
    // reports, the next one only once the kernel has started the one before.
    void creates_one_device_per_interface()
    {
        sim::SimConfig config = sim::make_instrument(2, 0, 1);
        config.interfaces = 2;
        Kernel kernel(config);
        kernel.serve();
        for (int i = 0; i < 2; ++i) {
            const std::optional<uhid_event> event = kernel.next_event(i);
            QVERIFY(event);
            QCOMPARE(event->type, quint32(UHID_CREATE2));
            const uhid_create2_req &create = event->u.create2;
            QCOMPARE(create.bus, quint16(BUS_USB));
            QCOMPARE(create.vendor, quint32(LinkerUSB::VID));
            QCOMPARE(create.product, quint32(LinkerUSB::PID));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(create.phys)), "test/7/" + QByteArray::number(i));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(create.uniq)),
                     QByteArray::number(config.identity.serial_number));

            const QList<DeclaredReport> reports =
                declared_reports(QByteArray(reinterpret_cast<const char *>(create.rd_data), create.rd_size));
            QCOMPARE(reports.size(), 2);
            for (const DeclaredReport &report : reports) {
                QCOMPARE(report.usage_page, 0xFF00u);  // vendor defined
                QCOMPARE(report.report_id, int(LinkerUSB::REPORT_ID));
                QCOMPARE(report.bits, 63 * 8);
            }
            QVERIFY(reports[0].input != reports[1].input);

            if (i == 0)
                QVERIFY(!kernel.next_event(1, 200));  // not before the first has started
            QVERIFY(!kernel.started.load());
            uhid_event start{};
            start.type = UHID_START;
            kernel.send(i, start);
        }
        QTRY_VERIFY(kernel.started.load());
        QCOMPARE(kernel.instrument->interfaces(), 2);
    }

    // Requests on the last interface are answered in input reports; the
    // others take requests and stay silent; feature reports are refused.
    void answers_on_the_last_interface()
    {
        sim::SimConfig config = sim::make_instrument(4, 0, 3);
        config.interfaces = 2;
        Kernel kernel(config);
        kernel.serve();
        QVERIFY(kernel.start_all());
        QTRY_VERIFY(kernel.started.load());

        kernel.write_request(0, unit_command());
        kernel.write_request(1, unit_command());
        const QByteArray units = kernel.reply(1, UNIT_REPLY_SIZE);
        QCOMPARE(parse_units(verify(units, UNIT_REPLY_SIZE, FUNCTION_PARAMETER)), config.units);

        kernel.write_request(1, memory_command(RECORD_MEMORY, 196, FUNCTION_MEMORY_ALT));
        QCOMPARE(verify(kernel.reply(1, 196 + 10), 196 + 10, FUNCTION_MEMORY_ALT).mid(8, 196), config.records[0]);

        uhid_event get{};
        get.type = UHID_GET_REPORT;
        get.u.get_report.id = 17;
        kernel.send(1, get);
        const std::optional<uhid_event> refused = kernel.next_event(1);
        QVERIFY(refused);
        QCOMPARE(refused->type, quint32(UHID_GET_REPORT_REPLY));
        QCOMPARE(refused->u.get_report_reply.id, 17u);
        QVERIFY(refused->u.get_report_reply.err != 0);

        QVERIFY(!kernel.next_event(0, 100));  // the first interface never answered
        kernel.stop();
        QCOMPARE(kernel.end, UhidInstrument::End::Stopped);
        QCOMPARE(kernel.instrument->endpoint().request_log().size(), 3);
        QCOMPARE(kernel.instrument->endpoint().stats().replies, 2);
    }

    // The endpoint's faults reach the host through this carrier too.
    void faults_reach_the_host()
    {
        const sim::SimConfig config = sim::make_instrument(1, 0, 4);
        const quint32 second_block = RECORD_MEMORY + 256;
        Kernel kernel(config, true,
                      {{sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY, RECORD_MEMORY}},
                       {sim::FaultKind::Stall, {0, FUNCTION_MEMORY, second_block}, 150}});
        kernel.serve();
        QVERIFY(kernel.start_all());

        kernel.write_request(0, memory_command(RECORD_MEMORY, 256, FUNCTION_MEMORY));
        QVERIFY_THROWS_EXCEPTION(ProtocolError, verify(kernel.reply(0, 266), 266, FUNCTION_MEMORY));

        const auto asked = std::chrono::steady_clock::now();
        kernel.write_request(0, memory_command(second_block, 256, FUNCTION_MEMORY));
        const QByteArray stalled = kernel.reply(0, 266);
        const auto waited = std::chrono::steady_clock::now() - asked;
        QCOMPARE(verify(stalled, 266, FUNCTION_MEMORY).mid(8, 256), config.records[1].mid(60) + config.records[2].left(120));
        QVERIFY(waited >= std::chrono::milliseconds(150) + sim::wire::exchange_floor(10, 266));
    }

    // An unplug fault destroys every device and ends the service; a stop
    // ends it too, and the devices go with the instrument.
    void unplug_and_stop_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("unplug fault") << true;
        QTest::newRow("stopped") << false;
    }
    void unplug_and_stop()
    {
        QFETCH(bool, unplug);
        sim::SimConfig config = sim::make_instrument(1, 0, 10);
        config.interfaces = 2;
        QList<sim::Fault> faults;
        if (unplug)
            faults.append({sim::FaultKind::Unplug, {0, FUNCTION_MEMORY, RECORD_MEMORY + 512}});
        Kernel kernel(config, false, faults);
        kernel.serve();
        QVERIFY(kernel.start_all());

        kernel.write_request(1, memory_command(RECORD_MEMORY, 256, FUNCTION_MEMORY));
        QCOMPARE(kernel.reply(1, 266).size(), 266);
        if (unplug) {
            kernel.write_request(1, memory_command(RECORD_MEMORY + 512, 256, FUNCTION_MEMORY));
            kernel.join();
            QCOMPARE(kernel.end, UhidInstrument::End::Unplugged);
        } else {
            kernel.stop();
            QCOMPARE(kernel.end, UhidInstrument::End::Stopped);
            kernel.instrument.reset();
        }
        for (int i = 0; i < 2; ++i) {
            const std::optional<uhid_event> gone = kernel.next_event(i);
            QVERIFY(gone);
            QCOMPARE(gone->type, quint32(UHID_DESTROY));
        }
    }

    void channels_for_every_interface()
    {
        sim::SimConfig config = sim::make_instrument(1, 0, 0);
        config.interfaces = 3;
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        QVERIFY_THROWS_EXCEPTION(sim::UhidError, UhidInstrument(config, {pair[1]}, "test"));
        ::close(pair[0]);

        try {
            UhidInstrument::open_channels(1, "/nonexistent/uhid");
            QFAIL("a missing node was opened");
        } catch (const sim::UhidError &error) {
            QCOMPARE(error.error_number(), ENOENT);
        }
    }
};

QTEST_GUILESS_MAIN(TestUhidInstrument)
#include "tst_uhid_instrument.moc"
