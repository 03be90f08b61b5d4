// Column layouts, header labels and cell texts, without widgets.

#include "records/layouts.h"

#include <QTest>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <cmath>
#include <limits>

using namespace orvantis;

namespace {

// Unit n is named "u<n>" (unit 0 has no name) with n % 4 decimals.
UnitTable test_units(int count = 60)
{
    UnitTable units;
    // Position and unit number agree in this table, and its length is the first number that can't
    // be found. lookup_failures uses a count of 20 for that.
    for (int n = 0; n < count; ++n)
        units.append({n, n == 0 ? QString() : QStringLiteral("u%1").arg(n), n % 4});
    return units;
}

// Unit index k uses unit number k.
QList<quint16> identity_numbers()
{
    QList<quint16> numbers;
    // With this list a suffix tells which unit setting a column reads: "(u48)" can only come from
    // setting 48. A list of zeros would hide a wrong setting.
    for (int k = 0; k < UNIT_COUNT; ++k)
        numbers.append(quint16(k));
    return numbers;
}

}  // namespace

// QTest pairs the slots by name: a slot ending in _data fills a table, and the slot without that
// ending runs once for each row of it. unit_suffixes and cell_text_rounds_exactly have no table
// and run once.
class TestLayouts : public QObject {
    Q_OBJECT

private slots:
    void header_labels_by_family_data();
    void header_labels_by_family();
    void unit_suffixes();
    void headers_kept_without_instrument_data();
    void headers_kept_without_instrument();
    void lookup_failures_data();
    void lookup_failures();
    void cell_text_data();
    void cell_text();
    void cell_text_rounds_exactly();
};

