#include "records/layouts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

    // std::to_chars prints the exact binary value, rounded half to even:
    // 0.125 -> "0.12", the float nearest 12.345 (a little above) -> "12.35".
    // The widest double has 309 integer digits.
    const int digits = decimals > 0 ? decimals : 0;
    std::string buffer(std::size_t(digits) + 320, '\0');
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                      std::chars_format::fixed, digits);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // A negative value that rounds to zero shows as plain zero.
    if (text.startsWith(QLatin1Char('-'))
        && std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        text.remove(0, 1);
    return text;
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
