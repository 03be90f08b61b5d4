// The colour of a spectrum: the shipped observer against the CIE's table,
// chromaticity, the Planckian locus, CCT and Duv with their range rules,
// dominant wavelength and purity, the JSON fields of a row, lamp spectra
// against CCTs worked out elsewhere, and the simulated records' CCT column.

#include "records/colour.h"
#include "sim/sim_instrument.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>

using namespace orvantis;

namespace {

QList<double> single_band(int nm, double value = 1.0)
{
    QList<double> bands(COLOUR_BANDS, 0.0);
    bands[(nm - FIRST_BAND_NM) / BAND_STEP_NM] = value;
    return bands;
}

// A point at `duv` from the locus at `kelvin`, along the locus's normal.
Ucs off_locus(double kelvin, double duv)
{
    const Ucs foot = planck_uv(kelvin);
    const Ucs warmer = planck_uv(kelvin - 1.0);
    const Ucs cooler = planck_uv(kelvin + 1.0);
    const double tu = warmer.u - cooler.u;
    const double tv = warmer.v - cooler.v;
    const double length = std::hypot(tu, tv);
    return {foot.u - duv * tv / length, foot.v + duv * tu / length};
}

// The slow way, written apart from the program's search: the black body's
// u, v summed over the whole observer table at every evaluation, the
// nearest whole mired from 20 to 2000 by a full scan, then a golden-section
// search between its neighbours down to 1e-7 mired (4e-5 K at 20000 K).
Ucs reference_uv(double mired)
{
    double X = 0, Y = 0, Z = 0;
    for (int i = 0; i < CMF_ROWS; ++i) {
        const double metres = (CMF_FIRST_NM + CMF_STEP_NM * i) * 1e-9;
        const double radiance = std::pow(metres * 1e6, -5.0) / std::expm1(PLANCK_C2 / (metres * 1e6 / mired));
        X += radiance * CIE1931_2DEG[std::size_t(i)].x;
        Y += radiance * CIE1931_2DEG[std::size_t(i)].y;
        Z += radiance * CIE1931_2DEG[std::size_t(i)].z;
    }
    const double d = X + 15.0 * Y + 3.0 * Z;
    return {4.0 * X / d, 6.0 * Y / d};
}

CctDuv reference_nearest(Ucs point)
{
    const auto d2 = [&](double mired) {
        const Ucs at = reference_uv(mired);
        return (at.u - point.u) * (at.u - point.u) + (at.v - point.v) * (at.v - point.v);
    };
    double best = 20, best_d2 = d2(best);
    for (double m = 21; m <= 2000; m += 1)
        if (const double here = d2(m); here < best_d2) {
            best = m;
            best_d2 = here;
        }
    double lo = std::max(20.0, best - 1), hi = std::min(2000.0, best + 1);
    while (hi - lo > 1e-7) {
        const double a = lo + (hi - lo) * 0.381966, b = hi - (hi - lo) * 0.381966;
        if (d2(a) < d2(b))
            hi = b;
        else
            lo = a;
    }
    const double mired = (lo + hi) / 2;
    const Ucs foot = reference_uv(mired);
    const Ucs warmer = reference_uv(mired + 1e-3), cooler = reference_uv(mired - 1e-3);
    const double side = -(warmer.v - cooler.v) * (point.u - foot.u) + (warmer.u - cooler.u) * (point.v - foot.v);
    return {1e6 / mired, std::copysign(std::sqrt(d2(mired)), side)};
}

QByteArray record_with(const QList<std::pair<int, float>> &numbers, int marker_slot = -1)
{
    QByteArray raw(RECORD_SIZE, '\0');
    for (const auto &[slot, value] : numbers)
        qToLittleEndian<float>(value, raw.data() + 4 * slot);
    if (marker_slot >= 0)
        std::copy(NO_DATA.begin(), NO_DATA.end(), raw.begin() + 4 * marker_slot);
    return raw;
}

}  // namespace

