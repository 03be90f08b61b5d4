/*
 * Pins the bytes of the request frames and the rules by which replies are accepted, decoded and
 * matched to a request. The helpers build replies from header bytes a row chooses, and frame()
 * adds the CRC last, so a refusal comes from the byte under test and not from a stale trailer. The
 * tables feed these frames to the parsers and to reply_size(), names_target() and answers(). A
 * parser's refusal arrives as a ProtocolError, which protocol_error_text() turns into text the
 * rows can compare.
 */
#include "protocol/spectral_protocol.h"
#include "protocol_error_text.h"

#include <QTest>
#include <QtEndian>

#include <functional>

using namespace orvantis;
using orvantis::test::protocol_error_text;

namespace {

using Parser = std::function<void(const QByteArray &)>;

// Reply frames with chosen header bytes; every other byte as the instrument sends it.

QByteArray key_info_reply(quint8 function, quint8 selector, quint8 marker)
{
    // 26 bytes once framed: a 6-byte header, the 18 bytes (0x12) its length announces and the
    // 2-byte CRC. The marker at byte 6 is the first of the 18; the serial number starts at byte
    // 12.
    QByteArray body = QByteArray::fromHex("ab 20 05 00 12 00 a5 0000000000"   // header, marker, unread
                                          "78563412 21430000 03 02 6800");    // serial, meter, cat, code, fw
    body[1] = static_cast<char>(function);
    body[2] = static_cast<char>(selector);
    body[6] = static_cast<char>(marker);
    return frame(body);
}

QByteArray production_reply(quint8 address, quint8 count, bool block_crc_right = true)
{
    // Serial number at bytes 6 to 9, meter number at 10 to 13. These 18 bytes and the block's own
    // CRC make the 20 (0x14) that a right count announces.
    QByteArray block = QByteArray::fromHex("010203040506 efbeadde 39300000 00000000");
    // Flipping the lowest bit spoils only the inner CRC. The outer one is computed later over the
    // spoiled block, so the frame as a whole still verifies.
    const quint16 crc = crc16(block) ^ (block_crc_right ? 0 : 1);
    block.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
    QByteArray body = QByteArray::fromHex("ab 41 00000000 1400");
    body[2] = static_cast<char>(address);
    body[6] = static_cast<char>(count);
    return frame(body + block);
}

// The length goes into the header without being held against data.size(), so a row can send a
// wrong length in a frame of the right size, such as 0x77 over 120 unit bytes.
QByteArray parameter_reply(quint8 function, quint8 selector, quint8 length, const QByteArray &data)
{
    QByteArray body = QByteArray::fromHex("ab 20 00 00 00 00");
    body[1] = static_cast<char>(function);
    body[2] = static_cast<char>(selector);
    body[4] = static_cast<char>(length);
    return frame(body + data);
}

QByteArray unit_data()
{
    QByteArray data(UNIT_COUNT * 2, '\0');
    // Each value has two different bytes, so swapped bytes or a shifted index show up: unit 1 is
    // 0x0102, sent as 02 01, and unit 59 is 0x3B3C.
    for (int i = 0; i < UNIT_COUNT; ++i)
        qToLittleEndian<quint16>(static_cast<quint16>(0x0100 * i + i + 1), data.data() + 2 * i);
    return data;
}

QByteArray unit_reply(quint8 function, quint8 selector, quint8 length)
{
    return parameter_reply(function, selector, length, unit_data());
}

QByteArray count_reply(quint8 function, quint8 selector, quint8 length)
{
    return parameter_reply(function, selector, length, QByteArray::fromHex("40e20100"));
}

QByteArray version_reply(quint8 function, quint8 length)
{
    return parameter_reply(function, 0x0C, length, QByteArray::fromHex("0701"));
}

QByteArray mode_reply(const QByteArray &address, quint8 count)
{
    // The address must be four bytes long, or the count written to body[6] lands in the wrong
    // place. The trailing ffff would spoil the result of a parser that read four bytes instead of
    // two.
    QByteArray body = QByteArray::fromHex("ab 41") + address + QByteArray::fromHex("0000 0300 ffff");
    body[6] = static_cast<char>(count);
    return frame(body);
}

QByteArray corrupt_crc(QByteArray reply)
{
    // The last byte is the high half of the CRC, and XOR with a non-zero value is sure to change
    // it. The reply must not be empty.
    reply[reply.size() - 1] = static_cast<char>(reply.back() ^ 0x5A);
    return reply;
}

}  // namespace

