// Ready-made instruments: models, unit settings and plausible records of
// every family. Model and unit numbers follow the shipped tables (meterno,
// unitno, probeno); the simulator keeps its own copy so that it needs no
// configuration library.

#include "sim/sim_instrument.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace orvantis::sim {

namespace {

constexpr int BANDS = 31;  // 400 nm to 700 nm in 10 nm steps
constexpr int SPECTRUM_SLOT_MODE0 = 15;
constexpr int SPECTRUM_SLOT_MODE1 = 0;
constexpr int NAME_CHARS = 13;  // Latin-1 characters a name slot holds

// Unit numbers of the shipped unit table.
enum UnitNo : quint16 {
    LUX = 1, KELVIN = 3, HERTZ = 4, PERCENT = 5, CELSIUS = 6, REL_HUMIDITY = 7, PPFD_UNIT = 8,
    UV_POWER = 10, CANDELA = 12, UV_ENERGY = 13, SECONDS = 14, BAND = 15, UNITLESS_1 = 17, RATIO = 18,
};

// Photopic luminosity at 400, 410, ... 700 nm.
constexpr std::array<double, BANDS> V_LAMBDA{
    0.0004, 0.0012, 0.0040, 0.0116, 0.0230, 0.0380, 0.0600, 0.0910, 0.1390, 0.2080, 0.3230,
    0.5030, 0.7100, 0.8620, 0.9540, 0.9950, 0.9950, 0.9520, 0.8700, 0.7570, 0.6310, 0.5030,
    0.3810, 0.2650, 0.1750, 0.1070, 0.0610, 0.0320, 0.0170, 0.0082, 0.0041};

// Probe codes of the shipped probe table, in the order records use them:
// the four-band probe measures UVC, UVB, UVA in turn, so it comes in runs.
constexpr std::array<quint32, 10> PROBE_SEQUENCE{
    0x5A510001, 0x5A510004, 0x5A510004, 0x5A510004, 0x5A510004,
    0x5A510002, 0x5A510003, 0x5A510005, 0x5A51000A, 0x5A510004};

double wavelength(int band) { return 400.0 + 10.0 * band; }
double gauss(double x, double centre, double sigma) { return std::exp(-0.5 * (x - centre) * (x - centre) / (sigma * sigma)); }

using Spectrum = std::array<double, BANDS>;

// The second radiation constant c₂ in m·K.
constexpr double C2 = 1.438776877e-2;

// The lamps of the illuminance records. CCT, Ra and SDCM were computed once,
// outside this program, from each lamp's 31 bands as a record stores them:
// - CCT: the CIE 1931 2° observer summed over the 31 bands, and the nearest
//   point of the Planckian locus (black body over the whole observer table,
//   360–830 nm) in the CIE 1960 u, v diagram, by brute force over the
//   temperature; Robertson's method agrees within 1.5 K.
// - Ra: an estimate, not the CIE's test-colour method: 100 − 45·D, where D is
//   the share of the spectrum that differs from the black body at the lamp's
//   CCT, Σ|S − R| / ΣR over the bands with S and R scaled to the same
//   luminance. A black body gets 99.9, these LEDs 81–83, as real 80-Ra lamps.
// - SDCM: an estimate, the u′, v′ distance from the locus point at the
//   nominal CCT in steps of 0.0011 (one MacAdam step taken as a circle).
constexpr std::array<Lamp, 10> LAMPS{{
    {true, 2700.0, 2700, 2707.17, 99.9, 0.3},
    {true, 2856.0, 2856, 2863.09, 99.9, 0.3},
    {true, 3000.0, 3000, 3006.99, 99.9, 0.3},
    {true, 3200.0, 3200, 3206.80, 99.9, 0.3},
    {false, 0.034, 3000, 2999.99, 83.2, 1.2},
    {false, 0.277, 3500, 3499.23, 82.6, 4.2},
    {false, 0.471, 4000, 4000.89, 82.1, 4.6},
    {false, 0.630, 4500, 4498.73, 81.6, 3.8},
    {false, 0.766, 5000, 5001.11, 81.2, 2.7},
    {false, 0.925, 5700, 5702.01, 80.8, 1.0},
}};
constexpr int HALOGEN_LAMPS = 4;

// Horticultural LED: royal blue and deep red dies over a little white.
Spectrum grow_shape(double red_share)
{
    Spectrum s{};
    for (int b = 0; b < BANDS; ++b) {
        const double nm = wavelength(b);
        s[b] = (1.0 - red_share) * 1.6 * gauss(nm, 450.0, 10.0) + red_share * 2.2 * gauss(nm, 660.0, 11.0)
             + 0.18 * gauss(nm, 580.0, 60.0);
    }
    return s;
}

// Scales a shape (any units) to spectral irradiance in mW/m²/nm giving `lux`.
Spectrum scaled_to_lux(const Spectrum &shape, double lux)
{
    double weighted = 0;
    for (int b = 0; b < BANDS; ++b)
        weighted += shape[b] * V_LAMBDA[b];
    const double k = lux * 1000.0 / (683.0 * 10.0 * weighted);
    Spectrum out{};
    for (int b = 0; b < BANDS; ++b)
        out[b] = shape[b] * k;
    return out;
}

// Photon flux of one band in µmol/m²/s: mW/m²/nm × 10 nm, 0.00836 µmol/J per nm.
double band_photons(const Spectrum &s, int b) { return s[b] / 1000.0 * 10.0 * wavelength(b) * 0.00836; }

class RecordWriter {
public:
    RecordWriter() : _bytes(RECORD_SIZE, '\0') {}
    void number(int slot, double value) { qToLittleEndian<float>(static_cast<float>(value), _bytes.data() + 4 * slot); }
    void marker(int slot, const std::array<quint8, 4> &pattern)
    {
        std::copy(pattern.begin(), pattern.end(), _bytes.begin() + 4 * slot);
    }
    void code(int slot, quint32 value) { qToLittleEndian<quint32>(value, _bytes.data() + 4 * slot); }
    void spectrum(int first_slot, const Spectrum &s)
    {
        for (int b = 0; b < BANDS; ++b)
            number(first_slot + b, s[b]);
    }
    QByteArray bytes() const { return _bytes; }

private:
    QByteArray _bytes;
};

class Dice {
public:
    Dice(int family, int mode, int index, quint32 seed)
    {
        const quint32 words[4] = {seed, static_cast<quint32>(index), static_cast<quint32>(family), static_cast<quint32>(mode)};
        _rng = QRandomGenerator(words, 4);
    }
    double uniform(double low, double high) { return low + (high - low) * _rng.generateDouble(); }

private:
    QRandomGenerator _rng;
};

// Illuminance (or luminance) with MAX >= AVG >= MIN around it, in slots 0..3.
void write_levels(RecordWriter &w, Dice &d, double level)
{
    const double max = level * d.uniform(1.02, 1.15);
    const double min = level * d.uniform(0.85, 0.98);
    w.number(0, level);
    w.number(1, max);
    w.number(2, min);
    w.number(3, min + (max - min) * d.uniform(0.4, 0.6));
}

// Flicker in slots 6 (frequency) and 7 (depth), by record so a table shows
// every case: steady light, mains flicker, and flicker without a frequency.
void write_flicker(RecordWriter &w, Dice &d, int index, bool halogen)
{
    switch (halogen ? 0 : index % 6) {
    case 0:
    case 3:
        w.marker(6, NO_DATA);
        w.marker(7, NO_FLASH);
        break;
    case 5:
        w.marker(6, HAS_FLASH);
        w.number(7, d.uniform(1.0, 4.0));
        break;
    default:
        w.number(6, index % 6 == 2 ? 120.0 : 100.0);
        w.number(7, d.uniform(2.0, 30.0));
        break;
    }
}

QByteArray illuminance_record(int family, int index, Dice &d)
{
    RecordWriter w;
    // Every fifth lamp a halogen lamp without flicker, the rest white LEDs.
    const bool halogen = index % 5 == 4;
    const int choices = halogen ? HALOGEN_LAMPS : int(LAMPS.size()) - HALOGEN_LAMPS;
    const int pick = std::min(int(d.uniform(0.0, choices)), choices - 1);
    const Lamp &lamp = LAMPS[std::size_t(halogen ? pick : HALOGEN_LAMPS + pick)];
    const double lux = d.uniform(300, 1500);
    const Spectrum shape = halogen ? black_body_spectrum(lamp.parameter) : white_led_spectrum(lamp.parameter);
    const Spectrum s = scaled_to_lux(shape, family == 3 ? lux / 3.0 : lux);
    write_levels(w, d, family == 3 ? lux / 3.0 : lux);  // family 3: luminance in cd/m²
    w.number(4, std::round(lamp.cct));
    w.number(5, halogen ? d.uniform(0.1, 0.3) : d.uniform(0.0, 0.05));  // UV index
    write_flicker(w, d, index, halogen);
    w.number(10, lamp.ra);
    w.number(11, d.uniform(18.0, 28.0));
    w.number(12, d.uniform(30.0, 65.0));
    w.number(13, lamp.sdcm);
    // Blue-light hazard: the blue share grows with the CCT.
    w.number(14, 0.01 + 0.07 * (lamp.cct - 2700.0) / 3000.0 + d.uniform(0.0, 0.005));
    w.spectrum(SPECTRUM_SLOT_MODE0, s);
    if (family == 2) {
        const double uv = d.uniform(0.005, 0.8);
        w.number(46, uv);
        w.number(47, uv * d.uniform(1.02, 1.2));
    }
    return w.bytes();
}

QByteArray ppfd_record(int index, Dice &d)
{
    RecordWriter w;
    // Every third record is a white lamp measured in PPFD mode, the rest grow lights.
    const Spectrum shape = index % 3 == 2 ? white_led_spectrum(d.uniform(0.1, 0.6)) : grow_shape(d.uniform(0.5, 0.85));
    const double target = d.uniform(100, 800);
    double photons = 0;
    for (int b = 0; b < BANDS; ++b)
        photons += band_photons(shape, b);
    Spectrum s{};
    for (int b = 0; b < BANDS; ++b)
        s[b] = shape[b] * target / photons;

    double blue = 0, green = 0, red = 0, yield = 0, chl_a = 0, chl_b = 0;
    for (int b = 0; b < BANDS; ++b) {
        const double p = band_photons(s, b);
        (b < 10 ? blue : b < 20 ? green : red) += p;
        yield += p * (b < 10 ? 0.72 : b < 20 ? 0.86 : 0.96);
        const double nm = wavelength(b);
        chl_a += p * (gauss(nm, 430, 15) + 0.8 * gauss(nm, 662, 10));
        chl_b += p * (gauss(nm, 453, 15) + 0.6 * gauss(nm, 642, 10));
    }
    w.spectrum(SPECTRUM_SLOT_MODE1, s);
    const double ppfd = blue + green + red;
    const double max = ppfd * d.uniform(1.02, 1.12);
    const double min = ppfd * d.uniform(0.88, 0.98);
    w.number(31, ppfd);
    w.number(32, max);
    w.number(33, min);
    w.number(34, min + (max - min) * d.uniform(0.4, 0.6));
    w.number(35, blue);
    w.number(36, green);
    w.number(37, red);
    w.number(38, yield);
    w.number(39, chl_a);
    w.number(40, chl_b);
    w.number(41, d.uniform(20.0, 30.0));
    w.number(42, d.uniform(50.0, 85.0));
    return w.bytes();
}

QByteArray probe_record(int index, Dice &d)
{
    RecordWriter w;
    const quint32 code = PROBE_SEQUENCE[index % PROBE_SEQUENCE.size()];
    const bool uvc = code == 0x5A510003 || (code == 0x5A510004 && index % 10 == 1);
    const double avg = uvc ? d.uniform(0.1, 5.0) : d.uniform(1.0, 50.0);  // mW/cm²
    const double max = avg * d.uniform(1.03, 1.25);
    const double min = avg * d.uniform(0.75, 0.97);
    const double seconds = std::round(d.uniform(10, 600));
    w.code(0, code);
    w.number(1, avg * d.uniform(0.97, 1.03));
    w.number(2, max);
    w.number(3, min);
    w.number(4, avg);
    w.number(5, 100.0 * min / max);         // uniformity, %
    w.number(6, avg * seconds / 1000.0);    // energy, J/cm²
    w.number(7, seconds);
    return w.bytes();
}

QString record_name(int family, int index)
{
    static const char *const spaces[] = {"Office A-%1", "Büro %1", "Lab Süd %1", "Café %1", "Entrée %1", "Warehouse %1"};
    static const char *const lines[] = {"Sterilizer-%1", "Kühlraum %1", "Curing %1", "Line UV-%1"};
    const QString number = QStringLiteral("%1").arg(index % 100, 2, 10, QLatin1Char('0'));
    const char *pattern = family == 6 ? lines[index % 4] : spaces[index % 6];
    return QString::fromUtf8(pattern).arg(number).left(NAME_CHARS);
}

}  // namespace

