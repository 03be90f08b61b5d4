// The background read without widgets: the work function's stages and
// checkpoints, and the worker's signals across threads, over the simulated
// instrument (no wire delays).

#include "records/read_worker.h"
#include "sim/sim_instrument.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace orvantis;

namespace {

constexpr quint32 UNIT_SELECTOR = 0x0061;
constexpr quint32 COUNT_SELECTOR = 0x000F;
constexpr quint32 MODE_ADDRESS_FAMILY_4 = 0x40;

struct Rig {
    explicit Rig(sim::SimConfig config) : instrument(std::move(config)), link(instrument), device(link)
    {
        instrument.set_wire_timing(false);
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
    bool wait()
    {
        QThreadPool::globalInstance()->start(&worker);
        return QTest::qWaitFor([this] { return order.contains(QStringLiteral("finished")); }, 20000);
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
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("name_failure");
    QTest::addColumn<QString>("english");

    QTest::newRow("units") << 4 << FUNCTION_PARAMETER << UNIT_SELECTOR << "units" << false
                           << "Failed to read unit no!";
    QTest::newRow("mode") << 4 << FUNCTION_MEMORY_ALT << MODE_ADDRESS_FAMILY_4 << "mode" << false
                          << "Failed to read mode!";
    QTest::newRow("count") << 4 << FUNCTION_PARAMETER << COUNT_SELECTOR << "count" << false
                           << "Failed to Read Record Number！";
    QTest::newRow("record block") << 4 << FUNCTION_MEMORY_ALT << (RECORD_MEMORY + 512) << "records" << false
                                  << "Failed to Read Record Data！";
    QTest::newRow("name block") << 4 << FUNCTION_MEMORY_ALT << NAME_MEMORY << "records" << true
                                << "Failed to Read Record Name！";
    QTest::newRow("record block, family 1") << 1 << FUNCTION_MEMORY << RECORD_MEMORY << "records" << false
                                            << "Failed to Read Record Data！";
}

void TestReadWorker::stage_failures()
{
    QFETCH(int, family);
    QFETCH(quint8, function);
    QFETCH(quint32, target);
    QFETCH(QString, stage);
    QFETCH(bool, name_failure);
    QFETCH(QString, english);

    Rig rig(sim::make_instrument(family, 0, 10));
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
    QCOMPARE(rig.instrument.request_log().constLast().target, target);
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
