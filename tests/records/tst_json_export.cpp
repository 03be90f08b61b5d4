// The JSON rows written straight as text, held against the same rows built
// as QJsonObjects and written by QJsonDocument (the way this program wrote
// them before): the bytes must be the same, so that the document, its
// schema and the scripts that read it don't change.

#include "records/colour.h"
#include "records/json_export.h"
#include "records/json_text.h"
#include "records/layouts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

using namespace orvantis;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// ---- The reference: rows as QJsonObjects, written by QJsonDocument. ----

QByteArray reference_value(const QJsonValue &value)
{
    // QJsonDocument takes an object or an array at its top, not a bare value, so the value travels
    // inside an array of one.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The compact array has one bracket at either end and no spaces, so cutting one byte from both
    // sides leaves the value: [0.5] becomes 0.5.
    return text.mid(1, text.size() - 2);
}

// Builds the values array from the typed cells, not from the displayed texts. With a name column
// the name goes in first, so the array lines up with the cells array, to which rows() prepends the
// name as well.
QJsonArray reference_values(int family, const RowTexts &row)
{
    QJsonArray values;
    if (has_name_column(family))
        values.append(row.name);
    for (const CellValue &cell : row.typed) {
        // get_if gives a null pointer when the variant holds another type. A cell that is neither
        // a float nor a text, such as std::monostate, falls through both tests and is written as
        // null, so it keeps its place in the array.
        if (const float *number = std::get_if<float>(&cell))
            values.append(stored_number(*number));
        else if (const QString *text = std::get_if<QString>(&cell))
            values.append(*text);
        else
            values.append(QJsonValue(QJsonValue::Null));
    }
    return values;
}

// Adds the bands and the colour to a row in place. rows() calls it twice: once on a row that
// already has cells and values, once on an empty object to check add_colour_fields.
void reference_colour_fields(QJsonObject &row, int family, int mode, const QByteArray &raw)
{
    // Without a spectrum the row stays untouched: the keys bands and colour are absent then, not
    // null.
    if (!has_spectrum(family))
        return;
    const QList<SlotValue> decoded = record_floats(raw, true);
    // Family and mode decide where the spectrum starts. The bands and the colour below must share
    // this start, or they would describe different slots of the record.
    const int start = spectrum_start_slot(family, mode);
    QJsonArray bands;
    // A band can be missing or can hold NaN or an infinity. Both become null in place, so the
    // bands after it keep their position and with it their wavelength.
    for (const std::optional<double> &band : record_bands(decoded, start))
        bands.append(band && std::isfinite(*band) ? QJsonValue(stored_number(float(*band)))
                                                  : QJsonValue(QJsonValue::Null));
    const ColourPoint point = colour_of(spectrum_values(decoded, start));
    // Goes through the rounded text and back to a double, so the JSON number has no digits beyond
    // those that colour_number prints. A missing value becomes null.
    const auto number = [](const std::optional<double> &value, int decimals) {
        return value ? QJsonValue(colour_number(value, decimals).toDouble()) : QJsonValue(QJsonValue::Null);
    };
    row.insert(QStringLiteral("bands"), bands);
    // The order of this list doesn't matter, because QJsonObject sorts its keys. complementary and
    // outside_locus carry no "missing" state that is tested here, so they depend on dominant_nm
    // and x: without those they are null, where a plain true or false would claim a result for a
    // dark record.
    row.insert(QStringLiteral("colour"),
               QJsonObject{{QStringLiteral("x"), number(point.x, 4)},
                           {QStringLiteral("y"), number(point.y, 4)},
                           {QStringLiteral("u_prime"), number(point.u, 4)},
                           {QStringLiteral("v_prime"), number(point.v, 4)},
                           {QStringLiteral("u"), number(point.u, 4)},
                           {QStringLiteral("v"), number(point.v, 4)},
                           {QStringLiteral("cct"), number(point.cct, 0)},
                           {QStringLiteral("duv"), number(point.duv, 4)},
                           {QStringLiteral("peak_nm"), point.peak_nm ? QJsonValue(*point.peak_nm) : QJsonValue()},
                           {QStringLiteral("dominant_nm"), number(point.dominant_nm, 1)},
                           {QStringLiteral("complementary"),
                            point.dominant_nm ? QJsonValue(point.complementary) : QJsonValue()},
                           {QStringLiteral("purity"), number(point.purity, 3)},
                           {QStringLiteral("outside_locus"), point.x ? QJsonValue(point.outside_locus) : QJsonValue()}});
}