LampSpectrum black_body_spectrum(double kelvin)
{
    LampSpectrum s{};
    for (int b = 0; b < BANDS; ++b) {
        const double metres = wavelength(b) * 1e-9;
        s[b] = std::pow(metres * 1e6, -5.0) / std::expm1(C2 / (metres * kelvin));
    }
    return s;
}

LampSpectrum white_led_spectrum(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    LampSpectrum s{};
    for (int b = 0; b < BANDS; ++b)
        s[b] = (0.5 + 1.2 * t) * gauss(wavelength(b), 450.0, 10.0) + gauss(wavelength(b), 600.0 - 35.0 * t, 60.0);
    return s;
}

const std::array<Lamp, 10> &lamp_catalogue() { return LAMPS; }

QList<quint16> unit_numbers_for(int family)
{
    QList<quint16> units(UNIT_COUNT, 0);
    auto set = [&units](int first, int last, quint16 unit) {
        for (int i = first; i <= last; ++i)
            units[i] = unit;
    };
    set(15, 45, BAND);  // band decimals are taken from here in every family
    switch (family) {
    case 1:
    case 4:
        set(0, 3, LUX);
        set(4, 4, KELVIN);
        set(5, 5, UNITLESS_1);
        set(6, 6, HERTZ);
        set(7, 7, PERCENT);
        set(10, 10, UNITLESS_1);
        set(11, 11, CELSIUS);
        set(12, 12, REL_HUMIDITY);
        set(13, 13, UNITLESS_1);
        set(14, 14, RATIO);
        set(46, 47, UV_POWER);
        set(48, 57, PPFD_UNIT);
        break;
    case 2:
        set(0, 3, LUX);
        set(4, 4, KELVIN);
        set(46, 47, UV_POWER);
        break;
    case 3:
        set(0, 3, CANDELA);
        set(4, 4, KELVIN);
        set(6, 6, HERTZ);
        set(7, 7, PERCENT);
        set(10, 10, UNITLESS_1);
        break;
    case 5:
        set(0, 3, LUX);
        set(4, 4, KELVIN);
        set(10, 10, UNITLESS_1);
        set(13, 13, UNITLESS_1);
        set(14, 14, RATIO);
        break;
    case 6:
        set(1, 4, UV_POWER);
        set(5, 5, PERCENT);
        set(6, 6, UV_ENERGY);
        set(7, 7, SECONDS);
        break;
    default:
        throw std::invalid_argument("family must be 1..6");
    }
    return units;
}

