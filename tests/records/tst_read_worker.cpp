// The background read without widgets: the work function's stages and
// checkpoints, and the worker's signals across threads, over the simulated
// instrument (no wire delays).

#include "records/read_worker.h"
#include "sim/sim_instrument.h"
#include "../support/block_map.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <algorithm>

using namespace orvantis;

Q_DECLARE_METATYPE(orvantis::sim::Fault)

namespace {

constexpr quint32 UNIT_SELECTOR = 0x0061;
constexpr quint32 COUNT_SELECTOR = 0x000F;
constexpr quint32 MODE_ADDRESS_FAMILY_4 = 0x40;

struct Rig {
    // Without wire timing unless asked; `timeouts` shortens the exchanges' time-outs.
    explicit Rig(sim::SimConfig config, bool wire_timing = false, SpectralDevice::Timeouts timeouts = {})
        : instrument(std::move(config)), link(instrument), device(link, timeouts)
    {
        instrument.set_wire_timing(wire_timing);
        link.open();
    }
    int memory_blocks() const
    {
        int blocks = 0;
        for (const sim::SimRequest &r : instrument.request_log())
            blocks += r.target >= RECORD_MEMORY ? 1 : 0;
        return blocks;
    }
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
};

// Runs a worker on the global pool and waits for its `finished`.
struct Run {
    explicit Run(ReadFunction function) : worker(std::move(function))
    {
        ReadSignals *s = worker.read_signals();
        QObject::connect(s, &ReadSignals::progress, &context, [this](int v, int t) { progress.append({v, t}); });
        QObject::connect(s, &ReadSignals::result, &context, [this](const ReadResult &r) {
            order.append(QStringLiteral("result"));
            result = r;
        });
        QObject::connect(s, &ReadSignals::error, &context, [this](const ReadFailure &f) {
            order.append(QStringLiteral("error"));
            failure = f;
        });
        QObject::connect(s, &ReadSignals::finished, &context, [this] { order.append(QStringLiteral("finished")); });
    }
    bool wait(int wait_ms = 20000)
    {
        QThreadPool::globalInstance()->start(&worker);
        return QTest::qWaitFor([this] { return order.contains(QStringLiteral("finished")); }, wait_ms);
    }
    ReadWorker worker;
    QObject context;  // receives on this thread: queued from the pool
    QList<QPair<int, int>> progress;
    QStringList order;
    ReadResult result;
    ReadFailure failure;
};

}  // namespace

class TestReadWorker : public QObject {
    Q_OBJECT

private slots:
    void reads_every_record_with_progress();
    void empty_instrument_reads_no_memory();
    void stage_failures_data();
    void stage_failures();
    void failing_blocks_asked_again_data();
    void failing_blocks_asked_again();
    void late_replies_never_taken_data();
    void late_replies_never_taken();
    void failed_link_not_asked_again();
    void block_failure_names_the_block();
    void cancel_between_tries_data();
    void cancel_between_tries();
    void count_beyond_record_memory_fails_in_count_stage();
    void cancel_in_records_stage_stops_after_the_block();
    void cancel_before_start_sends_nothing();
    void cancel_while_count_is_read_of_an_empty_instrument();
    void worker_dropped_when_finished_arrives();
};

void TestReadWorker::reads_every_record_with_progress()
{
    Rig rig(sim::make_instrument(4, 1, 10));
    Run run(record_reader(rig.device, 4));
    QVERIFY(run.wait());

    QCOMPARE(run.order, (QStringList{"result", "finished"}));
    QCOMPARE(run.result.mode, 1);
    QCOMPARE(run.result.unit_numbers, sim::unit_numbers_for(4));
    QCOMPARE(run.result.records, rig.instrument.config().records);
    QCOMPARE(run.result.names, rig.instrument.config().names);
    // 10 records: 8 blocks of record memory and 1 of names.
    QList<QPair<int, int>> expected;
    for (int i = 1; i <= 9; ++i)
        expected.append({i, 9});
    QCOMPARE(run.progress, expected);
}