class TestColour : public QObject {
    Q_OBJECT

private slots:
    // Every shipped row of x̄, ȳ, z̄ is the CIE's value, 360 to 830 nm.
    void observer_equals_cie_table()
    {
        QFile file(QStringLiteral(ORVANTIS_CIE_TABLE));
        if (!file.exists())
            QSKIP("the CIE 1931 table is not beside this checkout");
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        int rows = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromLatin1(file.readLine()).trimmed();
            if (line.isEmpty() || !line.front().isDigit())
                continue;
            const QStringList cells = line.split(QLatin1Char(','));
            QCOMPARE(cells.size(), 4);
            const int nm = cells[0].toInt();
            QCOMPARE(nm, CMF_FIRST_NM + CMF_STEP_NM * rows);
            const ColourMatch &match = colour_match(nm);
            QCOMPARE(match.x, cells[1].toDouble());
            QCOMPARE(match.y, cells[2].toDouble());
            QCOMPARE(match.z, cells[3].toDouble());
            ++rows;
        }
        QCOMPARE(rows, CMF_ROWS);
    }

    // One band alone: the spectral locus point of its wavelength (CIE 1931
    // spectral locus, x̄, ȳ, z̄ at 550 nm = 0.43345, 0.99495, 0.00875).
    void single_band_gives_its_spectral_point()
    {
        const ColourPoint point = colour_of(single_band(550, 2.5));
        QVERIFY(point.x && point.y && point.u && point.v);
        QVERIFY(std::abs(*point.x - 0.3016) < 0.0001);
        QVERIFY(std::abs(*point.y - 0.6923) < 0.0001);
        QVERIFY(std::abs(*point.u - 0.1127) < 0.0001);
        QVERIFY(std::abs(*point.v - 0.5821) < 0.0001);
        QCOMPARE(point.peak_nm, std::optional<int>(550));
        // Far above the locus: no CCT, no Duv.
        QVERIFY(!point.cct);
        QVERIFY(!point.duv);
    }

    // CIE illuminant A is the black body at 2856 K: x 0.4476, y 0.4074.
    void locus_at_illuminant_a()
    {
        const Chromaticity a = planck_xy(2856.0);
        QVERIFY2(std::abs(a.x - 0.4476) < 0.0002, qPrintable(QString::number(a.x)));
        QVERIFY2(std::abs(a.y - 0.4074) < 0.0002, qPrintable(QString::number(a.y)));
    }

    // D65's white point: CCT 6504 K, Duv 0.0032 (CIE 15 and its uv values).
    void d65_white_point()
    {
        const std::optional<CctDuv> d65 = correlated_colour(uv_of({0.3127, 0.3290}));
        QVERIFY(d65);
        QVERIFY2(std::abs(d65->cct - 6504.0) <= 5.0, qPrintable(QString::number(d65->cct)));
        QVERIFY2(std::abs(d65->duv - 0.0032) <= 0.0002, qPrintable(QString::number(d65->duv)));
    }

    void planckian_points_data()
    {
        QTest::addColumn<double>("kelvin");
        for (double k : {1001.0, 1500.0, 2700.0, 4000.0, 6500.0, 12000.0, 19999.0})
            QTest::addRow("%g K", k) << k;
    }
    // A point of the locus is its own temperature, at no distance.
    void planckian_points()
    {
        QFETCH(double, kelvin);
        const std::optional<CctDuv> found = correlated_colour(planck_uv(kelvin));
        QVERIFY2(found, qPrintable(QString::number(nearest_planckian(planck_uv(kelvin)).cct)));
        QVERIFY2(std::abs(found->cct - kelvin) <= 1.0, qPrintable(QString::number(found->cct)));
        QVERIFY2(std::abs(found->duv) <= 0.0001, qPrintable(QString::number(found->duv)));
    }

    void same_as_brute_force_data()
    {
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<double>("duv");
        for (double k : {1000.0, 1234.0, 1500.0, 2000.0, 2700.0, 3456.0, 4500.0, 5700.0, 6500.0, 8000.0, 10000.0,
                         13000.0, 16543.0, 20000.0})
            for (double duv : {-0.05, -0.031, -0.01, -0.002, 0.0, 0.004, 0.02, 0.05})
                QTest::addRow("%g K, Duv %g", k, duv) << k << duv;
    }
    // The program's search (a table of the locus with a local refinement)
    // against the brute-force search above, across the range it shows.
    void same_as_brute_force()
    {
        QFETCH(double, kelvin);
        QFETCH(double, duv);
        const Ucs point = off_locus(kelvin, duv);
        const CctDuv fast = nearest_planckian(point);
        const CctDuv slow = reference_nearest(point);
        QVERIFY2(std::abs(fast.cct - slow.cct) <= 0.01,
                 qPrintable(QStringLiteral("%1 K, %2 K by brute force").arg(fast.cct, 0, 'f', 4).arg(slow.cct, 0, 'f', 4)));
        QVERIFY2(std::abs(fast.duv - slow.duv) <= 1e-6,
                 qPrintable(QStringLiteral("%1, %2 by brute force").arg(fast.duv, 0, 'e', 6).arg(slow.duv, 0, 'e', 6)));
        // And the brute force finds the point where it was put.
        QVERIFY2(std::abs(slow.cct - kelvin) <= 0.01 * kelvin * kelvin / 1e6, qPrintable(QString::number(slow.cct)));
        QVERIFY2(std::abs(slow.duv - duv) <= 1e-6, qPrintable(QString::number(slow.duv)));
    }

    void range_rules_data()
    {
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<double>("duv");
        QTest::addColumn<bool>("given");
        QTest::newRow("3000 K above") << 3000.0 << 0.02 << true;
        QTest::newRow("3000 K below") << 3000.0 << -0.02 << true;
        QTest::newRow("5000 K at the Duv limit") << 5000.0 << 0.049 << true;
        QTest::newRow("5000 K beyond the Duv limit above") << 5000.0 << 0.051 << false;
        QTest::newRow("5000 K beyond the Duv limit below") << 5000.0 << -0.051 << false;
        QTest::newRow("1005 K") << 1005.0 << 0.0 << true;
        QTest::newRow("990 K") << 990.0 << 0.0 << false;
        QTest::newRow("19900 K") << 19900.0 << 0.0 << true;
        QTest::newRow("20500 K") << 20500.0 << 0.0 << false;
        // At, just inside and just outside each limit: a point put exactly
        // at a limit is inside on every machine (the limits' tolerances are
        // 0.01 K and 1e-6 in Duv).
        QTest::newRow("at 1000 K") << 1000.0 << 0.0 << true;
        QTest::newRow("1000.1 K") << 1000.1 << 0.0 << true;
        QTest::newRow("999.9 K") << 999.9 << 0.0 << false;
        QTest::newRow("at 20000 K") << 20000.0 << 0.0 << true;
        QTest::newRow("19999.9 K") << 19999.9 << 0.0 << true;
        QTest::newRow("20000.1 K") << 20000.1 << 0.0 << false;
        QTest::newRow("at Duv 0.05") << 5000.0 << 0.05 << true;
        QTest::newRow("at Duv -0.05") << 5000.0 << -0.05 << true;
        QTest::newRow("Duv 0.04999") << 5000.0 << 0.04999 << true;
        QTest::newRow("Duv 0.05001") << 5000.0 << 0.05001 << false;
        QTest::newRow("Duv -0.05001") << 5000.0 << -0.05001 << false;
        QTest::newRow("at 1000 K and Duv -0.05") << 1000.0 << -0.05 << true;
        QTest::newRow("at 20000 K and Duv 0.05") << 20000.0 << 0.05 << true;
        QTest::newRow("at 20000 K and Duv 0.05001") << 20000.0 << 0.05001 << false;
    }
    // CCT and Duv only between 1000 and 20000 K and within 0.05 of the
    // locus; the sign of Duv says the side (above = towards green).
    void range_rules()
    {
        QFETCH(double, kelvin);
        QFETCH(double, duv);
        QFETCH(bool, given);
        const std::optional<CctDuv> found = correlated_colour(off_locus(kelvin, duv));
        QCOMPARE(bool(found), given);
        if (found) {
            QVERIFY2(std::abs(found->duv - duv) <= 0.0001, qPrintable(QString::number(found->duv)));
            QVERIFY2(std::abs(found->cct - kelvin) <= 1.0, qPrintable(QString::number(found->cct)));
        } else {
            const CctDuv nearest = nearest_planckian(off_locus(kelvin, duv));
            QVERIFY2(nearest.cct < CCT_MIN || nearest.cct > CCT_MAX || std::abs(nearest.duv) > DUV_LIMIT,
                     qPrintable(QStringLiteral("%1 K, Duv %2").arg(nearest.cct).arg(nearest.duv)));
        }
    }

    void dominant_wavelength_data()
    {
        QTest::addColumn<QList<double>>("bands");
        QTest::addColumn<double>("nm");  // 0: none
        QTest::addColumn<bool>("complementary");
        QTest::addColumn<double>("purity");
        QTest::addColumn<double>("purity_tolerance");
        // One band is its own point of the locus.
        QTest::newRow("one band at 450 nm") << single_band(450) << 450.0 << false << 1.0 << 1e-9;
        QTest::newRow("one band at 520 nm") << single_band(520) << 520.0 << false << 1.0 << 1e-9;
        QTest::newRow("one band at 600 nm") << single_band(600) << 600.0 << false << 1.0 << 1e-9;
        QTest::newRow("one band at 700 nm") << single_band(700) << 700.0 << false << 1.0 << 1e-9;
        // The rest were worked out outside this program from the CIE's
        // table: the bands' x, y, then the ray from E to the 380-700 nm
        // locus. 590, 600, 610 nm at 1 : 2 : 1 lie on the chord from 590 to
        // 610 nm, which passes just outside the 5 nm locus near 600 nm.
        QList<double> narrow(COLOUR_BANDS, 0.0);
        narrow[19] = 0.5;
        narrow[20] = 1.0;
        narrow[21] = 0.5;
        QTest::newRow("590-610 nm") << narrow << 598.93 << false << 1.0 << 0.0002;
        // The equal-energy spectrum through the 31 bands: x 0.33335, y 0.33381.
        QTest::newRow("equal energy") << QList<double>(COLOUR_BANDS, 1.0) << 0.0 << false << 0.00149 << 0.00001;
        // Purples: 400 and 700 nm bands; the ray leaves through the purple
        // line, its opposite meets the locus at the complementary wavelength.
        QList<double> purple = single_band(400);
        purple[30] = 1.0;
        QTest::newRow("400 + 700 nm") << purple << 563.68 << true << 0.99936 << 0.00001;
        purple[30] = 3.0;
        QTest::newRow("400 + 3 x 700 nm") << purple << 544.63 << true << 0.99951 << 0.00001;
    }
    // Dominant (or complementary) wavelength and excitation purity against
    // the equal-energy white.
    void dominant_wavelength()
    {
        QFETCH(QList<double>, bands);
        QFETCH(double, nm);
        QFETCH(bool, complementary);
        QFETCH(double, purity);
        QFETCH(double, purity_tolerance);
        const ColourPoint point = colour_of(bands);
        QVERIFY(point.purity);
        QVERIFY2(std::abs(*point.purity - purity) <= purity_tolerance, qPrintable(QString::number(*point.purity, 'f', 6)));
        if (nm == 0) {
            QVERIFY2(!point.dominant_nm, qPrintable(QString::number(point.dominant_nm.value_or(0))));
            return;
        }
        QVERIFY(point.dominant_nm);
        QVERIFY2(std::abs(*point.dominant_nm - nm) <= 0.01, qPrintable(QString::number(*point.dominant_nm, 'f', 3)));
        QCOMPARE(point.complementary, complementary);
    }

    // Points placed on the way from E to the locus: purity is the fraction
    // of the way.
    void purity_along_the_ray()
    {
        const ColourMatch &m = colour_match(600);
        const Chromaticity locus{m.x / (m.x + m.y + m.z), m.y / (m.x + m.y + m.z)};
        for (double f : {0.01, 0.25, 0.5, 0.9}) {
            const Hue hue = hue_of({1.0 / 3 + f * (locus.x - 1.0 / 3), 1.0 / 3 + f * (locus.y - 1.0 / 3)});
            QVERIFY2(std::abs(hue.purity - f) <= 1e-9, qPrintable(QString::number(hue.purity)));
            QVERIFY(hue.wavelength_nm && std::abs(*hue.wavelength_nm - 600.0) <= 1e-6);
            QVERIFY(!hue.complementary);
        }
        const Hue white = hue_of({1.0 / 3, 1.0 / 3});
        QCOMPARE(white.purity, 0.0);
        QVERIFY(!white.wavelength_nm);
        // Just below the white threshold: a purity, no wavelength.
        const Hue near = hue_of({1.0 / 3 + 0.004 * (locus.x - 1.0 / 3), 1.0 / 3 + 0.004 * (locus.y - 1.0 / 3)});
        QVERIFY(std::abs(near.purity - 0.004) <= 1e-9 && !near.wavelength_nm);
    }

    void nothing_to_measure_data()
    {
        QTest::addColumn<QList<double>>("bands");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QList<double> with_nan = single_band(550);
        with_nan[3] = nan;
        QList<double> with_inf = single_band(550);
        with_inf[30] = inf;
        QTest::newRow("all bands zero") << QList<double>(COLOUR_BANDS, 0.0);
        QTest::newRow("negative total") << single_band(500, -1.0);
        QTest::newRow("a band not a number") << with_nan;
        QTest::newRow("an infinite band") << with_inf;
        // No band above zero.
        QList<double> below(COLOUR_BANDS, -0.5);
        QTest::newRow("all bands negative") << below;
        below[7] = 0.0;
        QTest::newRow("the peak band at zero") << below;
        // The meter's noise around zero: X + Y + Z may well be positive.
        QList<double> noise(COLOUR_BANDS), noise_down(COLOUR_BANDS);
        for (int j = 0; j < COLOUR_BANDS; ++j) {
            noise[j] = j % 2 ? -1e-3 : 1e-3;
            noise_down[j] = -noise[j];
        }
        QTest::newRow("bands alternating +-0.001") << noise;
        QTest::newRow("bands alternating -+0.001") << noise_down;
        // Negative bands weighing more than 5 % of the positive ones.
        QList<double> dented = single_band(550, 1.0);
        dented[0] = -0.06;
        QTest::newRow("negative bands 6 % of the positive") << dented;
    }
    // No light, or a value that is no number: every quantity is "----".
    void nothing_to_measure()
    {
        QFETCH(QList<double>, bands);
        const ColourPoint point = colour_of(bands);
        QVERIFY(!point.x && !point.y && !point.u && !point.v && !point.cct && !point.duv && !point.peak_nm);
        QVERIFY(!point.dominant_nm && !point.purity && !point.outside_locus);
        const QString text = colour_summary(QStringLiteral("7"), QString(), point, false);
        QCOMPARE(text, QStringLiteral("NO 7\nx = ----,  y = ----\nu′ = ----,  v′ = ----\nCCT = ----\nDuv = ----\n"
                                      "Peak = ----"));
    }

    // Negative bands within the 5 % can put x, y outside the spectral
    // locus: the point is given and flagged, without CCT, Duv, wavelength
    // or purity. 550 nm with -0.04 at 400 nm: x 0.3019, y 0.6939, beyond
    // the locus at 550 nm (0.3016, 0.6923) away from the white: purity
    // 1.0056, the ray from E leaving the locus at 550.07 nm (worked out
    // outside this program from the CIE's table).
    void outside_the_locus()
    {
        QList<double> bands = single_band(550, 1.0);
        bands[0] = -0.04;
        const ColourPoint point = colour_of(bands);
        QVERIFY(point.x && point.y && point.u && point.v);
        QVERIFY2(std::abs(*point.x - 0.3019) < 0.0001 && std::abs(*point.y - 0.6939) < 0.0001,
                 qPrintable(QStringLiteral("x %1 y %2").arg(*point.x).arg(*point.y)));
        QVERIFY(point.outside_locus);
        QVERIFY2(std::abs(hue_of({*point.x, *point.y}).purity - 1.00565) < 0.00001,
                 qPrintable(QString::number(hue_of({*point.x, *point.y}).purity)));
        QVERIFY(!point.cct && !point.duv && !point.dominant_nm && !point.purity);
        QCOMPARE(point.peak_nm, std::optional<int>(550));
        QVERIFY(colour_summary(QStringLiteral("3"), QString(), point, false).endsWith(QStringLiteral("\nOutside the spectral locus")));
        QVERIFY(colour_summary(QStringLiteral("3"), QString(), point, true).endsWith(QStringLiteral("\n在光谱轨迹之外")));
        QJsonObject row;
        QByteArray raw(RECORD_SIZE, '\0');
        for (int j = 0; j < COLOUR_BANDS; ++j)
            qToLittleEndian<float>(float(bands[j]), raw.data() + 4 * (15 + j));
        add_colour_fields(row, 2, 0, raw);
        const QJsonObject colour = row.value(QStringLiteral("colour")).toObject();
        QCOMPARE(colour.value(QStringLiteral("outside_locus")), QJsonValue(true));
        QVERIFY(colour.value(QStringLiteral("purity")).isNull() && colour.value(QStringLiteral("cct")).isNull());

        // The chords of neighbouring bands, just outside the 5 nm locus,
        // count as on it.
        for (int nm = 400; nm < 700; nm += 10) {
            QList<double> pair = single_band(nm, 1.0);
            pair[(nm + 10 - FIRST_BAND_NM) / BAND_STEP_NM] = 1.0;
            const ColourPoint on = colour_of(pair);
            QVERIFY2(!on.outside_locus && on.purity && *on.purity <= 1.0, qPrintable(QString::number(nm)));
        }
    }

    // The hover text in both languages, rounded as shown.
    void summary_texts()
    {
        ColourPoint point;
        point.x = 0.31271;
        point.y = 0.32899;
        point.u = 0.19783;
        point.v = 0.46833;
        point.cct = 6503.6;
        point.duv = -0.00004;
        point.peak_nm = 450;
        QCOMPARE(colour_summary(QStringLiteral("12"), QStringLiteral("Café 03"), point, false),
                 QStringLiteral("NO 12  Café 03\nx = 0.3127,  y = 0.3290\nu′ = 0.1978,  v′ = 0.4683\n"
                                "CCT = 6504 K\nDuv = 0.0000\nPeak = 450 nm"));
        QCOMPARE(colour_summary(QStringLiteral("12"), QString(), point, true),
                 QStringLiteral("序号 12\nx = 0.3127,  y = 0.3290\nu′ = 0.1978,  v′ = 0.4683\n"
                                "色温 = 6504 K\nDuv = 0.0000\n峰值波长 = 450 nm"));
    }

    // The JSON fields of a row: the bands from the family's start slot
    // (null for a marker, which counts as 0 for the colour), and the colour.
    void json_fields()
    {
        // 550 nm is band 15; a marker in band 1.
        QJsonObject row;
        add_colour_fields(row, 1, 0, record_with({{30, 2.0f}, {0, 99.0f}}, 16));
        const QJsonArray bands = row.value(QStringLiteral("bands")).toArray();
        QCOMPARE(bands.size(), COLOUR_BANDS);
        QVERIFY(bands[1].isNull());
        QCOMPARE(bands[15].toDouble(), 2.0);
        QCOMPARE(bands[0].toDouble(), 0.0);
        const QJsonObject colour = row.value(QStringLiteral("colour")).toObject();
        // u′, v′ by their own names; u, v repeat them (the old names).
        QCOMPARE(colour.keys(), (QStringList{"cct", "complementary", "dominant_nm", "duv", "outside_locus", "peak_nm",
                                             "purity", "u", "u_prime", "v", "v_prime", "x", "y"}));
        QCOMPARE(colour.value(QStringLiteral("u")), colour.value(QStringLiteral("u_prime")));
        QCOMPARE(colour.value(QStringLiteral("v")), colour.value(QStringLiteral("v_prime")));
        // With the dialog's four decimals, written as such (no 0.30160000000000003).
        const QByteArray written = QJsonDocument(colour).toJson(QJsonDocument::Compact);
        for (const char *key : {"x", "y", "u_prime", "v_prime"}) {
            const QRegularExpression four(QStringLiteral("\"%1\":0\\.\\d{1,4}[,}]").arg(QLatin1String(key)));
            QVERIFY2(four.match(QString::fromUtf8(written)).hasMatch(), written.constData());
        }
        QVERIFY(std::abs(colour.value(QStringLiteral("x")).toDouble() - 0.3016) < 0.0001);
        QVERIFY(std::abs(colour.value(QStringLiteral("v_prime")).toDouble() - 0.5821) < 0.0001);
        QVERIFY(colour.value(QStringLiteral("cct")).isNull());
        QVERIFY(colour.value(QStringLiteral("duv")).isNull());
        QCOMPARE(colour.value(QStringLiteral("peak_nm")).toInt(), 550);
        QCOMPARE(colour.value(QStringLiteral("dominant_nm")).toDouble(), 550.0);
        QCOMPARE(colour.value(QStringLiteral("complementary")), QJsonValue(false));
        QCOMPARE(colour.value(QStringLiteral("purity")).toDouble(), 1.0);
        QCOMPARE(colour.value(QStringLiteral("outside_locus")), QJsonValue(false));

        // Families 1 and 4 in mode 1 keep the spectrum from slot 0.
        QJsonObject ppfd;
        add_colour_fields(ppfd, 4, 1, record_with({{0, 1.0f}, {30, 5.0f}}));
        QCOMPARE(ppfd.value(QStringLiteral("bands")).toArray()[0].toDouble(), 1.0);
        QCOMPARE(ppfd.value(QStringLiteral("colour")).toObject().value(QStringLiteral("peak_nm")).toInt(), 700);

        // No light: every colour value null; no spectrum in family 6.
        QJsonObject dark;
        add_colour_fields(dark, 2, 0, record_with({}));
        for (const QJsonValue &value : dark.value(QStringLiteral("colour")).toObject())
            QVERIFY(value.isNull());
        QJsonObject probe;
        add_colour_fields(probe, 6, 0, record_with({{30, 2.0f}}));
        QVERIFY(probe.isEmpty());
        QVERIFY_THROWS_EXCEPTION(ProtocolError, add_colour_fields(probe, 1, 0, QByteArray(195, '\0')));
    }

    // Spectra of a physical model, at the 31 bands: the black body (Planck's
    // law) and the simulator's white LED. The expected CCT and Duv were
    // worked out once outside this program from the same 31 bands (the CIE
    // table summed at 400, 410 … 700 nm, the nearest point of the locus by
    // brute force over the temperature, cross-checked with Robertson's
    // method); a black body's CCT from 31 bands is not quite its temperature.
    void lamp_spectra_data()
    {
        QTest::addColumn<QList<double>>("bands");
        QTest::addColumn<double>("cct");
        QTest::addColumn<double>("duv");
        const auto bands = [](const sim::LampSpectrum &s) { return QList<double>(s.begin(), s.end()); };
        const struct {
            double kelvin, cct, duv;
        } black_bodies[] = {{1500, 1508.11, 0.00007}, {2000, 2007.41, 0.00011}, {2856, 2863.09, 0.00016},
                            {4000, 4005.31, 0.00020}, {6500, 6491.82, 0.00024}, {10000, 9946.87, 0.00026},
                            {19000, 18665.17, 0.00027}};
        for (const auto &row : black_bodies)
            QTest::addRow("black body %g K", row.kelvin)
                << bands(sim::black_body_spectrum(row.kelvin)) << row.cct << row.duv;
        const struct {
            double t, cct, duv;
        } leds[] = {{0.0, 2939.49, -0.00035}, {0.277, 3499.23, -0.00328}, {0.471, 4000.89, -0.00369},
                    {0.766, 5001.11, -0.00232}, {1.0, 6086.26, -0.00010}};
        for (const auto &row : leds)
            QTest::addRow("white LED t = %g", row.t) << bands(sim::white_led_spectrum(row.t)) << row.cct << row.duv;
    }
    void lamp_spectra()
    {
        QFETCH(QList<double>, bands);
        QFETCH(double, cct);
        QFETCH(double, duv);
        const ColourPoint point = colour_of(bands);
        QVERIFY(point.cct && point.duv);
        QVERIFY2(std::abs(*point.cct - cct) <= 0.05, qPrintable(QString::number(*point.cct, 'f', 3)));
        QVERIFY2(std::abs(*point.duv - duv) <= 0.000006, qPrintable(QString::number(*point.duv, 'f', 6)));
    }

    void cut_off_bias_data()
    {
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<QString>("cct");  // as shown
        QTest::addColumn<QString>("duv");
        QTest::addColumn<double>("x");     // from the 31 bands
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("dx");    // against the whole observer table
        QTest::addColumn<double>("dy");
        // Worked out outside this program from the CIE's table (Planck's law
        // at 400, 410 ... 700 nm, and at 360, 365 ... 830 nm for the whole
        // table; the CCT by brute force).
        QTest::newRow("2856 K (illuminant A)") << 2856.0 << "2863" << "0.0002" << 0.44725 << 0.40776 << -0.00029 << 0.00033;
        QTest::newRow("6500 K") << 6500.0 << "6492" << "0.0002" << 0.31360 << 0.32415 << 0.00007 << 0.00052;
        QTest::newRow("10000 K") << 10000.0 << "9947" << "0.0003" << 0.28077 << 0.28893 << 0.00014 << 0.00065;
        QTest::newRow("20000 K") << 20000.0 << "19618" << "0.0003" << 0.25664 << 0.25839 << 0.00018 << 0.00077;
    }
    // What the 400-700 nm cut-off does to a black body: the colour the
    // program shows from the 31 bands, against the whole observer table,
    // where the same brute-force search finds the body's own temperature.
    void cut_off_bias()
    {
        QFETCH(double, kelvin);
        QFETCH(QString, cct);
        QFETCH(QString, duv);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, dx);
        QFETCH(double, dy);
        const auto planck = [kelvin](int nm) {
            const double metres = nm * 1e-9;
            return std::pow(metres * 1e6, -5.0) / std::expm1(PLANCK_C2 / (metres * kelvin));
        };
        QList<double> bands;
        for (int j = 0; j < COLOUR_BANDS; ++j)
            bands.append(planck(FIRST_BAND_NM + BAND_STEP_NM * j));
        double X = 0, Y = 0, Z = 0;
        for (int nm = CMF_FIRST_NM; nm < CMF_FIRST_NM + CMF_STEP_NM * CMF_ROWS; nm += CMF_STEP_NM) {
            X += planck(nm) * colour_match(nm).x;
            Y += planck(nm) * colour_match(nm).y;
            Z += planck(nm) * colour_match(nm).z;
        }
        const Chromaticity whole{X / (X + Y + Z), Y / (X + Y + Z)};
        const CctDuv truth = reference_nearest(uv_of(whole));
        QVERIFY2(std::abs(truth.cct - kelvin) <= 0.01 && std::abs(truth.duv) <= 1e-6,
                 qPrintable(QStringLiteral("%1 K, Duv %2").arg(truth.cct).arg(truth.duv)));

        const ColourPoint point = colour_of(bands);
        QVERIFY(point.x && point.y && point.cct && point.duv);
        QCOMPARE(colour_number(point.cct, 0), cct);
        QCOMPARE(colour_number(point.duv, 4), duv);
        QVERIFY2(std::abs(*point.x - x) <= 5e-6 && std::abs(*point.y - y) <= 5e-6,
                 qPrintable(QStringLiteral("x %1 y %2").arg(*point.x, 0, 'f', 6).arg(*point.y, 0, 'f', 6)));
        QVERIFY2(std::abs(*point.x - whole.x - dx) <= 1e-5 && std::abs(*point.y - whole.y - dy) <= 1e-5,
                 qPrintable(QStringLiteral("dx %1 dy %2").arg(*point.x - whole.x).arg(*point.y - whole.y)));
        const CctDuv shown = reference_nearest(uv_of({*point.x, *point.y}));
        QVERIFY2(std::abs(*point.cct - shown.cct) <= 0.01 && std::abs(*point.duv - shown.duv) <= 1e-6,
                 qPrintable(QStringLiteral("%1 K, by brute force %2 K").arg(*point.cct).arg(shown.cct)));
    }

    void simulated_cct_data()
    {
        QTest::addColumn<int>("family");
        for (int family : {1, 2, 3, 4, 5})
            QTest::addRow("family %d", family) << family;
    }
    // The simulated meter measures lamps of a small catalogue; its CCT column
    // is the lamp's CCT worked out outside this program (the numbers here),
    // and the CCT of the record's own bands agrees with it. All records of
    // one lamp carry one Ra and one SDCM: near 100 for a black body, near 82
    // for the LEDs.
    void simulated_cct()
    {
        QFETCH(int, family);
        // CCT column: Ra, SDCM
        const QMap<int, std::pair<double, double>> lamps{
            {2707, {99.9, 0.3}}, {2863, {99.9, 0.3}}, {3007, {99.9, 0.3}}, {3207, {99.9, 0.3}},
            {3000, {83.2, 1.2}}, {3499, {82.6, 4.2}}, {4001, {82.1, 4.6}}, {4499, {81.6, 3.8}},
            {5001, {81.2, 2.7}}, {5702, {80.8, 1.0}}};
        QSet<int> seen;
        for (int i = 0; i < 300; ++i) {
            const QList<SlotValue> decoded = record_floats(sim::make_record(family, 0, i), true);
            const ColourPoint point = colour_of(spectrum_values(decoded, spectrum_start_slot(family, 0)));
            const double column = std::get<double>(decoded[4]);
            QVERIFY2(lamps.contains(int(column)) && column == int(column),
                     qPrintable(QStringLiteral("record %1: CCT %2 K is no lamp's").arg(i).arg(column)));
            QVERIFY2(point.cct, qPrintable(QStringLiteral("record %1 has no CCT").arg(i)));
            QVERIFY2(std::abs(*point.cct - column) <= 0.51,
                     qPrintable(QStringLiteral("record %1: %2 K from its bands, %3 K stored").arg(i).arg(*point.cct).arg(column)));
            if (family == 1 || family == 4 || family == 5) {
                QCOMPARE(std::get<double>(decoded[10]), double(float(lamps[int(column)].first)));
                QCOMPARE(std::get<double>(decoded[13]), double(float(lamps[int(column)].second)));
            }
            seen.insert(int(column));
        }
        QCOMPARE(seen.size(), lamps.size());
    }
};

QTEST_GUILESS_MAIN(TestColour)
#include "tst_colour.moc"
