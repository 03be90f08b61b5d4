// The HID transport against a scripted backend: report cutting, reply
// reassembly, the failure texts and states, open/close, the curve upload and
// one exchange-versus-close race.

#include "comm/linker_usb.h"
#include "protocol/spectral_protocol.h"
#include "tests/support/scripted_hid.h"

#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

using orvantis::CommunicationError;
using orvantis::HidError;
using orvantis::LinkerUSB;
using orvantis::ProtocolError;
using orvantis::test::ScriptedHid;

using Setup = std::function<void(ScriptedHid &, LinkerUSB &)>;
// Lets a Setup travel through QVariant, which the test tables need for their columns. It has to
// stand at global scope and before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(Setup)

namespace {

// Short enough that the rows which run into a time-out stay quick.
constexpr int TIMEOUT_MS = 100;

// A CRC-correct frame of `size` bytes: AB, function, filler, CRC.
QByteArray make_frame(quint8 function, qsizetype size, char fill = 0x11)
{
    // Two bytes are left for the CRC that frame() appends: size 10 gives a body of 8. The size
    // must be at least 4, as the first two body bytes are written without a check.
    QByteArray body(size - 2, fill);
    body[0] = char(0xAB);
    body[1] = char(function);
    return orvantis::frame(body);
}

// A valid 128-byte frame whose bytes 62..123, the second report's payload,
// are a valid 62-byte frame of their own.
QByteArray frame_with_frame_inside()
{
    // Starts from a 128-byte frame without its CRC and plants the inner frame in it. The outer CRC
    // must be computed last, because the planted bytes change what it covers.
    QByteArray body = make_frame(0x40, 128).left(126);
    body[62] = char(0xAB);
    // The inner CRC covers the 60 bytes 62..121 and goes into 122 and 123, low byte first, which
    // makes 62 bytes in all: exactly one report's payload.
    const quint16 inner = orvantis::crc16(QByteArrayView(body).sliced(62, 60));
    body[122] = char(inner & 0xFF);
    body[123] = char(inner >> 8);
    return orvantis::frame(body);
}

// A memory-read-shaped frame as the curve upload sends them.
QByteArray curve_frame(quint8 function, const QByteArray &data)
{
    // The layout is AB, function, four zero bytes, data length with the low byte first, data, CRC.
    // That is 10 bytes around the data: 100 data bytes carry the length bytes 64 00 (hex) and make
    // a frame of 110.
    QByteArray body("\xAB", 1);
    body.append(char(function));
    body.append(4, '\0');
    body.append(char(data.size() & 0xFF));
    body.append(char(data.size() >> 8));
    body.append(data);
    return orvantis::frame(body);
}

// Cuts data into consecutive pieces of the given sizes. A size that reaches past the end yields
// only what is left, and bytes beyond the sum of the sizes are not returned.
QList<QByteArray> split(const QByteArray &data, const QList<int> &sizes)
{
    QList<QByteArray> pieces;
    qsizetype offset = 0;
    for (int size : sizes) {
        pieces.append(data.mid(offset, size));
        offset += size;
    }
    return pieces;
}

// "Type: text" of what f throws, "none" when it returns.
template <typename F>
QString failure_of(F &&f)
{
    // Putting the type in front of the text lets a single string comparison check both. An
    // exception of any other standard type shows up as "other", so it can't match a row that
    // expects one of the two typed errors. Something not derived from std::exception passes
    // through.
    try {
        f();
    } catch (const CommunicationError &e) {
        return QStringLiteral("CommunicationError: ") + e.what();
    } catch (const ProtocolError &e) {
        return QStringLiteral("ProtocolError: ") + e.what();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + e.what();
    }
    return QStringLiteral("none");
}

// The cause is held as an exception pointer, so its text can only be reached by throwing it again
// and catching it here. Without a cause the result is empty.
QString cause_text(const CommunicationError &e)
{
    try {
        if (e.cause())
            std::rethrow_exception(e.cause());
    } catch (const std::exception &inner) {
        return inner.what();
    }
    return {};
}

// Short enough for one report: the tests compare everything written with a single report holding
// this command. It is a valid frame itself, which close_while_exchanging() relies on when the
// command is echoed as the reply.
const QByteArray COMMAND = orvantis::memory_command(0x80000000, 256, 0x40);

}  // namespace

