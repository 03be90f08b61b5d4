// The short-response rule: a first piece that is a complete frame of another
// size ends the read at once, but a full first report never does, even when
// its last two bytes match the CRC of the 60 before them. A simulated
// family 1 instrument is made to answer such a report for its block at
// 0x80B31400; a scan over every block reply of the six simulated
// instruments shows that no good reply is taken for a short response, and
// counts the replies the rule before the mend would have cut short.

#include "comm/linker_usb.h"
#include "protocol/spectral_protocol.h"
#include "sim/firmware.h"
#include "sim/sim_instrument.h"
#include "tests/support/scripted_hid.h"

#include <QTest>
#include <QtEndian>

#include <future>
#include <vector>

using namespace orvantis;
using orvantis::test::ScriptedHid;

namespace {

constexpr quint32 EXAMPLE_BLOCK = 0x80B31400;
constexpr int EXAMPLE_RECORDS = 59880;
constexpr qsizetype BLOCK_REPLY = 256 + 10;
constexpr qsizetype FULL_REPORT = 62;
// Block replies of the scan below that the rule before the mend cuts short.
constexpr int OLD_RULE_FAILURES = 4;

// A first report of a reply to the block at 0x80B31400, as the simulated
// family 1 instrument once answered it: the echoed header AB 40 00 14 B3 80
// 00 01, record data, and 0E DB, which is the CRC of the 60 bytes before it.
const QByteArray EXAMPLE_FIRST_REPORT =
    QByteArray::fromHex("ab400014b380000108214940551d1540e8e9d53f0000000000000000000000005a57af"
                        "44be4ab8446477a8449d1db144a9afa945fa6c883c0000c8420edb");

// A CRC-correct frame of `size` bytes that starts with `head`.
QByteArray frame_starting(const QByteArray &head, qsizetype size)
{
    QByteArray body = head;
    body.resize(size - 2, char(0x5A));
    return orvantis::frame(body);
}

QList<QByteArray> reports_of(const QByteArray &reply)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < reply.size(); at += FULL_REPORT)
        pieces.append(reply.mid(at, FULL_REPORT));
    return pieces;
}

// How the rule read before the mend: any first piece of 4 bytes or more,
// shorter than the reply, starting with 0xAB and ending in the CRC of the
// bytes before it. Worked out here with the CRC itself, not with verify.
bool old_rule_takes(const QByteArray &first, qsizetype size)
{
    const qsizetype n = first.size();
    if (n < 4 || n >= size || quint8(first.at(0)) != 0xAB)
        return false;
    return crc16(QByteArrayView(first).first(n - 2)) == qFromLittleEndian<quint16>(first.constData() + n - 2);
}

// A family 1 instrument of the simulator whose reply to the block at
// EXAMPLE_BLOCK has the coincidence by construction: bytes 60 and 61 of the
// reply are bytes 52 and 53 of the block, set to the CRC of the reply's
// first 60 bytes (the echoed header and the block's first 52 bytes).
sim::SimConfig coincidence_instrument()
{
    sim::SimConfig config = sim::make_instrument(1, 0, EXAMPLE_RECORDS);
    const sim::firmware::Memory memory = sim::firmware::build_memory(config);
    const std::optional<sim::SimRequest> request =
        sim::firmware::parse_request(memory_command(EXAMPLE_BLOCK, 256, FUNCTION_MEMORY));
    const QByteArray first = sim::firmware::answer(config, memory, *request)->left(FULL_REPORT);
    const quint32 at = EXAMPLE_BLOCK - sim::firmware::RECORD_AREA + (FULL_REPORT - 2 - 8);
    static_assert((EXAMPLE_BLOCK - sim::firmware::RECORD_AREA + 52) % RECORD_SIZE < RECORD_SIZE - 1,
                  "the two bytes lie in one record");
    qToLittleEndian<quint16>(crc16(QByteArrayView(first).first(FULL_REPORT - 2)),
                             config.records[qsizetype(at / RECORD_SIZE)].data() + at % RECORD_SIZE);
    return config;
}

}  // namespace

class TestShortResponse : public QObject {
    Q_OBJECT

private slots:
    void rule_data();
    void rule();
    void example_block_reads_whole();
    void example_block_from_the_simulator_data();
    void example_block_from_the_simulator();
    void no_block_reply_is_a_short_response();
};

