// SpectralDevice against the simulated instrument (no wire delays).

#include "core/device.h"
#include "sim/sim_instrument.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace orvantis;

namespace {

// A type of its own, related to neither ProtocolError nor RecordNameError: when it arrives at the
// caller, the device has neither translated nor wrapped it.
struct Cancelled : std::exception {};

// Members are built in declaration order and destroyed in reverse, so the link gets a finished
// instrument and the device a finished link. Reordering them would hand out references to objects
// not yet constructed.
struct Rig {
    explicit Rig(sim::SimConfig config) : instrument(std::move(config)), link(instrument), device(link)
    {
        instrument.set_wire_timing(false);
        link.open();
    }
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
};

// One memory request reduced to what the tests compare. The defaulted equality lets QCOMPARE work
// on whole lists of them.
struct Block {
    quint32 address;
    quint16 length;
    quint8 function;
    friend bool operator==(const Block &, const Block &) = default;
};

// Drops the parameter commands from the log, such as those for the count and the units, and keeps
// the memory requests in the order they were sent.
QList<Block> memory_reads(const sim::SimInstrument &instrument)
{
    QList<Block> out;
    for (const sim::SimRequest &r : instrument.request_log())
        if (r.function != FUNCTION_PARAMETER)
            out.append({r.target, r.length, r.function});
    return out;
}

QList<Block> expected_blocks(quint32 base, qsizetype bytes, quint8 function)
{
    QList<Block> out;
    // Splits the range into 256-byte steps and lets the last block be shorter: 10 records are 1960
    // bytes, so seven full blocks and one of 168. Zero bytes give no block at all.
    for (qsizetype at = 0; at < bytes; at += 256)
        out.append({static_cast<quint32>(base + at), static_cast<quint16>(std::min<qsizetype>(256, bytes - at)), function});
    return out;
}

}  // namespace

namespace QTest {
// Makes a failed QCOMPARE print the block and not just report a mismatch. Qt Test frees the
// returned string with delete[], so it has to come from qstrdup(). The specialization must stand
// before the first comparison that uses it.
template <>
char *toString(const Block &b)
{
    return qstrdup(QByteArray("0x" + QByteArray::number(b.address, 16) + "+" + QByteArray::number(b.length) + " fn 0x"
                              + QByteArray::number(b.function, 16)).constData());
}
}  // namespace QTest

class TestSpectralDevice : public QObject {
    Q_OBJECT

private slots:
    void records_in_blocks_data();
    void records_in_blocks();
    void read_block_reports_bytes();
    void identity_data();
    void identity();
    void identity_fallback_failure_reaches_caller();
    void settings_reads();
    void name_decoding_data();
    void name_decoding();
    void name_failures_wrapped_record_failures_not_data();
    void name_failures_wrapped_record_failures_not();
    void progress_exception_passes_unwrapped_data();
    void progress_exception_passes_unwrapped();
    void lying_count_allocates_nothing_ahead();
};

// The total counts record blocks plus, for family 4, name blocks. A hundred records are 19600
// bytes, or 77 blocks with 144 bytes in the last, and their names are 1600 bytes, or 7 more
// blocks, which makes 84.
void TestSpectralDevice::records_in_blocks_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("total");           // progress calls
    QTest::addColumn<int>("last_record_block");  // length of the last record block

    QTest::newRow("family 1, none") << 1 << 0 << 0 << 0;
    QTest::newRow("family 1, one record in one block") << 1 << 1 << 1 << 196;
    QTest::newRow("family 1, ten records") << 1 << 10 << 8 << 168;
    QTest::newRow("family 1, sixty-four records fill whole blocks") << 1 << 64 << 49 << 256;
    QTest::newRow("family 1, a hundred records") << 1 << 100 << 77 << 144;
    QTest::newRow("family 4, none") << 4 << 0 << 0 << 0;
    QTest::newRow("family 4, one record and its name") << 4 << 1 << 2 << 196;
    QTest::newRow("family 4, ten records") << 4 << 10 << 9 << 168;
    QTest::newRow("family 4, sixty-four records") << 4 << 64 << 53 << 256;
    QTest::newRow("family 4, a hundred records") << 4 << 100 << 84 << 144;
}