// Joins the row's number to its other fields as text. QJsonObject would sort "number" behind
// "cells" and "colour", but in the document it stands first, so it can't be a key of the object.
QByteArray reference_row(qint64 number, const QJsonObject &fields, bool first)
{
    const QByteArray rest = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    // The separator belongs to the start of a row, not to its end: a later row brings the comma
    // that follows the one before it, so the last row needs no special case.
    QByteArray out = first ? "\n        " : ",\n        ";
    out += "{\"number\":" + QByteArray::number(number);
    // An object without fields is written as {}, two bytes, and then only the closing brace is
    // needed. Otherwise the opening brace gives way to a comma: number 7 with {"cells":[]} becomes
    // {"number":7,"cells":[]}.
    out += rest.size() > 2 ? "," + rest.mid(1) : QByteArray("}");
    return out;
}

// ---- Fixtures. ----

QByteArray record_of(const QList<std::pair<int, float>> &numbers, const QList<int> &markers = {})
{
    // Slots that aren't named stay zero bytes, which read as 0.0. The caller must keep its slots
    // inside RECORD_SIZE, since the writes below don't check it.
    QByteArray raw(RECORD_SIZE, '\0');
    for (const auto &[slot, value] : numbers)
        qToLittleEndian<float>(value, raw.data() + 4 * slot);
    // Markers go in after the numbers and so replace a number in the same slot. The family 1 row
    // below relies on this: it fills a whole lamp spectrum and then blanks slots 15, 20 and 45.
    for (int slot : markers)
        std::copy(NO_DATA.begin(), NO_DATA.end(), raw.begin() + 4 * slot);
    return raw;
}

// A lamp-like spectrum in slots 15..45 (bands 400..700 nm), scaled.
QList<std::pair<int, float>> lamp(float scale)
{
    QList<std::pair<int, float>> numbers;
    // The sine takes away at most 0.8 from 1.0, so a positive scale gives positive bands
    // throughout. Band 0 is exactly the scale, as both other terms are zero at j = 0.
    for (int j = 0; j < COLOUR_BANDS; ++j)
        numbers.append({15 + j, scale * float(1.0 + 0.8 * std::sin(j * 0.37) + 0.01 * j)});
    return numbers;
}

// Builds a text from bare UTF-16 units, with no check that they form valid text. That allows what
// a literal can't easily hold: U+0000 in the middle, or one half of a surrogate pair.
QString from_units(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t unit : units)
        text.append(QChar(unit));
    return text;
}

QByteArray written_string(const QString &text)
{
    QByteArray out = "x";  // appends after what is there
    append_json_string(out, text);
    // The leading x must still be there to be cut off. A writer that cleared the buffer first
    // would lose a byte of its own here and fail the comparison.
    return out.mid(1);
}

}  // namespace

// QTest keeps its table cells as Qt meta-types; this lets the variant be used in the
// QList<CellValue> column of rows_data.
Q_DECLARE_METATYPE(CellValue)

class TestJsonExport : public QObject {
    Q_OBJECT

private slots:
    // Strings as QJsonDocument writes them: escapes, UTF-8, half pairs.
    void strings_data()
    {
        // The rows give inputs without expected texts. strings() gets the expected bytes from
        // QJsonDocument, so a new case needs just a name and a text.
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("A1 lamp 03");
        QTest::newRow("quote and backslash") << QStringLiteral("say \"hi\" C:\\lamps\\");
        QTest::newRow("short escapes") << QStringLiteral("a\bb\fc\nd\re\tf");
        // U+0000 comes first here, so a writer that took it for the end of the text would write an
        // empty string.
        QTest::newRow("other controls") << from_units({0x0, 0x1, 0x1f, 0x7f, 'z'});
        QTest::newRow("slash, DEL, Latin-1") << from_units({'/', 0x7f, 0x80, 0xa0, 0xe9, 0xff});
        QTest::newRow("Chinese") << QStringLiteral("名称 测试一号");
        QTest::newRow("emoji pair") << QStringLiteral("lamp 💡 ok");
        QTest::newRow("lone high surrogate") << from_units({'a', 0xd83d, 'b'});
        QTest::newRow("lone high at end") << from_units({'a', 0xd83d});
        QTest::newRow("lone low surrogate") << from_units({0xdca1, 'c'});
        // The first high half has no partner, while the second joins the low one to make U+1F4A1.
        // A writer that skips two units after a failed pair would lose that character.
        QTest::newRow("two highs then low") << from_units({0xd83d, 0xd83d, 0xdca1});
        // The last two units are the edges of UTF-8 lengths: U+07FF is the last character of two
        // bytes, U+0800 the first of three.
        QTest::newRow("BOM, U+2028, U+FFFF") << from_units({0xfeff, 0x2028, 0xffff, 0x7ff, 0x800});
    }
    void strings()
    {
        QFETCH(QString, text);
        QCOMPARE(written_string(text), reference_value(text));
    }