void TestLayouts::header_labels_by_family_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QStringList>("titles");  // labels without their unit suffix

    // The operation column closes the list in each layout, so it is added to the rows below
    // instead of being repeated in the title lists.
    const QString op_cn = QStringLiteral("操作"), op_en = QStringLiteral("Operation");
    const QStringList lux_cn{"照度", "最大值", "最小值", "平均值", "色温", "紫外指数", "闪烁频率",
                             "波动深度", "显色指数Ra", "温度", "湿度", "色容差", "蓝光危害比"};
    // Must keep the order of the Chinese list above: both describe the same columns, and the
    // comparison goes by position.
    const QStringList lux_en{"Illuminance", "MAX", "MIN", "AVG", "CCT", "UVI", "Flic Freq",
                             "Percent", "Ra", "Temperature", "Humidity", "SDCM", "BLHazard"};
    const QStringList ppfd_cn{"PPFD", "最大值", "最小值", "平均值", "PPFD蓝", "PPFD绿",
                              "PPFD红", "YPFD", "叶绿素a", "叶绿素b", "温度", "湿度"};
    const QStringList ppfd_en{"PPFD", "MAX", "MIN", "AVG", "PPFD Blue", "PPFD Green",
                              "PPFD Red", "YPFD", "Chlorophyll a", "Chlorophyll b", "Temperature", "Humidity"};
    const QStringList uv_cn{"照度", "照度最大值", "紫外功率", "紫外功率最大值", "色温"};
    const QStringList uv_en{"Illuminance", "Illuminance MAX", "Power", "Power MAX", "CCT"};
    const QStringList lum_cn{"亮度", "最大值", "最小值", "平均值", "色温", "闪烁频率", "波动深度", "显色指数Ra"};
    const QStringList lum_en{"Luminance", "MAX", "MIN", "AVG", "CCT", "Flic Freq", "Percent", "Ra"};
    // The family 1 titles without UV index, flicker frequency, percent, temperature and humidity,
    // which leaves 8 of 13.
    const QStringList f5_cn{"照度", "最大值", "最小值", "平均值", "色温", "显色指数Ra", "色容差", "蓝光危害比"};
    const QStringList f5_en{"Illuminance", "MAX", "MIN", "AVG", "CCT", "Ra", "SDCM", "BLHazard"};
    const QStringList probe_cn{"探头型号", "功率实时值", "功率最大值", "功率最小值",
                               "功率平均值", "功率均匀度", "能量实时值", "测量时间"};
    const QStringList probe_en{"Probe", "Power RT", "Power MAX", "Power MIN",
                               "Power AVG", "Power UE", "Energy", "Time"};
    // Goes in front for families 4 and 6. Apart from it, family 4 has the same titles as family 1
    // in both modes.
    const QStringList name_cn{"名称"}, name_en{"Test Name"};

    QTest::newRow("family 1 illuminance, 14 columns") << 1 << 0 << true << lux_cn + QStringList{op_cn};
    QTest::newRow("family 1 illuminance english") << 1 << 0 << false << lux_en + QStringList{op_en};
    QTest::newRow("family 1 ppfd, 13 columns") << 1 << 1 << true << ppfd_cn + QStringList{op_cn};
    QTest::newRow("family 1 ppfd english") << 1 << 1 << false << ppfd_en + QStringList{op_en};
    QTest::newRow("family 2, 6 columns") << 2 << 0 << true << uv_cn + QStringList{op_cn};
    // Mode chooses between two layouts for families 1 and 4. Families 2, 3, 5 and 6 must give the
    // same columns whatever the mode, hence modes 1, 7 and 2 in their English rows.
    QTest::newRow("family 2 ignores mode 1") << 2 << 1 << false << uv_en + QStringList{op_en};
    QTest::newRow("family 3, 9 columns") << 3 << 0 << true << lum_cn + QStringList{op_cn};
    QTest::newRow("family 3 english, any mode") << 3 << 7 << false << lum_en + QStringList{op_en};
    QTest::newRow("family 4 illuminance with names, 15 columns")
        << 4 << 0 << true << name_cn + lux_cn + QStringList{op_cn};
    QTest::newRow("family 4 illuminance english") << 4 << 0 << false << name_en + lux_en + QStringList{op_en};
    QTest::newRow("family 4 ppfd, 14 columns") << 4 << 1 << true << name_cn + ppfd_cn + QStringList{op_cn};
    QTest::newRow("family 4 ppfd english") << 4 << 1 << false << name_en + ppfd_en + QStringList{op_en};
    QTest::newRow("family 5, 9 columns") << 5 << 0 << true << f5_cn + QStringList{op_cn};
    QTest::newRow("family 5 english") << 5 << 2 << false << f5_en + QStringList{op_en};
    QTest::newRow("family 6 with names, 10 columns") << 6 << 0 << true << name_cn + probe_cn + QStringList{op_cn};
    QTest::newRow("family 6 english, any mode") << 6 << 1 << false << name_en + probe_en + QStringList{op_en};
}

void TestLayouts::header_labels_by_family()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(bool, chinese);
    QFETCH(QStringList, titles);

    // All unit numbers 0: unit 0 has no name, so every label is the bare title.
    const auto labels = header_labels(family, mode, QList<quint16>(UNIT_COUNT, 0), test_units(), chinese);
    // header_labels can return an empty optional. QVERIFY leaves the test here, before the next
    // line would dereference it.
    QVERIFY(labels);
    QCOMPARE(*labels, titles);
}