// Each test has its own ScriptedHid, whose queue plays the instrument, and a LinkerUSB on top of
// it. An exchange first drains stale input until a read brings nothing or the limit is reached,
// then writes the command, then collects the reply. The scripts therefore have to say where the
// drain ends: queue_reply() puts a "nothing" before its payloads, while queue_payload() and
// queue_report() don't.
class TstLinkerUsb : public QObject {
    Q_OBJECT

private slots:
    void exchange_reassembles_data();
    void exchange_reassembles();
    void exchange_failures_data();
    void exchange_failures();
    void leftover_bytes_never_reach_next_reply();
    void write_cuts_reports_data();
    void write_cuts_reports();
    void open_uses_last_interface();
    void open_failures_data();
    void open_failures();
    void device_present();
    void closed_transport_is_harmless();
    void close_failure_is_logged();
    void session_closes_on_exception();
    void read_curve_data();
    void read_curve();
    void close_while_exchanging();
};

void TstLinkerUsb::exchange_reassembles_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray f128 = make_frame(0x20, 128);
    const QByteArray f10 = make_frame(0x41, 10);
    const QByteArray f26 = make_frame(0x20, 26, 0x22);
    // Guards the premise of the row with the longer reply below: the first 10 bytes of f26 must
    // not form a valid frame by themselves, or taking them for a short response would be right.
    QVERIFY(failure_of([&] { orvantis::verify(f26.left(10), 10); }) != "none");

    QTest::newRow("128 bytes in payloads of 62, 62 and 4") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply(split(f128, {62, 62, 4}));
    }) << qsizetype(128) << f128;
    QTest::newRow("leading zero bytes dropped") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({QByteArray(2, '\0') + f10});
    }) << qsizetype(10) << f10;
    QTest::newRow("payload without start byte dropped whole") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({QByteArray(12, '\x01'), f10});  // long enough to pass for a reply
    }) << qsizetype(10) << f10;
    QTest::newRow("invalid reports ignored") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        // A report is the id 63, a payload length of at most 62, then the payload. Each variant
        // breaks one rule: id 62, length 63, fewer bytes than the length announces, and an id with
        // no length at all.
        QByteArray wrong_id = ScriptedHid::input_report(f10);
        wrong_id[0] = char(62);
        QByteArray too_long = ScriptedHid::input_report(f10);
        too_long[1] = char(63);
        const QByteArray short_report = ScriptedHid::input_report(f10).left(11);  // length 10, holds 9
        const QByteArray one_byte("\x3F", 1);
        // Ends the drain. Without it the malformed reports would be thrown away as stale input and
        // never tested as part of a reply.
        hid.queue_nothing();
        for (const QByteArray &report : {wrong_id, too_long, short_report, one_byte})
            hid.queue_report(report);
        hid.queue_payload(f10);
    }) << qsizetype(10) << f10;
    QTest::newRow("length 0 adds nothing") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({QByteArray(), f10.left(3), QByteArray(), f10.mid(3)});
    }) << qsizetype(10) << f10;
    // The first piece starts with AB, yet its CRC doesn't fit at 10 bytes, so the transport has to
    // go on reading up to 26.
    QTest::newRow("start of a longer reply is no short response") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply(split(f26, {10, 16}));
    }) << qsizetype(26) << f26;
    // The reply and the start of another frame share one report of 30 payload bytes; only the 26
    // asked for may be returned.
    QTest::newRow("bytes beyond the reply held back") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({f26 + QByteArray("\xAB\x20\x00\x00", 4)});
    }) << qsizetype(26) << f26;
    // The second report of a 128-byte reply starts with 0xAB and ends in the
    // CRC of its own 60 bytes: still just data of the reply under way.
    QTest::newRow("later piece that looks like a frame is data") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply(split(frame_with_frame_inside(), {62, 62, 4}));
    }) << qsizetype(128) << frame_with_frame_inside();
    // With no "nothing" in the queue, the drain ends after 32 reports and the 33rd is the reply. A
    // higher limit would swallow the reply, and a lower one would leave an AB FF that looks like
    // the start of one.
    QTest::newRow("32 stale reports drained unexamined") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        for (int i = 0; i < 32; ++i)
            hid.queue_payload(QByteArray("\xAB\xFF", 2));
        hid.queue_payload(f10);  // no pause: only the drain's limit keeps this
    }) << qsizetype(10) << f10;
}