void TestShortResponse::rule_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<qsizetype>("pending");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("short_response");

    const QByteArray f10 = frame_starting("\xAB\x20", 10);
    QByteArray bad_crc = f10;
    bad_crc[9] = char(bad_crc[9] ^ 1);
    QByteArray no_start = f10;
    no_start[0] = char(0xAA);

    QTest::newRow("complete 10-byte frame for 26") << f10 << qsizetype(0) << qsizetype(26) << true;
    QTest::newRow("complete 4-byte frame") << frame_starting("\xAB\x40", 4) << qsizetype(0) << BLOCK_REPLY << true;
    QTest::newRow("complete 61-byte frame for a block")
        << frame_starting("\xAB\x40", 61) << qsizetype(0) << BLOCK_REPLY << true;
    QTest::newRow("full report that reads as a frame starts the reply")
        << frame_starting("\xAB\x40", 62) << qsizetype(0) << BLOCK_REPLY << false;
    QTest::newRow("the block at 0x80B31400") << EXAMPLE_FIRST_REPORT << qsizetype(0) << BLOCK_REPLY << false;
    QTest::newRow("later piece is data") << f10 << qsizetype(62) << BLOCK_REPLY << false;
    QTest::newRow("CRC mismatch") << bad_crc << qsizetype(0) << qsizetype(26) << false;
    QTest::newRow("no start byte") << no_start << qsizetype(0) << qsizetype(26) << false;
    QTest::newRow("3 bytes") << QByteArray("\xAB\x20\x00", 3) << qsizetype(0) << qsizetype(26) << false;
    QTest::newRow("the whole reply") << f10 << qsizetype(0) << qsizetype(10) << false;
}

void TestShortResponse::rule()
{
    QFETCH(QByteArray, piece);
    QFETCH(qsizetype, pending);
    QFETCH(qsizetype, size);
    QFETCH(bool, short_response);
    QCOMPARE(LinkerUSB::short_response(piece, pending, size), short_response);
}

