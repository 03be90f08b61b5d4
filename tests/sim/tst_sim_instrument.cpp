// The simulated instrument: fault switches as the transport sees them, the
// firmware's silences, plugging, pacing, and the ready-made instruments.

#include "core/device.h"
#include "sim/sim_instrument.h"

#include <QTest>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace orvantis;
using sim::FaultKind;

namespace {

// Bounds the exchanges that are expected to fail, so a silent instrument costs little test time.
// It must stay well above the Stall row's amount of 50, which has to end in success.
constexpr int SHORT_TIMEOUT_MS = 200;

// The config is taken by value and moved into the instrument, so a test that wants to compare
// against it afterwards keeps its own copy, as the fault test does with config.
struct Rig {
    explicit Rig(sim::SimConfig config) : instrument(std::move(config)), link(instrument), device(link)
    {
        // Pacing goes off before the link opens, so plain tests run at full speed. The paced tests
        // switch it back on after construction.
        instrument.set_wire_timing(false);
        link.open();
    }
    // The unit read: a 128-byte reply in three reports.
    QList<quint16> units(int timeout_ms = SHORT_TIMEOUT_MS)
    {
        // Calls the link directly and not device.units(), so that the test chooses the time-out
        // and sees the link's own exception.
        return parse_units(link.exchange(unit_command(), UNIT_REPLY_SIZE, timeout_ms, FUNCTION_PARAMETER));
    }
    // The declaration order matters: link is built on instrument and device on link, and members
    // are constructed from top to bottom and destroyed in reverse.
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
};

// Treats a record as consecutive 4-byte little-endian floats, so slot 15 starts at byte 60. There
// is no bounds check: the caller must keep 4 * k + 4 within the record.
float slot(const QByteArray &record, int k)
{
    return qFromLittleEndian<float>(record.constData() + 4 * k);
}

// Compares the four raw bytes with the marker patterns, so the answer doesn't depend on how such a
// pattern behaves as a float.
bool is_marker(const QByteArray &record, int k)
{
    const QByteArray raw = record.mid(4 * k, 4);
    for (const auto &m : {NO_FLASH, HAS_FLASH, NO_DATA})
        if (raw == QByteArray(reinterpret_cast<const char *>(m.data()), 4))
            return true;
    return false;
}

}  // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once per row. The tests
// share no members; those that talk to an instrument build a Rig of their own, so a fault armed in
// one can't reach another.
class TestSimInstrument : public QObject {
    Q_OBJECT

private slots:
    void fault_surfaces_and_link_recovers_data();
    void fault_surfaces_and_link_recovers();
    void fault_strikes_chosen_request();
    void firmware_silences_data();
    void firmware_silences();
    void memory_past_records_reads_erased();
    void plugging_and_enumeration();
    void paced_read_with_concurrent_enumeration();
    void exchange_floors();
    void paced_reads_take_at_least_the_wire_floor_data();
    void paced_reads_take_at_least_the_wire_floor();
    void instruments_are_plausible_data();
    void instruments_are_plausible();
    void probe_codes_and_names();
    void refused_variants();
};

