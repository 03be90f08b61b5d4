#pragma once
// One record per family and mode whose texts are worked out by hand, not by
// the program: from the float in each slot, the column layout of the family
// and mode (slot, unit setting, title), the unit setting given to the
// instrument and the shipped unit table's name and decimals for that unit
// number. The records page must show exactly `header` and `row`; a file
// exported from them must hold `exported_header` (line breaks as spaces,
// "cm²" as "c㎡" and any other "m²" as "㎡") and `row`.
//
// Unit numbers used, from resources/config/unitno: 1 lx (1 decimal), 3 K (0),
// 4 Hz (1), 5 % (1), 6 °C (1), 7 %RH (1), 8 µmol/m²/s (2), 10 mW/cm² (3),
// 12 cd/m² (2), 13 J/cm² (3), 14 s (0), 17 no name (1), 18 no name (3).
// Values are floats: 12.04f is 12.0399999..., shown with one decimal as
// "12.0"; 1.2345f is 1.2345000505..., with three as "1.235". No value lies
// exactly half-way between two shown texts.

#include "protocol/spectral_protocol.h"
#include "sim/sim_instrument.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtEndian>

namespace orvantis::test {

struct HandWorkedRecord {
    const char *title = "";
    int family = 0;
    int mode = 0;
    QMap<int, quint16> settings;  // unit setting index -> unit number; 0 elsewhere
    QByteArray record;
    QString name;                 // families 4 and 6
    QStringList header;           // the table's labels, without the delete column
    QStringList exported_header;  // the header row of an exported file
    QStringList row;              // the table's cells, name first for families 4 and 6