void TestLayouts::unit_suffixes()
{
    // Named units add "\n(<name>)"; the photon-flux layout takes slots 31..40
    // from unit settings 48..57 and temperature/humidity from 11 and 12.
    const auto ppfd = header_labels(4, 1, identity_numbers(), test_units(), false);
    QVERIFY(ppfd);
    QCOMPARE(ppfd->at(0), QStringLiteral("Test Name"));
    // The name column has no unit and moves the others on by one, so the first measured column is
    // at index 1.
    QCOMPARE(ppfd->at(1), QStringLiteral("PPFD\n(u48)"));
    // Ten columns take settings 48 to 57 in order: index 1 has 48, so index 10 has 48 + 9 = 57.
    QCOMPARE(ppfd->at(10), QStringLiteral("Chlorophyll b\n(u57)"));
    // Here the run of settings breaks off: after 57 comes 11, so the setting can't be worked out
    // from the column's index.
    QCOMPARE(ppfd->at(11), QStringLiteral("Temperature\n(u11)"));
    QCOMPARE(ppfd->at(12), QStringLiteral("Humidity\n(u12)"));
    QCOMPARE(ppfd->last(), QStringLiteral("Operation"));

    // Family 2 reads its power columns from unit settings 46 and 47.
    const auto uv = header_labels(2, 0, identity_numbers(), test_units(), true);
    QVERIFY(uv);
    // Family 2 has no name column, so index 2 is the third title, the power, with setting 46.
    QCOMPARE(uv->at(2), QStringLiteral("紫外功率\n(u46)"));

    // Unit setting 0 points at the nameless unit 0: bare title.
    const auto lux = header_labels(1, 0, identity_numbers(), test_units(), true);
    QVERIFY(lux);
    QCOMPARE(lux->at(0), QStringLiteral("照度"));
    // Setting 1 points at a named unit, so the suffix is back. Together with the line above, this
    // shows that a missing suffix comes from the unit's empty name.
    QCOMPARE(lux->at(1), QStringLiteral("最大值\n(u1)"));
}

void TestLayouts::headers_kept_without_instrument_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("numbers");
    // Family 0 comes with a full list of unit numbers, so the family alone must give the empty
    // result.
    QTest::newRow("no instrument") << 0 << UNIT_COUNT;
    // One number short is enough: the list must be complete even if the layout wouldn't read its
    // last setting.
    QTest::newRow("59 unit numbers") << 1 << UNIT_COUNT - 1;
    QTest::newRow("no unit numbers") << 4 << 0;
}

void TestLayouts::headers_kept_without_instrument()
{
    QFETCH(int, family);
    QFETCH(int, numbers);
    // The result is empty here, not a LayoutError. The error is kept for a family, mode or unit
    // number that can't be looked up, as lookup_failures tests.
    QVERIFY(!header_labels(family, 0, QList<quint16>(numbers, 0), test_units(), true));
}

void TestLayouts::lookup_failures_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("unit_count");  // size of the unit table
    QTest::addColumn<quint16>("number");  // unit number given to unit setting 14

    QTest::newRow("family 1 mode 2 has no layout") << 1 << 2 << 60 << quint16(0);
    QTest::newRow("family 4 mode 65535 has no layout") << 4 << 65535 << 60 << quint16(0);
    QTest::newRow("family 7 has no layout") << 7 << 0 << 60 << quint16(0);
    QTest::newRow("negative family has no layout") << -1 << 0 << 60 << quint16(0);
    // A table of 20 holds units 0 to 19, so 20 is the first number outside it and catches a
    // comparison that is off by one.
    QTest::newRow("unit number equal to table length") << 1 << 0 << 20 << quint16(20);
    QTest::newRow("unit number far beyond the table") << 5 << 0 << 20 << quint16(65535);
}

void TestLayouts::lookup_failures()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, unit_count);
    QFETCH(quint16, number);

    // The other settings point at unit 0, which exists in both table sizes. A failure can then
    // come from the missing layout or from setting 14, and nothing else.
    QList<quint16> numbers(UNIT_COUNT, 0);
    numbers[14] = number;
    QVERIFY_THROWS_EXCEPTION(LayoutError, header_labels(family, mode, numbers, test_units(unit_count), true));
    // In the first four rows the number is 0 and the unit exists, so unit_of would return without
    // an error and the check would fail. It runs just for the two rows with a number outside the
    // table.
    if (number >= unit_count)
        QVERIFY_THROWS_EXCEPTION(LayoutError, unit_of(test_units(unit_count), numbers, 14));
}