void TestSimInstrument::fault_surfaces_and_link_recovers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("amount");
    QTest::addColumn<QString>("failure");  // empty: the exchange succeeds
    QTest::addColumn<bool>("reopen");      // the link is failed and must be reopened

    QTest::newRow("no reply times out") << int(FaultKind::NoReply) << 0 << "HID read timeout" << false;
    QTest::newRow("corrupt crc rejected") << int(FaultKind::CorruptCrc) << 0 << "CRC mismatch" << false;
    QTest::newRow("complete frame of wrong size is a short response")
        << int(FaultKind::WrongSize) << 4 << "short instrument response" << false;
    QTest::newRow("invalid reports before the reply ignored") << int(FaultKind::InvalidBefore) << 3 << "" << false;
    QTest::newRow("invalid reports inside the reply ignored") << int(FaultKind::InvalidInside) << 3 << "" << false;
    QTest::newRow("leading garbage skipped") << int(FaultKind::LeadingGarbage) << 5 << "" << false;
    // A report carries 62 bytes, so the 128-byte reply needs three, room for 186. With 70 more
    // bytes it comes to 198 and spills past the third report, which leaves something that the next
    // exchange must not take for its own reply.
    QTest::newRow("trailing bytes dropped") << int(FaultKind::TrailingBytes) << 70 << "" << false;
    QTest::newRow("stall inside the time-out waited for") << int(FaultKind::Stall) << 50 << "" << false;
    QTest::newRow("read failure disconnects") << int(FaultKind::ReadFailure) << 0 << "HID read failed" << true;
    QTest::newRow("write failure disconnects") << int(FaultKind::WriteFailure) << 0 << "HID write failed" << true;
    QTest::newRow("refused write disconnects") << int(FaultKind::WriteRefused) << 0 << "HID write failed" << true;
    QTest::newRow("unplug mid-exchange disconnects") << int(FaultKind::Unplug) << 0 << "HID read failed" << true;
}

void TestSimInstrument::fault_surfaces_and_link_recovers()
{
    QFETCH(int, kind);
    QFETCH(int, amount);
    QFETCH(QString, failure);
    QFETCH(bool, reopen);

    // Kept outside the rig as the expected values for the unit reads below.
    const sim::SimConfig config = sim::make_instrument(1, 0, 2);
    Rig rig(config);
    // The leading 0 skips no matching request, so the fault strikes the first one that has this
    // function and 0x0061, which is the unit read that follows.
    rig.instrument.arm({FaultKind(kind), {0, FUNCTION_PARAMETER, 0x0061}, amount});
    if (failure.isEmpty()) {
        QCOMPARE(rig.units(), config.units);
    } else {
        try {
            rig.units();
            QFAIL("the exchange succeeded");
        } catch (const std::exception &e) {
            // Compares the message alone, so a row doesn't tie the failure to a particular
            // exception class.
            QCOMPARE(QString::fromUtf8(e.what()), failure);
        }
    }
    // Proves that the fault really struck. Without this check, the rows that expect success would
    // also pass if the fault had never matched a request.
    QCOMPARE(rig.instrument.armed_faults(), 0);
    QCOMPARE(rig.link.connected(), !reopen);
    // The instrument has to be back before the reopening below, because open() throws while
    // nothing is plugged in.
    if (FaultKind(kind) == FaultKind::Unplug) {
        QVERIFY(!rig.link.device_present());
        rig.instrument.plug();
    }
    if (reopen) {
        rig.link.close();
        rig.link.open();
    }
    // Whatever the fault left behind, the next exchanges get their own replies.
    QCOMPARE(rig.units(), config.units);
    // A second kind of request, with a reply of another size, shows that the stream is aligned
    // again and not just lucky for units.
    QCOMPARE(rig.device.count(), 2u);
    // One handle after close and open means that the failed one was given back.
    QCOMPARE(rig.instrument.open_handles(), 1);
}

void TestSimInstrument::fault_strikes_chosen_request()
{
    Rig rig(sim::make_instrument(1, 0, 10));
    // The third record block from now; parameter reads in between don't count.
    rig.instrument.arm({FaultKind::CorruptCrc, {2, FUNCTION_MEMORY, std::nullopt}});
    // First match, let through: the armed count of 2 skips two matching requests, and nullopt
    // accepts any address.
    rig.device.read_memory(RECORD_MEMORY, 16, FUNCTION_MEMORY);
    // Uses another function, so it leaves the skip count alone; the read after it is the second
    // match and the one after that fails.
    rig.device.count();
    rig.device.read_memory(RECORD_MEMORY, 16, FUNCTION_MEMORY);
    QVERIFY_THROWS_EXCEPTION(ProtocolError, rig.device.read_memory(RECORD_MEMORY, 16, FUNCTION_MEMORY));
    // The same read succeeds again, which shows that an armed fault strikes once.
    rig.device.read_memory(RECORD_MEMORY, 16, FUNCTION_MEMORY);
}