    // The instrument holding this record alone.
    sim::SimConfig instrument() const
    {
        sim::SimConfig config = sim::make_instrument(family, mode, 0);
        config.units = QList<quint16>(UNIT_COUNT, 0);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            config.units[it.key()] = it.value();
        config.records = {record};
        config.names = name.isEmpty() ? QStringList() : QStringList{name};
        return config;
    }
};

// A 196-byte record holding these float values in their slots, 0 elsewhere.
inline QByteArray slots_record(const QMap<int, float> &values)
{
    QByteArray raw(RECORD_SIZE, '\0');
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        qToLittleEndian<float>(it.value(), raw.data() + 4 * it.key());
    return raw;
}

inline QList<HandWorkedRecord> hand_worked_records()
{
    const QMap<int, quint16> illuminance{{0, 1}, {1, 1},  {2, 1},  {3, 1},  {4, 3},   {5, 17},  {6, 4},
                                         {7, 5}, {10, 17}, {11, 6}, {12, 7}, {13, 17}, {14, 18}};
    const QByteArray lux_record = slots_record({{0, 512.3f}, {1, 1024.7f}, {2, 12.04f}, {3, 300.06f}, {4, 4012.4f},
                                                {5, 2.5f}, {6, 100.0f}, {7, 3.14f}, {10, 95.6f}, {11, 23.46f},
                                                {12, 45.0f}, {13, 4.8f}, {14, 0.0123f}});
    const QStringList lux_header{"照度\n(lx)", "最大值\n(lx)", "最小值\n(lx)",  "平均值\n(lx)", "色温\n(K)",
                                 "紫外指数",   "闪烁频率\n(Hz)", "波动深度\n(%)", "显色指数Ra",   "温度\n(°C)",
                                 "湿度\n(%RH)", "色容差",        "蓝光危害比"};
    const QStringList lux_exported{"照度 (lx)", "最大值 (lx)", "最小值 (lx)",  "平均值 (lx)", "色温 (K)",
                                   "紫外指数",  "闪烁频率 (Hz)", "波动深度 (%)", "显色指数Ra",  "温度 (°C)",
                                   "湿度 (%RH)", "色容差",       "蓝光危害比"};
    const QStringList lux_row{"512.3", "1024.7", "12.0", "300.1", "4012", "2.5", "100.0",
                              "3.1",   "95.6",   "23.5", "45.0",  "4.8",  "0.012"};

    QMap<int, quint16> flux = illuminance;
    for (int setting = 48; setting <= 57; ++setting)
        flux[setting] = 8;
    const QByteArray flux_record = slots_record({{31, 850.13f}, {32, 900.5f}, {33, 10.25f}, {34, 455.4f},
                                                 {35, 120.0f}, {36, 210.06f}, {37, 519.99f}, {38, 700.0f},
                                                 {39, 1.5f}, {40, 0.75f}, {41, -5.3f}, {42, 60.04f}});
    const QStringList flux_header{"PPFD\n(µmol/m²/s)",    "最大值\n(µmol/m²/s)",  "最小值\n(µmol/m²/s)",
                                  "平均值\n(µmol/m²/s)",  "PPFD蓝\n(µmol/m²/s)",  "PPFD绿\n(µmol/m²/s)",
                                  "PPFD红\n(µmol/m²/s)",  "YPFD\n(µmol/m²/s)",    "叶绿素a\n(µmol/m²/s)",
                                  "叶绿素b\n(µmol/m²/s)", "温度\n(°C)",           "湿度\n(%RH)"};
    const QStringList flux_exported{"PPFD (µmol/㎡/s)",    "最大值 (µmol/㎡/s)", "最小值 (µmol/㎡/s)",
                                    "平均值 (µmol/㎡/s)",  "PPFD蓝 (µmol/㎡/s)", "PPFD绿 (µmol/㎡/s)",
                                    "PPFD红 (µmol/㎡/s)",  "YPFD (µmol/㎡/s)",   "叶绿素a (µmol/㎡/s)",
                                    "叶绿素b (µmol/㎡/s)", "温度 (°C)",          "湿度 (%RH)"};
    const QStringList flux_row{"850.13", "900.50", "10.25", "455.40", "120.00", "210.06",
                               "519.99", "700.00", "1.50",  "0.75",   "-5.3",   "60.0"};

    // Slot 0 of a family-6 record holds the probe code 5A510002 (bytes 02 00 51 5A),
    // "ZQ-B1" in the probe table.
    QByteArray probe_record = slots_record(
        {{1, 1.5f}, {2, 2.25f}, {3, 0.5f}, {4, 1.0f}, {5, 92.5f}, {6, 0.125f}, {7, 3600.0f}});
    probe_record.replace(0, 4, QByteArray::fromHex("0200515A"));

    return {
        {"family 1, illuminance", 1, 0, illuminance, lux_record, {}, lux_header, lux_exported, lux_row},
        {"family 1, photon flux", 1, 1, flux, flux_record, {}, flux_header, flux_exported, flux_row},
        {"family 4, illuminance", 4, 0, illuminance, lux_record, "Office A", QStringList{"名称"} + lux_header,
         QStringList{"名称"} + lux_exported, QStringList{"Office A"} + lux_row},
        {"family 4, photon flux", 4, 1, flux, flux_record, "Bench 2", QStringList{"名称"} + flux_header,
         QStringList{"名称"} + flux_exported, QStringList{"Bench 2"} + flux_row},
        {"family 2", 2, 0, {{0, 1}, {1, 1}, {4, 3}, {46, 10}, {47, 10}},
         slots_record({{0, 88.8f}, {1, 91.3f}, {4, 6500.0f}, {46, 1.2345f}, {47, 2.5f}}), {},
         {"照度\n(lx)", "照度最大值\n(lx)", "紫外功率\n(mW/cm²)", "紫外功率最大值\n(mW/cm²)", "色温\n(K)"},
         {"照度 (lx)", "照度最大值 (lx)", "紫外功率 (mW/c㎡)", "紫外功率最大值 (mW/c㎡)", "色温 (K)"},
         {"88.8", "91.3", "1.235", "2.500", "6500"}},
        {"family 3", 3, 0, {{0, 12}, {1, 12}, {2, 12}, {3, 12}, {4, 3}, {6, 4}, {7, 5}, {10, 17}},
         slots_record({{0, 250.5f}, {1, 300.0f}, {2, 0.5f}, {3, 150.25f}, {4, 2700.6f}, {6, 120.0f}, {7, 8.5f},
                       {10, 82.0f}}),
         {},
         {"亮度\n(cd/m²)", "最大值\n(cd/m²)", "最小值\n(cd/m²)", "平均值\n(cd/m²)", "色温\n(K)", "闪烁频率\n(Hz)",
          "波动深度\n(%)", "显色指数Ra"},
         {"亮度 (cd/㎡)", "最大值 (cd/㎡)", "最小值 (cd/㎡)", "平均值 (cd/㎡)", "色温 (K)", "闪烁频率 (Hz)",
          "波动深度 (%)", "显色指数Ra"},
         {"250.50", "300.00", "0.50", "150.25", "2701", "120.0", "8.5", "82.0"}},
        {"family 5", 5, 0, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 3}, {10, 17}, {13, 17}, {14, 18}},
         slots_record({{0, 75.0f}, {1, 80.5f}, {2, 70.0f}, {3, 75.5f}, {4, 5000.0f}, {10, 90.0f}, {13, 3.0f},
                       {14, 0.5f}}),
         {},
         {"照度\n(lx)", "最大值\n(lx)", "最小值\n(lx)", "平均值\n(lx)", "色温\n(K)", "显色指数Ra", "色容差",
          "蓝光危害比"},
         {"照度 (lx)", "最大值 (lx)", "最小值 (lx)", "平均值 (lx)", "色温 (K)", "显色指数Ra", "色容差", "蓝光危害比"},
         {"75.0", "80.5", "70.0", "75.5", "5000", "90.0", "3.0", "0.500"}},
        {"family 6", 6, 0, {{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 5}, {6, 13}, {7, 14}}, probe_record,
         "Probe run",
         {"名称", "探头型号", "功率实时值\n(mW/cm²)", "功率最大值\n(mW/cm²)", "功率最小值\n(mW/cm²)",
          "功率平均值\n(mW/cm²)", "功率均匀度\n(%)", "能量实时值\n(J/cm²)", "测量时间\n(s)"},
         {"名称", "探头型号", "功率实时值 (mW/c㎡)", "功率最大值 (mW/c㎡)", "功率最小值 (mW/c㎡)",
          "功率平均值 (mW/c㎡)", "功率均匀度 (%)", "能量实时值 (J/c㎡)", "测量时间 (s)"},
         {"Probe run", "ZQ-B1", "1.500", "2.250", "0.500", "1.000", "92.5", "0.125", "3600"}},
    };
}

}  // namespace orvantis::test