void TestLayouts::cell_text_data()
{
    QTest::addColumn<SlotValue>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    // Takes a float and widens it without loss, so the test value keeps the float's own error:
    // 12.345f is a little above 12.345 and 1.005f a little below 1.005. Passing the double would
    // test another number.
    const auto f = [](float v) { return SlotValue(double(v)); };
    QTest::newRow("stored 12.345 lies above the tie: up") << f(12.345f) << 2 << "12.35";
    QTest::newRow("stored 1.005 lies below the tie: down") << f(1.005f) << 2 << "1.00";
    // 0.125 can be stored exactly and lies midway between 0.12 and 0.13; the even last digit wins.
    // Note that colour_number rounds such halves away from zero instead, so the two can't be
    // exchanged.
    QTest::newRow("exact tie 0.125 to even") << f(0.125f) << 2 << "0.12";
    QTest::newRow("exact tie 0.375 to even") << f(0.375f) << 2 << "0.38";
    QTest::newRow("exact tie 2.5 to even, no point") << f(2.5f) << 0 << "2";
    QTest::newRow("exact tie -1.5 to even") << f(-1.5f) << 0 << "-2";
    QTest::newRow("integer digits kept") << f(16777216.0f) << 1 << "16777216.0";
    QTest::newRow("marker-sized value in full") << f(1.0e10f) << 0 << "10000000000";
    // A zero is shown without a sign, whether it was stored as -0 or came from rounding, as in the
    // next row. -0.5 with 1 decimal keeps its sign, since a digit is left.
    QTest::newRow("negative zero") << SlotValue(-0.0) << 2 << "0.00";
    QTest::newRow("negative value rounding to zero") << f(-0.001f) << 2 << "0.00";
    QTest::newRow("negative value kept") << f(-0.5f) << 1 << "-0.5";
    QTest::newRow("nan shows no value") << SlotValue(std::numeric_limits<double>::quiet_NaN()) << 2 << "----";
    QTest::newRow("positive infinity") << SlotValue(std::numeric_limits<double>::infinity()) << 2 << "∞";
    QTest::newRow("negative infinity") << SlotValue(-std::numeric_limits<double>::infinity()) << 0 << "-∞";
    // Ties at every position, carries, and the edges of a 64-bit count of
    // the last decimal (worked with exact decimal arithmetic).
    QTest::newRow("exact tie 0.0625 to even at 3 decimals") << f(0.0625f) << 3 << "0.062";
    QTest::newRow("exact tie 0.1875 to even at 3 decimals") << f(0.1875f) << 3 << "0.188";
    QTest::newRow("exact tie 3.5 to even") << f(3.5f) << 0 << "4";
    // 9 is odd, so the tie goes up to 10 and the text grows by one digit.
    QTest::newRow("exact tie 9.5 carries into a new digit") << f(9.5f) << 0 << "10";
    QTest::newRow("exact tie -2.5 to even") << f(-2.5f) << 0 << "-2";
    QTest::newRow("exact tie -0.125 to even") << f(-0.125f) << 2 << "-0.12";
    QTest::newRow("exact tie 0.5 to zero") << f(0.5f) << 0 << "0";
    QTest::newRow("exact tie -0.5 to zero, no sign") << f(-0.5f) << 0 << "0";
    QTest::newRow("stored 99.995 carries to 100.00") << f(99.995f) << 2 << "100.00";
    QTest::newRow("stored -99.995 carries to -100.00") << f(-99.995f) << 2 << "-100.00";
    QTest::newRow("stored 0.1 with 19 decimals") << f(0.1f) << 19 << "0.1000000014901161194";
    // 10^19 still fits an unsigned 64-bit integer and 10^20 doesn't, so the step from 19 to 20
    // decimals is where a scale kept in 64 bits would overflow.
    QTest::newRow("stored 0.1 with 20 decimals") << f(0.1f) << 20 << "0.10000000149011611938";
    QTest::newRow("double 0.1 with 19 decimals") << SlotValue(0.1) << 19 << "0.1000000000000000056";
    QTest::newRow("tiny value") << f(1.0e-30f) << 2 << "0.00";
    QTest::newRow("tiny negative value") << f(-1.0e-30f) << 2 << "0.00";
    QTest::newRow("smallest float with 19 decimals")
        << f(std::numeric_limits<float>::denorm_min()) << 19 << "0.0000000000000000000";
    // This is 2^64 - 2^40, the last float before 2^64. The next row is 2^64 itself, the first
    // whole number that 64 bits can't hold.
    QTest::newRow("largest float below 2^64") << f(18446742974197923840.0f) << 0 << "18446742974197923840";
    QTest::newRow("2^64") << f(18446744073709551616.0f) << 0 << "18446744073709551616";
    // The nearest float to 1e15 is 999999986991104. The number alone fits 64 bits, but counted in
    // units of the fifth decimal it is about 1e20 and doesn't.
    QTest::newRow("1e15 with 5 decimals") << f(1.0e15f) << 5 << "999999986991104.00000";
    QTest::newRow("largest float") << f(std::numeric_limits<float>::max()) << 0
                                   << "340282346638528859811704183484516925440";
    // A slot can hold a text instead of a number. It passes through as it is, and the decimals
    // have no effect.
    QTest::newRow("marker text unchanged") << SlotValue(QStringLiteral("无频闪")) << 2 << "无频闪";
    QTest::newRow("probe name unchanged") << SlotValue(QStringLiteral("ZQ-T4（UVB）")) << 0 << "ZQ-T4（UVB）";
}

