/*
 * Draws a measurement report as PDF: summary pages with a table of the records, then, for families
 * with a spectrum, one page per record with its values, curve and chromaticity diagram.
 * summary_table makes the texts, summary_layout measures them on the PDF device and fixes type
 * size, column widths and page count, and ReportPainter draws from the result. The layout has to
 * come before the drawing because the footers name the total number of pages. report_page_count
 * goes through the same layout functions as write_pdf_report, so the two agree. Fonts need a
 * running QGuiApplication, which report_application makes.
 */
#include "report/pdf_report.h"

#include "records/colour.h"
#include "records/layouts.h"
#include "records/row_texts.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace orvantis {

namespace {

// Lengths are in points: the writer draws at 72 dots per inch.
constexpr int POINTS_PER_INCH = 72;
constexpr double MARGIN = 42;
constexpr double FOOTER = 24;        // below the text area
constexpr double BODY_PT = 9.5;
constexpr double SMALL_PT = 7.5;
constexpr double TABLE_PT = 8.5;
constexpr double SMALLEST_TABLE_PT = 5.5;
constexpr double CELL_PADDING = 4;
constexpr double DIAGRAM_HALF = 0.05;  // the diagram shows ±this around the point
const QColor INK{0x20, 0x20, 0x20};
const QColor GREY{0x70, 0x70, 0x70};
const QColor RULE{0xB0, 0xB0, 0xB0};
const QColor GRID{0xE0, 0xE0, 0xE0};
const QColor HEAD_FILL{0xEC, 0xEF, 0xF3};
const QColor STRIPE{0xF6, 0xF7, 0xF9};
const QColor CURVE{0x1F, 0x4E, 0x9A};
const QColor CURVE_FILL{0xD6, 0xE2, 0xF3};
const QColor POINT{0xC0, 0x1C, 0x28};

QString pick(bool chinese, const char *cn, const char *en) { return QString::fromUtf8(chinese ? cn : en); }

QFont font(double points, bool bold = false)
{
    QFont f;
    f.setFamilies(report_font_families());
    f.setPointSizeF(points);
    f.setBold(bold);
    // Shaped, the CJK font gives digits and ligatures beside Latin letters
    // glyphs of their own that the PDF's text map doesn't name: the page
    // would show "1.4.0" and a reader would copy ". .".
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QString with_unit(const QString &value, const QString &unit)
{
    // A marker ("----", "No") is no quantity: no unit after it.
    bool number = false;
    value.toDouble(&number);
    // "4012" with unit "K" gives "4012 K". An empty value isn't a number either and stays empty,
    // so a missing reading never shows a lone unit.
    return number && !unit.isEmpty() ? value + QLatin1Char(' ') + unit : value;
}

// A slot is a place in the raw record, a column a place in data.columns. The result is -1 when the
// layout doesn't show the slot, so callers must test it before using it as an index.
int column_of_slot(const ReportData &data, int slot)
{
    for (qsizetype i = 0; i < data.columns.size(); ++i)
        if (data.columns[i].slot == slot)
            return int(i);
    return -1;
}

ColourPoint colour_of_record(const ReportData &data, const ReportRecord &record)
{
    // A record of the wrong length gets an empty ColourPoint instead of an exception from
    // record_floats, so it can't stop the whole report.
    if (record.raw.size() != RECORD_SIZE)
        return {};
    return colour_of(spectrum_values(record_floats(record.raw, data.chinese),
                                     spectrum_start_slot(data.family, data.mode)));
}

// A step of 1, 2 or 5 times a power of ten near range / 5.
double nice_step(double range)
{
    // `range` must be above 0, as its logarithm is taken. For 350, rough is 70 and power 10; 10,
    // 20 and 50 are too small, so the step is 100. Taking the first step not below rough keeps the
    // range to five steps at most.
    const double rough = range / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= rough)
            return m * power;
    return 10 * power;
}

// A step of 0.2 gives 0.7 and so one decimal, 50 gives a negative number and so none. The 1e-9
// absorbs rounding: for 0.01 a logarithm a hair above 2 would otherwise be rounded up to three
// decimals.
int decimals_of(double step) { return std::max(0, int(std::ceil(-std::log10(step) - 1e-9))); }

struct Geometry {
    QSizeF page;
    QRectF body;  // inside the margins, above the footer
};

// The summary table laid out for the page: its font, column widths and rows per page.
struct SummaryLayout {
    SummaryTable table;
    double points = TABLE_PT;
    QList<double> widths;
    double row_height = 0;
    double header_height = 0;
    // Kept apart from rows_per_page because page 1 also holds the meter block; it may be 0, and
    // the rows then begin on page 2.
    int first_page_rows = 0;
    int rows_per_page = 0;
    int pages = 1;
};

constexpr double META_ROWS = 4;  // the meter block of page 1: eight pairs in two columns
constexpr double META_GAP = 14;
// Has to match what summary_page draws through pairs(): the same font, the same 1.25 line and the
// same number of rows. A ninth meter entry would make five rows, and with META_ROWS still at 4 the
// table would reach one line lower than reckoned.
double meta_height(QPaintDevice *device) { return META_ROWS * QFontMetricsF(font(BODY_PT), device).lineSpacing() * 1.25 + META_GAP; }
double title_height(QPaintDevice *device) { return QFontMetricsF(font(17, true), device).lineSpacing() * 1.6; }

// Text is measured on the device it is drawn on: the writer's 72 dots per
// inch, not the screen's.
SummaryLayout summary_layout(const ReportData &data, const Geometry &geometry, QPaintDevice *device)
{
    SummaryLayout layout;
    layout.table = summary_table(data);
    const SummaryTable &t = layout.table;
    const double room = geometry.body.width();
    // The widest text of each column at TABLE_PT; smaller type when the
    // columns don't fit, down to SMALLEST_TABLE_PT; beyond that, cut.
    QList<double> natural(t.titles.size(), 0.0);
    {
        const QFontMetricsF body(font(TABLE_PT), device);
        const QFontMetricsF bold(font(TABLE_PT, true), device);
        for (qsizetype c = 0; c < t.titles.size(); ++c)
            natural[c] = std::max(bold.horizontalAdvance(t.titles[c]), body.horizontalAdvance(t.units[c]));
        for (const QStringList &row : t.rows)
            for (qsizetype c = 0; c < row.size() && c < natural.size(); ++c)
                natural[c] = std::max(natural[c], body.horizontalAdvance(row[c]));
    }
    double total = 0;
    for (double w : natural)
        total += w + 2 * CELL_PADDING;
    // With 511 points of room, columns adding up to 600 give a scale of 0.85 and type of about 7.2
    // points. At 900 the ratio of 0.57 is below the floor of 5.5 / 8.5, so the type stays at 5.5
    // and the columns are squeezed below.
    const double scale = total > room ? std::max(SMALLEST_TABLE_PT / TABLE_PT, room / total) : 1.0;
    layout.points = TABLE_PT * scale;
    total = 0;
    for (double w : natural) {
        // The text shrinks but the padding doesn't, so the columns can still be too wide after
        // scaling. Six columns of 600 points in all come to about 518 in a room of 511, and each
        // then loses a further 1.2 points through `spare`.
        layout.widths.append(w * scale + 2 * CELL_PADDING);
        total += layout.widths.last();
    }
    // Spread the room left over evenly; squeeze evenly when too wide.
    const double spare = (room - total) / std::max<qsizetype>(1, layout.widths.size());
    // 8 points are the padding of both sides, so the width left for a cell's text can't turn
    // negative however many columns there are.
    for (double &w : layout.widths)
        w = std::max(8.0, w + spare);
    const QFontMetricsF metrics(font(layout.points), device);
    layout.row_height = metrics.lineSpacing() * 1.45;
    // Tall enough for two lines: summary_page puts the title in the upper half and the unit in the
    // lower one.
    layout.header_height = metrics.lineSpacing() * 2.6;
    const double first_room = geometry.body.height() - title_height(device) - meta_height(device) - layout.header_height;
    const double next_room = geometry.body.height() - title_height(device) - layout.header_height;
    // int() drops the part of a row that wouldn't fit. Later pages take at least one row, which
    // keeps the division below defined and makes every further page move the table on; page 1 may
    // take none.
    layout.first_page_rows = std::max(0, int(first_room / layout.row_height));
    layout.rows_per_page = std::max(1, int(next_room / layout.row_height));
    const qsizetype rest = std::max<qsizetype>(0, t.rows.size() - layout.first_page_rows);
    // Rounded up: 100 rows with 35 on page 1 and 42 on later ones leave 65, and (65 + 41) / 42 is
    // 2, so 3 pages. With nothing left the quotient is 0 and page 1 stands alone, even for an
    // empty table.
    layout.pages = 1 + int((rest + layout.rows_per_page - 1) / layout.rows_per_page);
    return layout;
}

// Draws the pieces of a page through one QPainter, in points. title, section and pairs take the y
// to start at and return the y below what they drew, so a page is stacked by passing y along.
// Starting new pages is left to write_pdf_report.
class ReportPainter {
public:
    ReportPainter(const ReportData &data, QPainter &painter, const Geometry &geometry, int pages)
        : _data(data), _p(painter), _g(geometry), _pages(pages)
    {
    }