void TestReadWorker::empty_instrument_reads_no_memory()
{
    Rig rig(sim::make_instrument(2, 1, 0));
    Run run(record_reader(rig.device, 2));
    QVERIFY(run.wait());

    QCOMPARE(run.order, (QStringList{"result", "finished"}));
    QVERIFY(run.result.records.isEmpty());
    QCOMPARE(run.result.mode, 0);  // family 2 has no mode: none asked
    QVERIFY(run.progress.isEmpty());
    const QList<sim::SimRequest> log = rig.instrument.request_log();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].target, UNIT_SELECTOR);
    QCOMPARE(log[1].target, COUNT_SELECTOR);
}

void TestReadWorker::stage_failures_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint8>("function");
    QTest::addColumn<quint32>("target");
    QTest::addColumn<int>("tries");  // requests for the target, each failing
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("name_failure");
    QTest::addColumn<QString>("english");

    QTest::newRow("units") << 4 << FUNCTION_PARAMETER << UNIT_SELECTOR << 1 << "units" << false
                           << "Failed to read unit no!";
    QTest::newRow("mode") << 4 << FUNCTION_MEMORY_ALT << MODE_ADDRESS_FAMILY_4 << 1 << "mode" << false
                          << "Failed to read mode!";
    QTest::newRow("count") << 4 << FUNCTION_PARAMETER << COUNT_SELECTOR << 1 << "count" << false
                           << "Failed to Read Record Number！";
    QTest::newRow("record block") << 4 << FUNCTION_MEMORY_ALT << (RECORD_MEMORY + 512) << 3 << "records" << false
                                  << "Failed to Read Record Data！";
    QTest::newRow("name block") << 4 << FUNCTION_MEMORY_ALT << NAME_MEMORY << 3 << "records" << true
                                << "Failed to Read Record Name！";
    QTest::newRow("record block, family 1") << 1 << FUNCTION_MEMORY << RECORD_MEMORY << 3 << "records" << false
                                            << "Failed to Read Record Data！";
}

void TestReadWorker::stage_failures()
{
    QFETCH(int, family);
    QFETCH(quint8, function);
    QFETCH(quint32, target);
    QFETCH(int, tries);
    QFETCH(QString, stage);
    QFETCH(bool, name_failure);
    QFETCH(QString, english);

    Rig rig(sim::make_instrument(family, 0, 10));
    for (int i = 0; i < tries; ++i)
        rig.instrument.arm({sim::FaultKind::CorruptCrc, {0, function, target}});
    Run run(record_reader(rig.device, family));
    QVERIFY(run.wait());

    QCOMPARE(run.order, (QStringList{"error", "finished"}));
    QVERIFY(!run.failure.cancelled);
    QCOMPARE(run.failure.stage, stage);
    QCOMPARE(run.failure.name_failure, name_failure);
    QCOMPARE(read_failure_message(run.failure).en, english);
    QVERIFY_THROWS_EXCEPTION(ReadStageError, std::rethrow_exception(run.failure.error));
    // A failed stage ends the read: nothing after it is asked.
    const QList<sim::SimRequest> log = rig.instrument.request_log();
    QCOMPARE(log.constLast().target, target);
    QCOMPARE(std::count_if(log.begin(), log.end(), [&](const sim::SimRequest &r) { return r.target == target; }),
             tries);
    QCOMPARE(rig.instrument.armed_faults(), 0);
}

// A memory block that fails is asked again, up to two more times, at the
// same address; a read without faults asks each block once, and progress
// counts blocks, never tries.
void TestReadWorker::failing_blocks_asked_again_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QList<sim::Fault>>("faults");
    QTest::addColumn<int>("extra");  // requests beyond those of a read without faults

    const sim::FaultMatch block_k{0, FUNCTION_MEMORY, RECORD_MEMORY + 5 * 256};
    const sim::FaultMatch name_block{0, FUNCTION_MEMORY_ALT, NAME_MEMORY + 256};
    QTest::newRow("no fault") << 1 << QList<sim::Fault>{} << 0;
    QTest::newRow("one corrupt CRC at block k") << 1 << QList<sim::Fault>{{sim::FaultKind::CorruptCrc, block_k}} << 1;
    QTest::newRow("two faults at the same block")
        << 1 << QList<sim::Fault>{{sim::FaultKind::CorruptCrc, block_k}, {sim::FaultKind::WrongSize, block_k, 12}}
        << 2;
    QTest::newRow("short response, then a good reply")
        << 1 << QList<sim::Fault>{{sim::FaultKind::WrongSize, block_k, 0}} << 1;
    QTest::newRow("faults at two blocks, two each")
        << 1
        << QList<sim::Fault>{{sim::FaultKind::CorruptCrc, block_k},
                             {sim::FaultKind::CorruptCrc, block_k},
                             {sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY, RECORD_MEMORY}},
                             {sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY, RECORD_MEMORY}}}
        << 4;
    QTest::newRow("two faults at a name block")
        << 4 << QList<sim::Fault>{{sim::FaultKind::CorruptCrc, name_block}, {sim::FaultKind::CorruptCrc, name_block}}
        << 2;
    // The reply comes after the exchange's time-out of 6 s: the next try gets its own.
    QTest::newRow("stall longer than the time-out")
        << 1 << QList<sim::Fault>{{sim::FaultKind::Stall, block_k, 6500}} << 1;
}

