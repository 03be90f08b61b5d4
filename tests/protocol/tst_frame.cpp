/*
 * Checks the layer under the commands: crc16(), the frames that frame() and memory_command()
 * build, and the order in which verify() refuses a reply. Expected frames are written out as
 * bytes, so an error shared by building and checking can't hide. The verify() rows start from one
 * good frame and damage it after its CRC was computed, or frame a wrong body so that the CRC is
 * right.
 */
#include "protocol/spectral_protocol.h"
#include "protocol_error_text.h"

#include <QTest>

using namespace orvantis;
using orvantis::test::protocol_error_text;

class TestFrame : public QObject {
    Q_OBJECT

private slots:
    void crc16_values_data();
    void crc16_values();
    void worked_frames_data();
    void worked_frames();
    void verify_checks_data();
    void verify_checks();
};

void TestFrame::crc16_values_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("empty input is the initial register") << QByteArray() << 0xFFFF;
    QTest::newRow("check value of 123456789") << QByteArray("123456789") << 0x4B37;
    // Bytes from 0x80 up would be sign-extended if read as signed char. The same eight bytes
    // appear framed in worked_frames_data(), where 0x2C8A is sent as 8a 2c.
    QTest::newRow("bytes above 0x7f") << QByteArray::fromHex("ab40000000800001") << 0x2C8A;
}

void TestFrame::crc16_values()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(crc16(data), crc);
}

void TestFrame::worked_frames_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("empty body is the bare trailer") << frame({}) << QByteArray::fromHex("ffff");
    QTest::newRow("parameter read") << frame(QByteArray::fromHex("ab2005001200")) << QByteArray::fromHex("ab2005001200946b");
    QTest::newRow("memory read of the production block")
        << memory_command(0, 20, FUNCTION_MEMORY_ALT) << QByteArray::fromHex("ab41000000001400 55c4");
    QTest::newRow("memory read of record memory, address and count little-endian")
        << memory_command(0x80000000u, 256, FUNCTION_MEMORY) << QByteArray::fromHex("ab40000000800001 8a2c");
}

void TestFrame::worked_frames()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, wire);
    QCOMPARE(built.toHex(' '), wire.toHex(' '));
}

void TestFrame::verify_checks_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("function");  // -1: no function required
    QTest::addColumn<QString>("error");  // null: accepted

    const QByteArray good = frame(QByteArray::fromHex("ab20050012003344"));
    // Changing byte 5 after framing leaves the old CRC in place. The next copy also gets a
    // function other than the 0x20 its row asks for, so that two errors compete.
    QByteArray bad_crc = good;
    bad_crc[5] = '\x01';
    QByteArray bad_crc_and_function = bad_crc;
    bad_crc_and_function[1] = '\x41';
    // Bytes 8 and 9 are the trailer of this 10-byte frame.
    QByteArray swapped = good;
    std::swap(swapped[8], swapped[9]);
    const QByteArray function_zero = frame(QByteArray::fromHex("ab00050012003344"));

    QTest::newRow("valid frame passes with no function required") << good << 10 << -1 << QString();
    QTest::newRow("valid frame passes with its function") << good << 10 << 0x20 << QString();
    // Guards against 0 being taken for "no function required", which only an empty optional means.
    QTest::newRow("function 0 is compared like any other") << good << 10 << 0 << "unexpected function";
    QTest::newRow("function byte 0 matches function 0") << function_zero << 10 << 0 << QString();
    QTest::newRow("one byte short is an invalid reply") << good.first(9) << 10 << 0x20 << "invalid reply";
    QTest::newRow("one byte long is an invalid reply") << good + '\0' << 10 << 0x20 << "invalid reply";
    // The size agrees here, 0 and 0, and the reply must still be refused; the same goes for the
    // lone start byte below.
    QTest::newRow("empty reply is invalid") << QByteArray() << 0 << -1 << "invalid reply";
    QTest::newRow("empty reply is invalid whatever the size") << QByteArray() << 10 << -1 << "invalid reply";
    QTest::newRow("wrong start byte with a right crc")
        << frame(QByteArray::fromHex("ac20050012003344")) << 10 << -1 << "invalid reply";
    QTest::newRow("lone start byte is no frame") << QByteArray("\xab", 1) << 1 << 0x20 << "invalid reply";
    QTest::newRow("function checked before crc") << bad_crc_and_function << 10 << 0x20 << "unexpected function";
    QTest::newRow("crc mismatch") << bad_crc << 10 << -1 << "CRC mismatch";
    QTest::newRow("trailer high byte first is a crc mismatch") << swapped << 10 << -1 << "CRC mismatch";
}

void TestFrame::verify_checks()
{
    QFETCH(QByteArray, data);
    QFETCH(int, size);
    QFETCH(int, function);
    QFETCH(QString, error);

    // The table can't say "none" in an int column, so -1 becomes an empty optional and 0 stays a
    // real function byte.
    const std::optional<quint8> wanted =
        function < 0 ? std::nullopt : std::optional<quint8>(static_cast<quint8>(function));
    // Declared outside the lambda so that it outlives the call; an accepted frame must come back
    // whole, trailer included.
    QByteArray result;
    QCOMPARE(protocol_error_text([&] { result = verify(data, size, wanted); }), error);
    if (error.isNull())
        QCOMPARE(result, data);
}

QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