    // Every UTF-16 unit alone, and every one beside a pair half.
    void every_unit()
    {
        // The counter is wider than the units it counts. A char16_t would wrap from 0xffff to 0,
        // and the loop would not end.
        for (char32_t unit = 0; unit <= 0xffff; ++unit) {
            // One text puts the unit in two places: before a low half and at the very end. With
            // 0xd83d the first is a whole pair, U+1F400, and the last a lone half; with 'a' the
            // 0xdc00 is the lone half.
            const QString text = from_units({char16_t(unit), 0xdc00, 'q', char16_t(unit)});
            if (written_string(text) != reference_value(text))
                QFAIL(qPrintable(QStringLiteral("unit %1").arg(unit, 4, 16, QLatin1Char('0'))));
        }
    }

    // Numbers as QJsonDocument writes a double: whole ones in digits up to
    // 2^53, exponents where shorter, null when not finite, -0 as 0.
    void numbers_data()
    {
        QTest::addColumn<double>("value");
        // The values around 9007199254740992 are 2^53 and its neighbours, on both sides of the
        // change from plain digits. 5e-324 and 1.7976931348623157e308 are the smallest and the
        // largest positive double.
        for (double value : {0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 0.0001, 0.00012, -9e-4, 1e-5, 1e-7, 1.5e-7, 1234.5,
                             10000.0, 20000.0, 100000.0, 123456789.0, 1e15, 1e16, 1e17, 1e21, 1e300, 5e-324,
                             9007199254740991.0, 9007199254740992.0, 9007199254740994.0, -9007199254740992.0,
                             -9007199254740994.0, 1.7976931348623157e308, std::nan(""),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
            QTest::newRow(qPrintable(QString::number(value, 'g', 17))) << value;
    }
    void numbers()
    {
        QFETCH(double, value);
        QByteArray out;
        append_json_number(out, value);
        QCOMPARE(out, reference_value(value));
    }

    // A stored float as its shortest decimal, held against the double the
    // meter's number stands for (stored_number) written by QJsonDocument:
    // chosen ones, then a sweep over random bit patterns of every exponent.
    void floats_data()
    {
        QTest::addColumn<float>("value");
        // Holds the ends of the float range: 1e-45 is the smallest subnormal, 1.1754944e-38 the
        // smallest normal and 3.4028235e38 the largest value. From 2^24 on, floats skip whole
        // numbers: the literal 16777217.0f is stored as 16777216.
        for (float value : {0.0f, -0.0f, 1.0f, 1300.1481f, 0.040640786f, -0.083f, 1e-45f, 1.1754944e-38f,
                            3.4028235e38f, 16777216.0f, 16777217.0f, 1e15f, 9.0071993e15f, 9.007199e15f, 1e16f,
                            1.0848559e15f, -3.863514e12f, 1e-5f, 0.0001f, 123456.79f, NaN, INF, -INF})
            QTest::newRow(qPrintable(QString::number(double(value), 'g', 9))) << value;
    }
    void floats()
    {
        QFETCH(float, value);
        QByteArray out;
        append_json_float(out, value);
        // A value that isn't finite is expected as null without asking stored_number, so this test
        // requires nothing of stored_number for NaN and infinities.
        QCOMPARE(out, reference_value(std::isfinite(value) ? QJsonValue(stored_number(value)) : QJsonValue()));
    }
    void float_sweep()
    {
        // The fixed seed gives the same patterns on each run, so a failure can be repeated.
        QRandomGenerator random(38);
        for (int i = 0; i < 200000; ++i) {
            const quint32 bits = random.generate();
            float value;
            // Copies the bits as they are; a cast would convert the integer's value instead.
            // Random bits spread evenly over the exponents, so tiny and huge floats come as often
            // as ordinary ones.
            std::memcpy(&value, &bits, sizeof value);
            // About one pattern in 256 has the exponent of NaN and infinity. floats_data covers
            // those by name.
            if (!std::isfinite(value))
                continue;
            QByteArray out;
            append_json_float(out, value);
            const QByteArray expected = reference_value(stored_number(value));
            if (out != expected)
                QFAIL(qPrintable(QStringLiteral("bits %1: %2, not %3")
                                     .arg(bits, 8, 16, QLatin1Char('0'))
                                     .arg(QString::fromLatin1(out), QString::fromLatin1(expected))));
        }
    }

    // The colour's numbers round as the dialog's texts do (colour_number):
    // exact halves away from zero, values that round to zero as 0.
    void colour_rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        // 0.49999999999999994 is the largest double below 0.5: adding 0.5 and rounding down would
        // give 1, since the sum itself rounds up to 1. 1e20 with 4 decimals counts 1e24 units of
        // the last digit, too many for a 64-bit integer.
        const QList<std::pair<double, int>> cases{
            {0.5, 0},        {1.5, 0},       {2.5, 0},      {-2.5, 0},      {6503.5, 0},     {0.49999999999999994, 0},
            {0.125, 2},      {-0.125, 2},    {0.0625, 3},   {550.25, 1},    {550.75, 1},     {0.00005, 4},
            {-0.00005, 4},   {0.000049999, 4}, {0.00015, 4}, {-9e-4, 4},     {0.30155, 4},    {0.0005, 3},
            {0.9995, 3},     {19999.5, 0},   {1e-12, 4},    {-1e-12, 4},    {0.3, 4},        {1e20, 4}};
        for (const auto &[value, decimals] : cases)
            QTest::newRow(qPrintable(QStringLiteral("%1 to %2").arg(value, 0, 'g', 17).arg(decimals)))
                << value << decimals;
    }
    void colour_rounding()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        const double expected = colour_number(value, decimals).toDouble();
        const std::optional<double> rounded = json_rounded(value, decimals);
        QVERIFY(rounded.has_value());
        // Compares the written texts, because QCOMPARE on two doubles allows a small difference
        // and would let a wrong last digit pass.
        QCOMPARE(reference_value(*rounded), reference_value(expected));
        QVERIFY(!json_rounded(std::nullopt, decimals));
    }
    void colour_rounding_sweep()
    {
        QRandomGenerator random(3804);
        for (int i = 0; i < 100000; ++i) {
            const int decimals = int(random.bounded(5));
            // Half of them exact halves of the last digit.
            double value = random.generateDouble() * std::pow(10.0, random.bounded(6) - 2);
            // Cuts the value to its decimals and adds half a unit of the last one: 3.14159 with 2
            // decimals becomes 314, then 314.5, then 3.145. With decimals above 0 the result is
            // the double nearest to that half.
            if (i % 2)
                value = (std::floor(value * std::pow(10.0, decimals)) + 0.5) / std::pow(10.0, decimals);
            // Steps of three against steps of two, so halves and ordinary values both come with
            // either sign.
            if (i % 3 == 0)
                value = -value;
            const QByteArray expected = reference_value(colour_number(value, decimals).toDouble());
            QByteArray out;
            append_json_number(out, *json_rounded(value, decimals));
            if (out != expected)
                QFAIL(qPrintable(QStringLiteral("%1 to %2: %3, not %4")
                                     .arg(value, 0, 'g', 17)
                                     .arg(decimals)
                                     .arg(QString::fromLatin1(out), QString::fromLatin1(expected))));
        }
    }