void TestSpectralDevice::records_in_blocks()
{
    QFETCH(int, family);
    QFETCH(int, count);
    QFETCH(int, total);
    QFETCH(int, last_record_block);

    Rig rig(sim::make_instrument(family, 0, count, 7));
    QList<std::pair<int, int>> calls;
    const RecordSet set = rig.device.records(family, static_cast<quint32>(count), [&](int done, int all) { calls.append({done, all}); });

    // Family 4 uses the alternative memory function for its records as well as for its names.
    const quint8 function = family == 4 ? FUNCTION_MEMORY_ALT : FUNCTION_MEMORY;
    QList<Block> expected = expected_blocks(RECORD_MEMORY, 196 * count, function);
    if (family == 4)
        expected += expected_blocks(NAME_MEMORY, 16 * count, FUNCTION_MEMORY_ALT);
    const QList<Block> reads = memory_reads(rig.instrument);
    QCOMPARE(reads, expected);
    // Name blocks may follow in the list, so the last record block is found from the number of
    // record blocks. The guard keeps the index from becoming -1 when there are no records.
    if (count > 0)
        QCOMPARE(int(reads[expected_blocks(RECORD_MEMORY, 196 * count, function).size() - 1].length), last_record_block);

    // Progress comes once per block and runs through both areas against one total, without
    // starting again at the names.
    QList<std::pair<int, int>> progress;
    for (int i = 1; i <= total; ++i)
        progress.append({i, total});
    QCOMPARE(calls, progress);

    const sim::SimConfig config = rig.instrument.config();
    QCOMPARE(set.records, config.records);
    QCOMPARE(set.names, family == 4 ? config.names : QStringList());
}

void TestSpectralDevice::read_block_reports_bytes()
{
    Rig rig(sim::make_instrument(1, 0, 5));
    QList<std::pair<qsizetype, qsizetype>> calls;
    // Blocks are counted from the requested address and not aligned to 256. Starting at offset 4,
    // 600 bytes are read as 256, 256 and 88, and the last block begins at offset 4 + 512 = 516.
    // Progress here is in bytes, unlike the block counts of records().
    const QByteArray data = rig.device.read_block(RECORD_MEMORY + 4, 600, FUNCTION_MEMORY,
                                                  [&](qsizetype done, qsizetype all) { calls.append({done, all}); });
    QCOMPARE(data, rig.instrument.config().records.join().mid(4, 600));
    QCOMPARE(calls, (QList<std::pair<qsizetype, qsizetype>>{{256, 600}, {512, 600}, {600, 600}}));
    QCOMPARE(memory_reads(rig.instrument).constLast(), (Block{RECORD_MEMORY + 516, 88, FUNCTION_MEMORY}));

    // Clearing the log makes the request count below belong to the empty read alone, which must
    // neither contact the instrument nor call the progress function.
    rig.instrument.reset_log();
    int empty_calls = 0;
    QVERIFY(rig.device.read_block(RECORD_MEMORY, 0, FUNCTION_MEMORY, [&](qsizetype, qsizetype) { ++empty_calls; }).isEmpty());
    QCOMPARE(empty_calls, 0);
    QCOMPARE(rig.instrument.stats().requests, 0);
}

void TestSpectralDevice::identity_data()
{
    QTest::addColumn<sim::SimConfig>("config");
    QTest::addColumn<int>("key_info_fault");  // -1: none, else a FaultKind
    QTest::addColumn<int>("requests");

    QTest::newRow("key info block read") << sim::make_instrument(3, 0, 0) << -1 << 1;
    // The one slow case: the key-info request goes unanswered for its 1000 ms.
    QTest::newRow("older instrument falls back") << sim::make_older_instrument(5, 0, 0) << -1 << 3;
    QTest::newRow("corrupt key info falls back") << sim::make_instrument(1, 0, 0) << int(sim::FaultKind::CorruptCrc) << 3;
    QTest::newRow("short key info falls back") << sim::make_instrument(1, 0, 0) << int(sim::FaultKind::WrongSize) << 3;
}