void TestReadWorker::failing_blocks_asked_again()
{
    QFETCH(int, family);
    QFETCH(QList<sim::Fault>, faults);
    QFETCH(int, extra);

    constexpr int RECORDS = 40;  // 31 blocks of record memory, 3 of names for family 4
    const int blocks = family == 4 ? 34 : 31;
    Rig rig(sim::make_instrument(family, 0, RECORDS));
    for (const sim::Fault &fault : faults)
        rig.instrument.arm(fault);
    Run run(record_reader(rig.device, family));
    QVERIFY(run.wait());

    QCOMPARE(run.order, (QStringList{"result", "finished"}));
    QCOMPARE(run.result.records, rig.instrument.config().records);
    QCOMPARE(run.result.names, rig.instrument.config().names);
    QCOMPARE(rig.instrument.armed_faults(), 0);
    QCOMPARE(rig.memory_blocks(), blocks + extra);
    // Every try asks the same address as the one before it.
    const QList<sim::SimRequest> log = rig.instrument.request_log();
    QList<quint32> distinct;
    for (const sim::SimRequest &r : log)
        if (r.target >= RECORD_MEMORY && (distinct.isEmpty() || distinct.constLast() != r.target))
            distinct.append(r.target);
    QCOMPARE(distinct.size(), blocks);
    QList<QPair<int, int>> expected;
    for (int i = 1; i <= blocks; ++i)
        expected.append({i, blocks});
    QCOMPARE(run.progress, expected);
}