void TestSimInstrument::firmware_silences_data()
{
    QTest::addColumn<sim::SimConfig>("config");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("reply_size");
    QTest::addColumn<int>("rejected");  // frames the firmware could not take

    QByteArray bad_crc = count_command();
    // Flips one bit and keeps the length, so the frame arrives complete and fails on its check
    // alone.
    bad_crc[7] = static_cast<char>(bad_crc[7] ^ 1);

    QTest::newRow("request with a bad crc") << sim::make_instrument(1, 0, 1) << bad_crc << 12 << 1;
    QTest::newRow("key info of an older instrument") << sim::make_older_instrument(1, 0, 1) << key_info_command() << 26 << 0;
    // Family 4 gives its records to FUNCTION_MEMORY_ALT, family 1 to FUNCTION_MEMORY. The expected
    // 26 bytes are the 16 requested plus 10 of framing.
    QTest::newRow("record memory with the other family's function")
        << sim::make_instrument(4, 0, 1) << memory_command(RECORD_MEMORY, 16, FUNCTION_MEMORY) << 26 << 0;
    QTest::newRow("name memory with function 0x40")
        << sim::make_instrument(4, 0, 1) << memory_command(NAME_MEMORY, 16, FUNCTION_MEMORY) << 26 << 0;
    // The frame is well formed and its crc is right, so it isn't counted as rejected; it just gets
    // no answer.
    QTest::newRow("unknown selector") << sim::make_instrument(1, 0, 1) << frame(QByteArray::fromHex("ab20770004 00")) << 12 << 0;
}

void TestSimInstrument::firmware_silences()
{
    QFETCH(sim::SimConfig, config);
    QFETCH(QByteArray, request);
    QFETCH(int, reply_size);
    QFETCH(int, rejected);

    Rig rig(config);
    QVERIFY_THROWS_EXCEPTION(CommunicationError, rig.link.exchange(request, reply_size, SHORT_TIMEOUT_MS));
    // Tells a frame that could not be taken from a valid request that the firmware ignores: 1 for
    // the bad crc, 0 for the others.
    QCOMPARE(rig.instrument.stats().rejected_frames, rejected);
    // Must come before the count read below, which earns a reply itself. Zero shows that the
    // time-out came from silence and not from a reply the link threw away.
    QCOMPARE(rig.instrument.stats().replies, 0);
    // A time-out leaves the link usable, so no reopening is needed here.
    QCOMPARE(rig.device.count(), 1u);
}

void TestSimInstrument::memory_past_records_reads_erased()
{
    Rig rig(sim::make_instrument(4, 0, 1));
    // A record is 196 bytes. Reading 200 from offset 100 takes the last 96 of the single record
    // and then 104 beyond it, which read as 0xFF like erased flash.
    const QByteArray data = rig.device.read_memory(RECORD_MEMORY + 100, 200, FUNCTION_MEMORY_ALT);
    QCOMPARE(data.left(96), rig.instrument.config().records[0].mid(100));
    QCOMPARE(data.mid(96), QByteArray(104, '\xFF'));
}

void TestSimInstrument::plugging_and_enumeration()
{
    sim::SimConfig config = sim::make_instrument(2, 0, 1);
    config.interfaces = 2;
    Rig rig(config);  // opens the last interface, the only one that answers
    QCOMPARE(rig.instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID).size(), 2);
    QVERIFY(rig.instrument.enumerate(LinkerUSB::VID, 0x0302).isEmpty());
    QCOMPARE(rig.device.count(), 1u);

    rig.instrument.set_enumeration_fails(true);
    // A failed enumeration throws instead of returning false, so a caller can't mistake "could not
    // look" for "not there".
    QVERIFY_THROWS_EXCEPTION(CommunicationError, rig.link.device_present());
    QCOMPARE(rig.device.count(), 1u);  // open handles don't enumerate
    rig.instrument.set_enumeration_fails(false);

    rig.instrument.unplug();
    QVERIFY(!rig.link.device_present());
    QVERIFY_THROWS_EXCEPTION(CommunicationError, rig.device.count());
    rig.link.close();
    QCOMPARE(rig.instrument.open_handles(), 0);
    // Opening while unplugged has to fail, and the open after plug() has to work on the same link
    // object.
    QVERIFY_THROWS_EXCEPTION(CommunicationError, rig.link.open());

    rig.instrument.plug();
    QVERIFY(rig.link.device_present());
    rig.link.open();
    QCOMPARE(rig.device.count(), 1u);
}