// Lets a test table store a Parser column and QFETCH read it back. The macro specialises a
// template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(Parser)

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: requests_data() fills the table, then requests() runs
    // once for each row. Both names must change together.
    void requests_data();
    void requests();
    void reply_checks_data();
    void reply_checks();
    void key_info_fields();
    void production_block_fields();
    void reply_values();
    void whose_reply_data();
    void whose_reply();
};

void TestCommands::requests_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("wire");
    // fromHex() skips the spaces used in some rows. Here ab is the start byte, 20 the function, 05
    // the selector, 1200 the length 18 and 946b the CRC, low byte first.
    QTest::newRow("key info") << key_info_command() << QByteArray::fromHex("ab2005001200946b");
    // A memory read is laid out differently: function 41, a four-byte address, here 0, then the
    // count 1400, which is 20.
    QTest::newRow("production block") << legacy_info_command() << QByteArray::fromHex("ab410000000014 0055c4");
    QTest::newRow("version") << version_command() << QByteArray::fromHex("ab200c0002009a37");
    QTest::newRow("units") << unit_command() << QByteArray::fromHex("ab20610078 00a5fb");
    QTest::newRow("count") << count_command() << QByteArray::fromHex("ab200f00040099d3");
    // Family 1 reads four bytes at address 0x38; the 0x41 form below reads four at 0x40.
    QTest::newRow("mode of family 1 is the 0x40 form") << mode_command(1) << QByteArray::fromHex("ab403800000004004c7c");
    QTest::newRow("mode of family 4 is the 0x41 form") << mode_command(4) << QByteArray::fromHex("ab414000000004 0056c4");
    QTest::newRow("mode without a family is the 0x41 form") << mode_command(0) << QByteArray::fromHex("ab4140000000040056c4");
    QTest::newRow("mode of an unknown family is the 0x41 form") << mode_command(-1) << mode_command(4);
}

void TestCommands::requests()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, wire);
    QCOMPARE(built.toHex(' '), wire.toHex(' '));
}