    // Whole rows: cells, values and, for families with spectra, bands and
    // colour, the first row and a later one, each byte as before.
    void rows_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QList<CellValue>>("typed");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("first");

        // The displayed texts and the typed values are separate inputs, and nothing here derives
        // one from the other. "----" and "No" both stand beside an empty typed value, so they stay
        // texts in cells and are null in values.
        const QStringList cells{QStringLiteral("1300.1"), QStringLiteral("----"), QStringLiteral("No"),
                                QStringLiteral("0.083")};
        const QList<CellValue> typed{1300.1481f, std::monostate(), std::monostate(), 0.08325294f};
        QTest::newRow("family 4, first row, lamp")
            << 4 << 0 << QStringLiteral("A1") << cells << typed << record_of(lamp(2.0f)) << true;
        QTest::newRow("family 4, later row, name with quote, backslash, tab")
            << 4 << 0 << QStringLiteral("he said \"x\\y\"\t") << cells << typed << record_of(lamp(0.5f)) << false;
        QTest::newRow("family 4, Chinese and emoji name, control character")
            << 4 << 0 << QStringLiteral("测试💡") + QChar(0x01) << cells << typed << record_of(lamp(1e-3f)) << false;
        // Slot 30 is the last of the 31 bands when they start at slot 0. Counted from slot 15 it
        // would be band 15, so a wrong start moves the peak.
        QTest::newRow("family 4 mode 1 (bands from slot 0)")
            << 4 << 1 << QString() << cells << typed << record_of({{0, 1.0f}, {30, 5.0f}}) << false;
        // The markers hit the first, the sixth and the last band, so both ends of the array are
        // tested with a null.
        QTest::newRow("family 1, markers in bands and cells")
            << 1 << 0 << QString() << QStringList{QStringLiteral("----"), QStringLiteral("12")}
            << QList<CellValue>{std::monostate(), 12.0f} << record_of(lamp(3.0f), {15, 20, 45}) << true;
        QTest::newRow("family 2, negative, tiny and huge bands")
            << 2 << 0 << QString() << QStringList{QStringLiteral("-1.5"), QStringLiteral("0.0")}
            << QList<CellValue>{-1.5f, 1e-40f}
            << record_of({{15, -2.5f}, {16, 1e-40f}, {17, 3e38f}, {18, 1.0848559e15f}, {19, 550.0f}}) << false;
        QTest::newRow("family 3, NaN and infinities in bands (no colour)")
            << 3 << 0 << QString() << QStringList{QStringLiteral("1")} << QList<CellValue>{NaN}
            << record_of({{15, NaN}, {16, INF}, {17, -INF}, {30, 2.0f}}) << false;
        QTest::newRow("family 5, dark (every colour value null)")
            << 5 << 0 << QString() << QStringList{QStringLiteral("0")} << QList<CellValue>{0.0f} << record_of({})
            << true;
        // With 400 nm in slot 15 and 10 nm a slot, slot 35 is 400 + 20 * 10 = 600 nm.
        QTest::newRow("family 5, one band at 600 nm") << 5 << 0 << QString() << QStringList{QStringLiteral("x")}
                                                      << QList<CellValue>{-0.0f} << record_of({{35, 1.0f}}) << false;
        // Light at 400 and 700 nm alone mixes to a purple, which no single wavelength matches, so
        // the dominant wavelength has to be given as a complementary one. The row also has no
        // cells, which tests empty arrays.
        QTest::newRow("family 2, a purple (complementary)")
            << 2 << 0 << QString() << QStringList{} << QList<CellValue>{} << record_of({{15, 1.0f}, {45, 1.0f}})
            << false;
        // Slot 30 is filled although this family has no spectrum: the number must not bring bands
        // or a colour into the row.
        QTest::newRow("family 6, probe label text, no spectrum")
            << 6 << 0 << QStringLiteral("探头 \"T4\"") << QStringList{QStringLiteral("ZQ-T4 #2"), QStringLiteral("21.5")}
            << QList<CellValue>{QStringLiteral("ZQ-T4 #2"), 21.5f} << record_of({{30, 2.0f}}) << true;
    }
    void rows()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QStringList, cells);
        QFETCH(QList<CellValue>, typed);
        QFETCH(QByteArray, raw);
        QFETCH(bool, first);
        RowTexts texts;
        texts.name = name;
        texts.typed = typed;
        QStringList shown = cells;
        // Goes with reference_values, which puts the name first in values under the same
        // condition.
        if (has_name_column(family))
            shown.prepend(name);

        QJsonObject object;
        object.insert(QStringLiteral("cells"), QJsonArray::fromStringList(shown));
        object.insert(QStringLiteral("values"), reference_values(family, texts));
        reference_colour_fields(object, family, mode, raw);

        const std::optional<RecordColour> colour = record_colour(family, mode, raw);
        QCOMPARE(colour.has_value(), has_spectrum(family));
        JsonRowFields fields;
        fields.cells = &shown;
        fields.values = &texts;
        fields.family = family;
        // The fields hold pointers to shown, texts and colour, so these locals must outlive
        // append_json_row. A null colour stands for a row without a spectrum.
        fields.colour = colour ? &*colour : nullptr;
        QByteArray out = "[";  // a row follows what is there
        append_json_row(out, 41, fields, first);
        QCOMPARE(out.mid(1), reference_row(41, object, first));

        // add_colour_fields gives the same object as before.
        QJsonObject added;
        add_colour_fields(added, family, mode, raw);
        QJsonObject expected;
        reference_colour_fields(expected, family, mode, raw);
        // Compares objects, not bytes, as add_colour_fields fills a QJsonObject and writes no
        // text.
        QCOMPARE(added, expected);
    }

    // A caller's fields join the row's in key order; one named like a field
    // of the row takes its place. The whole document as before.
    void caller_fields_and_document_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("rows");
        QTest::newRow("none, no rows") << QJsonObject() << 0;
        QTest::newRow("none") << QJsonObject() << 3;
        // These rows have cells as their own field, so "a" has to come before it and the other
        // three after it. The values also need escaping and UTF-8.
        QTest::newRow("before, between, after")
            << QJsonObject{{QStringLiteral("a"), 1},
                           {QStringLiteral("family"), 4},
                           {QStringLiteral("first_byte"), 200},
                           {QStringLiteral("zz"), QStringLiteral("名 \"q\"")}}
            << 2;
        // cells and colour are names that a row can have itself. The caller's array [1,2] must
        // replace the displayed cells, not appear as a second key.
        QTest::newRow("same names as the row's")
            << QJsonObject{{QStringLiteral("cells"), QJsonArray{1, 2}},
                           {QStringLiteral("colour"), QJsonValue()},
                           {QStringLiteral("number_2"), 2.5}}
            << 2;
        QTest::newRow("nested and odd values")
            << QJsonObject{{QStringLiteral("bands"), QJsonObject{{QStringLiteral("k"), true}}},
                           {QStringLiteral("big"), 1e300},
                           {QStringLiteral("f"), false},
                           {QStringLiteral("half"), 0.5},
                           {QStringLiteral("values"), QJsonArray{QJsonValue(), -0.0}}}
            << 1;
    }
    void caller_fields_and_document()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(int, rows);
        JsonTable table;
        table.meter = {QStringLiteral("23074001"), 3041, QStringLiteral("1.05"), 4, 0};
        table.columns = {{QStringLiteral("名称"), QStringLiteral("Test Name"), QString(), true},
                         {QStringLiteral("照度"), QStringLiteral("Illuminance"), QStringLiteral("lx"), false}};
        table.wavelengths_nm = {400, 410, 420};
        table.first_number = 7;
        for (int r = 0; r < rows; ++r)
            table.rows.append({QStringLiteral("L%1 \"\\").arg(r), QString::number(r * 1.5)});
        // Gives the same fields to each row, whatever its index. insert overwrites an existing
        // key, which is how a caller's "cells" takes the place of the row's.
        const JsonRowHook hook = [&](qsizetype, QJsonObject &object) {
            for (auto field = extra.begin(); field != extra.end(); ++field)
                object.insert(field.key(), field.value());
        };

        // Head and tail come from the program's own functions, so this comparison tests the rows
        // and how the parts join, not the wording of the head.
        QByteArray expected = json_head(table);
        for (int r = 0; r < rows; ++r) {
            QJsonObject object;
            object.insert(QStringLiteral("cells"), QJsonArray::fromStringList(table.rows[r]));
            hook(r, object);
            // Numbers count up from first_number: three rows get 7, 8 and 9.
            expected += reference_row(7 + r, object, r == 0);
        }
        expected += json_tail(rows > 0);
        const QByteArray written = json_bytes(table, hook);
        QCOMPARE(written, expected);
        QJsonParseError error;
        // Equal bytes don't prove valid JSON while head and tail are on both sides of the
        // comparison, so the whole document is parsed as well.
        QJsonDocument::fromJson(written, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }
};

QTEST_GUILESS_MAIN(TestJsonExport)
#include "tst_json_export.moc"