void TestSimInstrument::paced_read_with_concurrent_enumeration()
{
    Rig rig(sim::make_instrument(4, 0, 12));
    rig.instrument.set_wire_timing(true);
    std::atomic<bool> done{false};
    // A plain int is enough: the poller writes it, and this thread reads it after join(), which
    // orders the two.
    int polls = 0;
    std::thread poller([&] {
        while (!done) {
            polls += rig.link.device_present() ? 1 : 0;
            rig.instrument.stats();
            std::this_thread::yield();
        }
    });
    // 12 records are 2352 bytes, read as 9 blocks of 256 and one of 48; the names are 12 × 16 =
    // 192 bytes. The floor checked below is then 61 report intervals, so the enumeration running
    // alongside must add nothing to it.
    const RecordSet set = rig.device.records(4, 12);
    // Has to be set before join(), or the poller would loop on and join() would never return.
    done = true;
    poller.join();
    QVERIFY(polls > 0);
    QCOMPARE(set.records, rig.instrument.config().records);
    QCOMPARE(set.names, rig.instrument.config().names);
    // Record blocks: 9 of 256 bytes in 5 reports, one of 48 in 1; names: 192
    // bytes in 4; and one output report for each of the 11 requests.
    QCOMPARE(rig.instrument.stats().wire_floor, sim::wire::REPORT_INTERVAL * (11 + 9 * 5 + 1 + 4));
}

void TestSimInstrument::exchange_floors()
{
    using namespace sim::wire;
    // One report takes a frame of 1 ms, so the argument is simply the number of reports in both
    // directions.
    const auto ms = [](int n) { return std::chrono::microseconds(1000 * n); };
    // The request's own frame, then one frame per reply report.
    QCOMPARE(exchange_floor(count_command().size(), COUNT_REPLY_SIZE), ms(2));
    // One report for the request and three for the 128-byte reply.
    QCOMPARE(exchange_floor(unit_command().size(), UNIT_REPLY_SIZE), ms(4));
    QCOMPARE(exchange_floor(10, 256 + 10), ms(6));
    // Pins the edge of a report's 62-byte payload: 63 bytes of request need two reports, 62 bytes
    // of reply fit in one.
    QCOMPARE(exchange_floor(63, 62), ms(3));
    // 1,000 records of family 1: 765 blocks of 256 bytes and one of 160.
    QCOMPARE(sim::read_wire_floor(1, 1000, false), ms(765 * 6 + 4));
    // Family 4 adds 62 name blocks and one of 128; the settings add units, mode, count.
    QCOMPARE(sim::read_wire_floor(4, 1000, false), ms(765 * 6 + 4 + 62 * 6 + 4));
    // The name blocks hold 16 bytes a record: 16,000 = 62 × 256 + 128. The settings then cost 4
    // for units and 2 each for mode and count.
    QCOMPARE(sim::read_wire_floor(4, 1000, true), ms(765 * 6 + 4 + 62 * 6 + 4 + 4 + 2 + 2));
    // Family 2 has no mode read, so its settings are units and count, and zero records add no
    // block at all.
    QCOMPARE(sim::read_wire_floor(2, 0, true), ms(4 + 2));
    QCOMPARE(sim::read_wire_floor(6, 0, false), ms(0));
}

void TestSimInstrument::paced_reads_take_at_least_the_wire_floor_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("settings");  // units, mode and count before the records
    QTest::addColumn<int>("count_reads");  // only this many count reads, nothing else

    QTest::newRow("count reads: one report each way") << 1 << 0 << false << 20;
    // 20 records are 3920 bytes: 15 full blocks of 6 reports, then 80 bytes that with framing take
    // two reports plus the request, so the floor is 15 * 6 + 3 = 93 ms.
    QTest::newRow("family 1 records") << 1 << 20 << false << 0;
    QTest::newRow("family 4 records and names") << 4 << 12 << false << 0;
    QTest::newRow("family 6 settings, records and names") << 6 << 30 << true << 0;
}