// The fixture is what the old rule tripped on, and a reply that starts with
// it comes back whole.
void TestShortResponse::example_block_reads_whole()
{
    QCOMPARE(EXAMPLE_FIRST_REPORT.size(), FULL_REPORT);
    QCOMPARE(EXAMPLE_FIRST_REPORT.left(8), QByteArray::fromHex("AB400014B3800001"));
    QCOMPARE(EXAMPLE_FIRST_REPORT.right(2), QByteArray::fromHex("0EDB"));
    QCOMPARE(verify(EXAMPLE_FIRST_REPORT, FULL_REPORT), EXAMPLE_FIRST_REPORT);
    QVERIFY(old_rule_takes(EXAMPLE_FIRST_REPORT, BLOCK_REPLY));

    const QByteArray reply = frame_starting(EXAMPLE_FIRST_REPORT, BLOCK_REPLY);
    ScriptedHid hid;
    LinkerUSB link(hid);
    link.open();
    hid.queue_reply(reports_of(reply));
    try {
        QCOMPARE(link.exchange(memory_command(EXAMPLE_BLOCK, 256, FUNCTION_MEMORY), BLOCK_REPLY, 100, FUNCTION_MEMORY),
                 reply);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

void TestShortResponse::example_block_from_the_simulator_data()
{
    QTest::addColumn<bool>("wire_timing");
    QTest::newRow("at once") << false;
    QTest::newRow("at the pace of USB") << true;
}

// The simulator's block whose first report reads as a whole frame: the rule
// before the mend would have cut its reply short; it comes back whole.
void TestShortResponse::example_block_from_the_simulator()
{
    QFETCH(bool, wire_timing);
    const sim::SimConfig config = coincidence_instrument();
    sim::SimInstrument instrument(config);
    instrument.set_wire_timing(wire_timing);
    LinkerUSB link(instrument);
    link.open();
    const QByteArray memory = sim::firmware::build_memory(config).records;
    const QByteArray reply =
        link.exchange(memory_command(EXAMPLE_BLOCK, 256, FUNCTION_MEMORY), BLOCK_REPLY, 1000, FUNCTION_MEMORY);
    QCOMPARE(reply.size(), BLOCK_REPLY);
    QCOMPARE(reply.mid(8, 256), memory.mid(EXAMPLE_BLOCK - sim::firmware::RECORD_AREA, 256));
    const QByteArray first = reply.left(FULL_REPORT);
    QCOMPARE(verify(first, FULL_REPORT), first);  // a whole frame of its own
    QVERIFY(old_rule_takes(first, BLOCK_REPLY));
    QVERIFY(!LinkerUSB::short_response(first, 0, BLOCK_REPLY));
    // Without the planted bytes the block has no coincidence: the fixture
    // holds it because it is made to, not by chance.
    const sim::SimConfig plain = sim::make_instrument(1, 0, EXAMPLE_RECORDS);
    const auto request = sim::firmware::parse_request(memory_command(EXAMPLE_BLOCK, 256, FUNCTION_MEMORY));
    const QByteArray plain_first =
        sim::firmware::answer(plain, sim::firmware::build_memory(plain), *request)->left(FULL_REPORT);
    QCOMPARE(plain_first.left(FULL_REPORT - 2), first.left(FULL_REPORT - 2));
    QVERIFY(!old_rule_takes(plain_first, BLOCK_REPLY));
}

namespace {

// What the scan found in one instrument's block replies.
struct Scan {
    qint64 blocks = 0;
    qint64 unanswered = 0;         // no reply, or one of the wrong size
    qint64 taken = 0;              // pieces the rule takes for a short response
    qint64 old_rule_failures = 0;  // first reports the rule before the mend took for one
};

Scan scan_instrument(int family, int records)
{
    const sim::SimConfig config = sim::make_instrument(family, 0, records);
    const sim::firmware::Memory memory = sim::firmware::build_memory(config);
    struct Area {
        quint32 start;
        qsizetype bytes;
        quint8 function;
    };
    QList<Area> areas{{sim::firmware::RECORD_AREA, qsizetype(RECORD_SIZE) * records, memory.record_function}};
    if (family == 4 || family == 6)
        areas.append({sim::firmware::NAME_AREA, sim::firmware::NAME_SLOT_SIZE * records, FUNCTION_MEMORY_ALT});

    Scan scan;
    for (const Area &area : areas) {
        for (qsizetype offset = 0; offset < area.bytes; offset += 256) {
            const auto length = quint16(std::min<qsizetype>(256, area.bytes - offset));
            const auto request =
                sim::firmware::parse_request(memory_command(quint32(area.start + offset), length, area.function));
            const std::optional<QByteArray> reply =
                request ? sim::firmware::answer(config, memory, *request) : std::nullopt;
            const qsizetype size = length + 10;
            ++scan.blocks;
            if (!reply || reply->size() != size) {
                ++scan.unanswered;
                continue;
            }
            // Every piece as the transport takes it, with what is in hand before it.
            for (qsizetype at = 0; at < size; at += FULL_REPORT)
                scan.taken += LinkerUSB::short_response(reply->mid(at, FULL_REPORT), at, size) ? 1 : 0;
            scan.old_rule_failures += old_rule_takes(reply->left(FULL_REPORT), size) ? 1 : 0;
        }
    }
    return scan;
}

}  // namespace

void TestShortResponse::no_block_reply_is_a_short_response()
{
    constexpr int RECORDS = 80000;
    // Making the records is most of the work: one family per thread.
    std::vector<std::future<Scan>> scans;
    for (int family = 1; family <= 6; ++family)
        scans.push_back(std::async(std::launch::async, scan_instrument, family, RECORDS));
    Scan total;
    for (std::future<Scan> &scan : scans) {
        const Scan one = scan.get();
        total.blocks += one.blocks;
        total.unanswered += one.unanswered;
        total.taken += one.taken;
        total.old_rule_failures += one.old_rule_failures;
    }
    // 61,250 record blocks for each family, 5,000 name blocks for families 4 and 6.
    QCOMPARE(total.blocks, qint64(6 * 61250 + 2 * 5000));
    QCOMPARE(total.unanswered, qint64(0));
    QCOMPARE(total.taken, qint64(0));
    // The rule before the mend would have cut this many of these replies
    // short: a CRC coincidence has odds of 1 in 65,536 per reply, about 5.8
    // in 377,500. A change to the simulated records changes this figure;
    // see that it stays a few, so that the scan still meets the coincidence.
    QCOMPARE(total.old_rule_failures, qint64(OLD_RULE_FAILURES));
}

QTEST_GUILESS_MAIN(TestShortResponse)
#include "tst_short_response.moc"
