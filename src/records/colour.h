#pragma once
// The colour of a record's light, computed from its 31 stored bands
// (400, 410 … 700 nm) with the CIE 1931 2° observer: tristimulus values,
// chromaticity in x, y and u′, v′, the correlated colour temperature and
// Duv by the distance to the Planckian locus in the CIE 1960 (u, v)
// diagram, and the peak band. Pure and callable from any thread; the
// spectrum dialog, its chromaticity diagram and the command line share it.

#include "protocol/spectral_protocol.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

class QJsonObject;

namespace orvantis {

inline constexpr int COLOUR_BANDS = 31;          // 400, 410 … 700 nm
inline constexpr int FIRST_BAND_NM = 400;
inline constexpr int BAND_STEP_NM = 10;

// One row of the CIE 1931 2° colour-matching functions.
struct ColourMatch {
    double x = 0;
    double y = 0;
    double z = 0;
};

// The observer as the CIE tabulates it: 360 to 830 nm in 5 nm steps.
inline constexpr int CMF_FIRST_NM = 360;
inline constexpr int CMF_STEP_NM = 5;
inline constexpr int CMF_ROWS = 95;
extern const std::array<ColourMatch, CMF_ROWS> CIE1931_2DEG;
// The row at nm (a multiple of 5 from 360 to 830).
const ColourMatch &colour_match(int nm);

// The second radiation constant c₂ in m·K.
inline constexpr double PLANCK_C2 = 1.438776877e-2;
// The range in which a CCT is given, and the largest |Duv| for which it is.
// A value counts as within a limit up to the tolerance beyond it, which is
// above the search's own error (0.0004 K at 20000 K, far below 1e-6 in Duv)
// and below any difference the texts show: a point put exactly at a limit is
// inside on every machine, 0.1 K or 0.00001 beyond it outside.
inline constexpr double CCT_MIN = 1000.0;
inline constexpr double CCT_MAX = 20000.0;
inline constexpr double DUV_LIMIT = 0.05;
inline constexpr double CCT_TOLERANCE = 0.01;   // K
inline constexpr double DUV_TOLERANCE = 1e-6;

struct Chromaticity {
    double x = 0;
    double y = 0;
};
struct Ucs {  // CIE 1960 u, v
    double u = 0;
    double v = 0;
};

// The black body at `kelvin`, integrated over the whole observer table.
Chromaticity planck_xy(double kelvin);
Ucs planck_uv(double kelvin);

// The nearest point of the Planckian locus to (u, v) (CIE 1960), searched
// between 500 K and 50000 K: its temperature, and the signed distance,
// positive above the locus. No range rule is applied here. The locus is
// tabulated once per whole mired with its slope; a search takes about 1 µs.
struct CctDuv {
    double cct = 0;
    double duv = 0;
};
CctDuv nearest_planckian(Ucs point);
// The same with the range rules: empty outside 1000–20000 K or with |Duv|
// above 0.05 (each with its tolerance).
std::optional<CctDuv> correlated_colour(Ucs point);

// x, y → CIE 1960 u, v.
Ucs uv_of(Chromaticity xy);

// Dominant wavelength and excitation purity against the equal-energy white
// E (x = y = 1/3). The spectral locus is the observer's from 380 to 700 nm
// in its 5 nm rows, straight between rows (beyond 700 nm its chromaticity
// no longer moves; below 380 nm it folds back on itself), closed by the
// purple line from 700 to 380 nm. The ray from E through the point leaves
// this boundary at b: the purity is |point − E| / |b − E| (0 at E, 1 on the
// boundary, above 1 outside it). Where b is on the spectral locus, the
// wavelength there is the dominant wavelength; where b is on the purple
// line, the wavelength where the opposite ray meets the spectral locus is
// the complementary wavelength. Within HUE_PURITY_MIN of E there is no
// wavelength: the equal-energy spectrum itself, seen through the 31 bands,
// lands at x 0.33335, y 0.33381, purity 0.0015.
inline constexpr double WHITE_E = 1.0 / 3.0;
inline constexpr double HUE_PURITY_MIN = 0.005;
inline constexpr int LOCUS_FIRST_NM = 380;
inline constexpr int LOCUS_LAST_NM = 700;
struct Hue {
    std::optional<double> wavelength_nm;  // empty below HUE_PURITY_MIN
    bool complementary = false;           // wavelength_nm is the complementary wavelength (a purple)
    double purity = 0;
};
Hue hue_of(Chromaticity xy);

// The colour of one spectrum. A quantity that the rules leave without a
// value ("----") is empty:
// - everything when the spectrum holds no light to speak of: a band is not a
//   finite number, the largest band is not above 0, the negative bands
//   together weigh more than NEGATIVE_SHARE_MAX of the positive ones (the
//   meter's noise around zero: bands alternating ±0.001 weigh about the
//   same both ways), or X + Y + Z is not positive;
// - CCT, Duv, dominant wavelength and purity when x, y lie outside the
//   spectral locus (outside_locus: purity above 1 + LOCUS_TOLERANCE; x, y,
//   u′, v′ and the peak are given, for the caller to say where it is);
// - CCT and Duv also outside 1000–20000 K or with |Duv| above 0.05.
// Positive noise alone (every band a little above zero) can't be told from
// dim light and gets a colour near white.
inline constexpr double NEGATIVE_SHARE_MAX = 0.05;
// The chord between two neighbouring 10 nm bands can pass just outside the
// 5 nm locus (by 0.00023 in purity at most, between 590 and 610 nm); points
// up to this far beyond it count as on it, with purity 1.
inline constexpr double LOCUS_TOLERANCE = 0.001;
struct ColourPoint {
    std::optional<double> x, y;
    std::optional<double> u, v;  // u′, v′ (CIE 1976)
    std::optional<double> cct;   // K
    std::optional<double> duv;
    std::optional<int> peak_nm;  // the band with the largest value (the first of equals)
    // Against E, as hue_of gives them: the dominant wavelength, or the
    // complementary one (complementary true) for a purple; the excitation
    // purity. Empty where x, y are.
    std::optional<double> dominant_nm;
    bool complementary = false;
    std::optional<double> purity;
    // x, y lie outside the spectral locus (no CCT, Duv, wavelength or purity).
    bool outside_locus = false;
};
ColourPoint colour_of(const QList<double> &bands);

// The start slot of the spectrum in a record: 0 for families 1 and 4 in
// mode 1, 15 otherwise.
int spectrum_start_slot(int family, int mode);
// The 31 band slots of a decoded record from `start`; a marker is empty.
std::array<std::optional<double>, COLOUR_BANDS> record_bands(const QList<SlotValue> &decoded, int start);
// The bands as the spectrum dialog reads them: a marker counts as 0.
QList<double> spectrum_values(const QList<SlotValue> &decoded, int start);

// Texts of one quantity: x, y, u′, v′ and Duv with 4 decimals, CCT in whole
// kelvin, the peak in nm; "----" where the quantity is empty.
QString colour_number(const std::optional<double> &value, int decimals);

// The hover text of a record's colour point (and its number cell's tooltip):
// number and name, then x, y, u′, v′, CCT, Duv and peak, one per line, and a
// last line saying so for a point outside the spectral locus.
QString colour_summary(const QString &number, const QString &name, const ColourPoint &point, bool chinese);

// Whether rows of `family` carry a spectrum (families 1 to 5).
bool has_spectrum(int family);

// What a JSON row of a family with spectra carries about its light, from
// the record's raw 196 bytes: its 31 bands as the meter stored them (empty
// for a marker) and their colour (a marker counting as 0, as in the
// spectrum dialog), computed once. Empty for a family without spectra;
// ProtocolError for a record of another length.
struct RecordColour {
    std::array<std::optional<double>, COLOUR_BANDS> bands;
    ColourPoint point;
};
std::optional<RecordColour> record_colour(int family, int mode, const QByteArray &raw);

// The JSON text of a row's `bands`: 31 numbers (shortest decimal of the
// stored 32-bit float), null for a marker or a value that is not finite.
void append_json_bands(QByteArray &out, const std::array<std::optional<double>, COLOUR_BANDS> &bands);
// The JSON text of a row's `colour`: {cct, complementary, dominant_nm, duv,
// outside_locus, peak_nm, purity, u, u_prime, v, v_prime, x, y} (the order
// a QJsonObject sorts them in) with the digits colour_number gives them
// (numbers, or null where "----"; dominant_nm with one decimal, purity with
// three; complementary true or false beside a dominant_nm, else null;
// outside_locus true or false beside x, y, else null); `u` and `v` repeat
// u′ and v′ under their old names for one release.
void append_json_colour(QByteArray &out, const ColourPoint &point);
// A quantity as the JSON carries it: the number colour_number writes
// (rounded half away from zero, "-0.0000" never), or empty for "----".
std::optional<double> json_rounded(const std::optional<double> &value, int decimals);

// The two fields above, `bands` and `colour`, put into a JSON object (read
// back from their text); nothing for a family without spectra. ProtocolError
// for a record of another length.
void add_colour_fields(QJsonObject &row, int family, int mode, const QByteArray &raw);

}  // namespace orvantis
