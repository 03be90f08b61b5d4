// The PDF report read back by poppler's own tools, which share nothing with
// Qt's writer: pdftotext for the texts, pdfinfo for the pages and the paper,
// pdftoppm for a picture of a page. The values expected are the hand-worked
// record's texts (tests/support/hand_worked_records.h) and the colour of a
// light of one wavelength worked out from the CIE's table by hand.

#include "records/atomic_file.h"
#include "records/colour.h"
#include "report/pdf_report.h"
#include "tests/support/hand_worked_records.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace orvantis;

namespace {

// The band settings of the hand-worked record's instrument: unit 15,
// "mW/m²/nm" with three decimals.
constexpr quint16 BAND_UNIT = 15;
constexpr int BAND_550 = 15 + (550 - 400) / 10;  // family 4, mode 0: bands from slot 15

const QStringList ENGLISH_TITLES{"Illuminance", "MAX",         "MIN",       "AVG",  "CCT",      "UVI",     "Flic Freq",
                                 "Percent",     "Ra",          "Temperature", "Humidity", "SDCM", "BLHazard"};

QString poppler(const char *tool)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(tool));
}

QByteArray run_tool(const char *tool, const QStringList &arguments)
{
    QProcess process;
    process.start(poppler(tool), arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// Qt's writer names each glyph by the lowest code point the font maps to it,
// and the CJK font maps some ideographs' glyphs from radicals too: 色 reads
// back as the Kangxi radical ⾊ (NFKC folds those), 长 and 页 as the CJK
// radicals ⻓ and ⻚ (which have no folding: this table).
QString folded(const QString &text)
{
    static const QList<std::pair<QChar, QChar>> radicals{
        {QChar(0x2ED3), QChar(0x957F)},  // ⻓ 长
        {QChar(0x2EDA), QChar(0x9875)},  // ⻚ 页
        {QChar(0x2EC4), QChar(0x897F)},  // ⻄ 西
        {QChar(0x2EC6), QChar(0x89D2)},  // ⻆ 角
        {QChar(0x2EE9), QChar(0x9EC4)},  // ⻩ 黄
    };
    QString result = text.normalized(QString::NormalizationForm_KC);
    for (const auto &[radical, ideograph] : radicals)
        result.replace(radical, ideograph);
    return result;
}

// The text of pages first..last, folded, every white space taken out (a
// line of the PDF may be cut where pdftotext sees a gap).
QString squeezed_text(const QString &pdf, int first = 0, int last = 0)
{
    QStringList arguments{"-enc", "UTF-8"};
    if (first > 0)
        arguments << "-f" << QString::number(first) << "-l" << QString::number(last);
    arguments << pdf << "-";
    return folded(QString::fromUtf8(run_tool("pdftotext", arguments))).remove(QRegularExpression(QStringLiteral("\\s")));
}

QString squeezed(const QString &text)
{
    return folded(text).remove(QRegularExpression(QStringLiteral("\\s")));
}

int page_count(const QString &pdf)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(run_tool("pdfinfo", {pdf})));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString page_size_line(const QString &pdf)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Page size:\\s+([^\\n]+)"))
                                              .match(QString::fromUtf8(run_tool("pdfinfo", {pdf})));
    return match.captured(1).trimmed();
}

// The hand-worked family-4 record with the light of one wavelength, 550 nm,
// in its bands (1.000 there, 0 elsewhere).
test::HandWorkedRecord family4_record()
{
    for (const test::HandWorkedRecord &record : test::hand_worked_records())
        if (record.family == 4 && record.mode == 0)
            return record;
    return {};
}

QByteArray with_bands(QByteArray raw, const QMap<int, float> &bands)
{
    for (auto it = bands.cbegin(); it != bands.cend(); ++it)
        qToLittleEndian<float>(it.value(), raw.data() + 4 * it.key());
    return raw;
}

struct Fixture {
    UnitTable units = load_units();
    ProbeTable probes = load_probes();
};

