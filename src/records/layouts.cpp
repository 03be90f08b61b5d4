#include "records/layouts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace orvantis {

namespace {

// Illuminance layout of families 1 and 4, mode 0.
const Layout ILLUMINANCE{
    {0, 0, "照度", "Illuminance"},
    {1, 1, "最大值", "MAX"},
    {2, 2, "最小值", "MIN"},
    {3, 3, "平均值", "AVG"},
    {4, 4, "色温", "CCT"},
    {5, 5, "紫外指数", "UVI"},
    {6, 6, "闪烁频率", "Flic Freq"},
    {7, 7, "波动深度", "Percent"},
    {10, 10, "显色指数Ra", "Ra"},
    {11, 11, "温度", "Temperature"},
    {12, 12, "湿度", "Humidity"},
    {13, 13, "色容差", "SDCM"},
    {14, 14, "蓝光危害比", "BLHazard"},
};

// Photosynthetic photon flux layout of families 1 and 4, mode 1: slots 31..40
// take unit settings 48..57; temperature and humidity share the settings of
// the illuminance layout.
const Layout PHOTON_FLUX{
    {31, 48, "PPFD", "PPFD"},
    {32, 49, "最大值", "MAX"},
    {33, 50, "最小值", "MIN"},
    {34, 51, "平均值", "AVG"},
    {35, 52, "PPFD蓝", "PPFD Blue"},
    {36, 53, "PPFD绿", "PPFD Green"},
    {37, 54, "PPFD红", "PPFD Red"},
    {38, 55, "YPFD", "YPFD"},
    {39, 56, "叶绿素a", "Chlorophyll a"},
    {40, 57, "叶绿素b", "Chlorophyll b"},
    {41, 11, "温度", "Temperature"},
    {42, 12, "湿度", "Humidity"},
};

// The most decimals the integer way of fixed_digits takes: 10^19 is the
// largest power of ten below 2^64.
constexpr int MOST_FIXED_DIGITS = 19;
// A sign, 20 digits (2^64 has 20) and the point.
constexpr std::size_t FIXED_CHARS = 22;

constexpr std::array<std::uint64_t, MOST_FIXED_DIGITS + 1> powers_of_5()
{
    std::array<std::uint64_t, MOST_FIXED_DIGITS + 1> table{};
    std::uint64_t power = 1;
    for (auto &entry : table) {
        entry = power;
        power *= 5;
    }
    return table;
}
constexpr auto POWERS_OF_5 = powers_of_5();

// "00", "01", ... "99" one after another.
constexpr std::array<char, 200> digit_pairs()
{
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[std::size_t(2 * i)] = char('0' + i / 10);
        pairs[std::size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return pairs;
}
constexpr auto DIGIT_PAIRS = digit_pairs();

__extension__ typedef unsigned __int128 Wide;

// A finite number in fixed notation with `digits` decimals, rounded half to
// even from its exact binary value, a zero without a minus sign; written to
// the end of `buffer`, returning where it starts. nullptr when digits > 19
// or the rounded number times 10^digits doesn't fit 64 bits: the caller
// then prints it another way.
//
// |number| = m * 2^e exactly (m < 2^53), so |number| * 10^digits =
// m * 5^digits * 2^(e + digits): an integer (below 2^98) shifted left or
// right, its rounding decided by the bits shifted out.
const char *fixed_digits(double number, int digits, char (&buffer)[FIXED_CHARS])
{
    if (digits < 0 || digits > MOST_FIXED_DIGITS)
        return nullptr;
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof number);
    std::memcpy(&bits, &number, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = int((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    int exponent = -1074;  // zero and the subnormals
    if (biased != 0) {
        mantissa |= std::uint64_t(1) << 52;
        exponent = biased - 1075;
    }
    const Wide scaled = Wide(mantissa) * POWERS_OF_5[std::size_t(digits)];
    const int shift = exponent + digits;
    std::uint64_t n = 0;
    if (shift >= 0) {
        if (scaled != 0 && (shift >= 64 || (scaled >> (64 - shift)) != 0))
            return nullptr;
        n = std::uint64_t(scaled << shift);
    } else if (const int right = -shift; right < 64 && (scaled >> 64) == 0) {  // a meter's usual value
        const auto narrow = std::uint64_t(scaled);
        const std::uint64_t whole = narrow >> right;
        const std::uint64_t rest = narrow & ((std::uint64_t(1) << right) - 1);
        const std::uint64_t half = std::uint64_t(1) << (right - 1);
        n = whole + ((rest > half || (rest == half && (whole & 1) != 0)) ? 1 : 0);  // whole < 2^63
    } else if (right < 128) {  // 128 bits right or more, scaled (< 2^98) rounds to 0
        const Wide whole = scaled >> right;
        const Wide rest = scaled - (whole << right);
        const Wide half = Wide(1) << (right - 1);
        const Wide rounded = whole + ((rest > half || (rest == half && (whole & 1) != 0)) ? 1 : 0);
        if ((rounded >> 64) != 0)
            return nullptr;
        n = std::uint64_t(rounded);
    }
    // The digits from the last, two at a time: `digits` of them, the point,
    // then the whole part (at least one digit).
    const bool sign = negative && n != 0;
    char *at = buffer + FIXED_CHARS;
    const auto two = [&at](unsigned pair) {
        at -= 2;
        std::memcpy(at, &DIGIT_PAIRS[2 * pair], 2);
    };
    int left = digits;
    for (; left >= 2; left -= 2, n /= 100)
        two(unsigned(n % 100));
    if (left == 1) {
        const std::uint64_t tens = n / 10;
        *--at = char('0' + (n - 10 * tens));
        n = tens;
    }
    if (digits > 0)
        *--at = '.';
    for (; n >= 100; n /= 100)
        two(unsigned(n % 100));
    if (n >= 10)
        two(unsigned(n));
    else
        *--at = char('0' + n);
    if (sign)
        *--at = '-';
    return at;
}

}  // namespace

const std::map<LayoutKey, Layout> SPECS{
    {{1, 0}, ILLUMINANCE},
    {{1, 1}, PHOTON_FLUX},
    {{2, 0},
     {
         {0, 0, "照度", "Illuminance"},
         {1, 1, "照度最大值", "Illuminance MAX"},
         {46, 46, "紫外功率", "Power"},
         {47, 47, "紫外功率最大值", "Power MAX"},
         {4, 4, "色温", "CCT"},
     }},
    {{3, 0},
     {
         {0, 0, "亮度", "Luminance"},
         {1, 1, "最大值", "MAX"},
         {2, 2, "最小值", "MIN"},
         {3, 3, "平均值", "AVG"},
         {4, 4, "色温", "CCT"},
         {6, 6, "闪烁频率", "Flic Freq"},
         {7, 7, "波动深度", "Percent"},
         {10, 10, "显色指数Ra", "Ra"},
     }},
    {{4, 0}, ILLUMINANCE},
    {{4, 1}, PHOTON_FLUX},
    {{5, 0},
     {
         {0, 0, "照度", "Illuminance"},
         {1, 1, "最大值", "MAX"},
         {2, 2, "最小值", "MIN"},
         {3, 3, "平均值", "AVG"},
         {4, 4, "色温", "CCT"},
         {10, 10, "显色指数Ra", "Ra"},
         {13, 13, "色容差", "SDCM"},
         {14, 14, "蓝光危害比", "BLHazard"},
     }},
    {{6, 0},
     {
         // Shows the probe name in place of slot 0's value.
         {0, 0, "探头型号", "Probe"},
         {1, 1, "功率实时值", "Power RT"},
         {2, 2, "功率最大值", "Power MAX"},
         {3, 3, "功率最小值", "Power MIN"},
         {4, 4, "功率平均值", "Power AVG"},
         {5, 5, "功率均匀度", "Power UE"},
         {6, 6, "能量实时值", "Energy"},
         {7, 7, "测量时间", "Time"},
     }},
};

bool has_name_column(int family) { return family == 4 || family == 6; }

const Layout &spec(int family, int mode)
{
    const LayoutKey key{family, (family == 1 || family == 4) ? mode : 0};
    const auto it = SPECS.find(key);
    if (it == SPECS.end())
        throw LayoutError("no layout for family " + std::to_string(family) + " mode " + std::to_string(mode));
    return it->second;
}

const Unit &unit_of(const UnitTable &units, const QList<quint16> &unit_numbers, int unit_index)
{
    if (unit_index < 0 || unit_index >= unit_numbers.size())
        throw LayoutError("no unit setting " + std::to_string(unit_index));
    const quint16 number = unit_numbers[unit_index];
    if (number >= units.size())
        throw LayoutError("unit number " + std::to_string(number) + " is not in the unit table");
    return units[number];
}

std::optional<QStringList> header_labels(int family, int mode, const QList<quint16> &unit_numbers,
                                         const UnitTable &units, bool chinese)
{
    if (family == 0 || unit_numbers.size() < UNIT_COUNT)
        return std::nullopt;
    const Layout &layout = spec(family, mode);
    QStringList labels;
    labels.reserve(int(layout.size()) + 2);
    if (has_name_column(family))
        labels.append(chinese ? QStringLiteral("名称") : QStringLiteral("Test Name"));
    for (const LayoutColumn &column : layout) {
        QString label = QString::fromUtf8(chinese ? column.cn : column.en);
        const Unit &unit = unit_of(units, unit_numbers, column.unit_index);
        if (!unit.name.isEmpty())
            label += QLatin1String("\n(") + unit.name + QLatin1Char(')');
        labels.append(label);
    }
    labels.append(chinese ? QStringLiteral("操作") : QStringLiteral("Operation"));
    return labels;
}

QString formatted(const SlotValue &value, int decimals)
{
    if (const QString *text = std::get_if<QString>(&value))
        return *text;
    const double number = std::get<double>(value);
    if (std::isnan(number))
        return QString::fromLatin1(DASH_TEXT);
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");

    // A meter's values (floats, a few decimals) take the integer way; any
    // other number is printed by std::to_chars, which prints the exact binary
    // value rounded half to even, as the integer way does: 0.125 -> "0.12",
    // the float nearest 12.345 (a little above) -> "12.35". The widest double
    // has 309 integer digits; the usual few decimals fit on the stack.
    const int digits = decimals > 0 ? decimals : 0;
    char fixed[FIXED_CHARS];
    if (const char *begin = fixed_digits(number, digits, fixed))
        return QString::fromLatin1(begin, fixed + FIXED_CHARS - begin);
    char on_stack[400];
    const std::size_t size = std::size_t(digits) + 320;
    std::unique_ptr<char[]> on_heap;
    char *const first = size <= sizeof on_stack ? on_stack : (on_heap = std::make_unique<char[]>(size)).get();
    const std::to_chars_result result =
        std::to_chars(first, first + size, number, std::chars_format::fixed, digits);
    // A negative value that rounds to zero shows as plain zero.
    const char *begin = first;
    const char *const end = result.ptr;
    if (*begin == '-' && std::none_of(begin + 1, end, [](char c) { return c >= '1' && c <= '9'; }))
        ++begin;
    return QString::fromLatin1(begin, end - begin);
}

void formatted_into(QString &text, const SlotValue &value, int decimals)
{
    if (const QString *given = std::get_if<QString>(&value)) {
        text.resize(given->size());
        std::copy(given->cbegin(), given->cend(), text.begin());
        return;
    }
    const double number = std::get<double>(value);
    char fixed[FIXED_CHARS];
    const char *begin = std::isfinite(number) ? fixed_digits(number, decimals > 0 ? decimals : 0, fixed) : nullptr;
    if (!begin) {  // "----", the infinities, a number beyond the integer way
        text = formatted(value, decimals);
        return;
    }
    text.resize(fixed + FIXED_CHARS - begin);
    std::transform(begin, static_cast<const char *>(fixed + FIXED_CHARS), text.begin(),
                   [](char c) { return QChar(QLatin1Char(c)); });
}

QString probe_code(const QByteArray &raw)
{
    QByteArray reversed(4, '\0');
    for (int i = 0; i < 4; ++i)
        reversed[i] = raw.at(3 - i);
    return QString::fromLatin1(reversed.toHex().toUpper());
}

QString probe_label(const ProbeTable &probes, const QByteArray &raw, int &zq_t4_group)
{
    static const char *const BANDS[] = {"UVC", "UVB", "UVA"};
    const QString name = probes.value(probe_code(raw));
    if (name != QLatin1String("ZQ-T4")) {
        zq_t4_group = 0;
        return name;
    }
    const QString label = QStringLiteral("ZQ-T4（%1）").arg(QLatin1String(BANDS[zq_t4_group % 3]));
    ++zq_t4_group;
    return label;
}

}  // namespace orvantis
