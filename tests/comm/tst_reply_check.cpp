// An exchange with a reply check against a scripted backend: replies to
// other requests (a late one, a copy, a stray one), whole or cut anywhere by
// the reports, are dropped and the exchange keeps waiting for its own; its
// own reply, broken, fails as it does without the check.

#include "comm/linker_usb.h"
#include "protocol/spectral_protocol.h"
#include "tests/support/scripted_hid.h"

#include <QTest>

using namespace orvantis;
using orvantis::test::ScriptedHid;

namespace {

constexpr int TIMEOUT_MS = 100;
constexpr quint32 BLOCK = 0x80000500;

// A memory reply as the instrument sends it: header echoing function,
// address and count, `data_bytes` bytes of `fill`, CRC.
QByteArray memory_reply(quint8 function, quint32 address, quint16 count, char fill, qsizetype data_bytes = -1)
{
    QByteArray body = memory_command(address, count, function).left(8);
    body.append(QByteArray(data_bytes < 0 ? count : data_bytes, fill));
    return frame(body);
}

QByteArray count_reply()
{
    return frame(QByteArray::fromHex("AB200F000400") + QByteArray::fromHex("28000000"));
}

// The frames cut into report payloads of 62 bytes: each frame starting a
// report of its own, or all as one stream cut without regard to frames.
QList<QByteArray> payloads(const QList<QByteArray> &frames, bool each_frame_own_reports = true)
{
    QList<QByteArray> out;
    QByteArray stream;
    const auto cut = [&out](const QByteArray &bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += 62)
            out.append(bytes.mid(at, 62));
    };
    for (const QByteArray &f : frames) {
        if (each_frame_own_reports)
            cut(f);
        else
            stream += f;
    }
    cut(stream);
    return out;
}

QString outcome_of(LinkerUSB &link, const QByteArray &command, qsizetype size, quint8 function)
{
    try {
        const QByteArray reply =
            link.exchange(command, size, TIMEOUT_MS, function, [&command](const QByteArray &r) { return answers(command, r); });
        return QStringLiteral("reply ") + QString::fromLatin1(reply.sliced(8, 1).toHex());
    } catch (const CommunicationError &e) {
        return QStringLiteral("CommunicationError: ") + e.what();
    } catch (const ProtocolError &e) {
        return QStringLiteral("ProtocolError: ") + e.what();
    }
}

}  // namespace

class TstReplyCheck : public QObject {
    Q_OBJECT

private slots:
    void replies_to_other_requests_dropped_data();
    void replies_to_other_requests_dropped();
    void units_reply_behind_a_count_reply();
};

void TstReplyCheck::replies_to_other_requests_dropped_data()
{
    QTest::addColumn<quint16>("count");  // bytes the request asks at BLOCK
    QTest::addColumn<QList<QByteArray>>("input");
    QTest::addColumn<QString>("outcome");  // "reply <first data byte>" or the failure
    QTest::addColumn<int>("dropped");

    const QByteArray own = memory_reply(0x40, BLOCK, 256, 0x66);
    const QByteArray own_last = memory_reply(0x40, BLOCK, 160, 0x66);
    const QByteArray before = memory_reply(0x40, BLOCK - 256, 256, 0x55);
    QTest::newRow("its own reply") << quint16(256) << payloads({own}) << "reply 66" << 0;
    QTest::newRow("the block before's late reply, then its own") << quint16(256) << payloads({before, own}) << "reply 66" << 1;
    QTest::newRow("two late replies, then its own")
        << quint16(256) << payloads({before, memory_reply(0x40, BLOCK - 512, 256, 0x44), own}) << "reply 66" << 2;
    QTest::newRow("late replies not aligned to reports")
        << quint16(256) << payloads({before, memory_reply(0x40, BLOCK - 512, 100, 0x44), own}, false) << "reply 66" << 2;
    QTest::newRow("a shorter last block's reply ahead of a whole block")
        << quint16(256) << payloads({memory_reply(0x40, BLOCK + 256, 160, 0x77), own}) << "reply 66" << 1;
    QTest::newRow("a whole block's reply ahead of the shorter last block")
        << quint16(160) << payloads({before, own_last}) << "reply 66" << 1;
    QTest::newRow("a reply for an address never asked") << quint16(256)
                                                        << payloads({memory_reply(0x40, BLOCK + 0x10000, 256, 0x55), own})
                                                        << "reply 66" << 1;
    QTest::newRow("the same address with the other memory function")
        << quint16(256) << payloads({memory_reply(0x41, BLOCK, 256, 0x55), own}) << "reply 66" << 1;
    QTest::newRow("the same address echoing another count, of the same size")
        << quint16(256) << payloads({memory_reply(0x40, BLOCK, 255, 0x55, 256), own}) << "reply 66" << 1;
    QTest::newRow("a short parameter reply in a report of its own is no short response")
        << quint16(256) << payloads({count_reply(), own}) << "reply 66" << 1;
    QTest::newRow("the tail of a reply the drain cut into, then its own")
        << quint16(256) << payloads({before.sliced(124), own}) << "reply 66" << 0;
    QTest::newRow("only a late reply: the time-out") << quint16(256) << payloads({before}) << "CommunicationError: HID read timeout"
                                                      << 1;
    QTest::newRow("its own reply with a wrong CRC fails at once")
        << quint16(256) << payloads({own.left(265) + char(own.back() ^ 0x5A), before})
        << "ProtocolError: CRC mismatch" << 0;
    QTest::newRow("its own address answered short fails at once")
        << quint16(256) << payloads({memory_reply(0x40, BLOCK, 12, 0x66), own}) << "ProtocolError: short instrument response"
        << 0;
}

void TstReplyCheck::replies_to_other_requests_dropped()
{
    QFETCH(quint16, count);
    QFETCH(QList<QByteArray>, input);
    QFETCH(QString, outcome);
    QFETCH(int, dropped);

    ScriptedHid hid;
    LinkerUSB link(hid);
    link.open();
    hid.queue_reply(input);
    QCOMPARE(outcome_of(link, memory_command(BLOCK, count, 0x40), count + 10, 0x40), outcome);
    QCOMPARE(link.dropped_replies(), quint64(dropped));
    QVERIFY(link.connected());
}

// Parameter reads echo selector and length: a late count reply is never the units.
void TstReplyCheck::units_reply_behind_a_count_reply()
{
    ScriptedHid hid;
    LinkerUSB link(hid);
    link.open();
    QByteArray units_body = QByteArray::fromHex("AB2061007800");
    units_body.append(QByteArray(120, 0x01));
    const QByteArray units = frame(units_body);
    hid.queue_reply(payloads({count_reply(), units}));
    const QByteArray reply = link.exchange(unit_command(), UNIT_REPLY_SIZE, TIMEOUT_MS, FUNCTION_PARAMETER,
                                           [](const QByteArray &r) { return answers(unit_command(), r); });
    QCOMPARE(reply, units);
    QCOMPARE(parse_units(reply).size(), UNIT_COUNT);
    QCOMPARE(link.dropped_replies(), quint64(1));
}

QTEST_GUILESS_MAIN(TstReplyCheck)
#include "tst_reply_check.moc"
