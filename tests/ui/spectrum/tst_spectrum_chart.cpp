// The spectrum chart rendered offscreen into images of two sizes; the
// pixels that carry meaning are checked: grid, axes, scale, colours. With
// many curves, the screen's drawing in slices: how much each paint draws,
// what makes it draw again, and that once done it shows what a whole drawing
// shows.

#include "ui/spectrum/spectrum_chart.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <numeric>

using namespace orvantis;

namespace {

QImage render(SpectrumChart &chart, QSize size)
{
    chart.resize(size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    chart.render(&image);
    return image;
}

// Whether `colour` is within `radius` pixels of (x, y).
bool colour_near(const QImage &image, double x, double y, QColor colour, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(int(std::floor(x)) + dx, int(std::floor(y)) + dy);
            if (image.rect().contains(p) && image.pixelColor(p) == colour)
                return true;
        }
    return false;
}

Curve flat(double value) { return {QList<double>(31, value), true, {}}; }

struct Plot {
    double left, top, cw, ch;
    explicit Plot(QSize s) : left(0.2 * s.width()), top(0.2 * s.height()), cw(0.6 * s.width()), ch(0.6 * s.height()) {}
    double x(int band) const { return left + cw * band / 30; }
    double y(double fraction) const { return top + ch - ch * fraction; }  // fraction of the plot's height
};

const QColor GRAY(0x80, 0x80, 0x80);

// Lamps of many shapes: a peak of its own height, place and width on a low
// floor; every seventh hidden, two with gaps of values that aren't numbers.
CurveList lamps(int count)
{
    CurveList curves;
    quint32 state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 24);
    };
    for (int i = 0; i < count; ++i) {
        const double height = 0.1 + 3 * next();
        const double centre = 30 * next();
        const double width = 2 + 8 * next();
        Curve curve;
        for (int j = 0; j < 31; ++j)
            curve.values.append(0.02 * height + height * std::exp(-std::pow((j - centre) / width, 2)));
        curve.visible = i % 7 != 3;
        curves.append(curve);
    }
    curves[11].values[4] = std::numeric_limits<double>::quiet_NaN();
    curves[12].values[20] = std::numeric_limits<double>::infinity();
    return curves;
}

// What the chart shows, painted through its screen drawing (one paint).
QImage shown(SpectrumChart &chart) { return chart.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// The chart drawn whole in one paint, as pictures are drawn (not faded: the
// charts compared with it have fading off).
QImage whole(SpectrumChart &chart)
{
    chart.whole_picture = true;
    const QImage image = shown(chart);
    chart.whole_picture = false;
    return image;
}

// Paints the (hidden) chart until its pictures are complete; the curves each
// paint drew.
QList<qsizetype> finish(SpectrumChart &chart)
{
    QList<qsizetype> slices;
    do {
        chart.grab();
        slices.append(chart.progress().last_slice);
    } while (!chart.progress().complete() && slices.size() < 100000);
    return slices;
}

// The chart on white, as a window would show it.
void on_white(SpectrumChart &chart)
{
    QPalette white = chart.palette();
    white.setColor(QPalette::Window, Qt::white);
    chart.setPalette(white);
    chart.setAutoFillBackground(true);
}

// colour at `opacity` over white, as 8-bit channels.
QColor over_white(QColor colour, double opacity)
{
    const auto channel = [opacity](int c) { return int(std::lround(opacity * c + (1 - opacity) * 255)); };
    return QColor(channel(colour.red()), channel(colour.green()), channel(colour.blue()));
}

// Whether two colours differ by no more than 2 in any channel.
bool close_to(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
           && std::abs(a.blue() - b.blue()) <= 2;
}

void move_pointer(QWidget &widget, QPointF pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, widget.mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
}

// A chart that notes how far each of its paints got.
class NotedChart final : public SpectrumChart {
public:
    QList<Progress> paints;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        SpectrumChart::paintEvent(event);
        paints.append(progress());
    }
};

}  // namespace