QByteArray make_record(int family, int mode, int index, quint32 seed)
{
    Dice dice(family, mode, index, seed);
    if (family < 1 || family > 6)
        throw std::invalid_argument("family must be 1..6");
    if (family == 6)
        return probe_record(index, dice);
    if ((family == 1 || family == 4) && mode == 1)
        return ppfd_record(index, dice);
    return illuminance_record(family, index, dice);
}

SimConfig make_instrument(int family, int mode, int record_count, quint32 seed)
{
    SimConfig config;
    config.family = family;
    config.mode = static_cast<quint16>(mode);
    config.units = unit_numbers_for(family);
    config.identity.serial_number = 23070000u + family * 1000u + seed % 1000u;
    config.identity.meter_number = 3001u + 10u * static_cast<quint32>(family);
    config.identity.firmware = 105;
    config.identity.function_code = static_cast<quint8>(family - 1);
    config.identity.software_category = SOFTWARE_CATEGORY;
    for (int i = 0; i < record_count; ++i) {
        config.records.append(make_record(family, mode, i, seed));
        if (family == 4 || family == 6)
            config.names.append(record_name(family, i));
    }
    return config;
}

SimConfig make_older_instrument(int family, int mode, int record_count, quint32 seed)
{
    SimConfig config = make_instrument(family, mode, record_count, seed);
    config.has_key_info = false;
    config.identity.function_code.reset();
    config.identity.software_category.reset();
    return config;
}

SimConfig make_refused_instrument(Refusal why, int family, int record_count, quint32 seed)
{
    SimConfig config = make_instrument(family, 0, record_count, seed);
    if (why == Refusal::ForeignSoftware) {
        config.identity.meter_number = 3999;
        config.identity.software_category = 2;
    } else {
        // The model of the family with the highest minimum firmware, and its minimum.
        static constexpr std::array<std::pair<quint32, quint16>, 6> strictest{
            {{3015, 110}, {3022, 102}, {3032, 105}, {3043, 120}, {3052, 101}, {3062, 104}}};
        const auto [meter, minimum] = strictest[family - 1];
        config.identity.meter_number = meter;
        config.identity.firmware = static_cast<quint16>(minimum - 1);
    }
    return config;
}

}  // namespace orvantis::sim