void TestSpectralDevice::identity()
{
    QFETCH(sim::SimConfig, config);
    QFETCH(int, key_info_fault);
    QFETCH(int, requests);

    Rig rig(config);
    // The fault is tied to the key-info request, so the two fallback requests still get good
    // answers.
    if (key_info_fault >= 0)
        rig.instrument.arm({sim::FaultKind(key_info_fault), {0, FUNCTION_PARAMETER, 0x0005}});
    Identity expected = config.identity;
    // The fallback commands don't deliver these two fields, so the expected identity must have
    // them unset, even where the simulated instrument has values for them.
    if (requests > 1) {
        expected.function_code.reset();
        expected.software_category.reset();
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.device.identity(), expected);
    if (!config.has_key_info)
        QVERIFY(clock.elapsed() >= 1000);

    const QList<sim::SimRequest> log = rig.instrument.request_log();
    QCOMPARE(log.size(), requests);
    QCOMPARE(log[0].frame, key_info_command());
    // The fallback sends the legacy command first and the version command second. Key info is
    // always tried before them, whatever the instrument.
    if (requests > 1) {
        QCOMPARE(log[1].frame, legacy_info_command());
        QCOMPARE(log[2].frame, version_command());
    }
}

// A damaged key-info answer leads to the fallback, but a damaged fallback answer has nothing
// behind it and must surface as a ProtocolError.
void TestSpectralDevice::identity_fallback_failure_reaches_caller()
{
    Rig rig(sim::make_older_instrument(1, 0, 0));
    rig.instrument.arm({sim::FaultKind::CorruptCrc, {0, FUNCTION_PARAMETER, 0x000C}});
    QVERIFY_THROWS_EXCEPTION(ProtocolError, rig.device.identity());
}

void TestSpectralDevice::settings_reads()
{
    for (const int family : {1, 4}) {
        sim::SimConfig config = sim::make_instrument(family, 1, 3);
        config.mode = 1;
        Rig rig(config);
        QCOMPARE(rig.device.units(), config.units);
        QCOMPARE(rig.device.count(), 3u);
        QCOMPARE(rig.device.mode(family), quint16(1));
        const QList<Block> reads = memory_reads(rig.instrument);
        // Units and count are read by parameter commands and so don't appear here. Only mode()
        // reads memory, four bytes at an address and with a function that depend on the family.
        QCOMPARE(reads, (QList<Block>{family == 1 ? Block{0x38, 4, FUNCTION_MEMORY} : Block{0x40, 4, FUNCTION_MEMORY_ALT}}));
    }
}

void TestSpectralDevice::name_decoding_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("name");

    // The explicit lengths in this table keep bytes after an embedded zero, which a plain C string
    // would lose. Slots shorter than 16 bytes are padded by the test.
    QTest::newRow("latin-1 high bytes become U+0080..U+00FF")
        << QByteArray("B\xFCro \x80\xFF", 7) << QStringLiteral("B\u00FCro \u0080\u00FF");
    QTest::newRow("thirteen bytes whatever the last three") << QByteArray("ABCDEFGHIJKLMXYZ") << QStringLiteral("ABCDEFGHIJKLM");
    QTest::newRow("cut at the first zero") << QByteArray("ab\0cd", 5) << QStringLiteral("ab");
    QTest::newRow("zero first byte gives an empty name") << QByteArray("\0Office", 7) << QString();
}

void TestSpectralDevice::name_decoding()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, name);

    sim::SimConfig config = sim::make_instrument(6, 0, 2);
    // Padding to 16 bytes puts the second name exactly at the next slot. Reading "Second" back
    // shows that slots are 16 bytes apart although only 13 bytes of each are used.
    QByteArray padded = slot.leftJustified(16, '\0');
    config.raw_name_memory = padded + QByteArray("Second\0\0\0\0\0\0\0\0\0\0", 16);
    Rig rig(config);
    QCOMPARE(rig.device.records(6, 2).names, (QStringList{name, QStringLiteral("Second")}));
}