    void footer(int page)
    {
        _p.setFont(font(SMALL_PT));
        _p.setPen(GREY);
        // The text ends 18 points below the body, inside the 24 that geometry_of keeps free, so it
        // can't run into the rows above.
        const double y = _g.body.bottom() + FOOTER - 8;
        const QRectF line(_g.body.left(), y - 10, _g.body.width(), 12);
        // The three texts go in with a single arg call, so a percent sign in the serial can't be
        // taken for a place to fill.
        _p.drawText(line, Qt::AlignLeft | Qt::AlignBottom,
                    QStringLiteral("Orvantis %1 · %2 %3")
                        .arg(_data.version, pick(_data.chinese, "序列号", "serial"), _data.serial));
        _p.drawText(line, Qt::AlignRight | Qt::AlignBottom,
                    _data.chinese ? QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(_pages)
                                  : QStringLiteral("Page %1 of %2").arg(page).arg(_pages));
    }

    double title(const QString &text, double y)
    {
        _p.setFont(font(17, true));
        _p.setPen(INK);
        // The same height summary_layout takes off each page. A title drawn taller than this would
        // push the last rows into the footer.
        const double h = title_height(_p.device());
        _p.drawText(QRectF(_g.body.left(), y, _g.body.width(), h), Qt::AlignLeft | Qt::AlignTop, text);
        _p.setPen(QPen(RULE, 0.8));
        _p.drawLine(QPointF(_g.body.left(), y + h - 6), QPointF(_g.body.right(), y + h - 6));
        return y + h;
    }