// With the wire timing on, a reply that comes after its exchange's time-out
// still comes: after the retry's request, ahead of the retry's own reply. It
// and every other reply to a request that is not the one in hand (a late copy,
// a stray reply) are dropped, never taken for the block being read. The
// time-out is shortened to 1 s and the stalls with it; a stall "past the
// time-out" ends 150 ms after it, so the late reply arrives while the retry
// waits. One row keeps the instrument's own 6 s and a 6.5 s stall.
void TestReadWorker::late_replies_never_taken_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("timeout_ms");
    QTest::addColumn<QList<sim::Fault>>("faults");
    QTest::addColumn<int>("extra");    // requests beyond those of a read without faults
    QTest::addColumn<int>("dropped");  // replies dropped; -1: not told exactly (a drain may take one first)

    constexpr int T = 1000;
    constexpr int PAST = T + 150;
    constexpr int UNDER = T - 150;
    constexpr int PAST_TWO = 2 * T + 150;  // past the time-outs of two tries
    // 40 records: 31 record blocks, the last of 160 bytes; family 4 adds 3
    // name blocks, the last of 128 bytes.
    const auto record = [](int block, quint8 function = FUNCTION_MEMORY) {
        return sim::FaultMatch{0, function, RECORD_MEMORY + quint32(block) * 256};
    };
    const sim::FaultMatch first_name{0, FUNCTION_MEMORY_ALT, NAME_MEMORY};
    const sim::FaultMatch last_name{0, FUNCTION_MEMORY_ALT, NAME_MEMORY + 512};
    const sim::FaultMatch units{0, FUNCTION_PARAMETER, UNIT_SELECTOR};
    using K = sim::FaultKind;

    QTest::newRow("no fault") << 1 << T << QList<sim::Fault>{} << 0 << 0;
    QTest::newRow("no fault, family 4") << 4 << T << QList<sim::Fault>{} << 0 << 0;
    QTest::newRow("stall past the time-out, first block") << 1 << T << QList<sim::Fault>{{K::Stall, record(0), PAST}} << 1 << -1;
    QTest::newRow("stall past the time-out, sixth block") << 1 << T << QList<sim::Fault>{{K::Stall, record(5), PAST}} << 1 << -1;
    QTest::newRow("stall past the time-out, last block") << 1 << T << QList<sim::Fault>{{K::Stall, record(30), PAST}} << 1 << -1;
    QTest::newRow("stall past the time-out, next to last block (reply meets the shorter last)")
        << 1 << T << QList<sim::Fault>{{K::Stall, record(29), PAST}} << 1 << -1;
    QTest::newRow("stall past the time-out, last record block of family 4 (reply meets the first name block)")
        << 4 << T << QList<sim::Fault>{{K::Stall, record(30, FUNCTION_MEMORY_ALT), PAST}} << 1 << -1;
    QTest::newRow("stall past the time-out, first name block") << 4 << T << QList<sim::Fault>{{K::Stall, first_name, PAST}} << 1 << -1;
    QTest::newRow("stall past the time-out, last name block") << 4 << T << QList<sim::Fault>{{K::Stall, last_name, PAST}} << 1 << -1;
    QTest::newRow("stall just under the time-out") << 1 << T << QList<sim::Fault>{{K::Stall, record(5), UNDER}} << 0 << 0;
    // A stalled reply holds back every reply after it, as on the wire. Here
    // the first try's late reply answers the second try (1150 ms); the
    // second's, 1300 ms after it was asked, comes after the next block's
    // time-out, so that block is asked twice as well.
    QTest::newRow("two stalls at one block, the first reply answering the retry")
        << 1 << T << QList<sim::Fault>{{K::Stall, record(5), PAST}, {K::Stall, record(5), T + 300}} << 2 << -1;
    // The second try times out too; the third takes the first try's reply;
    // the second's (2600 ms) holds the next block past its time-out.
    QTest::newRow("two stalls at one block, the first past two time-outs")
        << 1 << T << QList<sim::Fault>{{K::Stall, record(5), PAST_TWO}, {K::Stall, record(5), 2 * T + 600}} << 3 << -1;
    QTest::newRow("stalls at two blocks")
        << 1 << T << QList<sim::Fault>{{K::Stall, record(2), PAST}, {K::Stall, record(20), PAST}} << 2 << -1;
    QTest::newRow("late copy of a block's reply") << 1 << T << QList<sim::Fault>{{K::LateCopy, record(5)}} << 0 << 1;
    QTest::newRow("late copy of the last record block ahead of a name block")
        << 4 << T << QList<sim::Fault>{{K::LateCopy, record(30, FUNCTION_MEMORY_ALT)}} << 0 << 1;
    QTest::newRow("late copy of a record block ahead of the next, family 4")
        << 4 << T << QList<sim::Fault>{{K::LateCopy, record(3, FUNCTION_MEMORY_ALT)}} << 0 << 1;
    QTest::newRow("reply for an address never asked") << 1 << T << QList<sim::Fault>{{K::Stray, record(5)}} << 0 << 1;
    QTest::newRow("reply for a name address never asked") << 4 << T << QList<sim::Fault>{{K::Stray, first_name, 16}} << 0 << 1;
    QTest::newRow("reply for a mode address never asked")
        << 4 << T << QList<sim::Fault>{{K::Stray, {0, FUNCTION_MEMORY_ALT, MODE_ADDRESS_FAMILY_4}}} << 0 << 1;
    QTest::newRow("count reply ahead of the unit reply") << 1 << T << QList<sim::Fault>{{K::Stray, units}} << 0 << 1;
    QTest::newRow("the instrument's own time-out, a 6.5 s stall at the sixth block")
        << 1 << 6000 << QList<sim::Fault>{{K::Stall, record(5), 6500}} << 1 << -1;
}