void TstLinkerUsb::exchange_reassembles()
{
    QFETCH(Setup, setup);
    QFETCH(qsizetype, size);
    QFETCH(QByteArray, expected);

    ScriptedHid hid;
    LinkerUSB link(hid);
    // The link is opened before the script is set up, because some setups act on the open link.
    link.open();
    setup(hid, link);

    QCOMPARE(link.exchange(COMMAND, size, TIMEOUT_MS), expected);
    // The whole exchange writes exactly one report, so nothing is sent twice, however oddly the
    // reply arrives.
    QCOMPARE(hid.written(), QList<QByteArray>{ScriptedHid::input_report(COMMAND)});
    QVERIFY(link.connected());
}

void TstLinkerUsb::exchange_failures_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<qsizetype>("size");
    // The number is what the reply is required to carry; -1 turns into an empty optional, meaning
    // that no function is asked for.
    QTest::addColumn<int>("function");  // -1: none
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("connected");

    const QByteArray f10 = make_frame(0x40, 10);
    const QByteArray f26 = make_frame(0x40, 26);
    const QByteArray f128 = make_frame(0x40, 128);

    // A time-out names how far the reply got, whether the instrument falls
    // silent or keeps sending empty reports; with nothing received it is the
    // plain text either way.
    QTest::newRow("no report times out") << Setup([](ScriptedHid &, LinkerUSB &) {}) << qsizetype(26) << -1
                                         << "CommunicationError: HID read timeout" << true;
    QTest::newRow("only empty reports time out") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        // The script keeps delivering valid reports of length 0 once its queue is empty. The drain
        // then ends only by its limit, and the read must give up by elapsed time, as it never
        // meets silence.
        hid.with_state([](ScriptedHid::State &s) {
            s.when_exhausted = {ScriptedHid::Kind::Report, ScriptedHid::input_report({})};
        });
    }) << qsizetype(26) << -1 << "CommunicationError: HID read timeout" << true;
    QTest::newRow("silence after 62 of 128") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({f128.left(62)});
    }) << qsizetype(128) << -1 << "CommunicationError: HID read timeout (62/128)" << true;
    QTest::newRow("empty reports after 62 of 128") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({f128.left(62)});
        hid.with_state([](ScriptedHid::State &s) {
            s.when_exhausted = {ScriptedHid::Kind::Report, ScriptedHid::input_report({})};
        });
    }) << qsizetype(128) << -1 << "CommunicationError: HID read timeout (62/128)" << true;
    // f10 has a correct CRC at 10 bytes, so it is a finished answer that is merely shorter than
    // requested. Reading on would take the other 16 bytes and complete the 26 asked for.
    QTest::newRow("complete shorter frame fails at once") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({f10, f26.mid(10)});  // the rest must stay unread
    }) << qsizetype(26) << -1 << "ProtocolError: short instrument response" << true;
    QTest::newRow("crc mismatch") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        QByteArray bad = f26;
        // Byte 25 is the last of the frame and belongs to the CRC; one flipped bit leaves the
        // length and the start byte intact.
        bad[25] = char(bad[25] ^ 1);
        hid.queue_reply({bad});
    }) << qsizetype(26) << -1 << "ProtocolError: CRC mismatch" << true;
    // The frame is valid but carries function 0x40 where 0x41 is wanted. A reply refused for its
    // content leaves the link connected, unlike a failing read or write.
    QTest::newRow("unexpected function") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({f26});
    }) << qsizetype(26) << 0x41 << "ProtocolError: unexpected function" << true;
    QTest::newRow("read failure") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        // Lets the drain finish first, so that the failure hits the read. In the next row the same
        // failure comes straight away, hits the drain and gives the other text.
        hid.queue_nothing();
        hid.queue_failure();
    }) << qsizetype(26) << -1 << "CommunicationError: HID read failed" << false;
    QTest::newRow("drain failure") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_failure();
    }) << qsizetype(26) << -1 << "CommunicationError: HID input drain failed" << false;
    QTest::newRow("write returns 0") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.with_state([](ScriptedHid::State &s) { s.write_results = {0}; });
    }) << qsizetype(26) << -1 << "CommunicationError: HID write failed" << false;
    QTest::newRow("write throws") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.with_state([](ScriptedHid::State &s) { s.throw_on_write = true; });
    }) << qsizetype(26) << -1 << "CommunicationError: HID write failed" << false;
    // The setup itself breaks the link with a failed read, then queues a good reply. The exchange
    // under test must refuse although an answer is waiting, since only a new open may bring a
    // failed link back.
    QTest::newRow("failed link refuses the write") << Setup([=](ScriptedHid &hid, LinkerUSB &link) {
        hid.queue_nothing();
        hid.queue_failure();
        QCOMPARE(failure_of([&] { link.exchange(COMMAND, 26, TIMEOUT_MS); }),
                 "CommunicationError: HID read failed");
        hid.queue_reply({f26});
    }) << qsizetype(26) << -1 << "CommunicationError: device is disconnected" << false;
    // The test has already opened the link when the setup runs, so the setup closes it again to
    // leave no handle.
    QTest::newRow("never opened") << Setup([](ScriptedHid &, LinkerUSB &link) { link.close(); }) << qsizetype(26)
                                  << -1 << "CommunicationError: HID input drain failed" << false;
}