// A report of `raws` (names beside them) of one family and mode, with the
// hand-worked record's unit settings and the band unit.
ReportData report_of(int family, int mode, const QList<QByteArray> &raws, const QStringList &names, bool chinese,
                     const Fixture &fixture, const QMap<int, quint16> &settings)
{
    QList<quint16> unit_numbers(UNIT_COUNT, 0);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        unit_numbers[it.key()] = it.value();
    for (int band = 15; band < 46; ++band)
        unit_numbers[band] = BAND_UNIT;
    ReportData data;
    data.serial = QStringLiteral("23074001");
    data.model = 3041;
    data.firmware = QStringLiteral("1.05");
    data.family = family;
    data.mode = mode;
    data.columns = report_columns(family, mode, unit_numbers, fixture.units, chinese);
    data.band_unit = report_band_unit(unit_numbers, fixture.units);
    data.chinese = chinese;
    data.exported = QDateTime(QDate(2026, 12, 18), QTime(9, 30, 5));
    data.version = QStringLiteral("1.4.0");
    const RowContext context{family, mode, unit_numbers, fixture.units, fixture.probes, chinese};
    int zq_t4_group = 0;
    add_report_records(data, context, raws, names, 41, zq_t4_group);
    return data;
}

bool write_file(const ReportData &data, const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && write_pdf_report(data, file) && file.flush();
}

// Pixels of `page` (1-based) at 50 dpi within `colour`'s reach, counted in
// the region of the page given in fractions of its size.
int pixels_like(const QString &pdf, int page, const QColor &colour, const QRectF &region)
{
    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("page"));
    run_tool("pdftoppm", {"-r", "50", "-png", "-singlefile", "-f", QString::number(page), "-l", QString::number(page),
                          pdf, stem});
    const QImage image(stem + QStringLiteral(".png"));
    if (image.isNull())
        return -1;
    const QRect area(int(region.left() * image.width()), int(region.top() * image.height()),
                     int(region.width() * image.width()), int(region.height() * image.height()));
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor here = image.pixelColor(x, y);
            if (std::abs(here.red() - colour.red()) + std::abs(here.green() - colour.green()) +
                    std::abs(here.blue() - colour.blue()) < 60)
                ++count;
        }
    return count;
}

}  // namespace

class TestPdfReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void holds_every_value_data();
    void holds_every_value();
    void pages_data();
    void pages();
    void spectrum_and_diagram_drawn();
    void cancel_leaves_the_old_file();
    void paper();

private:
    Fixture _fixture;
};

void TestPdfReport::initTestCase()
{
    for (const char *tool : {"pdftotext", "pdfinfo", "pdftoppm"})
        if (poppler(tool).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 (poppler-utils) is not installed: the report can't be read back")
                                 .arg(QLatin1String(tool))));
}

// Page 1 holds the meter and the record's summary line, page 2 every value
// of the record with its unit and its colour, in either language.
void TestPdfReport::holds_every_value_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("Chinese") << true;
    QTest::newRow("English") << false;
}