void TestReadWorker::late_replies_never_taken()
{
#if defined(__SANITIZE_THREAD__)
    // Seconds of wire timing let the worker's results cross to this thread
    // through Qt's posted events, whose futex-based hand-over ThreadSanitizer
    // can't see (Qt isn't built for it): it reports Qt's own allocations as
    // races, in a different place each run. The normal and the
    // AddressSanitizer builds run every row.
    QSKIP("ThreadSanitizer can't see Qt's hand-over of posted events between threads");
#endif
    QFETCH(int, family);
    QFETCH(int, timeout_ms);
    QFETCH(QList<sim::Fault>, faults);
    QFETCH(int, extra);
    QFETCH(int, dropped);

    constexpr int RECORDS = 40;
    const int blocks = family == 4 ? 34 : 31;
    Rig rig(sim::make_instrument(family, 0, RECORDS), true, {timeout_ms, timeout_ms});
    for (const sim::Fault &fault : faults)
        rig.instrument.arm(fault);
    Run run(record_reader(rig.device, family));
    QVERIFY(run.wait(60000));

    QCOMPARE(run.order, (QStringList{"result", "finished"}));
    const sim::SimConfig config = rig.instrument.config();
    QCOMPARE(test::block_map(test::joined(run.result.records), test::joined(config.records)), QStringLiteral("same"));
    QCOMPARE(run.result.records, config.records);
    QCOMPARE(run.result.names, config.names);
    QCOMPARE(run.result.unit_numbers, config.units);
    QCOMPARE(run.result.mode, int(config.mode));
    QCOMPARE(rig.instrument.armed_faults(), 0);
    QCOMPARE(rig.memory_blocks(), blocks + extra);
    if (dropped >= 0)
        QCOMPARE(rig.link.dropped_replies(), quint64(dropped));
    else
        QVERIFY(rig.link.dropped_replies() <= quint64(extra));
    // Progress never goes back and counts every block once.
    QList<QPair<int, int>> expected;
    for (int i = 1; i <= blocks; ++i)
        expected.append({i, blocks});
    QCOMPARE(run.progress, expected);
}

// Not asked again: a link that failed (the device is gone). The failure is
// the exchange's own, without the block's name.
void TestReadWorker::failed_link_not_asked_again()
{
    Rig rig(sim::make_instrument(1, 0, 10));
    const quint32 block = RECORD_MEMORY + 2 * 256;
    rig.instrument.arm({sim::FaultKind::ReadFailure, {0, FUNCTION_MEMORY, block}});
    Run run(record_reader(rig.device, 1));
    QVERIFY(run.wait());

    QCOMPARE(run.failure.stage, QStringLiteral("records"));
    QCOMPARE(read_failure_message(run.failure).en, QStringLiteral("Failed to Read Record Data！"));
    QCOMPARE(rig.instrument.request_log().constLast().target, block);
    QCOMPARE(rig.memory_blocks(), 3);
    try {
        std::rethrow_exception(run.failure.error);
    } catch (const ReadStageError &e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("HID read failed"));
    }
}

// A block that fails on every try names itself, its last failure and the tries.
void TestReadWorker::block_failure_names_the_block()
{
    Rig rig(sim::make_instrument(1, 0, 10));
    const sim::FaultMatch block{0, FUNCTION_MEMORY, RECORD_MEMORY + 0x300};
    rig.instrument.arm({sim::FaultKind::WrongSize, block, 4});
    rig.instrument.arm({sim::FaultKind::WrongSize, block, 4});
    rig.instrument.arm({sim::FaultKind::CorruptCrc, block});
    Run run(record_reader(rig.device, 1));
    QVERIFY(run.wait());

    try {
        std::rethrow_exception(run.failure.error);
    } catch (const ReadStageError &e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("block at 0x80000300: CRC mismatch, 3 tries"));
        try {
            std::rethrow_exception(e.cause());
        } catch (const BlockReadError &block_error) {
            QCOMPARE(block_error.address(), RECORD_MEMORY + 0x300);
            QCOMPARE(block_error.tries(), 3);
        }
    }
    QCOMPARE(run.progress.size(), 3);
}

// A cancel pressed while a block fails stops the read before the next try,
// in either memory area, and is never taken for a name failure.
void TestReadWorker::cancel_between_tries_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint8>("function");
    QTest::addColumn<quint32>("target");
    QTest::newRow("record block") << 1 << FUNCTION_MEMORY << (RECORD_MEMORY + 256);
    QTest::newRow("name block") << 4 << FUNCTION_MEMORY_ALT << NAME_MEMORY;
}