void TstLinkerUsb::exchange_failures()
{
    QFETCH(Setup, setup);
    QFETCH(qsizetype, size);
    QFETCH(int, function);
    QFETCH(QString, failure);
    QFETCH(bool, connected);

    ScriptedHid hid;
    LinkerUSB link(hid);
    link.open();
    setup(hid, link);
    // Both counts are taken after the setup, because the setup of the failed link has already
    // written a command of its own.
    const qsizetype written = hid.written().size();
    const qsizetype queued = hid.queued();

    const auto wanted = function < 0 ? std::nullopt : std::optional<quint8>(quint8(function));
    QCOMPARE(failure_of([&] { link.exchange(COMMAND, size, TIMEOUT_MS, wanted); }), failure);
    QCOMPARE(link.connected(), connected);
    // The queue is two entries shorter, which proves that the remaining 16 bytes were not read
    // before the failure.
    if (failure.endsWith("short instrument response"))
        QCOMPARE(hid.queued(), queued - 2);  // the nothing that ended the drain and the short frame
    if (failure.endsWith("device is disconnected"))
        QCOMPARE(hid.written().size(), written);

    if (connected) {
        // Whatever the failed exchange left behind, the next one works.
        const QByteArray next = make_frame(0x40, 14, 0x33);
        // Rows that repeat empty reports for ever go back to silence here. Entries left in the
        // queue stay: they come before the pause that queue_reply() adds, so the next exchange
        // must drain them.
        hid.with_state([](ScriptedHid::State &s) { s.when_exhausted = {}; });
        hid.queue_reply({next});
        QCOMPARE(link.exchange(COMMAND, next.size(), TIMEOUT_MS), next);
    }
}

void TstLinkerUsb::leftover_bytes_never_reach_next_reply()
{
    ScriptedHid hid;
    LinkerUSB link(hid);
    link.open();
    const QByteArray f26 = make_frame(0x20, 26);
    const QByteArray f10 = make_frame(0x20, 10, 0x44);

    // 30 bytes for 26: the 4 extra ones look like the start of a frame.
    hid.queue_reply({f26 + f10.left(4)});
    // Had the 4 extra bytes been kept, the next reply would be put together from them and the
    // first bytes of the new report, and its CRC would be checked over the wrong data.
    QCOMPARE(link.exchange(COMMAND, 26, TIMEOUT_MS), f26);
    hid.queue_reply({f10});
    QCOMPARE(link.exchange(COMMAND, 10, TIMEOUT_MS), f10);
}

void TstLinkerUsb::write_cuts_reports_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("chunks");

    // The rows sit on both sides of the 62-byte payload limit; 130 bytes become 62 + 62 + 6.
    QTest::newRow("empty data writes nothing") << 0 << QList<int>{};
    QTest::newRow("62 bytes in one report") << 62 << QList<int>{62};
    QTest::newRow("63 bytes in two reports") << 63 << QList<int>{62, 1};
    QTest::newRow("130 bytes in three reports") << 130 << QList<int>{62, 62, 6};
}