void TestPdfReport::holds_every_value()
{
    QFETCH(bool, chinese);
    const test::HandWorkedRecord hand = family4_record();
    QCOMPARE(hand.row.size(), 14);
    const QByteArray raw = with_bands(hand.record, {{BAND_550, 1.0f}});
    const ReportData data = report_of(4, 0, {raw}, {hand.name}, chinese, _fixture, hand.settings);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(write_file(data, pdf));
    QCOMPARE(page_count(pdf), 2);

    // One wavelength's light lies on the spectral locus at that wavelength:
    // the CIE 1931 observer at 550 nm is x̄ 0.4334499, ȳ 0.9949501, z̄ 0.0087500.
    const double sum = 0.4334499 + 0.9949501 + 0.0087500;
    const double x = 0.4334499 / sum;  // 0.30160
    const double y = 0.9949501 / sum;  // 0.69231
    const double d = -2 * x + 12 * y + 3;
    const QString xs = QString::number(x, 'f', 4);
    const QString ys = QString::number(y, 'f', 4);
    QCOMPARE(xs, QStringLiteral("0.3016"));
    QCOMPARE(ys, QStringLiteral("0.6923"));

    // Titles and units: the hand-worked header "照度\n(lx)" is title 照度, unit lx.
    QStringList titles;
    QStringList units;
    for (qsizetype i = 1; i < hand.header.size(); ++i) {
        titles << (chinese ? hand.header[i].section(QLatin1Char('\n'), 0, 0) : ENGLISH_TITLES[i - 1]);
        units << hand.header[i].section(QLatin1Char('\n'), 1).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    }

    const QString summary = squeezed_text(pdf, 1, 1);
    QStringList on_summary{"23074001", "3041", "1.05", "2026-12-18 09:30:05", "1.4.0", "41", hand.name,
                           hand.row[1] /* illuminance */, hand.row[5] /* CCT */, hand.row[9] /* Ra */, xs, ys,
                           chinese ? "测量报告" : "Measurement Report", titles[0], titles[4], titles[8]};
    for (const QString &text : on_summary)
        QVERIFY2(summary.contains(squeezed(text)), qPrintable(QStringLiteral("page 1 lacks %1").arg(text)));

    const QString record = squeezed_text(pdf, 2, 2);
    QStringList on_record{hand.name, "41", xs, ys, QString::number(4 * x / d, 'f', 4), QString::number(9 * y / d, 'f', 4),
                          "550.0 nm", "550 nm", "mW/m²/nm", "400", "700"};
    for (qsizetype i = 0; i < titles.size(); ++i) {
        on_record << titles[i];
        on_record << (units[i].isEmpty() ? hand.row[i + 1] : hand.row[i + 1] + " " + units[i]);
    }
    on_record << (chinese ? QStringList{"主波长", "峰值波长", "相关色温", "CIE 1931", "31个波段"}
                          : QStringList{"Dominant wavelength", "Peak wavelength", "CCT", "CIE 1931", "31 bands"});
    for (const QString &text : on_record)
        QVERIFY2(record.contains(squeezed(text)), qPrintable(QStringLiteral("page 2 lacks %1").arg(text)));
}

void TestPdfReport::pages_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("pages");  // -1: more than one, all summary

    QTest::newRow("family 4: the summary and one page per record") << 4 << 0 << 3 << 4;
    QTest::newRow("family 1, photon flux: bands from slot 0") << 1 << 1 << 2 << 3;
    QTest::newRow("family 2") << 2 << 0 << 1 << 2;
    QTest::newRow("family 6: no spectra, the summary alone") << 6 << 0 << 3 << 1;
    QTest::newRow("family 6, 150 records: the summary goes on, its header repeated") << 6 << 0 << 150 << -1;
    QTest::newRow("no records") << 4 << 0 << 0 << 1;
}

void TestPdfReport::pages()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, records);
    QFETCH(int, pages);
    QList<QByteArray> raws;
    QStringList names;
    for (int i = 0; i < records; ++i) {
        raws << sim::make_record(family, mode, i);
        names << QStringLiteral("Lamp %1").arg(i + 1);
    }
    QMap<int, quint16> settings;
    for (int k = 0; k < UNIT_COUNT; ++k)
        settings[k] = 1;
    const ReportData data = report_of(family, mode, raws, names, false, _fixture, settings);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(write_file(data, pdf));
    const int counted = page_count(pdf);
    if (pages > 0) {
        QCOMPARE(counted, pages);
        return;
    }
    // Every page is the table: its header on each, every record's line once.
    QVERIFY2(counted > 1, qPrintable(QString::number(counted)));
    QString all;
    for (int page = 1; page <= counted; ++page) {
        const QString text = squeezed_text(pdf, page, page);
        QVERIFY2(text.contains(QStringLiteral("Probe")) && text.contains(QStringLiteral("PowerRT")),
                 qPrintable(QStringLiteral("page %1 has no header").arg(page)));
        all += text;
    }
    for (int i = 1; i <= records; ++i)
        QVERIFY2(all.contains(QStringLiteral("Lamp%1").arg(i)), qPrintable(QStringLiteral("Lamp %1 missing").arg(i)));
    QVERIFY(!all.contains(QStringLiteral("Record41")));
}

