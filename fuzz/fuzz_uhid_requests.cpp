// Fuzzes the virtual instrument's end of the link: the output reports a host
// writes (to the uhid device or the in-process backend) are gathered into
// request frames, parsed and answered by the simulated firmware. The input
// picks the instrument (family, mode, records) and then holds the output
// reports, each as a length byte and its bytes; a report may or may not
// carry the report id 63 and its payload length. Checks:
//   - every input report queued is 64 bytes, report id 63, a payload length
//     of at most 62, and due no earlier than the one before;
//   - an interface that is not the answering one logs the same requests and
//     queues nothing;
//   - the same payload bytes written one byte per report give the same
//     request log and the same reply payloads: the frames don't depend on
//     where the reports cut them;
//   - the counters agree with the log.

#include "sim/endpoint.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace orvantis;
using namespace orvantis::sim;

constexpr quint8 REPORT_ID = 63;
constexpr int REPORT_SIZE = 64;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Outcome {
    QList<QByteArray> requests;  // frames in the log
    QByteArray replies;          // the payloads of every input report, in order
    int reports = 0;
};

Outcome feed(const SimConfig &config, const QList<QByteArray> &reports, bool answering)
{
    Endpoint endpoint(config);
    endpoint.set_wire_timing(false);
    RequestBuffer buffer;
    Outcome outcome;
    SimClock::time_point last_due{};
    const SimClock::time_point now = SimClock::now();
    for (const QByteArray &report : reports) {
        const Delivery delivery = endpoint.take(buffer, report, answering, now);
        require(delivery.handle_fault == HandleFault::None);  // no faults armed
        require(answering || delivery.reports.isEmpty());
        for (const TimedReport &queued : delivery.reports) {
            require(queued.bytes.size() == REPORT_SIZE);
            require(quint8(queued.bytes[0]) == REPORT_ID);
            const int n = quint8(queued.bytes[1]);
            require(n <= wire::PAYLOAD_SIZE);
            require(queued.due >= last_due);
            last_due = queued.due;
            outcome.replies.append(queued.bytes.constData() + 2, n);
            ++outcome.reports;
        }
    }
    for (const SimRequest &request : endpoint.request_log())
        outcome.requests.append(request.frame);
    const SimStats &stats = endpoint.stats();
    require(stats.requests == outcome.requests.size());
    require(stats.reports == outcome.reports);
    require(stats.replies <= stats.requests);
    require(answering || stats.replies == 0);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int family = in.ConsumeIntegralInRange<int>(1, 6);
    const int mode = in.ConsumeIntegralInRange<int>(0, 1);
    const int records = in.ConsumeIntegralInRange<int>(0, 12);
    const SimConfig config = make_instrument(family, mode, records);

    // The reports as written, and the payload bytes the firmware takes from them.
    QList<QByteArray> reports;
    QByteArray payload;
    while (in.remaining_bytes() > 0) {
        const bool framed = in.ConsumeIntegralInRange<int>(0, 7) != 0;
        QByteArray report;
        if (framed) {
            const int n = in.ConsumeIntegralInRange<int>(0, wire::PAYLOAD_SIZE);
            const std::string bytes = in.ConsumeBytesAsString(size_t(n));
            report.append(char(REPORT_ID)).append(char(bytes.size())).append(bytes.data(), qsizetype(bytes.size()));
            report.append(QByteArray(REPORT_SIZE - report.size(), '\0'));
            payload.append(bytes.data(), qsizetype(bytes.size()));
        } else {
            const std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 80));
            report = QByteArray(bytes.data(), qsizetype(bytes.size()));
            if (report.size() >= 2 && quint8(report[0]) == REPORT_ID && quint8(report[1]) <= wire::PAYLOAD_SIZE &&
                quint8(report[1]) + 2 <= report.size())
                payload.append(report.constData() + 2, quint8(report[1]));
        }
        reports.append(report);
    }

    const Outcome answered = feed(config, reports, true);
    const Outcome silent = feed(config, reports, false);
    require(silent.requests == answered.requests);

    QList<QByteArray> bytewise;
    for (const char byte : payload) {
        QByteArray report(REPORT_SIZE, '\0');
        report[0] = char(REPORT_ID);
        report[1] = 1;
        report[2] = byte;
        bytewise.append(report);
    }
    const Outcome split = feed(config, bytewise, true);
    require(split.requests == answered.requests);
    require(split.replies == answered.replies);
    return 0;
}