// What the model promises is a lower bound: a simulator that delivered
// reports early would make every read look faster than the wire allows.
// Only the lower bound is asserted; a loaded machine may take longer.
void TestSimInstrument::paced_reads_take_at_least_the_wire_floor()
{
    QFETCH(int, family);
    QFETCH(int, count);
    QFETCH(bool, settings);
    QFETCH(int, count_reads);

    Rig rig(sim::make_instrument(family, 0, count));
    // Needed because Rig switches pacing off; without it the read would finish far below the
    // floor.
    rig.instrument.set_wire_timing(true);
    rig.instrument.reset_log();
    const std::chrono::microseconds floor =
        count_reads > 0 ? count_reads * sim::wire::exchange_floor(count_command().size(), COUNT_REPLY_SIZE)
                        : sim::read_wire_floor(family, quint32(count), settings);

    // A steady clock can't be set back or forward during the read, so the elapsed time is
    // comparable with the floor.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count_reads; ++i)
        rig.device.count();
    if (settings) {
        // These reads must match what read_wire_floor counts for settings, including mode for
        // families 1 and 4 alone; one more or one fewer would break the equality at the end.
        rig.device.units();
        if (family == 1 || family == 4)
            rig.device.mode(family);
        QCOMPARE(rig.device.count(), quint32(count));
    }
    // A row of count reads leaves the records out entirely, since its floor holds nothing but
    // those count exchanges.
    const RecordSet set = count_reads > 0 ? RecordSet{} : rig.device.records(family, quint32(count));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    QCOMPARE(set.records.size(), count_reads > 0 ? 0 : count);
    QVERIFY2(elapsed >= floor, qPrintable(QStringLiteral("%1 us, floor %2 us")
                                              .arg(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count())
                                              .arg(floor.count())));
    // The reader made exactly the exchanges the floor counts with.
    QCOMPARE(rig.instrument.stats().wire_floor, floor);
}

void TestSimInstrument::instruments_are_plausible_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    // 31 bands follow from this slot: 15 to 45 in the ordinary layout, 0 to 30 in PPFD mode.
    QTest::addColumn<int>("spectrum");  // first band slot, -1 for none

    QTest::newRow("illuminance meter") << 1 << 0 << 15;
    QTest::newRow("illuminance meter in PPFD mode") << 1 << 1 << 0;
    QTest::newRow("UV and illuminance meter") << 2 << 0 << 15;
    QTest::newRow("luminance meter") << 3 << 0 << 15;
    QTest::newRow("named records meter in PPFD mode") << 4 << 1 << 0;
    QTest::newRow("colour rendering meter") << 5 << 0 << 15;
    QTest::newRow("UV radiometer") << 6 << 0 << -1;
}