void TstLinkerUsb::write_cuts_reports()
{
    QFETCH(int, length);
    QFETCH(QList<int>, chunks);

    ScriptedHid hid;
    LinkerUSB link(hid);
    link.open();
    QByteArray data(length, '\0');
    // The values run from 1 to at most 130, so no data byte is zero and none can be mistaken for
    // padding.
    for (int i = 0; i < length; ++i)
        data[i] = char(i + 1);

    link.write(data);

    const QList<QByteArray> reports = hid.written();
    QCOMPARE(reports.size(), chunks.size());
    QByteArray joined;
    for (qsizetype i = 0; i < reports.size(); ++i) {
        const QByteArray &report = reports[i];
        // Each report is the full 64 bytes: id, length and 62 payload bytes. For the single byte
        // left over from 63, the payload is that byte and 61 zeros, which the checks below count
        // out.
        QCOMPARE(report.size(), 64);
        QCOMPARE(quint8(report[0]), quint8(63));
        QCOMPARE(int(report[1]), chunks[i]);
        QCOMPARE(report.mid(2 + chunks[i]), QByteArray(62 - chunks[i], '\0'));
        joined += report.mid(2, chunks[i]);
    }
    QCOMPARE(joined, data);
}

void TstLinkerUsb::open_uses_last_interface()
{
    ScriptedHid hid;
    hid.with_state([](ScriptedHid::State &s) { s.paths = {"/dev/hidraw3", "/dev/hidraw4"}; });
    LinkerUSB link(hid);
    QVERIFY(!link.connected());

    link.open();

    // The list of opened paths has one entry, so the first interface isn't even tried.
    QCOMPARE(hid.opened(), QList<QByteArray>{"/dev/hidraw4"});
    QVERIFY(hid.with_state([](ScriptedHid::State &s) { return s.nonblocking; }));
    QVERIFY(link.connected());
}

void TstLinkerUsb::open_failures_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("cause");
    // Tells whether a failed attempt gave back what it took: 0 where no handle was ever opened, 1
    // where one was.
    QTest::addColumn<int>("closes");  // handles the attempt opened and released

    QTest::newRow("no instrument") << Setup([](ScriptedHid &hid, LinkerUSB &) {
        hid.with_state([](ScriptedHid::State &s) { s.paths.clear(); });
    }) << "HID instrument not found" << 0;
    QTest::newRow("enumeration fails") << Setup([](ScriptedHid &hid, LinkerUSB &) {
        hid.with_state([](ScriptedHid::State &s) { s.fail_enumerate = true; });
    }) << "scripted enumeration failure" << 0;
    QTest::newRow("interface cannot be opened") << Setup([](ScriptedHid &hid, LinkerUSB &) {
        hid.with_state([](ScriptedHid::State &s) { s.fail_open = true; });
    }) << "scripted open failure" << 0;
    // The only row that fails after the interface was opened. The handle has to be closed before
    // the error leaves open(), or it would leak.
    QTest::newRow("non-blocking mode refused") << Setup([](ScriptedHid &hid, LinkerUSB &) {
        hid.with_state([](ScriptedHid::State &s) { s.fail_nonblocking = true; });
    }) << "scripted set_nonblocking failure" << 1;
}

void TstLinkerUsb::open_failures()
{
    QFETCH(Setup, setup);
    QFETCH(QString, cause);
    QFETCH(int, closes);

    ScriptedHid hid;
    LinkerUSB link(hid);
    // Here the setup runs before open(), as it is the opening that must meet the scripted failure.
    setup(hid, link);

    try {
        link.open();
        QFAIL("open succeeded");
    } catch (const CommunicationError &e) {
        // The outer text is the same in each row and names the ids; what went wrong is found only
        // in the attached cause.
        QCOMPARE(QString(e.what()), "HID 2047:0301 open failed");
        QCOMPARE(cause_text(e), cause);
    }
    QVERIFY(!link.connected());
    QCOMPARE(hid.with_state([](ScriptedHid::State &s) { return s.closes; }), closes);
    // A failed open leaves a link that behaves like a closed one: the exchange fails in the drain,
    // its first access to the device.
    QCOMPARE(failure_of([&] { link.exchange(COMMAND, 10, TIMEOUT_MS); }),
             "CommunicationError: HID input drain failed");
}

void TstLinkerUsb::device_present()
{
    ScriptedHid hid;
    // The link is const and never opened: looking for the instrument needs no handle, and the last
    // check of this test confirms that none was opened.
    const LinkerUSB link(hid);
    QVERIFY(link.device_present());

    hid.with_state([](ScriptedHid::State &s) { s.paths.clear(); });
    QVERIFY(!link.device_present());

    hid.with_state([](ScriptedHid::State &s) { s.fail_enumerate = true; });
    // A failing search is reported as an error and not as "absent", so a caller can tell the two
    // apart.
    QCOMPARE(failure_of([&] { link.device_present(); }), "CommunicationError: HID enumeration failed");
    QVERIFY(hid.opened().isEmpty());
}

