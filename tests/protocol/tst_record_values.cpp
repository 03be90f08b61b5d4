/*
 * Checks how the 4-byte slots of a record become values: a little-endian float widened to double,
 * or a text where the bytes are one of three markers. decode_value() is tested slot by slot, then
 * record_floats() on a whole record of 49 slots, in both languages. Wrong sizes must end in a
 * ProtocolError.
 */
#include "protocol/spectral_protocol.h"
#include "protocol_error_text.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace orvantis;
using orvantis::test::protocol_error_text;

class TestRecordValues : public QObject {
    Q_OBJECT

private slots:
    void slot_values_data();
    void slot_values();
    void slot_of_wrong_size_rejected();
    void record_length_rejected_data();
    void record_length_rejected();
    void record_slots_in_order();
};

void TestRecordValues::slot_values_data()
{
    // Each row fills both result columns, but slot_values() reads only one: a non-null text makes
    // it ignore the number, which is why the marker rows carry a plain 0.0.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("text");   // null: a number is expected
    QTest::addColumn<double>("number");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString cn_no_flash = QStringLiteral("无频闪");

    QTest::newRow("zero") << QByteArray::fromHex("00000000") << true << QString() << 0.0;
    QTest::newRow("one, little-endian") << QByteArray::fromHex("0000803f") << true << QString() << 1.0;
    QTest::newRow("ten, little-endian") << QByteArray::fromHex("00002041") << false << QString() << 10.0;
    // cd cc cc 3d is the float nearest to 0.1. Widened, it is about 0.100000001, and the test
    // expects that value, not the double 0.1.
    QTest::newRow("float widened without rounding to decimal")
        << QByteArray::fromHex("cdcccc3d") << false << QString() << static_cast<double>(0.1f);
    // Of the three markers only this one changes with the language; the other two give dashes in
    // both.
    QTest::newRow("no flash in chinese") << QByteArray::fromHex("ab181b6e") << true << cn_no_flash << 0.0;
    QTest::newRow("no flash in english") << QByteArray::fromHex("ab181b6e") << false << QStringLiteral("No") << 0.0;
    QTest::newRow("has flash in chinese") << QByteArray::fromHex("f22b0e6e") << true << QStringLiteral("----") << 0.0;
    QTest::newRow("has flash in english") << QByteArray::fromHex("f22b0e6e") << false << QStringLiteral("----") << 0.0;
    QTest::newRow("no data in chinese") << QByteArray::fromHex("6405286e") << true << QStringLiteral("----") << 0.0;
    QTest::newRow("no data in english") << QByteArray::fromHex("6405286e") << false << QStringLiteral("----") << 0.0;
    // The no-flash marker with its bytes in the opposite order. It guards against comparing
    // markers in the wrong byte order: read as a float it is about -5.404e-13, an ordinary number.
    QTest::newRow("reversed marker is a number") << QByteArray::fromHex("6e1b18ab") << true << QString() << -5.4e-13;
    QTest::newRow("nan passes through") << QByteArray::fromHex("0000c07f") << false << QString() << nan;
    QTest::newRow("infinity passes through")
        << QByteArray::fromHex("0000807f") << false << QString() << std::numeric_limits<double>::infinity();
}

void TestRecordValues::slot_values()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, chinese);
    QFETCH(QString, text);
    QFETCH(double, number);

    const SlotValue value = decode_value(raw, chinese);
    // The type held by the variant is checked before std::get, which would throw on the wrong one.
    // The return keeps the unused number column out of the comparison.
    if (!text.isNull()) {
        QVERIFY(std::holds_alternative<QString>(value));
        QCOMPARE(std::get<QString>(value), text);
        return;
    }
    QVERIFY(std::holds_alternative<double>(value));
    const double got = std::get<double>(value);
    // NaN is not equal to itself, so it gets its own test. The reversed marker is compared by
    // ratio because the row gives a rounded number: -5.404e-13 over -5.4e-13 is about 1.0007,
    // inside the one percent allowed.
    if (std::isnan(number))
        QVERIFY(std::isnan(got));
    else if (QByteArray(QTest::currentDataTag()).startsWith("reversed"))  // known to two digits only
        QVERIFY2(std::abs(got / number - 1.0) < 0.01, qPrintable(QString::number(got)));
    else
        QCOMPARE(got, number);
}