void TestSimInstrument::instruments_are_plausible()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, spectrum);

    const sim::SimConfig config = sim::make_instrument(family, mode, 30, 3);
    QCOMPARE(config.identity.meter_number, 3001u + 10u * family);
    QCOMPARE(config.units.size(), UNIT_COUNT);
    QCOMPARE(config.records.size(), 30);
    QCOMPARE(config.names.size(), family == 4 || family == 6 ? 30 : 0);
    // The last argument is the seed: equal arguments must give byte-identical records, and the
    // next line checks that another seed changes them.
    QCOMPARE(sim::make_instrument(family, mode, 30, 3).records, config.records);  // seeded
    QVERIFY(sim::make_instrument(family, mode, 30, 4).records != config.records);

    const bool ppfd = mode == 1;
    // The value's slot depends on the layout. In PPFD mode it comes after the 31 bands, so MAX,
    // MIN and AVG are slots 32, 33 and 34; in family 6 slot 0 holds the probe code, so the value
    // moves to 1.
    const int level = ppfd ? 31 : family == 6 ? 1 : 0;  // value, MAX, MIN, AVG follow
    int flicker_free = 0;
    for (const QByteArray &r : config.records) {
        QCOMPARE(r.size(), RECORD_SIZE);
        const int max = level + 1;
        QVERIFY(slot(r, max + 1) <= slot(r, max + 2) && slot(r, max + 2) <= slot(r, max));  // MIN <= AVG <= MAX
        // Slots 0 and 4 can be checked this way just outside PPFD mode, where they are not bands.
        if (family != 6 && !ppfd) {
            QVERIFY(slot(r, 4) >= 2700 && slot(r, 4) <= 6500);
            QVERIFY(slot(r, 0) > 0);
        }
        if ((family == 1 || family == 3) && !ppfd) {
            QVERIFY(slot(r, 10) >= 80 && slot(r, 10) <= 100);  // Ra
            // Counts records whose slot 7 holds a marker instead of a number; the check after the
            // loop wants both sorts among the 30.
            flicker_free += is_marker(r, 7) ? 1 : 0;
        }
        // The condition on spectrum skips the loop for the UV radiometer, whose -1 would otherwise
        // index before the record.
        for (int b = 0; spectrum >= 0 && b < 31; ++b)
            QVERIFY(std::isfinite(slot(r, spectrum + b)) && slot(r, spectrum + b) > 0);
    }
    if ((family == 1 || family == 3) && !ppfd)
        QVERIFY(flicker_free > 0 && flicker_free < 30);
}

void TestSimInstrument::probe_codes_and_names()
{
    const sim::SimConfig config = sim::make_instrument(6, 0, 12);
    QByteArray codes;
    for (const QByteArray &r : config.records)
        codes += r.left(4);
    // Little-endian bytes of 0x5A510004. Three in a row mean three neighbouring records with the
    // same probe, since codes holds the first four bytes of the records in order.
    const QByteArray t4 = QByteArray::fromHex("0400515a");
    QVERIFY(codes.contains(t4 + t4 + t4));  // the four-band probe comes in runs
    for (qsizetype at = 0; at < codes.size(); at += 4) {
        const quint32 code = qFromLittleEndian<quint32>(codes.constData() + at);
        QVERIFY2((code >= 0x5A510001 && code <= 0x5A510005) || code == 0x5A51000A, QByteArray::number(code, 16));
    }

    const QStringList names = sim::make_instrument(4, 0, 12).names + config.names;
    bool beyond_ascii = false;
    for (const QString &name : names) {
        // With the check below that no character reaches 0x100, 13 characters also mean at most 13
        // bytes in Latin-1.
        QVERIFY(!name.isEmpty() && name.size() <= 13);
        for (const QChar c : name)
            QVERIFY(c.unicode() < 0x100);
        // The two encodings agree for pure ASCII and differ from 0x80 up, where UTF-8 takes two
        // bytes, so a difference proves that at least one name goes beyond ASCII.
        beyond_ascii = beyond_ascii || name.toLatin1() != name.toUtf8();
    }
    QVERIFY(beyond_ascii);
}

void TestSimInstrument::refused_variants()
{
    const sim::SimConfig foreign = sim::make_refused_instrument(sim::Refusal::ForeignSoftware, 3);
    QCOMPARE(foreign.identity.meter_number, 3999u);
    QCOMPARE(foreign.identity.software_category, std::optional<quint8>(2));
    QCOMPARE(foreign.identity.function_code, std::optional<quint8>(2));

    const sim::SimConfig old = sim::make_refused_instrument(sim::Refusal::OldFirmware, 4);
    QCOMPARE(old.identity.meter_number, 3043u);
    QCOMPARE(old.identity.firmware, quint16(119));

    // What the instrument answers is what the factory put in.
    Rig rig(foreign);
    // Compares what was read over the link, and so went through encoding and parsing, with the
    // config the instrument was built from.
    QCOMPARE(rig.device.identity(), foreign.identity);
}

// Runs with a QCoreApplication and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestSimInstrument)
#include "tst_sim_instrument.moc"