void TestLayouts::cell_text()
{
    QFETCH(SlotValue, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(formatted(value, decimals), text);
}

// Floats from every binary exponent, both signs, with every number of
// decimals a unit may have and more: each text is the one the standard
// library's exact conversion prints (a zero without its minus sign).
void TestLayouts::cell_text_rounds_exactly()
{
    // Makes the expected text with std::to_chars, which works from the exact binary value and
    // gives exact ties to the even digit, then takes the sign off a zero.
    const auto expected = [](double number, int decimals) {
        // The largest double has 309 digits before the point; with sign, point and 21 decimals
        // that is 332 characters. The error code isn't read, so the buffer must stay large enough
        // if the decimals grow.
        char text[400];
        const auto end = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, decimals).ptr;
        // to_chars writes no closing zero byte, so the length has to be passed on.
        QString printed = QString::fromLatin1(text, end - text);
        // A minus stays if a digit from 1 to 9 follows: "-0.00" becomes "0.00", while "-0.12" is
        // kept.
        if (printed.startsWith(u'-')
            && std::none_of(printed.cbegin(), printed.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
            printed.remove(0, 1);
        return printed;
    };
    int failures = 0;
    // 0x7F800000 is the pattern of infinity, so the loop stays with finite floats. An exponent
    // spans 2^23 patterns, so a step of 100003 meets each one at least 83 times, and being odd it
    // varies the lowest bits as well.
    for (quint32 bits = 0; bits < 0x7F800000u; bits += 100003u) {
        for (const quint32 sign : {0u, 0x80000000u}) {
            const quint32 pattern = bits | sign;
            float value;
            std::memcpy(&value, &pattern, sizeof value);
            // Goes past 19 and 20 decimals, so values of every size cross the point where the
            // power of ten leaves 64 bits.
            for (int decimals = 0; decimals <= 21; ++decimals) {
                const QString text = formatted(double(value), decimals);
                // The count rises on a mismatch alone, as && stops before it otherwise. It goes on
                // counting after five, but the messages stop there, so a broken rounding doesn't
                // flood the log.
                if (text != expected(double(value), decimals) && ++failures <= 5)
                    qWarning("%.9g with %d decimals: %s, expected %s", double(value), decimals, qPrintable(text),
                             qPrintable(expected(double(value), decimals)));
            }
        }
    }
    // Exact ties: multiples of 1/64 round at every decimal they have.
    for (int i = -4096; i <= 4096; ++i)
        for (int decimals = 0; decimals <= 6; ++decimals)
            if (formatted(i / 64.0, decimals) != expected(i / 64.0, decimals) && ++failures <= 5)
                qWarning("%d/64 with %d decimals: %s", i, decimals, qPrintable(formatted(i / 64.0, decimals)));
    // One check at the end covers both loops, so the test reports the total and doesn't stop at
    // the first wrong text.
    QCOMPARE(failures, 0);
}

QTEST_GUILESS_MAIN(TestLayouts)
#include "tst_layouts.moc"