void TstLinkerUsb::closed_transport_is_harmless()
{
    ScriptedHid hid;
    LinkerUSB link(hid);
    link.close();
    link.close();
    QVERIFY(!link.connected());

    link.open();
    link.close();
    link.close();
    // One handle was opened, so the backend sees one close, however often the link is closed
    // before or after.
    QCOMPARE(hid.with_state([](ScriptedHid::State &s) { return s.closes; }), 1);
    QVERIFY(!link.connected());
}

void TstLinkerUsb::close_failure_is_logged()
{
    ScriptedHid hid;
    hid.with_state([](ScriptedHid::State &s) { s.fail_close = true; });
    LinkerUSB link(hid);
    link.open();

    // Has to be announced before the call that logs. It also makes the message compulsory, as the
    // test fails if it never comes.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^HID close failed"));
    link.close();

    // The handle counts as gone even though closing it failed: the link is disconnected, and the
    // next exchange finds nothing to drain.
    QVERIFY(!link.connected());
    QCOMPARE(failure_of([&] { link.exchange(COMMAND, 10, TIMEOUT_MS); }),
             "CommunicationError: HID input drain failed");
}

void TstLinkerUsb::session_closes_on_exception()
{
    ScriptedHid hid;
    LinkerUSB link(hid);
    try {
        // The session opens the link when constructed and closes it when destroyed. The throw
        // below therefore closes it during unwinding, before the handler runs.
        const LinkerUSB::Session session(link);
        QVERIFY(link.connected());
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error &) {
    }
    QVERIFY(!link.connected());
    QCOMPARE(hid.with_state([](ScriptedHid::State &s) { return s.closes; }), 1);
}

void TstLinkerUsb::read_curve_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("failure");

    constexpr quint8 F = 0x50;
    const QByteArray first = curve_frame(F, QByteArray(100, 'a'));
    const QByteArray second = curve_frame(F, QByteArray("bcd"));
    const QByteArray end = curve_frame(F, {});
    // The frames take 110, 13 and 10 bytes, and the two bytes 00 07 between the first two belong
    // to no frame, so 135 bytes arrive. The reader must skip those two without losing its place; a
    // data length of 0 marks the end.
    const QByteArray upload = first + QByteArray("\x00\x07", 2) + second + end;

    QTest::newRow("frames split over reports") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        // The cuts fall at bytes 5, 67, 129 and 132: inside the first frame's header, inside its
        // data and twice inside the end frame. The last piece is clipped to the 3 bytes left.
        // Frames must therefore be found in the joined bytes, not report by report.
        hid.queue_reply(split(upload, {5, 62, 62, 3, 14}));
    }) << QByteArray(100, 'a') + "bcd" << "none";
    QTest::newRow("rejection pair") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({QByteArray("\xAB\xC2\x00\x00", 4)});
    }) << QByteArray() << "ProtocolError: instrument rejected curve read";
    // A good frame has already been received when the rejection comes, yet the call throws and its
    // data isn't returned.
    QTest::newRow("rejection after a frame") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({second + QByteArray("\xAB\xC2", 2) + end});
    }) << QByteArray() << "ProtocolError: instrument rejected curve read";
    QTest::newRow("corrupt frame") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        QByteArray bad = second;
        // Data starts at byte 8 of a frame, so this replaces the second data byte, 'c', and leaves
        // the length and the CRC field as they were.
        bad[9] = 'x';
        hid.queue_reply({bad});
    }) << QByteArray() << "ProtocolError: CRC mismatch";
    QTest::newRow("no report") << Setup([](ScriptedHid &, LinkerUSB &) {}) << QByteArray()
                               << "CommunicationError: HID read timeout";
    // Reports keep arriving, so no single read ever times out. Only a limit on the whole upload
    // can end this call, which is why the text differs from that of the row above.
    QTest::newRow("upload never ends") << Setup([=](ScriptedHid &hid, LinkerUSB &) {
        hid.queue_reply({second});
        hid.with_state([](ScriptedHid::State &s) {
            s.when_exhausted = {ScriptedHid::Kind::Report, ScriptedHid::input_report({})};
        });
    }) << QByteArray() << "CommunicationError: curve read timeout";
}