void TestReadWorker::cancel_between_tries()
{
    QFETCH(int, family);
    QFETCH(quint8, function);
    QFETCH(quint32, target);

    Rig rig(sim::make_instrument(family, 0, 10));
    rig.instrument.arm({sim::FaultKind::CorruptCrc, {0, function, target}});
    // Pressed while the failing block was on its way.
    const CancelTest pressed = [&] {
        const QList<sim::SimRequest> log = rig.instrument.request_log();
        return std::any_of(log.begin(), log.end(), [&](const sim::SimRequest &r) { return r.target == target; });
    };
    Run run([&](const CancelTest &, const SpectralDevice::Progress &report) {
        return read_records_from(rig.device, family, pressed, report);
    });
    QVERIFY(run.wait());

    QCOMPARE(run.order, (QStringList{"error", "finished"}));
    QVERIFY(run.failure.cancelled);
    QCOMPARE(rig.instrument.request_log().constLast().target, target);
    const QList<sim::SimRequest> log = rig.instrument.request_log();
    QCOMPARE(std::count_if(log.begin(), log.end(), [&](const sim::SimRequest &r) { return r.target == target; }), 1);
}

void TestReadWorker::count_beyond_record_memory_fails_in_count_stage()
{
    sim::SimConfig config = sim::make_instrument(1, 0, 3);
    config.reported_count = MAX_RECORD_COUNT + 1;
    Rig rig(config);
    Run run(record_reader(rig.device, 1));
    QVERIFY(run.wait());

    QCOMPARE(run.failure.stage, QStringLiteral("count"));
    QCOMPARE(read_failure_message(run.failure).cn, QStringLiteral("读取记录数量失败!"));
    QCOMPARE(rig.memory_blocks(), 0);
}

void TestReadWorker::cancel_in_records_stage_stops_after_the_block()
{
    Rig rig(sim::make_instrument(1, 0, 40));  // 31 blocks
    ReadWorker *self = nullptr;
    Run run([&](const CancelTest &cancelled, const SpectralDevice::Progress &report) {
        return read_records_from(rig.device, 1, cancelled, [&](int done, int total) {
            if (done == 3)
                self->cancel();  // pressed while block 3 was on its way
            report(done, total);
        });
    });
    self = &run.worker;
    QVERIFY(run.wait());

    QCOMPARE(run.order, (QStringList{"error", "finished"}));
    QVERIFY(run.failure.cancelled);
    QCOMPARE(rig.memory_blocks(), 3);
    QCOMPARE(run.progress.size(), 2);  // block 3's report is where the cancel is noticed
}

void TestReadWorker::cancel_before_start_sends_nothing()
{
    Rig rig(sim::make_instrument(1, 0, 5));
    Run run(record_reader(rig.device, 1));
    run.worker.cancel();
    QVERIFY(run.wait());
    QVERIFY(run.failure.cancelled);
    QVERIFY(rig.instrument.request_log().isEmpty());
}

void TestReadWorker::cancel_while_count_is_read_of_an_empty_instrument()
{
    // The count of an empty instrument ends the work function normally; the
    // flag set meanwhile still makes the read a cancelled one.
    Rig rig(sim::make_instrument(2, 0, 0));
    rig.instrument.arm({sim::FaultKind::Stall, {0, FUNCTION_PARAMETER, COUNT_SELECTOR}, 300});
    Run run(record_reader(rig.device, 2));
    QThreadPool::globalInstance()->start(&run.worker);
    QTRY_VERIFY_WITH_TIMEOUT(rig.instrument.request_log().size() == 2, 10000);  // the count request is out
    run.worker.cancel();
    QVERIFY(QTest::qWaitFor([&] { return run.order.contains(QStringLiteral("finished")); }, 20000));

    QCOMPARE(run.order, (QStringList{"error", "finished"}));
    QVERIFY(run.failure.cancelled);
    QCOMPARE(rig.memory_blocks(), 0);
}

void TestReadWorker::worker_dropped_when_finished_arrives()
{
    // The host may drop the worker as soon as `finished` arrives, while the
    // pool thread is still returning from run(): the signal object stays
    // alive until then (ASan and TSan watch this).
    Rig rig(sim::make_instrument(3, 0, 2));
    for (int i = 0; i < 20; ++i) {
        auto worker = std::make_unique<ReadWorker>(record_reader(rig.device, 3));
        bool done = false;
        QObject context;
        QObject::connect(worker->read_signals(), &ReadSignals::finished, &context, [&] {
            worker.reset();
            done = true;
        });
        QThreadPool::globalInstance()->start(worker.get());
        QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
    }
    QThreadPool::globalInstance()->waitForDone();
}

QTEST_GUILESS_MAIN(TestReadWorker)
#include "tst_read_worker.moc"