void TestRecordValues::slot_of_wrong_size_rejected()
{
    // Five bytes, so that each size in the loop is a valid view of them. The first four alone
    // would decode to 1.0, which leaves the size as the only reason to refuse.
    const QByteArray bytes = QByteArray::fromHex("0000803f00");
    for (qsizetype size : {0, 3, 5})
        QVERIFY(!protocol_error_text([&] { decode_value(QByteArrayView(bytes).first(size), true); }).isNull());
}

void TestRecordValues::record_length_rejected_data()
{
    QTest::addColumn<int>("size");
    // The right size is 49 slots of 4 bytes, 196. These rows take nothing at all and one byte to
    // either side.
    QTest::newRow("empty record") << 0;
    QTest::newRow("one byte short") << 195;
    QTest::newRow("one byte long") << 197;
}

void TestRecordValues::record_length_rejected()
{
    QFETCH(int, size);
    QCOMPARE(protocol_error_text([&] { record_floats(QByteArray(size, '\0'), true); }),
             QStringLiteral("record must be 196 bytes"));
}

// A record of zeros with a number in the first and last slot and the three
// markers in between: both languages give 49 values in slot order and differ
// only where the no-flash marker sits.
void TestRecordValues::record_slots_in_order()
{
    // Slot n starts at byte 4 * n, so slot 7 is at 28 and slot 48 at 192, the last four bytes.
    // Each replace() swaps four bytes for four; any other length would shift the slots after it,
    // which the size check below would catch.
    QByteArray record(RECORD_SIZE, '\0');
    record.replace(0, 4, QByteArray::fromHex("0000803f"));
    record.replace(4 * 7, 4, QByteArray::fromHex("ab181b6e"));
    record.replace(4 * 8, 4, QByteArray::fromHex("f22b0e6e"));
    record.replace(4 * 9, 4, QByteArray::fromHex("6405286e"));
    record.replace(4 * 48, 4, QByteArray::fromHex("00002041"));
    QCOMPARE(record.size(), RECORD_SIZE);

    const QList<SlotValue> chinese = record_floats(record, true);
    const QList<SlotValue> english = record_floats(record, false);
    // Both sizes are settled before the lists are indexed, since a failed QCOMPARE ends the test
    // here.
    QCOMPARE(chinese.size(), RECORD_SLOTS);
    QCOMPARE(english.size(), RECORD_SLOTS);

    QCOMPARE(chinese[0], SlotValue(1.0));
    QCOMPARE(chinese[7], SlotValue(QStringLiteral("无频闪")));
    QCOMPARE(english[7], SlotValue(QStringLiteral("No")));
    QCOMPARE(chinese[8], SlotValue(QStringLiteral("----")));
    QCOMPARE(chinese[9], SlotValue(QStringLiteral("----")));
    QCOMPARE(chinese[48], SlotValue(10.0));
    // Slots 0, 7 to 9 and 48 were compared above; the others must be 0.0. English is then held
    // against Chinese everywhere but in slot 7, which covers its slots 8, 9 and 48 too.
    for (int slot = 0; slot < RECORD_SLOTS; ++slot) {
        if (slot != 0 && (slot < 7 || slot > 9) && slot != 48)
            QCOMPARE(chinese[slot], SlotValue(0.0));
        if (slot != 7)
            QCOMPARE(english[slot], chinese[slot]);
    }
}

QTEST_GUILESS_MAIN(TestRecordValues)
#include "tst_record_values.moc"