void TstLinkerUsb::read_curve()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, expected);
    QFETCH(QString, failure);

    ScriptedHid hid;
    LinkerUSB link(hid);
    link.open();
    setup(hid, link);

    QList<qsizetype> progress;
    QByteArray result;
    // The result is assigned only if the call returns, so after a failure it is still empty, as
    // the failing rows expect.
    QCOMPARE(failure_of([&] {
                 result = link.read_curve(COMMAND, 0x50, TIMEOUT_MS, [&](qsizetype n) { progress.append(n); });
             }),
             failure);
    QCOMPARE(result, expected);
    if (failure == "none") {
        // One call per frame with the raw bytes received so far; the last one has them all.
        QCOMPARE(progress.size(), 3);
        // The sum is the first frame's data and overhead, the two stray bytes, the second frame's
        // data and overhead, and the empty end frame: 135. Progress thus counts skipped bytes too,
        // and the end frame makes the third call.
        QCOMPARE(progress.last(), 100 + 10 + 2 + 3 + 10 + 10);
    }
    // One command starts the whole upload, and nothing more is written between frames. The link
    // stays connected even in the rows that fail.
    QCOMPARE(hid.written(), QList<QByteArray>{ScriptedHid::input_report(COMMAND)});
    QVERIFY(link.connected());
}

void TstLinkerUsb::close_while_exchanging()
{
    // The instrument answers every request with the request itself.
    ScriptedHid hid;
    // Each written report comes straight back as input. Since the command is a valid frame, every
    // undisturbed exchange succeeds with a reply equal to the command.
    hid.with_state([](ScriptedHid::State &s) {
        s.respond = [](ScriptedHid::State &state, const QByteArray &report) {
            state.inputs.push_back({ScriptedHid::Kind::Report, report});
        };
    });
    LinkerUSB link(hid);
    link.open();

    // These three are shared by the two threads. Results are only counted in the worker and
    // checked in the test's own thread.
    std::atomic<bool> stop{false};
    std::atomic<int> succeeded{0};
    std::atomic<int> untyped{0};
    std::thread worker([&] {
        while (!stop) {
            try {
                // The time-out is short so that the worker soon looks at `stop` again, even when a
                // close has swallowed its reply. A wrong reply that got through without an
                // exception is counted as a fault too. The two typed errors are expected while the
                // link is being closed and are ignored.
                if (link.exchange(COMMAND, COMMAND.size(), 20) == COMMAND)
                    ++succeeded;
                else
                    ++untyped;
            } catch (const CommunicationError &) {
            } catch (const ProtocolError &) {
            } catch (...) {
                ++untyped;
            }
        }
    });
    // Stops the worker on every way out, a failed check included.
    struct Join {
        // Declared after the worker and so destroyed before it. The checks below return from the
        // test when they fail, and destroying a thread that is still joinable would end the whole
        // program.
        std::atomic<bool> &stop;
        std::thread &worker;
        void now()
        {
            // The flag must be set before joining, or the worker's loop would never end. The
            // joinable() test lets the destructor run harmlessly after an explicit now().
            stop = true;
            if (worker.joinable())
                worker.join();
        }
        ~Join() { now(); }
    } join{stop, worker};

    // A race that failed every exchange would pass unnoticed: exchanges must
    // succeed before the first close and again after the last reopen.
    QTRY_VERIFY_WITH_TIMEOUT(succeeded.load() > 0, 10000);
    for (int i = 0; i < 300; ++i) {
        link.close();
        // The answer depends on timing and isn't checked; the call is there to run alongside the
        // worker's exchange.
        link.connected();
        link.open();
    }
    // Taken after the last open, so that successes counted earlier can't satisfy the wait below.
    const int before_last_open = succeeded.load();
    QTRY_VERIFY_WITH_TIMEOUT(succeeded.load() > before_last_open, 10000);
    join.now();

    // Checked only once the worker has been joined, when the count can't change any more. The last
    // exchange then shows that the link still works after 300 rounds of closing and opening.
    QCOMPARE(untyped.load(), 0);
    QCOMPARE(link.exchange(COMMAND, COMMAND.size(), TIMEOUT_MS), COMMAND);
}

QTEST_GUILESS_MAIN(TstLinkerUsb)
#include "tst_linker_usb.moc"