    // Label and value pairs in `columns` columns from y on; returns the y below them.
    double pairs(const QList<std::pair<QString, QString>> &items, double y, int columns, double left, double width)
    {
        _p.setFont(font(BODY_PT));
        const QFontMetricsF metrics(_p.font(), _p.device());
        const double line = metrics.lineSpacing() * 1.25;
        const double column_width = width / columns;
        // Rounded up, and the columns are filled downwards: seven items in two columns make four
        // rows, and item 4 starts the second column at row 0. Without items there are no rows, the
        // loop with its division is skipped, and y comes back unchanged.
        const qsizetype rows = (items.size() + columns - 1) / columns;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const qsizetype row = i % rows;
            const qsizetype column = i / rows;
            // The 12 points left off the width separate a value from the label of the next column.
            const QRectF cell(left + column * column_width, y + row * line, column_width - 12, line);
            _p.setPen(GREY);
            _p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, items[i].first);
            _p.setPen(INK);
            _p.drawText(cell, Qt::AlignRight | Qt::AlignVCenter, items[i].second);
            _p.setPen(QPen(GRID, 0.5));
            _p.drawLine(cell.bottomLeft(), cell.bottomRight());
        }
        return y + rows * line;
    }

    double section(const QString &text, double y)
    {
        _p.setFont(font(BODY_PT + 1.5, true));
        _p.setPen(INK);
        const double h = QFontMetricsF(_p.font(), _p.device()).lineSpacing() * 1.5;
        _p.drawText(QRectF(_g.body.left(), y, _g.body.width(), h), Qt::AlignLeft | Qt::AlignVCenter, text);
        return y + h;
    }

    // Draws rows first_row to first_row + rows - 1, which must exist in layout.table.rows. Page 0
    // carries the meter block, later pages a shorter heading. With no rows the table header is
    // still drawn.
    void summary_page(const SummaryLayout &layout, int page, qsizetype first_row, qsizetype rows)
    {
        const bool c = _data.chinese;
        double y = _g.body.top();
        if (page == 0) {
            y = title(pick(c, "测量报告", "Measurement Report"), y);
            const QList<std::pair<QString, QString>> meter{
                {pick(c, "序列号", "Serial"), _data.serial},
                {pick(c, "型号", "Model"), QString::number(_data.model)},
                {pick(c, "系列", "Family"), QString::number(_data.family)},
                {pick(c, "模式", "Mode"), QString::number(_data.mode)},
                {pick(c, "固件版本", "Firmware"), _data.firmware},
                {pick(c, "记录数", "Records"), QString::number(_data.records.size())},
                {pick(c, "导出时间", "Exported"), _data.exported.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                {pick(c, "程序版本", "Program"), QStringLiteral("Orvantis %1").arg(_data.version)},
            };
            y = pairs(meter, y, 2, _g.body.left(), _g.body.width()) + META_GAP;
        } else {
            y = title(pick(c, "测量报告（续）", "Measurement Report (continued)"), y);
        }
        // The header, then the rows.
        const QFont body = font(layout.points);
        const QFont bold = font(layout.points, true);
        const QFontMetricsF metrics(body, _p.device());
        const QFontMetricsF bold_metrics(bold, _p.device());
        double x = _g.body.left();
        const double width = std::accumulate(layout.widths.begin(), layout.widths.end(), 0.0);
        _p.fillRect(QRectF(x, y, width, layout.header_height), HEAD_FILL);
        for (qsizetype col = 0; col < layout.widths.size(); ++col) {
            const QRectF cell(x + CELL_PADDING, y, layout.widths[col] - 2 * CELL_PADDING, layout.header_height);
            _p.setPen(INK);
            _p.setFont(bold);
            // The name column's title stands over its names, on the left.
            const Qt::Alignment side = col == 1 && has_name_column(_data.family) ? Qt::AlignLeft : Qt::AlignRight;
            // The title sits at the bottom of the upper half and the unit at the top of the lower
            // one, so the two meet in the middle of the header. Text too wide for its column is
            // cut with an ellipsis instead of running into the next.
            _p.drawText(cell.adjusted(0, 2, 0, -layout.header_height / 2), side | Qt::AlignBottom,
                        bold_metrics.elidedText(layout.table.titles[col], Qt::ElideRight, cell.width()));
            _p.setFont(body);
            _p.setPen(GREY);
            _p.drawText(cell.adjusted(0, layout.header_height / 2, 0, -2), side | Qt::AlignTop,
                        metrics.elidedText(layout.table.units[col], Qt::ElideRight, cell.width()));
            x += layout.widths[col];
        }
        y += layout.header_height;
        _p.setPen(QPen(RULE, 0.8));
        _p.drawLine(QPointF(_g.body.left(), y), QPointF(_g.body.left() + width, y));
        _p.setFont(body);
        for (qsizetype r = first_row; r < first_row + rows; ++r) {
            // Counted from the page's first row, so the stripes begin the same way on each page.
            // The fill has to come before the texts, which it would cover.
            if ((r - first_row) % 2 == 1)
                _p.fillRect(QRectF(_g.body.left(), y, width, layout.row_height), STRIPE);
            x = _g.body.left();
            const QStringList &cells = layout.table.rows[r];
            _p.setPen(INK);
            for (qsizetype col = 0; col < layout.widths.size(); ++col) {
                const QRectF cell(x + CELL_PADDING, y, layout.widths[col] - 2 * CELL_PADDING, layout.row_height);
                // Names read from the left; numbers line up on the right.
                const bool name = col == 1 && has_name_column(_data.family);
                // value() gives an empty text where a row has fewer cells than the table has
                // columns.
                _p.drawText(cell, (name ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                            metrics.elidedText(cells.value(col), Qt::ElideRight, cell.width()));
                x += layout.widths[col];
            }
            y += layout.row_height;
        }
        _p.setPen(QPen(RULE, 0.8));
        _p.drawLine(QPointF(_g.body.left(), y), QPointF(_g.body.left() + width, y));
        if (page == 0 && has_spectrum(_data.family)) {
            _p.setFont(font(SMALL_PT));
            _p.setPen(GREY);
            _p.drawText(QRectF(_g.body.left(), y + 4, _g.body.width(), 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                        note(c));
        }
    }

    static QString note(bool chinese)
    {
        return pick(chinese, "x、y、Duv 等色度值由 400–700 nm 的 31 个波段按 CIE 1931 2° 标准观察者计算，可能与仪器自身的色温不同。",
                    "x, y, Duv and the other colour values are computed from the 31 bands 400–700 nm with the CIE 1931 "
                    "2° observer; they can differ from the meter's own CCT.");
    }

    // Places values, spectrum and colour from the top down. The values take what they need, the
    // spectrum a share of the rest, and the diagram what is left above the note. Both curves are
    // passed in, since they are the same for each record.
    void record_page(const ReportRecord &record, const QPolygonF &spectral_locus, const QPolygonF &planckian)
    {
        const bool c = _data.chinese;
        double y = _g.body.top();
        // The name goes in last: filled in earlier, a "%1" inside it would be replaced by the arg
        // call that follows.
        const QString heading = record.name.isEmpty()
                                    ? pick(c, "记录 %1", "Record %1").arg(record.number)
                                    : pick(c, "记录 %1：%2", "Record %1: %2").arg(record.number).arg(record.name);
        y = title(heading, y);

        QList<std::pair<QString, QString>> values;
        // A record with fewer values than columns shows empty texts for the missing ones, and
        // with_unit adds no unit to those.
        for (qsizetype i = 0; i < _data.columns.size(); ++i)
            values.append({_data.columns[i].title, with_unit(record.values.value(i), _data.columns[i].unit)});
        y = section(pick(c, "测量值", "Measured values"), y);
        y = pairs(values, y, 2, _g.body.left(), _g.body.width()) + 8;

        // A record of the wrong length is drawn with zeros for its bands, a flat curve, so that
        // the page is still made and the page count stays right.
        const QList<double> bands = record.raw.size() == RECORD_SIZE
                                        ? spectrum_values(record_floats(record.raw, c),
                                                          spectrum_start_slot(_data.family, _data.mode))
                                        : QList<double>(COLOUR_BANDS, 0.0);
        const ColourPoint colour = colour_of(bands);

        // Three lines are kept free at the bottom for the note drawn last; the spectrum and the
        // diagram are sized around them.
        const double note_height = QFontMetricsF(font(SMALL_PT), _p.device()).lineSpacing() * 3;
        const double room = _g.body.bottom() - y - note_height;
        // Repeats the font and factor of section(), because the height of both headings is needed
        // before they are drawn.
        const double section_h = QFontMetricsF(font(BODY_PT + 1.5, true), _p.device()).lineSpacing() * 1.5;
        // With 500 points of room and headings of 20 each, the spectrum gets 460 × 0.42, about
        // 193. With 300 points the share would be 109, and the lower limit of 120 applies.
        const double spectrum_h = std::max(120.0, (room - 2 * section_h) * 0.42);
        y = section(pick(c, "光谱", "Spectrum"), y);
        spectrum(QRectF(_g.body.left(), y, _g.body.width(), spectrum_h), bands);
        y += spectrum_h + 6;

        y = section(pick(c, "色度", "Colour"), y);
        // Limited by the height left and by 56 % of the width. On A4 the latter is about 286 of
        // 511 points, which leaves some 207 beside the diagram for the colour values.
        const double diagram_side = std::min(_g.body.bottom() - note_height - y, _g.body.width() * 0.56);
        diagram(QRectF(_g.body.left(), y, diagram_side, diagram_side), colour, spectral_locus, planckian);
        const double left = _g.body.left() + diagram_side + 18;
        const QString none = QStringLiteral("----");
        const auto number = [&none](const std::optional<double> &v, int decimals) {
            return v ? colour_number(v, decimals) : none;
        };
        // The wavelength row keeps its place and changes only its label when colour.complementary
        // is set. K and nm are added only behind a value that exists, so a missing one reads
        // "----" alone.
        QList<std::pair<QString, QString>> colour_items{
            {QStringLiteral("x"), number(colour.x, 4)},
            {QStringLiteral("y"), number(colour.y, 4)},
            {QStringLiteral("u′"), number(colour.u, 4)},
            {QStringLiteral("v′"), number(colour.v, 4)},
            {pick(c, "相关色温", "CCT"), colour.cct ? colour_number(colour.cct, 0) + QStringLiteral(" K") : none},
            {QStringLiteral("Duv"), number(colour.duv, 4)},
            {colour.complementary ? pick(c, "补色波长", "Complementary wavelength")
                                  : pick(c, "主波长", "Dominant wavelength"),
             colour.dominant_nm ? colour_number(colour.dominant_nm, 1) + QStringLiteral(" nm") : none},
            {pick(c, "峰值波长", "Peak wavelength"),
             colour.peak_nm ? QString::number(*colour.peak_nm) + QStringLiteral(" nm") : none},
        };
        double below = pairs(colour_items, y + 4, 1, left, _g.body.right() - left);
        if (colour.outside_locus) {
            _p.setFont(font(SMALL_PT));
            _p.setPen(POINT);
            _p.drawText(QRectF(left, below + 4, _g.body.right() - left, 40), Qt::AlignLeft | Qt::TextWordWrap,
                        pick(c, "该点位于光谱轨迹之外。", "The point lies outside the spectral locus."));
        }
        _p.setFont(font(SMALL_PT));
        _p.setPen(GREY);
        _p.drawText(QRectF(_g.body.left(), _g.body.bottom() - note_height, _g.body.width(), note_height),
                    Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
                    pick(c, "色度由400–700 nm的31个波段按CIE 1931 2°标准观察者计算，可能与仪器自身的色温不同。",
                         "Colour computed from the 31 bands 400–700 nm with the CIE 1931 2° observer; it can "
                         "differ from the meter's own CCT."));
    }

    void spectrum(const QRectF &area, const QList<double> &bands)
    {
        const bool c = _data.chinese;
        const QFont small = font(SMALL_PT);
        const QFontMetricsF metrics(small, _p.device());
        const QRectF plot = area.adjusted(46, metrics.lineSpacing() + 4, -8, -2.4 * metrics.lineSpacing());
        // Both limits start at 0, so the axis takes in zero and only negative bands move `bottom`
        // below it. NaN and infinities are passed over, as one of them would spoil the scale for
        // the whole curve.
        double top = 0;
        double bottom = 0;
        for (double v : bands) {
            if (std::isfinite(v)) {
                top = std::max(top, v);
                bottom = std::min(bottom, v);
            }
        }
        // Without a positive range nice_step would take the logarithm of 0 and `at` would divide
        // by 0; an all-zero spectrum is therefore drawn on an axis from 0 to 1.
        if (top - bottom <= 0)
            top = 1;
        // The tenth added leaves air above the peak, and both ends are then moved out to whole
        // steps. A peak of 0.82 gives a range of 0.902 and a step of 0.2, so the axis ends at 1.0
        // with lines at 0, 0.2 and so on.
        const double step = nice_step((top - bottom) * 1.1);
        top = std::ceil(top * 1.1 / step) * step;
        bottom = std::floor(bottom / step) * step;
        // Maps a wavelength and a value to the page. The 300 is the length of the axis in nm and
        // belongs together with the 700 used below. The value is taken off plot.bottom() because y
        // grows downwards on the page.
        const auto at = [&](double nm, double value) {
            return QPointF(plot.left() + (nm - FIRST_BAND_NM) / 300.0 * plot.width(),
                           plot.bottom() - (value - bottom) / (top - bottom) * plot.height());
        };
        _p.setFont(small);
        const int decimals = decimals_of(step);
        // Adding the step over and over gathers rounding errors; the half step of tolerance keeps
        // the topmost line from being lost to them.
        for (double v = bottom; v <= top + step / 2; v += step) {
            const QPointF left = at(FIRST_BAND_NM, v);
            _p.setPen(QPen(GRID, 0.5));
            _p.drawLine(left, at(700, v));
            _p.setPen(GREY);
            _p.drawText(QRectF(area.left(), left.y() - 6, 42, 12), Qt::AlignRight | Qt::AlignVCenter,
                        QString::number(v, 'f', decimals));
        }
        for (int nm = FIRST_BAND_NM; nm <= 700; nm += 50) {
            _p.setPen(QPen(GRID, 0.5));
            _p.drawLine(at(nm, bottom), at(nm, top));
            _p.setPen(GREY);
            _p.drawText(QRectF(at(nm, bottom).x() - 20, plot.bottom() + 2, 40, metrics.lineSpacing()),
                        Qt::AlignHCenter | Qt::AlignTop, QString::number(nm));
        }
        _p.drawText(QRectF(plot.left(), plot.bottom() + metrics.lineSpacing() + 2, plot.width(), metrics.lineSpacing()),
                    Qt::AlignHCenter | Qt::AlignTop, pick(c, "波长 (nm)", "Wavelength (nm)"));
        _p.drawText(QRectF(area.left(), area.top(), area.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                    _data.band_unit.isEmpty() ? pick(c, "光谱值", "Band value")
                                              : pick(c, "光谱值 (%1)", "Band value (%1)").arg(_data.band_unit));
        QPolygonF line;
        // A band that isn't finite is drawn at 0 instead of left out, so the curve still has a
        // point at each wavelength.
        for (qsizetype i = 0; i < bands.size(); ++i)
            line.append(at(FIRST_BAND_NM + double(i) * BAND_STEP_NM, std::isfinite(bands[i]) ? bands[i] : 0.0));
        QPolygonF area_under = line;
        // `bottom` is never above 0, so the fill closes along the zero line and negative bands are
        // shaded downwards from it. The corners go into a copy, which keeps these edges out of the
        // curve itself.
        area_under.append(at(700, std::max(bottom, 0.0)));
        area_under.prepend(at(FIRST_BAND_NM, std::max(bottom, 0.0)));
        _p.setPen(Qt::NoPen);
        _p.setBrush(CURVE_FILL);
        // The fill is painted first, then the curve over its edge and the frame last, so neither
        // line is half covered.
        _p.drawPolygon(area_under);
        _p.setBrush(Qt::NoBrush);
        _p.setPen(QPen(CURVE, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        _p.drawPolyline(line);
        _p.setPen(QPen(RULE, 0.8));
        _p.drawRect(plot);
    }

    // Shows a window of 0.1 by 0.1 in x and y with the record's point in its middle, or around
    // (0.38, 0.38) when there is none. Axis texts are placed outside the square, in the room taken
    // off `area`.
    void diagram(const QRectF &area, const ColourPoint &colour, const QPolygonF &spectral_locus,
                 const QPolygonF &planckian)
    {
        const bool c = _data.chinese;
        const QFont small = font(SMALL_PT);
        const QFontMetricsF metrics(small, _p.device());
        const QRectF plot = area.adjusted(34, 4, -4, -2.4 * metrics.lineSpacing());
        // One side for both directions keeps x and y at the same scale, so the locus isn't
        // distorted and a right angle to it looks like one.
        const double side = std::min(plot.width(), plot.height());
        const QRectF square(plot.left(), plot.top(), side, side);
        const bool has_point = colour.x && colour.y;
        const double cx = has_point ? *colour.x : 0.38;
        const double cy = has_point ? *colour.y : 0.38;
        // QRectF calls its smallest y the top, while chromaticity y grows upwards on the page.
        // view.top() is therefore the lowest y shown and lands at the bottom of the square.
        const QRectF view(cx - DIAGRAM_HALF, cy - DIAGRAM_HALF, 2 * DIAGRAM_HALF, 2 * DIAGRAM_HALF);
        QTransform map;  // chromaticity -> page
        map.translate(square.left(), square.bottom());
        map.scale(side / view.width(), -side / view.height());
        map.translate(-view.left(), -view.top());

        _p.save();
        // The locus and the lines reach far beyond the window; the clip cuts them at the square's
        // edge.
        _p.setClipRect(square);
        _p.fillRect(square, QColor(0xF2, 0xF2, 0xF2));
        _p.setPen(QPen(RULE, 0.8));
        _p.setBrush(Qt::white);
        // White inside the locus over the grey ground, so the area outside it stands out. Drawn
        // before the grid, which would otherwise vanish under the fill.
        _p.drawPolygon(map.map(spectral_locus));
        _p.setBrush(Qt::NoBrush);
        // A grid every 0.01.
        _p.setPen(QPen(GRID, 0.5));
        // Starts at the first whole hundredth inside the window: a left edge of 0.3312 gives
        // 33.12, rounded up to 34, so 0.34.
        for (double g = std::ceil(view.left() * 100) / 100; g <= view.right(); g += 0.01)
            _p.drawLine(map.map(QPointF(g, view.top())), map.map(QPointF(g, view.bottom())));
        for (double g = std::ceil(view.top() * 100) / 100; g <= view.bottom(); g += 0.01)
            _p.drawLine(map.map(QPointF(view.left(), g)), map.map(QPointF(view.right(), g)));
        // The Planckian locus with its temperatures.
        _p.setPen(QPen(INK, 1.0));
        _p.drawPolyline(map.map(planckian));
        _p.setFont(small);
        for (int kelvin : {1500, 2000, 2500, 2700, 3000, 3500, 4000, 4500, 5000, 5700, 6500, 8000, 10000, 15000}) {
            const Chromaticity here = planck_xy(kelvin);
            // A second point 1 % hotter gives the direction of the locus at this temperature, from
            // which the tick's right angle is taken.
            const Chromaticity next = planck_xy(kelvin * 1.01);
            const QPointF a = map.map(QPointF(here.x, here.y));
            const QPointF b = map.map(QPointF(next.x, next.y));
            // Temperatures outside the window are left out altogether, as their labels could still
            // reach into the square from beyond its edge.
            if (!square.contains(a))
                continue;
            QPointF normal(-(b - a).y(), (b - a).x());
            const double length = std::hypot(normal.x(), normal.y());
            // Two points falling together have no direction, and the scaling to 4 points would
            // divide by 0.
            if (length <= 0)
                continue;
            normal *= 4 / length;
            if (normal.y() < 0)
                normal = -normal;  // the tick and the label below the locus
            _p.setPen(QPen(INK, 0.8));
            _p.drawLine(a - normal, a + normal);
            _p.setPen(GREY);
            // Below and right of the tick: the locus rises to the right, clear of it there.
            _p.drawText(QRectF(a.x() + 3, a.y() + 3, 60, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                        QStringLiteral("%1 K").arg(kelvin));
        }
        if (has_point) {
            const QPointF p = map.map(QPointF(cx, cy));
            _p.setPen(QPen(POINT, 0.6, Qt::DashLine));
            _p.drawLine(QPointF(square.left(), p.y()), QPointF(square.right(), p.y()));
            _p.drawLine(QPointF(p.x(), square.top()), QPointF(p.x(), square.bottom()));
            _p.setPen(QPen(Qt::white, 1.0));
            _p.setBrush(POINT);
            _p.drawEllipse(p, 4.0, 4.0);
            _p.setBrush(Qt::NoBrush);
        } else {
            _p.setPen(GREY);
            _p.drawText(square, Qt::AlignCenter, pick(c, "无色度点", "No chromaticity point"));
        }
        // Lifts the clip, which would cut off the axis texts outside the square. Font and pen go
        // back to their earlier state too, so they are set again below.
        _p.restore();
        _p.setPen(QPen(RULE, 0.8));
        _p.drawRect(square);
        // Axis values every 0.02, and the axes' names.
        _p.setFont(small);
        _p.setPen(GREY);
        // The same rounding up with fiftieths: 0.3312 gives 16.56, then 17, so 0.34, and the
        // values stand at every second grid line. The 1e-9 keeps a value at the very edge that
        // adding 0.02 has carried slightly past it.
        for (double g = std::ceil(view.left() * 50) / 50; g <= view.right() + 1e-9; g += 0.02) {
            const QPointF at = map.map(QPointF(g, view.top()));
            _p.drawText(QRectF(at.x() - 20, square.bottom() + 2, 40, metrics.lineSpacing()), Qt::AlignHCenter | Qt::AlignTop,
                        QString::number(g, 'f', 2));
        }
        for (double g = std::ceil(view.top() * 50) / 50; g <= view.bottom() + 1e-9; g += 0.02) {
            const QPointF at = map.map(QPointF(view.left(), g));
            _p.drawText(QRectF(area.left(), at.y() - 6, 30, 12), Qt::AlignRight | Qt::AlignVCenter,
                        QString::number(g, 'f', 2));
        }
        _p.drawText(QRectF(square.left(), square.bottom() + metrics.lineSpacing() + 2, side, metrics.lineSpacing()),
                    Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("x   (CIE 1931)"));
        _p.drawText(QRectF(area.left(), square.top() - 2, 30, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                    QStringLiteral("y"));
    }

private:
    // Data and painter are held by reference, so both must outlive this object.
    const ReportData &_data;
    QPainter &_p;
    Geometry _g;
    int _pages;
};

Geometry geometry_of(const QPageSize &size)
{
    const QSizeF page = size.size(QPageSize::Point);
    // For A4, 595 by 842 points, the body is 511 wide and 734 high: two margins of 42 each way and
    // another 24 for the footer.
    return {page, QRectF(MARGIN, MARGIN, page.width() - 2 * MARGIN, page.height() - 2 * MARGIN - FOOTER)};
}

QPageSize page_size(ReportPaper paper)
{
    return QPageSize(paper == ReportPaper::Letter ? QPageSize::Letter : QPageSize::A4);
}

// The spectral locus 380–700 nm, closed by the purple line.
QPolygonF spectral_locus()
{
    // x and y are the shares of the sum, so z needs no storing. The purple line isn't a point of
    // its own: drawPolygon joins the last point to the first.
    QPolygonF locus;
    for (int nm = LOCUS_FIRST_NM; nm <= LOCUS_LAST_NM; nm += CMF_STEP_NM) {
        const ColourMatch &m = colour_match(nm);
        const double sum = m.x + m.y + m.z;
        locus.append(QPointF(m.x / sum, m.y / sum));
    }
    return locus;
}

// The Planckian locus from 1000 K to 20000 K, one point per 5 mired.
QPolygonF planckian_locus()
{
    QPolygonF locus;
    // Steps are even in mired, a million divided by kelvin, because the colour changes quickly at
    // low temperatures and slowly at high ones: 5 mired are 5 K near 1000 K but some 1,800 K just
    // before 20000 K.
    for (double mired = 1e6 / CCT_MIN; mired >= 1e6 / CCT_MAX; mired -= 5) {
        const Chromaticity xy = planck_xy(1e6 / mired);
        locus.append(QPointF(xy.x, xy.y));
    }
    // Added by itself, so the curve ends exactly at CCT_MAX whether or not the steps land on it; a
    // repeated last point doesn't show.
    const Chromaticity last = planck_xy(CCT_MAX);
    locus.append(QPointF(last.x, last.y));
    return locus;
}

}  // namespace

std::unique_ptr<QCoreApplication> report_application(int &argc, char **argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Nothing is shown: whatever display there is (or isn't) is never asked.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Qt picks the platform when the application is constructed, so the variable above has to be
    // set before. It also keeps referring to argc and argv, which must live as long as the
    // returned object.
    return std::make_unique<QGuiApplication>(argc, argv);
}

QStringList report_font_families()
{
    // The window's font, then what stands in for it where it isn't installed.
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
            QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("SimHei")};
}

// Titles, units and the cells of each row are built in the same order: number, name, shown
// columns, computed colour. A new column has to be added to all three, as summary_layout and
// summary_page match them by index.
SummaryTable summary_table(const ReportData &data)
{
    const bool c = data.chinese;
    SummaryTable table;
    table.titles << pick(c, "序号", "No.");
    table.units << QString();
    const bool named = has_name_column(data.family);
    if (named) {
        table.titles << pick(c, "名称", "Name");
        table.units << QString();
    }
    const bool spectra = has_spectrum(data.family);
    // With spectra: the main value and the meter's CCT and Ra, then the
    // computed colour; without: every column.
    QList<int> shown;
    if (spectra) {
        if (!data.columns.isEmpty())
            shown << 0;
        // The test is for above 0, not for at least 0: column 0 is already in the list and would
        // appear twice, and -1 means that the layout doesn't show the slot.
        for (int slot : {4, 10})
            if (const int column = column_of_slot(data, slot); column > 0)
                shown << column;
    } else {
        for (qsizetype i = 0; i < data.columns.size(); ++i)
            shown << int(i);
    }
    for (int column : shown) {
        table.titles << data.columns[column].title;
        table.units << data.columns[column].unit;
    }
    if (spectra) {
        table.titles << QStringLiteral("x") << QStringLiteral("y") << QStringLiteral("Duv");
        table.units << QString() << QString() << QString();
    }
    table.rows.reserve(data.records.size());
    for (const ReportRecord &record : data.records) {
        QStringList cells{QString::number(record.number)};
        if (named)
            cells << record.name;
        for (int column : shown)
            cells << record.values.value(column);
        if (spectra) {
            const ColourPoint colour = colour_of_record(data, record);
            cells << colour_number(colour.x, 4) << colour_number(colour.y, 4) << colour_number(colour.duv, 4);
        }
        table.rows.append(std::move(cells));
    }
    return table;
}

int report_page_count(const ReportData &data)
{
    // Nothing is drawn into this buffer; the writer is there to measure text. It needs the same
    // resolution as in write_pdf_report, or the widths and with them the page count could differ.
    QBuffer nowhere;
    nowhere.open(QIODevice::WriteOnly);
    QPdfWriter writer(&nowhere);
    writer.setResolution(POINTS_PER_INCH);
    const SummaryLayout layout = summary_layout(data, geometry_of(page_size(data.paper)), &writer);
    return layout.pages + (has_spectrum(data.family) ? int(data.records.size()) : 0);
}

// Returns false when `cancel` asked to stop or when the painter couldn't finish the document.
// `progress` gets the finished pages and the total, once after each page.
bool write_pdf_report(const ReportData &data, QIODevice &device, const ReportProgress &progress,
                      const ReportCancel &cancel)
{
    QPdfWriter writer(&device);
    writer.setResolution(POINTS_PER_INCH);
    // The page margins are 0 because geometry_of already keeps its own; margins here would shift
    // the drawing a second time.
    writer.setPageLayout(QPageLayout(page_size(data.paper), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setTitle(pick(data.chinese, "测量报告 %1", "Measurement Report %1").arg(data.serial));
    writer.setCreator(QStringLiteral("Orvantis %1").arg(data.version));
    const Geometry geometry = geometry_of(page_size(data.paper));
    const SummaryLayout layout = summary_layout(data, geometry, &writer);
    const bool spectra = has_spectrum(data.family);
    const int total = layout.pages + (spectra ? int(data.records.size()) : 0);

    // Asked before the painter begins, so a report cancelled at once has no page drawn.
    if (cancel && cancel())
        return false;
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    ReportPainter draw(data, painter, geometry, total);
    int done = 0;
    // Closes the page just drawn and opens the next. For three pages newPage runs after the first
    // and the second; after the last it would add a blank one. Cancel isn't asked after the last
    // page either, so a report drawn to its end counts as finished.
    const auto next_page = [&]() {
        ++done;
        if (progress)
            progress(done, total);
        if (done < total) {
            if (cancel && cancel())
                return false;
            writer.newPage();
        }
        return true;
    };
    qsizetype row = 0;
    for (int page = 0; page < layout.pages; ++page) {
        // The last page takes only the rows that are left. When page 1 has no room for rows this
        // gives 0, and the following page starts at row 0.
        const qsizetype rows = std::min<qsizetype>(page == 0 ? layout.first_page_rows : layout.rows_per_page,
                                                   layout.table.rows.size() - row);
        draw.summary_page(layout, page, row, rows);
        draw.footer(page + 1);
        row += rows;
        if (!next_page()) {
            // The painter is ended before the writer goes away. The device may already hold part
            // of the document, and false tells the caller that it isn't whole.
            painter.end();
            return false;
        }
    }
    if (spectra) {
        // Computed once and shared by the record pages, since neither curve depends on a record.
        const QPolygonF locus = spectral_locus();
        const QPolygonF planckian = planckian_locus();
        for (const ReportRecord &record : data.records) {
            draw.record_page(record, locus, planckian);
            // `done` counts finished pages, summary pages included, so the page being drawn is the
            // next one: after two summary pages the first record is on page 3.
            draw.footer(done + 1);
            if (!next_page()) {
                painter.end();
                return false;
            }
        }
    }
    // Ending the painter completes the document, so its result is the function's answer.
    return painter.end();
}

}  // namespace orvantis
