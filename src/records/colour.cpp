#include "records/colour.h"

#include "records/json_text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>
#include <vector>

namespace orvantis {

// CIE 1931 2° standard observer, x̄, ȳ, z̄, 360 to 830 nm in 5 nm steps, as
// the CIE tabulates it.
const std::array<ColourMatch, CMF_ROWS> CIE1931_2DEG{{
    {0.0001299, 3.917e-06, 0.0006061}, // 360
    {0.0002321, 6.965e-06, 0.001086}, // 365
    {0.0004149, 1.239e-05, 0.001946}, // 370
    {0.0007416, 2.202e-05, 0.003486}, // 375
    {0.001368, 3.9e-05, 0.006450001}, // 380
    {0.002236, 6.4e-05, 0.01054999}, // 385
    {0.004243, 0.00012, 0.02005001}, // 390
    {0.00765, 0.000217, 0.03621}, // 395
    {0.01431, 0.000396, 0.06785001}, // 400
    {0.02319, 0.00064, 0.1102}, // 405
    {0.04351, 0.00121, 0.2074}, // 410
    {0.07763, 0.00218, 0.3713}, // 415
    {0.13438, 0.004, 0.6456}, // 420
    {0.21477, 0.0073, 1.0390501}, // 425
    {0.2839, 0.0116, 1.3856}, // 430
    {0.3285, 0.01684, 1.62296}, // 435
    {0.34828, 0.023, 1.74706}, // 440
    {0.34806, 0.0298, 1.7826}, // 445
    {0.3362, 0.038, 1.77211}, // 450
    {0.3187, 0.048, 1.7441}, // 455
    {0.2908, 0.06, 1.6692}, // 460
    {0.2511, 0.0739, 1.5281}, // 465
    {0.19536, 0.09098, 1.28764}, // 470
    {0.1421, 0.1126, 1.0419}, // 475
    {0.09564, 0.13902, 0.8129501}, // 480
    {0.05795001, 0.1693, 0.6162}, // 485
    {0.03201, 0.20802, 0.46518}, // 490
    {0.0147, 0.2586, 0.3533}, // 495
    {0.0049, 0.323, 0.272}, // 500
    {0.0024, 0.4073, 0.2123}, // 505
    {0.0093, 0.503, 0.1582}, // 510
    {0.0291, 0.6082, 0.1117}, // 515
    {0.06327, 0.71, 0.07824999}, // 520
    {0.1096, 0.7932, 0.05725001}, // 525
    {0.1655, 0.862, 0.04216}, // 530
    {0.2257499, 0.9148501, 0.02984}, // 535
    {0.2904, 0.954, 0.0203}, // 540
    {0.3597, 0.9803, 0.0134}, // 545
    {0.4334499, 0.9949501, 0.008749999}, // 550
    {0.5120501, 1, 0.005749999}, // 555
    {0.5945, 0.995, 0.0039}, // 560
    {0.6784, 0.9786, 0.002749999}, // 565
    {0.7621, 0.952, 0.0021}, // 570
    {0.8425, 0.9154, 0.0018}, // 575
    {0.9163, 0.87, 0.001650001}, // 580
    {0.9786, 0.8163, 0.0014}, // 585
    {1.0263, 0.757, 0.0011}, // 590
    {1.0567, 0.6949, 0.001}, // 595
    {1.0622, 0.631, 0.0008}, // 600
    {1.0456, 0.5668, 0.0006}, // 605
    {1.0026, 0.503, 0.00034}, // 610
    {0.9384, 0.4412, 0.00024}, // 615
    {0.8544499, 0.381, 0.00019}, // 620
    {0.7514, 0.321, 0.0001}, // 625
    {0.6424, 0.265, 4.999999e-05}, // 630
    {0.5419, 0.217, 3e-05}, // 635
    {0.4479, 0.175, 2e-05}, // 640
    {0.3608, 0.1382, 1e-05}, // 645
    {0.2835, 0.107, 0}, // 650
    {0.2187, 0.0816, 0}, // 655
    {0.1649, 0.061, 0}, // 660
    {0.1212, 0.04458, 0}, // 665
    {0.0874, 0.032, 0}, // 670
    {0.0636, 0.0232, 0}, // 675
    {0.04677, 0.017, 0}, // 680
    {0.0329, 0.01192, 0}, // 685
    {0.0227, 0.00821, 0}, // 690
    {0.01584, 0.005723, 0}, // 695
    {0.01135916, 0.004102, 0}, // 700
    {0.008110916, 0.002929, 0}, // 705
    {0.005790346, 0.002091, 0}, // 710
    {0.004109457, 0.001484, 0}, // 715
    {0.002899327, 0.001047, 0}, // 720
    {0.00204919, 0.00074, 0}, // 725
    {0.001439971, 0.00052, 0}, // 730
    {0.0009999493, 0.0003611, 0}, // 735
    {0.0006900786, 0.0002492, 0}, // 740
    {0.0004760213, 0.0001719, 0}, // 745
    {0.0003323011, 0.00012, 0}, // 750
    {0.0002348261, 8.48e-05, 0}, // 755
    {0.0001661505, 6e-05, 0}, // 760
    {0.000117413, 4.24e-05, 0}, // 765
    {8.307527e-05, 3e-05, 0}, // 770
    {5.870652e-05, 2.12e-05, 0}, // 775
    {4.150994e-05, 1.499e-05, 0}, // 780
    {2.935326e-05, 1.06e-05, 0}, // 785
    {2.067383e-05, 7.4657e-06, 0}, // 790
    {1.455977e-05, 5.2578e-06, 0}, // 795
    {1.025398e-05, 3.7029e-06, 0}, // 800
    {7.221456e-06, 2.6078e-06, 0}, // 805
    {5.085868e-06, 1.8366e-06, 0}, // 810
    {3.581652e-06, 1.2934e-06, 0}, // 815
    {2.522525e-06, 9.1093e-07, 0}, // 820
    {1.776509e-06, 6.4153e-07, 0}, // 825
    {1.251141e-06, 4.5181e-07, 0}, // 830
}};

const ColourMatch &colour_match(int nm) { return CIE1931_2DEG.at(std::size_t((nm - CMF_FIRST_NM) / CMF_STEP_NM)); }

namespace {

// Below this, a temperature step of the search no longer moves the result.
constexpr double SEARCH_MIRED_MIN = 1e6 / 50000.0;  // 50000 K
constexpr double SEARCH_MIRED_MAX = 1e6 / 500.0;    // 500 K

struct Xyz {
    double x = 0, y = 0, z = 0;
};

// Per row of the observer: λ⁻⁵ (λ in µm) and c₂ / λ, computed once.
struct PlanckRow {
    double inv_l5 = 0;
    double c2_over_l = 0;
};
const std::array<PlanckRow, CMF_ROWS> &planck_rows()
{
    static const std::array<PlanckRow, CMF_ROWS> rows = [] {
        std::array<PlanckRow, CMF_ROWS> r{};
        for (int i = 0; i < CMF_ROWS; ++i) {
            const double metres = (CMF_FIRST_NM + CMF_STEP_NM * i) * 1e-9;
            const double micrometres = metres * 1e6;
            r[std::size_t(i)] = {1.0 / std::pow(micrometres, 5.0), PLANCK_C2 / metres};
        }
        return r;
    }();
    return rows;
}

Xyz planck_xyz(double kelvin)
{
    // Relative spectral radiance: λ⁻⁵ / (exp(c₂ / λT) − 1), the constant
    // factor left out (it cancels in every ratio).
    const std::array<PlanckRow, CMF_ROWS> &rows = planck_rows();
    Xyz sum;
    for (std::size_t i = 0; i < std::size_t(CMF_ROWS); ++i) {
        const double m = rows[i].inv_l5 / std::expm1(rows[i].c2_over_l / kelvin);
        sum.x += m * CIE1931_2DEG[i].x;
        sum.y += m * CIE1931_2DEG[i].y;
        sum.z += m * CIE1931_2DEG[i].z;
    }
    return sum;
}

Ucs ucs_of(const Xyz &t)
{
    const double d = t.x + 15.0 * t.y + 3.0 * t.z;
    return {4.0 * t.x / d, 6.0 * t.y / d};
}

double distance2(Ucs a, Ucs b) { return (a.u - b.u) * (a.u - b.u) + (a.v - b.v) * (a.v - b.v); }

// A node of the locus table: the locus point at a whole mired and its
// derivative with respect to the mired, both from the whole observer table.
struct LocusNode {
    Ucs at;
    Ucs slope;
};

LocusNode locus_node(double mired)
{
    // X(μ) = Σ x̄ᵢ λᵢ⁻⁵ / (exp(aᵢ μ) − 1) with aᵢ = c₂ / (λᵢ · 10⁶ K), and its
    // derivative term by term; then the quotient rule for u = 4X / D and
    // v = 6Y / D with D = X + 15Y + 3Z.
    const std::array<PlanckRow, CMF_ROWS> &rows = planck_rows();
    Xyz sum, slope;
    for (std::size_t i = 0; i < std::size_t(CMF_ROWS); ++i) {
        const double a = rows[i].c2_over_l * 1e-6;
        const double em1 = std::expm1(a * mired);
        const double m = rows[i].inv_l5 / em1;
        const double dm = -rows[i].inv_l5 * a * (em1 + 1.0) / (em1 * em1);
        sum.x += m * CIE1931_2DEG[i].x;
        sum.y += m * CIE1931_2DEG[i].y;
        sum.z += m * CIE1931_2DEG[i].z;
        slope.x += dm * CIE1931_2DEG[i].x;
        slope.y += dm * CIE1931_2DEG[i].y;
        slope.z += dm * CIE1931_2DEG[i].z;
    }
    const double d = sum.x + 15.0 * sum.y + 3.0 * sum.z;
    const double dd = slope.x + 15.0 * slope.y + 3.0 * slope.z;
    return {{4.0 * sum.x / d, 6.0 * sum.y / d},
            {4.0 * (slope.x * d - sum.x * dd) / (d * d), 6.0 * (slope.y * d - sum.y * dd) / (d * d)}};
}

// The locus at every whole mired of the search range with its slope,
// computed once.
const std::vector<LocusNode> &locus_table()
{
    static const std::vector<LocusNode> table = [] {
        std::vector<LocusNode> nodes;
        for (int m = int(SEARCH_MIRED_MIN); m <= int(SEARCH_MIRED_MAX); ++m)
            nodes.push_back(locus_node(m));
        return nodes;
    }();
    return table;
}

// The locus between the whole mireds of the table: the cubic through the two
// nodes around `mired` with their slopes (Hermite). Over one mired it keeps
// to the locus far closer than the search resolves; the test holds the
// result to a brute-force search on the locus itself (0.01 K, 1e-6 in Duv).
LocusNode locus_between(const std::vector<LocusNode> &table, double mired)
{
    const double offset = mired - SEARCH_MIRED_MIN;
    const std::size_t i = std::min(std::size_t(std::max(offset, 0.0)), table.size() - 2);
    const double t = offset - double(i);
    const LocusNode &p = table[i];
    const LocusNode &q = table[i + 1];
    const double t2 = t * t, t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    const double d00 = 6 * t2 - 6 * t, d10 = 3 * t2 - 4 * t + 1, d01 = -6 * t2 + 6 * t, d11 = 3 * t2 - 2 * t;
    return {{h00 * p.at.u + h10 * p.slope.u + h01 * q.at.u + h11 * q.slope.u,
             h00 * p.at.v + h10 * p.slope.v + h01 * q.at.v + h11 * q.slope.v},
            {d00 * p.at.u + d10 * p.slope.u + d01 * q.at.u + d11 * q.slope.u,
             d00 * p.at.v + d10 * p.slope.v + d01 * q.at.v + d11 * q.slope.v}};
}

double cross(Chromaticity a, Chromaticity b) { return a.x * b.y - a.y * b.x; }

// The spectral locus, 380 to 700 nm in 5 nm steps, in x, y.
const std::vector<Chromaticity> &spectral_locus()
{
    static const std::vector<Chromaticity> locus = [] {
        std::vector<Chromaticity> points;
        for (int nm = LOCUS_FIRST_NM; nm <= LOCUS_LAST_NM; nm += CMF_STEP_NM) {
            const ColourMatch &m = colour_match(nm);
            const double sum = m.x + m.y + m.z;
            points.push_back({m.x / sum, m.y / sum});
        }
        return points;
    }();
    return locus;
}

// Where the ray E + t·direction (t > 0) leaves the locus: the largest t over
// the edges it meets, and the wavelength there (none on the purple line). At
// a corner shared by the two, the spectral edge wins.
struct Exit {
    double t = 0;
    std::optional<double> nm;
};
std::optional<Exit> locus_exit(Chromaticity direction, bool with_purple_line)
{
    const std::vector<Chromaticity> &locus = spectral_locus();
    const std::size_t n = locus.size();
    std::optional<Exit> found;
    for (std::size_t k = 0; k < (with_purple_line ? n : n - 1); ++k) {
        const Chromaticity a = locus[k];
        const Chromaticity b = locus[(k + 1) % n];
        const Chromaticity edge{b.x - a.x, b.y - a.y};
        const Chromaticity from_white{a.x - WHITE_E, a.y - WHITE_E};
        const double d = cross(direction, edge);
        if (d == 0)
            continue;
        const double t = cross(from_white, edge) / d;
        const double s = cross(from_white, direction) / d;
        if (!(t > 0) || s < -1e-12 || s > 1 + 1e-12)
            continue;
        const bool purple = k == n - 1;
        if (found && (t < found->t * (1 - 1e-12) || (purple && t <= found->t * (1 + 1e-12))))
            continue;
        found = Exit{t, purple ? std::nullopt
                               : std::optional<double>(LOCUS_FIRST_NM + CMF_STEP_NM * (double(k) + std::clamp(s, 0.0, 1.0)))};
    }
    return found;
}

std::optional<double> kept(double value) { return std::isfinite(value) ? std::optional<double>(value) : std::nullopt; }

}  // namespace

Chromaticity planck_xy(double kelvin)
{
    const Xyz t = planck_xyz(kelvin);
    const double sum = t.x + t.y + t.z;
    return {t.x / sum, t.y / sum};
}

Ucs planck_uv(double kelvin) { return ucs_of(planck_xyz(kelvin)); }

Ucs uv_of(Chromaticity xy)
{
    const double d = -2.0 * xy.x + 12.0 * xy.y + 3.0;
    return {4.0 * xy.x / d, 6.0 * xy.y / d};
}

Hue hue_of(Chromaticity xy)
{
    Hue hue;
    const Chromaticity direction{xy.x - WHITE_E, xy.y - WHITE_E};
    if (direction.x == 0 && direction.y == 0)
        return hue;
    const std::optional<Exit> out = locus_exit(direction, true);
    if (!out)  // not a finite point
        return hue;
    hue.purity = 1.0 / out->t;
    if (hue.purity < HUE_PURITY_MIN)
        return hue;
    if (out->nm) {
        hue.wavelength_nm = out->nm;
    } else if (const std::optional<Exit> opposite = locus_exit({-direction.x, -direction.y}, false)) {
        hue.wavelength_nm = opposite->nm;
        hue.complementary = true;
    }
    return hue;
}

CctDuv nearest_planckian(Ucs point)
{
    // The nearest whole mired of the table first: every eighth node, then
    // the nodes around the nearest of those (within 0.05 of the locus the
    // distance has one minimum over many times eight mired); then a
    // golden-section search between its neighbours along the cubic through
    // the nodes.
    const std::vector<LocusNode> &table = locus_table();
    const auto nearest_node = [&](std::size_t from, std::size_t to, std::size_t step) {
        std::size_t best = from;
        double best_d2 = std::numeric_limits<double>::infinity();
        for (std::size_t i = from; i <= to; i += step) {
            const double d2 = distance2(point, table[i].at);
            if (d2 < best_d2) {
                best_d2 = d2;
                best = i;
            }
        }
        return best;
    };
    constexpr std::size_t COARSE = 8;
    const std::size_t last = table.size() - 1;
    const std::size_t coarse = nearest_node(0, last, COARSE);
    const std::size_t best =
        nearest_node(coarse > COARSE ? coarse - COARSE : 0, std::min(last, coarse + COARSE), 1);
    const auto along = [&](double mired) { return distance2(point, locus_between(table, mired).at); };
    const double centre = SEARCH_MIRED_MIN + double(best);
    double lo = std::max(SEARCH_MIRED_MIN, centre - 1.0);
    double hi = std::min(SEARCH_MIRED_MAX, centre + 1.0);
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - ratio * (hi - lo);
    double b = lo + ratio * (hi - lo);
    double fa = along(a);
    double fb = along(b);
    while (hi - lo > 1e-6) {  // 0.0004 K at 20000 K
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - ratio * (hi - lo);
            fa = along(a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + ratio * (hi - lo);
            fb = along(b);
        }
    }
    const double mired = (lo + hi) / 2.0;
    const LocusNode foot = locus_between(table, mired);
    // The side: the locus runs towards lower temperatures (higher mired);
    // its normal turned a quarter anticlockwise points above it.
    const double side = -foot.slope.v * (point.u - foot.at.u) + foot.slope.u * (point.v - foot.at.v);
    const double distance = std::sqrt(distance2(point, foot.at));
    return {1e6 / mired, side < 0 ? -distance : distance};
}

std::optional<CctDuv> correlated_colour(Ucs point)
{
    const CctDuv nearest = nearest_planckian(point);
    if (nearest.cct >= CCT_MIN - CCT_TOLERANCE && nearest.cct <= CCT_MAX + CCT_TOLERANCE
        && std::abs(nearest.duv) <= DUV_LIMIT + DUV_TOLERANCE)
        return nearest;
    return std::nullopt;
}

ColourPoint colour_of(const QList<double> &bands)
{
    ColourPoint point;
    double X = 0, Y = 0, Z = 0;
    double positive = 0, negative = 0;
    int peak = -1;
    for (qsizetype j = 0; j < bands.size() && j < COLOUR_BANDS; ++j) {
        const double v = bands[j];
        if (!std::isfinite(v))
            return point;
        (v > 0 ? positive : negative) += std::abs(v);
        const ColourMatch &match = colour_match(FIRST_BAND_NM + BAND_STEP_NM * int(j));
        X += v * match.x;
        Y += v * match.y;
        Z += v * match.z;
        if (peak < 0 || v > bands[peak])
            peak = int(j);
    }
    if (peak < 0 || !(bands[peak] > 0) || negative > NEGATIVE_SHARE_MAX * positive)
        return point;
    const double sum = X + Y + Z;
    if (!(sum > 0) || !std::isfinite(sum))
        return point;
    const double d = X + 15.0 * Y + 3.0 * Z;
    point.x = kept(X / sum);
    point.y = kept(Y / sum);
    point.u = kept(4.0 * X / d);
    point.v = kept(9.0 * Y / d);
    point.peak_nm = FIRST_BAND_NM + BAND_STEP_NM * peak;
    if (!point.u || !point.v)
        return {};
    const Hue hue = hue_of({*point.x, *point.y});
    if (hue.purity > 1.0 + LOCUS_TOLERANCE) {
        point.outside_locus = true;
        return point;
    }
    point.dominant_nm = hue.wavelength_nm;
    point.complementary = hue.complementary;
    point.purity = std::min(hue.purity, 1.0);
    if (const std::optional<CctDuv> nearest = correlated_colour({*point.u, *point.v * 2.0 / 3.0})) {
        point.cct = nearest->cct;
        point.duv = nearest->duv;
    }
    return point;
}

int spectrum_start_slot(int family, int mode) { return (family == 1 || family == 4) && mode == 1 ? 0 : 15; }

std::array<std::optional<double>, COLOUR_BANDS> record_bands(const QList<SlotValue> &decoded, int start)
{
    std::array<std::optional<double>, COLOUR_BANDS> bands;
    for (int j = 0; j < COLOUR_BANDS; ++j)
        if (const double *number = std::get_if<double>(&decoded.at(start + j)))
            bands[std::size_t(j)] = *number;
    return bands;
}

QList<double> spectrum_values(const QList<SlotValue> &decoded, int start)
{
    QList<double> values;
    values.reserve(COLOUR_BANDS);
    for (const std::optional<double> &band : record_bands(decoded, start))
        values.append(band.value_or(0.0));
    return values;
}

namespace {
constexpr double EXACT_POWERS_OF_TEN[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
}  // namespace

QString colour_number(const std::optional<double> &value, int decimals)
{
    if (!value)
        return QStringLiteral("----");
    // A Duv that rounds to zero is written without a sign. Half a unit of
    // the last digit by one division, rounded the same on every machine
    // (std::pow's last bit differs between C libraries, which decided a
    // value of exactly 0.00005 differently on Windows).
    const double half = decimals >= 0 && decimals <= 9 ? 0.5 / EXACT_POWERS_OF_TEN[decimals] : 0.5 * std::pow(10.0, -decimals);
    const double shown = std::abs(*value) < half ? 0.0 : *value;
    return QString::number(shown, 'f', decimals);
}

QString colour_summary(const QString &number, const QString &name, const ColourPoint &point, bool chinese)
{
    const QString dashes = QStringLiteral("----");
    QString head = (chinese ? QStringLiteral("序号 ") : QStringLiteral("NO ")) + number;
    if (!name.isEmpty())
        head += QStringLiteral("  ") + name;
    const QString cct = point.cct ? colour_number(point.cct, 0) + QStringLiteral(" K") : dashes;
    const QString peak = point.peak_nm ? QString::number(*point.peak_nm) + QStringLiteral(" nm") : dashes;
    QStringList lines{head,
                      QStringLiteral("x = ") + colour_number(point.x, 4) + QStringLiteral(",  y = ")
                          + colour_number(point.y, 4),
                      QStringLiteral("u′ = ") + colour_number(point.u, 4) + QStringLiteral(",  v′ = ")
                          + colour_number(point.v, 4),
                      (chinese ? QStringLiteral("色温 = ") : QStringLiteral("CCT = ")) + cct,
                      QStringLiteral("Duv = ") + colour_number(point.duv, 4),
                      (chinese ? QStringLiteral("峰值波长 = ") : QStringLiteral("Peak = ")) + peak};
    if (point.outside_locus)
        lines.append(chinese ? QStringLiteral("在光谱轨迹之外") : QStringLiteral("Outside the spectral locus"));
    return lines.join(QLatin1Char('\n'));
}

bool has_spectrum(int family) { return family >= 1 && family <= 5; }

std::optional<RecordColour> record_colour(int family, int mode, const QByteArray &raw)
{
    if (!has_spectrum(family))
        return std::nullopt;
    if (raw.size() != RECORD_SIZE)
        throw ProtocolError("record must be 196 bytes");
    RecordColour colour;
    QList<double> values(COLOUR_BANDS, 0.0);
    const QByteArrayView view(raw);
    const int start = spectrum_start_slot(family, mode);
    for (int j = 0; j < COLOUR_BANDS; ++j)
        if (const SlotValue slot = decode_value(view.sliced(4 * (start + j), 4), true);
            const double *number = std::get_if<double>(&slot))
            colour.bands[std::size_t(j)] = values[j] = *number;
    colour.point = colour_of(values);
    return colour;
}

void append_json_bands(QByteArray &out, const std::array<std::optional<double>, COLOUR_BANDS> &bands)
{
    const qsizetype at = out.size();
    out.resize(at + qsizetype(bands.size()) * (JSON_NUMBER_ROOM + 1) + 2);
    char *cursor = out.data() + at;
    *cursor++ = '[';
    for (std::size_t j = 0; j < bands.size(); ++j) {
        if (j > 0)
            *cursor++ = ',';
        cursor = put_json_float(cursor, bands[j] && std::isfinite(*bands[j]) ? float(*bands[j])
                                                                           : std::numeric_limits<float>::quiet_NaN());
    }
    *cursor++ = ']';
    out.resize(cursor - out.constData());
}

std::optional<double> json_rounded(const std::optional<double> &value, int decimals)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    double v = *value;
    // As colour_number: a value that rounds to zero is plain 0.
    const double half = decimals >= 0 && decimals < int(std::size(EXACT_POWERS_OF_TEN)) ? 0.5 / EXACT_POWERS_OF_TEN[decimals]
                                                                                 : 0.5 * std::pow(10.0, -decimals);
    if (std::abs(v) < half)
        return 0.0;
    // QString::number rounds an exact half away from zero, std::to_chars to
    // even. v lies exactly half way between two texts when v·2^(decimals+1)
    // is an odd whole number (5^decimals being odd); one step away from zero
    // then rounds the way the texts do.
    const double doubled = std::ldexp(v, decimals + 1);
    if (std::floor(doubled) == doubled && std::fmod(doubled, 2.0) != 0.0)
        v = std::nextafter(v, v > 0 ? std::numeric_limits<double>::infinity()
                                    : -std::numeric_limits<double>::infinity());
    char text[400];
    const std::to_chars_result printed = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    if (printed.ec != std::errc())
        return v;  // beyond 1e300: no digits after the point to round
    double read = v;
    std::from_chars(text, printed.ptr, read);
    return read;
}

namespace {

// json_rounded(value, decimals) written as put_json_number writes it. The
// usual value, below 10^9 in units of the last decimal and not within 10^-6
// of a half, is rounded in one multiplication (its error, below 2^-23 of a
// unit, can't cross a half) and written from its digits.
char *put_json_rounded(char *at, const std::optional<double> &value, int decimals)
{
    if (!value || !std::isfinite(*value)) {
        std::memcpy(at, "null", 4);
        return at + 4;
    }
    if (decimals >= 0 && decimals < int(std::size(EXACT_POWERS_OF_TEN))) {
        const double units = std::abs(*value) * EXACT_POWERS_OF_TEN[decimals];
        const double below = std::floor(units);
        if (units < 1e9 && std::abs(units - below - 0.5) > 1e-6) {
            quint64 digits = quint64(below) + (units - below > 0.5 ? 1 : 0);
            if (digits == 0) {
                *at = '0';  // as colour_number: nothing left is plain 0
                return at + 1;
            }
            int exponent = -decimals;
            while (digits % 10 == 0) {
                digits /= 10;
                ++exponent;
            }
            return put_json_decimal(at, *value < 0, digits, exponent);
        }
    }
    return put_json_number(at, *json_rounded(value, decimals));
}

}  // namespace

void append_json_colour(QByteArray &out, const ColourPoint &point)
{
    const qsizetype at = out.size();
    out.resize(at + 13 * (JSON_NUMBER_ROOM + 20) + 2);
    char *cursor = out.data() + at;
    const auto key = [&cursor](const char *text) {
        const std::size_t length = std::strlen(text);
        std::memcpy(cursor, text, length);
        cursor += length;
    };
    const auto number = [&](const char *name, const std::optional<double> &value, int decimals) {
        key(name);
        cursor = put_json_rounded(cursor, value, decimals);
    };
    const auto flag = [&](const char *name, bool given, bool value) {
        key(name);
        key(!given ? "null" : value ? "true" : "false");
    };
    number("{\"cct\":", point.cct, 0);
    flag(",\"complementary\":", point.dominant_nm.has_value(), point.complementary);
    number(",\"dominant_nm\":", point.dominant_nm, 1);
    number(",\"duv\":", point.duv, 4);
    flag(",\"outside_locus\":", point.x.has_value(), point.outside_locus);
    key(",\"peak_nm\":");
    if (point.peak_nm)
        cursor = put_json_number(cursor, *point.peak_nm);
    else
        key("null");
    number(",\"purity\":", point.purity, 3);
    // u and v: the old names of u′ and v′, for one release; each number is
    // written once and repeated.
    const auto twice = [&](const char *name, const char *old_name, const std::optional<double> &value) {
        key(old_name);
        const char *const written = cursor;
        cursor = put_json_rounded(cursor, value, 4);
        const std::size_t length = std::size_t(cursor - written);
        key(name);
        std::memcpy(cursor, written, length);
        cursor += length;
    };
    twice(",\"u_prime\":", ",\"u\":", point.u);
    twice(",\"v_prime\":", ",\"v\":", point.v);
    number(",\"x\":", point.x, 4);
    number(",\"y\":", point.y, 4);
    *cursor++ = '}';
    out.resize(cursor - out.constData());
}

void add_colour_fields(QJsonObject &row, int family, int mode, const QByteArray &raw)
{
    const std::optional<RecordColour> colour = record_colour(family, mode, raw);
    if (!colour)
        return;
    QByteArray text = "{\"bands\":";
    append_json_bands(text, colour->bands);
    text += ",\"colour\":";
    append_json_colour(text, colour->point);
    text += '}';
    const QJsonObject read = QJsonDocument::fromJson(text).object();
    for (auto field = read.begin(); field != read.end(); ++field)
        row.insert(field.key(), field.value());
}

}  // namespace orvantis