void TestSpectralDevice::name_failures_wrapped_record_failures_not_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<bool>("wrapped");

    QTest::newRow("name block failure is a RecordNameError") << NAME_MEMORY << true;
    // Three records take 588 bytes, so this address is the start of the second of three record
    // blocks, and the failure comes after one block has already been read.
    QTest::newRow("record block failure passes unchanged") << RECORD_MEMORY + 256 << false;
}

void TestSpectralDevice::name_failures_wrapped_record_failures_not()
{
    QFETCH(quint32, address);
    QFETCH(bool, wrapped);

    Rig rig(sim::make_instrument(4, 0, 3));
    rig.instrument.arm({sim::FaultKind::CorruptCrc, {0, std::nullopt, address}});
    try {
        rig.device.records(4, 3);
        QFAIL("the read succeeded");
    } catch (const RecordNameError &e) {
        QVERIFY(wrapped);
        QCOMPARE(e.what(), "record name read failed");
        // The wrapper keeps the original error, and rethrowing it shows that its type survived.
        QVERIFY_THROWS_EXCEPTION(ProtocolError, std::rethrow_exception(e.cause()));
    } catch (const ProtocolError &e) {
        QVERIFY(!wrapped);
        QCOMPARE(e.what(), "CRC mismatch");
    }
    QCOMPARE(rig.device.count(), 3u);  // the link goes on
}

void TestSpectralDevice::progress_exception_passes_unwrapped_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("stop_at");  // progress call that throws

    // 3 records: blocks 1..3 hold records, block 4 names (family 4).
    QTest::newRow("record area, family 1") << 1 << 2;
    QTest::newRow("record area, family 4") << 4 << 1;
    // The names are where a failed read gets wrapped in a RecordNameError, so this row shows that
    // an exception from the progress function is kept apart from such failures.
    QTest::newRow("name area, family 4") << 4 << 4;
}

void TestSpectralDevice::progress_exception_passes_unwrapped()
{
    QFETCH(int, family);
    QFETCH(int, stop_at);

    Rig rig(sim::make_instrument(family, 0, 3));
    QVERIFY_THROWS_EXCEPTION(Cancelled, rig.device.records(family, 3, [&](int done, int) {
        if (done == stop_at)
            throw Cancelled();
    }));
    // Progress is reported after a block has arrived, and an exception there stops the read at
    // once. Thrown from call 2, it leaves exactly two requests and the third block is not asked
    // for.
    QCOMPARE(rig.instrument.stats().requests, stop_at);
}

// A count of 2^32 - 1 records would ask for hundreds of gigabytes if memory
// were set aside from it: the read must instead go block by block, so the
// first block's failure (injected here) is what ends it, not an allocation.
// Whether such a count is refused at all is the background read's business.
void TestSpectralDevice::lying_count_allocates_nothing_ahead()
{
    sim::SimConfig config = sim::make_instrument(4, 0, 2);
    config.reported_count = 0xFFFFFFFFu;
    Rig rig(config);
    const quint32 count = rig.device.count();
    QCOMPARE(count, 0xFFFFFFFFu);
    // The fault sits on the very first record block. The read ends before any block has been
    // completed, which is why the progress function must not have been called.
    rig.instrument.arm({sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY_ALT, RECORD_MEMORY}});
    int calls = 0;
    QVERIFY_THROWS_EXCEPTION(ProtocolError, rig.device.records(4, count, [&](int, int) { ++calls; }));
    QCOMPARE(calls, 0);
}

// Expands to a main() with a QCoreApplication, so the test needs no display. The generated file
// after it supplies the meta-object code for the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(TestSpectralDevice)
#include "tst_spectral_device.moc"