// Each parser: verify with its size and function first, then its own header
// test (both bytes must differ, or either may), then the production block's CRC.
void TestCommands::reply_checks_data()
{
    QTest::addColumn<Parser>("parser");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");  // null: accepted

    // The lambdas drop the results, so parsers with different return types fit one signature and
    // share a table.
    const Parser key_info = [](const QByteArray &r) { parse_key_info(r); };
    const Parser production = [](const QByteArray &r) { parse_legacy_info(r); };
    const Parser version = [](const QByteArray &r) { parse_version(r); };
    const Parser units = [](const QByteArray &r) { parse_units(r); };
    const Parser count = [](const QByteArray &r) { parse_count(r); };
    const Parser mode = [](const QByteArray &r) { parse_mode(r); };
    const QString pass;

    QTest::newRow("key info: selector alone suffices") << key_info << key_info_reply(0x20, 0x05, 0x00) << pass;
    QTest::newRow("key info: marker alone suffices") << key_info << key_info_reply(0x20, 0x07, 0xA5) << pass;
    QTest::newRow("key info: both differ") << key_info << key_info_reply(0x20, 0x07, 0x00) << "key info mismatch";
    QTest::newRow("key info: function byte not compared") << key_info << key_info_reply(0x33, 0x05, 0xA5) << pass;
    // Selector and marker are wrong as well, so this message shows that the CRC is tested before
    // them.
    QTest::newRow("key info: crc before fields")
        << key_info << corrupt_crc(key_info_reply(0x20, 0x07, 0x00)) << "CRC mismatch";
    QTest::newRow("key info: size before everything")
        << key_info << key_info_reply(0x20, 0x05, 0xA5).chopped(1) << "invalid reply";

    QTest::newRow("production: count alone suffices") << production << production_reply(0x01, 0x14) << pass;
    // The header announces 19 bytes while the block still has 20; the matching address is enough.
    QTest::newRow("production: address alone suffices") << production << production_reply(0x00, 0x13) << pass;
    QTest::newRow("production: both differ")
        << production << production_reply(0x01, 0x13) << "production info mismatch";
    QTest::newRow("production: block crc wrong")
        << production << production_reply(0x00, 0x14, false) << "production info CRC mismatch";
    // Two faults in one frame show the order: the header's error wins over the block CRC's, and in
    // the next row the frame CRC's does.
    QTest::newRow("production: header before block crc")
        << production << production_reply(0x01, 0x13, false) << "production info mismatch";
    QTest::newRow("production: frame crc before block crc")
        << production << corrupt_crc(production_reply(0x00, 0x14, false)) << "CRC mismatch";

    QTest::newRow("version: function alone suffices") << version << version_reply(0x20, 0x03) << pass;
    QTest::newRow("version: length alone suffices") << version << version_reply(0x21, 0x02) << pass;
    QTest::newRow("version: both differ") << version << version_reply(0x21, 0x03) << "version reply mismatch";

    QTest::newRow("units: both match") << units << unit_reply(0x20, 0x61, 0x78) << pass;
    QTest::newRow("units: length differs") << units << unit_reply(0x20, 0x61, 0x77) << "unit reply mismatch";
    QTest::newRow("units: selector differs") << units << unit_reply(0x20, 0x62, 0x78) << "unit reply mismatch";
    // Function, selector and length are all wrong, and the function's error must come out.
    QTest::newRow("units: function checked first") << units << unit_reply(0x21, 0x62, 0x77) << "unexpected function";

    QTest::newRow("count: both match") << count << count_reply(0x20, 0x0F, 0x04) << pass;
    QTest::newRow("count: length differs") << count << count_reply(0x20, 0x0F, 0x05) << "count reply mismatch";
    QTest::newRow("count: selector differs") << count << count_reply(0x20, 0x0E, 0x04) << "count reply mismatch";
    QTest::newRow("count: function checked first") << count << count_reply(0x40, 0x0F, 0x04) << "unexpected function";

    QTest::newRow("mode: any address field") << mode << mode_reply(QByteArray::fromHex("12345678"), 0x04) << pass;
    QTest::newRow("mode: count differs")
        << mode << mode_reply(QByteArray::fromHex("40000000"), 0x05) << "mode reply mismatch";
}

void TestCommands::reply_checks()
{
    QFETCH(Parser, parser);
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    QCOMPARE(protocol_error_text([&] { parser(reply); }), error);
}

void TestCommands::key_info_fields()
{
    const Identity identity = parse_key_info(key_info_reply(0x20, 0x05, 0xA5));
    // 78 56 34 12 is read low byte first, as are 21 43 00 00 for 0x4321 and 68 00 for 104.
    QCOMPARE(identity.serial_number, 0x12345678u);
    QCOMPARE(identity.meter_number, 0x4321u);
    QCOMPARE(identity.software_category, std::optional<quint8>(SOFTWARE_CATEGORY));
    QCOMPARE(identity.function_code, std::optional<quint8>(2));
    QCOMPARE(identity.firmware, 104);
}

void TestCommands::production_block_fields()
{
    const Identity identity = parse_legacy_info(production_reply(0x00, 0x14));
    QCOMPARE(identity.serial_number, 0xDEADBEEFu);
    QCOMPARE(identity.meter_number, 12345u);
    QCOMPARE(identity.firmware, 0);
    // Both optionals must stay empty for this block; a 0 would pass for a value that was read.
    QVERIFY(!identity.function_code);
    QVERIFY(!identity.software_category);
}

void TestCommands::reply_values()
{
    // The version word is bytes 6-7 whichever half of the combined test matched.
    QCOMPARE(parse_version(version_reply(0x20, 0x03)), 0x0107);
    QCOMPARE(parse_version(version_reply(0x21, 0x02)), 0x0107);
    QCOMPARE(parse_count(count_reply(0x20, 0x0F, 0x04)), 123456u);
    // The mode is bytes 8-9; bytes 10-11 (ffff here) are ignored.
    QCOMPARE(parse_mode(mode_reply(QByteArray::fromHex("40000000"), 0x04)), 3);

    const QList<quint16> units = parse_units(unit_reply(0x20, 0x61, 0x78));
    // Comes before the loop because a failed QCOMPARE leaves the test, which keeps units[i] in
    // range.
    QCOMPARE(units.size(), UNIT_COUNT);
    for (int i = 0; i < UNIT_COUNT; ++i)
        QCOMPARE(units[i], 0x0100 * i + i + 1);
}