class TestSpectrumChart : public QObject {
    Q_OBJECT

private slots:
    void sizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("600x400") << QSize(600, 400);
        QTest::newRow("1000x300") << QSize(1000, 300);
    }

    void grid_and_axes_data() { sizes_data(); }
    void grid_and_axes()
    {
        QFETCH(QSize, size);
        SpectrumChart chart;
        const QImage image = render(chart, size);
        const Plot plot(size);

        // Dashed grey lines: every band has its vertical, every twelfth of the
        // height its horizontal; some pixel along each is grey.
        for (int band = 1; band < 31; ++band) {
            bool grey = false;
            for (double y = plot.top + 2; y < plot.top + plot.ch - 2 && !grey; y += 1)
                grey = image.pixelColor(int(std::floor(plot.x(band))), int(y)) == GRAY;
            QVERIFY2(grey, qPrintable(QStringLiteral("band %1").arg(band)));
        }
        for (int i = 1; i < 12; ++i) {
            bool grey = false;
            for (double x = plot.left + 2; x < plot.left + plot.cw - 2 && !grey; x += 1)
                grey = image.pixelColor(int(x), int(std::floor(plot.top + plot.ch * i / 12))) == GRAY;
            QVERIFY2(grey, qPrintable(QStringLiteral("line %1").arg(i)));
        }
        // Between two grid lines there is only the background.
        const QColor background = image.pixelColor(0, 0);
        QCOMPARE(image.pixelColor(int(plot.x(3) + plot.cw / 60), int(plot.top + plot.ch / 24)), background);
        // Solid black axes along the bottom and the left of the plot.
        for (double f = 0.05; f < 1.0; f += 0.1) {
            QVERIFY(colour_near(image, plot.left + plot.cw * f, plot.top + plot.ch, Qt::black));
            QVERIFY(colour_near(image, plot.left, plot.top + plot.ch * f, Qt::black));
        }
        // Nothing drawn right of the plot.
        QCOMPARE(image.pixelColor(int(0.9 * size.width()), int(0.5 * size.height())), background);
    }

    // The tallest shown curve peaks at 5/6 of the plot's height.
    void peak_at_five_sixths_data() { sizes_data(); }
    void peak_at_five_sixths()
    {
        QFETCH(QSize, size);
        CurveList curves{flat(0.0)};
        curves[0].values[15] = 40.0;
        curves.prepend(flat(0.0));  // index 0 is black; make the peak coloured
        curves[0].visible = false;
        SpectrumChart chart;
        chart.curves = &curves;
        const QImage image = render(chart, size);
        const Plot plot(size);
        const QColor colour = SpectrumChart::curve_colour(1);
        QVERIFY(colour_near(image, plot.x(15), plot.y(1 / 1.2), colour));
        QVERIFY(!colour_near(image, plot.x(15), plot.y(1 / 1.2) - 4, colour, 2));
        QVERIFY(colour_near(image, plot.x(5), plot.y(0), colour));
    }

    // Colours follow the index in the whole list: black, (1,100,200), (2,200,144).
    void colours_of_the_first_curves()
    {
        QCOMPARE(SpectrumChart::curve_colour(0), QColor(0, 0, 0));
        QCOMPARE(SpectrumChart::curve_colour(1), QColor(1, 100, 200));
        QCOMPARE(SpectrumChart::curve_colour(2), QColor(2, 200, 144));
        QCOMPARE(SpectrumChart::curve_colour(7), QColor(7, 188, 120));

        const QSize size(600, 400);
        CurveList curves{flat(1.0), flat(0.5), flat(0.25)};
        SpectrumChart chart;
        chart.curves = &curves;
        const QImage image = render(chart, size);
        const Plot plot(size);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(colour_near(image, plot.x(12) + 3, plot.y(curves[i].values[0] / 1.2),
                                 SpectrumChart::curve_colour(i)),
                     qPrintable(QString::number(i)));
    }

    // Hiding the tallest curve rescales the others; a hidden curve keeps the
    // colour of its index.
    void hidden_curve_rescales_the_rest()
    {
        const QSize size(600, 400);
        CurveList curves{flat(2.0), flat(1.0), flat(0.5)};
        curves[0].visible = false;
        SpectrumChart chart;
        chart.curves = &curves;
        const QImage image = render(chart, size);
        const Plot plot(size);
        QCOMPARE(SpectrumChart::scale_maximum(curves), 1.2);
        QVERIFY(colour_near(image, plot.x(12) + 3, plot.y(1.0 / 1.2), SpectrumChart::curve_colour(1)));
        QVERIFY(colour_near(image, plot.x(12) + 3, plot.y(0.5 / 1.2), SpectrumChart::curve_colour(2)));
        QVERIFY(!colour_near(image, plot.x(12) + 3, plot.y(2.0 / 1.2), Qt::black));
    }

    // Curves of zeros (and negative values) lie on the x axis; the floor
    // keeps tiny values from filling the plot.
    void zero_curve_on_the_axis_and_the_floor()
    {
        const QSize size(600, 400);
        CurveList curves{flat(0.0), flat(0.0), flat(-3.0)};
        curves[0].visible = false;
        QCOMPARE(SpectrumChart::scale_maximum(curves), SpectrumChart::SCALE_FLOOR);
        SpectrumChart chart;
        chart.curves = &curves;
        const QImage image = render(chart, size);
        const Plot plot(size);
        QVERIFY(colour_near(image, plot.x(10) + 3, plot.y(0), SpectrumChart::curve_colour(2)));

        curves[1] = flat(0.0005);
        QCOMPARE(SpectrumChart::scale_maximum(curves), SpectrumChart::SCALE_FLOOR);
    }

    // Values that aren't finite numbers neither set the scale nor draw: the
    // line breaks around them.
    void non_finite_values_break_the_line()
    {
        const QSize size(600, 400);
        CurveList curves{flat(0.0), flat(1.0)};
        curves[0].visible = false;
        curves[1].values[10] = std::numeric_limits<double>::quiet_NaN();
        curves[1].values[20] = std::numeric_limits<double>::infinity();
        QCOMPARE(SpectrumChart::scale_maximum(curves), 1.2);
        SpectrumChart chart;
        chart.curves = &curves;
        const QImage image = render(chart, size);
        const Plot plot(size);
        const QColor colour = SpectrumChart::curve_colour(1);
        QVERIFY(colour_near(image, plot.x(5) + 3, plot.y(1 / 1.2), colour));
        QVERIFY(!colour_near(image, plot.x(10), plot.y(1 / 1.2), colour, 2));
        QVERIFY(colour_near(image, plot.x(15) + 3, plot.y(1 / 1.2), colour));
        QVERIFY(!colour_near(image, plot.x(20), plot.y(1 / 1.2), colour, 2));
    }

    // Two curves on the same line: the later one is on top, unless the
    // earlier one is selected; a selected curve's line is wider.
    void selected_curve_on_top_with_a_wider_pen()
    {
        const QSize size(600, 400);
        CurveList curves{flat(0.0), flat(1.0), flat(1.0)};
        curves[0].visible = false;
        SpectrumChart chart;
        chart.curves = &curves;
        const Plot plot(size);
        const double y = plot.y(1 / 1.2);
        const int x = int(plot.x(12) + 3);
        QImage image = render(chart, size);
        QCOMPARE(image.pixelColor(x, int(std::floor(y))), SpectrumChart::curve_colour(2));
        // Width 2 covers two pixel rows around the line, no more.
        QVERIFY(!colour_near(image, x, y + 2, SpectrumChart::curve_colour(2), 0));

        chart.selected = {1};
        image = render(chart, size);
        QCOMPARE(image.pixelColor(x, int(std::floor(y))), SpectrumChart::curve_colour(1));
        QVERIFY(colour_near(image, x, y + 1.5, SpectrumChart::curve_colour(1), 0));
        QVERIFY(colour_near(image, x, y - 2, SpectrumChart::curve_colour(1), 0));
    }

    // Hover: the nearest shown curve at the nearest band; a click hits a
    // curve only near its line.
    void nearest_curve_and_click()
    {
        const QSize size(600, 400);
        CurveList curves{flat(1.0), flat(0.5), flat(0.8)};
        curves[2].visible = false;  // hidden: never found
        curves[1].values[10] = 0.25;
        SpectrumChart chart;
        chart.curves = &curves;
        chart.resize(size);
        const Plot plot(size);

        const auto spot = chart.nearest(QPointF(plot.x(10) + 4, plot.y(0.7 / 1.2)));
        QVERIFY(spot);
        QCOMPARE(spot->index, qsizetype(0));  // 1.0 is nearer than 0.25 at band 10
        QCOMPARE(spot->band, 10);
        QCOMPARE(chart.nearest(QPointF(plot.x(10), plot.y(0.3 / 1.2)))->index, qsizetype(1));
        QCOMPARE(chart.hover_text(QPointF(plot.x(15), plot.y(0.5 / 1.2))), QStringLiteral("2\n550nm: 0.5"));
        QVERIFY(!chart.nearest(QPointF(0.05 * size.width(), plot.y(0.5))));  // left of the plot
        QVERIFY(chart.hover_text(QPointF(plot.x(15), 0.05 * size.height())).isEmpty());

        QCOMPARE(chart.curve_at(QPointF(plot.x(20) + 7, plot.y(0.5 / 1.2) + 3)), qsizetype(1));
        QCOMPARE(chart.curve_at(QPointF(plot.x(20), plot.y(0.75 / 1.2))), qsizetype(-1));  // between the lines
        // Down the slope from band 9 to band 10 of curve 1.
        const QPointF middle = (QPointF(plot.x(9), plot.y(0.5 / 1.2)) + QPointF(plot.x(10), plot.y(0.25 / 1.2))) / 2;
        QCOMPARE(chart.curve_at(middle), qsizetype(1));

        QSignalSpy clicked(&chart, &SpectrumChart::curve_clicked);
        QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(int(plot.x(5)), int(plot.y(1 / 1.2))));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked[0][0].value<qsizetype>(), qsizetype(0));
        QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(int(plot.x(5)), int(plot.y(0.75 / 1.2))));
        QCOMPARE(clicked.size(), 1);
    }

    // Each paint draws at least at_least curves, then more while time is
    // left (none here, or plenty), never more than `curves`; the selected
    // curves count too. Paints go on until every curve is drawn.
    void paints_draw_bounded_slices_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<qsizetype>("at_least");
        QTest::addColumn<qsizetype>("cap");
        QTest::addColumn<qsizetype>("per_paint");
        QTest::newRow("no time: at_least") << 0 << qsizetype(30) << (qsizetype(1) << 30) << qsizetype(30);
        QTest::newRow("no time, a smaller cap") << 0 << qsizetype(30) << qsizetype(12) << qsizetype(12);
        QTest::newRow("time to spare: the cap") << 600000 << qsizetype(1) << qsizetype(45) << qsizetype(45);
    }
    void paints_draw_bounded_slices()
    {
        QFETCH(int, ms);
        QFETCH(qsizetype, at_least);
        QFETCH(qsizetype, cap);
        QFETCH(qsizetype, per_paint);
        const CurveList curves = lamps(700);  // 600 shown
        SpectrumChart chart;
        chart.curves = &curves;
        chart.selected = {0, 1, 2, 3};        // 3 is hidden: 3 selected shown curves
        chart.fade = false;
        chart.slice = {ms, at_least, cap};
        chart.resize(640, 300);
        const QList<qsizetype> slices = finish(chart);
        const qsizetype total = 600 + 3;
        QCOMPARE(chart.progress().total, total);
        QCOMPARE(slices.size(), (total + per_paint - 1) / per_paint);
        for (qsizetype i = 0; i + 1 < slices.size(); ++i)
            QCOMPARE(slices[i], per_paint);
        QCOMPARE(std::accumulate(slices.cbegin(), slices.cend(), qsizetype(0)), total);
        QCOMPARE(chart.progress().started, 1);
        QCOMPARE(shown(chart), whole(chart));
    }

    // Once drawn, the chart shows what a whole drawing shows. The picture
    // of every curve is begun again when what it shows changes (the curves'
    // values, which are shown, the list, the size), not for the selection
    // or the language; either way the chart again shows what a whole drawing
    // shows.
    void changes_that_draw_the_curves_again_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("again");
        QTest::newRow("nothing") << "nothing" << false;
        QTest::newRow("another selection") << "select" << false;
        QTest::newRow("no selection") << "unselect" << false;
        QTest::newRow("every curve selected") << "select all" << false;
        QTest::newRow("language") << "english" << false;
        QTest::newRow("a value") << "value" << true;
        QTest::newRow("a curve hidden") << "hide" << true;
        QTest::newRow("a curve shown") << "show" << true;
        QTest::newRow("a curve removed") << "remove" << true;
        QTest::newRow("a curve added") << "add" << true;
        QTest::newRow("the list cleared") << "clear" << true;
        QTest::newRow("resized") << "resize" << true;
    }
    void changes_that_draw_the_curves_again()
    {
        QFETCH(QString, change);
        QFETCH(bool, again);
        CurveList curves = lamps(500);
        SpectrumChart chart;
        chart.curves = &curves;
        chart.selected = {5, 40, 41, 499};
        chart.fade = false;
        chart.slice = {0, 25, qsizetype(1) << 30};
        chart.resize(700, 320);
        QVERIFY(finish(chart).size() > 10);
        QCOMPARE(shown(chart), whole(chart));
        const int started = chart.progress().started;

        if (change == "select")
            chart.selected = {6, 41, 200};
        else if (change == "unselect")
            chart.selected.clear();
        else if (change == "select all")
            for (qsizetype i = 0; i < curves.size(); ++i)
                chart.selected.append(i);
        else if (change == "english")
            chart.chinese = false;
        else if (change == "value")
            curves[300].values[15] *= 1.5;
        else if (change == "hide")
            curves[100].visible = false;
        else if (change == "show")
            curves[3].visible = true;
        else if (change == "remove")
            curves.removeAt(40);
        else if (change == "add")
            curves.append(curves[7]);
        else if (change == "clear")
            curves.clear();
        else if (change == "resize")
            chart.resize(701, 320);
        finish(chart);
        QCOMPARE(chart.progress().started - started, again ? 1 : 0);
        QCOMPARE(shown(chart), whole(chart));
    }

    // Shown on screen, the chart draws its curves a slice per paint until
    // all are drawn, with nothing but the event loop running.
    void drawing_finishes_through_the_event_loop()
    {
        const CurveList curves = lamps(1400);  // 1200 shown
        NotedChart chart;
        chart.curves = &curves;
        chart.slice.curves = 100;
        chart.resize(800, 300);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QTRY_VERIFY_WITH_TIMEOUT(!chart.paints.isEmpty() && chart.paints.last().complete(), 120000);
        QVERIFY(chart.paints.size() >= 12);
        for (const SpectrumChart::Progress &paint : chart.paints)
            QVERIFY(paint.last_slice <= 100);
        QCOMPARE(chart.progress().drawn, qsizetype(1200));
        QCOMPARE(shown(chart), whole(chart));
    }

    // While a shown curve is selected, the others keep their colours at a
    // fifth of their opacity (on white: 0.2 × colour + 0.8 × 255) under it;
    // the selected one keeps its own. A picture isn't faded.
    void others_fade_while_a_curve_is_selected_data()
    {
        QTest::addColumn<QList<qsizetype>>("selected");
        QTest::addColumn<bool>("fade");
        QTest::addColumn<bool>("faded");
        QTest::newRow("nothing selected") << QList<qsizetype>{} << true << false;
        QTest::newRow("curve 2 selected") << QList<qsizetype>{2} << true << true;
        QTest::newRow("curve 2 selected, fading off") << QList<qsizetype>{2} << false << false;
        QTest::newRow("only a hidden curve selected") << QList<qsizetype>{0} << true << false;
    }
    void others_fade_while_a_curve_is_selected()
    {
        QFETCH(QList<qsizetype>, selected);
        QFETCH(bool, fade);
        QFETCH(bool, faded);
        const QSize size(600, 400);
        CurveList curves{flat(0.0), flat(0.45), flat(1.0)};  // 0.45: clear of the grid lines
        curves[0].visible = false;
        SpectrumChart chart;
        on_white(chart);
        chart.curves = &curves;
        chart.selected = selected;
        chart.fade = fade;
        chart.resize(size);
        const Plot plot(size);
        const QPoint other(int(plot.x(12) + 3), int(std::floor(plot.y(0.45 / 1.2))));
        const QPoint top(int(plot.x(12) + 3), int(std::floor(plot.y(1.0 / 1.2))));
        const QColor colour = SpectrumChart::curve_colour(1);

        const QImage image = shown(chart);
        const QColor expected = faded ? over_white(colour, SpectrumChart::FADED) : colour;
        QVERIFY2(close_to(image.pixelColor(other), expected),
                 qPrintable(image.pixelColor(other).name() + QLatin1Char(' ') + expected.name()));
        QCOMPARE(image.pixelColor(top), SpectrumChart::curve_colour(2));
        QCOMPARE(whole(chart).pixelColor(other), colour);
    }

    // Shown alone, the selected curves set the scale: the lower one, selected,
    // peaks at 5/6 of the plot; the other isn't drawn, hovered or clicked.
    // Nothing selected: no curve.
    void selected_curves_alone()
    {
        const QSize size(600, 400);
        CurveList curves{flat(0.0), flat(0.5), flat(2.0)};
        curves[0].visible = false;
        SpectrumChart chart;
        on_white(chart);
        chart.curves = &curves;
        chart.selected_only = true;
        chart.selected = {1};
        chart.resize(size);
        const Plot plot(size);
        QImage image = shown(chart);
        QVERIFY(colour_near(image, plot.x(12) + 3, plot.y(1 / 1.2), SpectrumChart::curve_colour(1)));
        QVERIFY(!colour_near(image, plot.x(12) + 3, plot.y(0.5 / 1.2), SpectrumChart::curve_colour(1), 3));
        for (int x = int(plot.left) + 2; x < int(plot.left + plot.cw) - 2; ++x)
            for (int y = int(plot.top) + 2; y < int(plot.top + plot.ch) - 2; ++y)
                QVERIFY(image.pixelColor(x, y) != SpectrumChart::curve_colour(2));
        QCOMPARE(chart.drawn_maximum(), 0.6);
        QCOMPARE(chart.nearest(QPointF(plot.x(12), plot.top + 2))->index, qsizetype(1));
        QCOMPARE(chart.curve_at(QPointF(plot.x(12), plot.y(1 / 1.2))), qsizetype(1));
        QCOMPARE(shown(chart), whole(chart));

        chart.selected.clear();
        image = shown(chart);
        SpectrumChart empty;
        on_white(empty);
        empty.resize(size);
        QCOMPARE(image, shown(empty));
        QVERIFY(!chart.nearest(QPointF(plot.x(12), plot.y(0.5))));
    }

    // Normalised, every curve is divided by its own largest value: a peak of
    // 0.5 and one of 8 both reach 5/6 of the plot, and a band at a quarter
    // (a half) of its peak lies at a quarter (a half) of that. The readouts
    // keep the values.
    void normalised_curves_share_one_peak()
    {
        const QSize size(600, 400);
        CurveList curves{flat(0.0), flat(0.125), flat(4.0), flat(-1.0)};
        curves[0].visible = false;
        curves[1].values[20] = 0.5;
        curves[2].values[8] = 8.0;
        curves[2].values[9] = std::numeric_limits<double>::infinity();  // no peak of its own
        SpectrumChart chart;
        on_white(chart);
        chart.curves = &curves;
        chart.normalised = true;
        chart.resize(size);
        const Plot plot(size);
        QCOMPARE(chart.drawn_maximum(), 1.2);
        QCOMPARE(chart.drawn_value(1, 20), 1.0);
        QCOMPARE(chart.drawn_value(1, 5), 0.25);
        QCOMPARE(chart.drawn_value(2, 8), 1.0);
        QCOMPARE(chart.drawn_value(3, 5), -1.0);  // nothing above 0: as it is
        const QImage image = shown(chart);
        QVERIFY(colour_near(image, plot.x(20), plot.y(1 / 1.2), SpectrumChart::curve_colour(1)));
        QVERIFY(colour_near(image, plot.x(4) + 3, plot.y(0.25 / 1.2), SpectrumChart::curve_colour(1)));
        QVERIFY(colour_near(image, plot.x(8), plot.y(1 / 1.2), SpectrumChart::curve_colour(2)));
        QVERIFY(colour_near(image, plot.x(2) + 3, plot.y(0.5 / 1.2), SpectrumChart::curve_colour(2)));
        QVERIFY(colour_near(image, plot.x(2) + 3, plot.y(0), SpectrumChart::curve_colour(3)));
        QCOMPARE(chart.hover_text(QPointF(plot.x(20), plot.y(1 / 1.2))), QStringLiteral("2\n600nm: 0.5"));
        QCOMPARE(chart.curve_at(QPointF(plot.x(8), plot.y(1 / 1.2))), qsizetype(2));
        QCOMPARE(shown(chart), whole(chart));
    }

    // The crosshair follows the pointer over the plot, at the band under it:
    // it reads the selected curve nearest to the pointer, or any shown curve
    // while none is selected; it leaves with the pointer and redraws no curve.
    void crosshair_follows_the_pointer()
    {
        const QSize size(600, 400);
        CurveList curves{flat(1.0), flat(0.5), flat(0.25)};
        curves[1].values[10] = 0.75;
        SpectrumChart chart;
        chart.curves = &curves;
        chart.resize(size);
        const Plot plot(size);
        const QPointF near_first(plot.x(10) + 3, plot.y(0.95 / 1.2));
        move_pointer(chart, near_first);
        QVERIFY(!chart.crosshair_spot());  // off
        QVERIFY(chart.crosshair_text().isEmpty());

        chart.crosshair = true;
        shown(chart);
        const int started = chart.progress().started;
        move_pointer(chart, near_first);
        QCOMPARE(chart.crosshair_spot()->band, 10);
        QCOMPARE(chart.crosshair_spot()->index, qsizetype(0));
        QCOMPARE(chart.crosshair_text(), QStringLiteral("500nm: 1"));
        chart.selected = {1, 2};
        QCOMPARE(chart.crosshair_spot()->index, qsizetype(1));  // 0.75 is nearer than 0.25
        QCOMPARE(chart.crosshair_text(), QStringLiteral("500nm: 0.75"));
        chart.readout = [](qsizetype index, int band) { return QStringLiteral("%1 at %2").arg(index).arg(band); };
        QCOMPARE(chart.crosshair_text(), QStringLiteral("1 at 10"));
        move_pointer(chart, QPointF(plot.x(29) + 1, plot.y(0.1)));
        QCOMPARE(chart.crosshair_spot()->index, qsizetype(2));
        QCOMPARE(chart.crosshair_spot()->band, 29);
        const QImage with_crosshair = shown(chart);
        QCOMPARE(chart.progress().started, started);

        move_pointer(chart, QPointF(0.05 * size.width(), plot.y(0.5)));  // left of the plot
        QVERIFY(!chart.crosshair_spot());
        move_pointer(chart, near_first);
        QVERIFY(chart.crosshair_spot());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&chart, &leave);
        QVERIFY(!chart.crosshair_spot());
        QVERIFY(shown(chart) != with_crosshair);
        QCOMPARE(chart.progress().started, started);
    }

    // An empty value list is no curve: it takes no part in the scale.
    void empty_curve_is_skipped()
    {
        CurveList curves{Curve{{}, true, {}}, flat(0.5)};
        QCOMPARE(SpectrumChart::scale_maximum(curves), 0.6);
    }
};

QTEST_MAIN(TestSpectrumChart)
#include "tst_spectrum_chart.moc"