// A light of warm white: the curve is drawn across the spectrum's box and
// the point on the diagram; a record of no light has the curve but no point.
void TestPdfReport::spectrum_and_diagram_drawn()
{
    const test::HandWorkedRecord hand = family4_record();
    QMap<int, float> warm;
    for (int band = 0; band < COLOUR_BANDS; ++band)
        warm[15 + band] = 0.2f + 0.05f * float(band);
    const ReportData data = report_of(4, 0, {with_bands(hand.record, warm), hand.record}, {"Warm", "Dark"}, false,
                                      _fixture, hand.settings);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(write_file(data, pdf));
    QCOMPARE(page_count(pdf), 3);

    const QColor curve(0x1F, 0x4E, 0x9A);
    const QColor point(0xC0, 0x1C, 0x28);
    // The spectrum lies in the page's middle; the diagram in its lower left.
    const QRectF middle(0.05, 0.25, 0.9, 0.35);
    const QRectF lower_left(0.05, 0.55, 0.6, 0.42);
    QVERIFY2(pixels_like(pdf, 2, curve, middle) > 40, "no curve on the warm record's page");
    QVERIFY2(pixels_like(pdf, 2, point, lower_left) > 4, "no point on the warm record's diagram");
    QVERIFY(pixels_like(pdf, 1, curve, middle) == 0);  // the summary has no chart
    QCOMPARE(pixels_like(pdf, 3, point, lower_left), 0);  // no light, no point
    QVERIFY(squeezed_text(pdf, 3, 3).contains(QStringLiteral("Nochromaticitypoint")));
}

// Cancelled, the report is never committed: the file that was there stays
// as it was and nothing else is left in its folder.
void TestPdfReport::cancel_leaves_the_old_file()
{
    QList<QByteArray> raws;
    for (int i = 0; i < 20; ++i)
        raws << sim::make_record(4, 0, i);
    const ReportData data = report_of(4, 0, raws, {}, true, _fixture, family4_record().settings);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    AtomicFile::write_file(path, "what was there before\n");
    int pages_seen = 0;
    {
        AtomicFile file(path);
        const bool complete = write_pdf_report(
            data, file.device(), [&pages_seen](int done, int) { pages_seen = done; },
            [&pages_seen] { return pages_seen >= 3; });
        QVERIFY(!complete);
        QCOMPARE(pages_seen, 3);
    }
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("what was there before\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
}

void TestPdfReport::paper()
{
    // The locale's paper: Letter in the US, Canada and Mexico, A4 in China and Germany.
    QCOMPARE(default_paper(QLocale(QLocale::English, QLocale::UnitedStates)), ReportPaper::Letter);
    QCOMPARE(default_paper(QLocale(QLocale::French, QLocale::Canada)), ReportPaper::Letter);
    QCOMPARE(default_paper(QLocale(QLocale::Spanish, QLocale::Mexico)), ReportPaper::Letter);
    QCOMPARE(default_paper(QLocale(QLocale::Chinese, QLocale::China)), ReportPaper::A4);
    QCOMPARE(default_paper(QLocale(QLocale::German, QLocale::Germany)), ReportPaper::A4);

    ReportData data = report_of(6, 0, {}, {}, true, _fixture, {});
    QTemporaryDir dir;
    for (const auto &[paper, size] : {std::pair{ReportPaper::A4, QStringLiteral("595 x 842 pts (A4)")},
                                      std::pair{ReportPaper::Letter, QStringLiteral("612 x 792 pts (letter)")}}) {
        data.paper = paper;
        const QString pdf = dir.filePath(QStringLiteral("%1.pdf").arg(int(paper)));
        QVERIFY(write_file(data, pdf));
        QCOMPARE(page_size_line(pdf), size);
    }
}

QTEST_MAIN(TestPdfReport)
#include "tst_pdf_report.moc"