// Whose reply a frame is: the size its header tells, whether it names the
// request's target, whether it is the request's answer. Frames by hand.
void TestCommands::whose_reply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("size");  // reply_size of the reply
    QTest::addColumn<bool>("names");
    QTest::addColumn<bool>("answers");

    const QByteArray block = memory_command(0x80000500, 256, 0x40);  // AB 40 00 05 00 80 00 01
    // A memory reply is 8 header bytes, the data and 2 CRC bytes, so 256 data bytes give 266.
    const auto memory_reply = [](const char *header, int data) {
        return frame(QByteArray::fromHex(header) + QByteArray(data, 0x5A));
    };
    QTest::newRow("block: its own reply") << block << memory_reply("ab40 00050080 0001", 256) << 266 << true << true;
    // The reply for 0x80000400 is as long as the one for 0x80000500, so only the address tells
    // them apart.
    QTest::newRow("block: the block before's") << block << memory_reply("ab40 00040080 0001", 256) << 266 << false << false;
    // Count a000 is 160. Function and address match, so the target is named, but the count keeps
    // the frame from being the answer.
    QTest::newRow("block: same address, other count")
        << block << memory_reply("ab40 00050080 a000", 160) << 170 << true << false;
    QTest::newRow("block: same address, other function")
        << block << memory_reply("ab41 00050080 0001", 256) << 266 << false << false;
    QTest::newRow("block: address differing in the high byte only")
        << block << memory_reply("ab40 000500c0 0001", 256) << 266 << false << false;

    const QByteArray mode4 = mode_command(4);  // AB 41 40 00 00 00 04 00
    QTest::newRow("mode: its own reply") << mode4 << mode_reply(QByteArray::fromHex("40000000"), 4) << 14 << true << true;
    QTest::newRow("mode: another address of the same size")
        << mode4 << mode_reply(QByteArray::fromHex("40000100"), 4) << 14 << false << false;
    // The size follows the header, 5 plus 10, though the frame built here has 14 bytes.
    QTest::newRow("mode: another count") << mode4 << mode_reply(QByteArray::fromHex("40000000"), 5) << 15 << true << false;

    // A parameter reply has a 6-byte header, so its size is the length plus 8: 120 gives 128.
    QTest::newRow("units: its own reply") << unit_command() << unit_reply(0x20, 0x61, 0x78) << 128 << true << true;
    QTest::newRow("units: a count reply") << unit_command() << count_reply(0x20, 0x0F, 0x04) << 12 << false << false;
    QTest::newRow("units: its selector, another length") << unit_command() << unit_reply(0x20, 0x61, 0x77) << 127 << true
                                                         << false;
    QTest::newRow("count: its own reply") << count_command() << count_reply(0x20, 0x0F, 0x04) << 12 << true << true;

    // Loose echoes, taken as their parsers take them.
    QTest::newRow("key info: selector 0x07, marker right")
        << key_info_command() << key_info_reply(0x20, 0x07, 0xA5) << 26 << false << true;
    QTest::newRow("key info: selector right, marker 0") << key_info_command() << key_info_reply(0x20, 0x05, 0x00) << 26
                                                        << true << true;
    QTest::newRow("key info: neither") << key_info_command() << key_info_reply(0x20, 0x07, 0x00) << 26 << false << false;
    // With function 0x21 the header tells no size, hence 0, yet the matching length still makes
    // the frame an answer.
    QTest::newRow("version: function 0x21, length right") << version_command() << version_reply(0x21, 0x02) << 0 << false
                                                          << true;
    QTest::newRow("production block: address byte 1, count right")
        << legacy_info_command() << production_reply(0x01, 0x14) << 30 << false << true;
}

void TestCommands::whose_reply()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, size);
    QFETCH(bool, names);
    QFETCH(bool, answers);

    QCOMPARE(reply_size(reply), qsizetype(size));
    QCOMPARE(names_target(request, reply), names);
    // Qualified because QFETCH declared a local bool named answers, which hides the function.
    QCOMPARE(orvantis::answers(request, reply), answers);
    // A header cut short tells no size.
    QCOMPARE(reply_size(QByteArrayView(reply).first(5)), qsizetype(0));
}

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file; without
// it the test does not link.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
