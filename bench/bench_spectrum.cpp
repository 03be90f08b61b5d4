// The spectrum dialog with thousands of curves: loading a read's records
// into the dialog against a bare QTableWidget filled with the same texts, and
// one chart paint with many curves against one with a tenth of them.
//
// Prints one line per figure; the goals are spectrum_load_ratio <= 10 (2,000
// family-1 records, from the result to the event loop idle, paints included,
// over the bare table shown the same way) and chart_paint_scaling <= 12
// (2,000 curves over 200: linear in the curves). Best of three runs each.
//
// The chart on screen with 20,000 family-4 curves, each paint timed as the
// event loop delivers it: chart_build_ms_20000 is the drawing of every curve
// after the list is set (all its paints together), chart_max_block_ms_20000
// the longest single paint of that drawing (the longest the window can't
// answer input; goal about 50), chart_repaint_ms_20000 one paint once drawn,
// after a change of the selection; chart_whole_ms_20000 one whole drawing of
// those curves at once, as a picture is drawn.
//
// The chromaticity diagram of 30,000 family-4 records: the dialog loaded and
// shown on its Curves tab, left until it is idle, then the first switch to
// the Chromaticity tab, timed until the diagram's first paint has returned.
// chromaticity_first_switch_s_30000 has the goal < 0.3 s;
// chromaticity_first_switch_ratio is it over the same switch with no records
// (the drawing of the diagram itself), taken in the same run.

#include "comm/linker_usb.h"
#include "core/device.h"
#include "protocol/spectral_protocol.h"
#include "sim/sim_instrument.h"
#include "ui/spectrum/spectrum_dialog.h"
#include "ui/spectrum/spectrum_table.h"

#include "bare_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <variant>

using namespace orvantis;

namespace {

constexpr int RECORDS = 2000;
constexpr int RUNS = 3;
const QSize WINDOW(1333, 712);
constexpr int CHART_HEIGHT = 300;  // the chart of many curves

double best_ms(const std::function<double()> &run)
{
    double best = 1e300;
    for (int i = 0; i < RUNS; ++i)
        best = std::min(best, run());
    return best;
}

struct Bench {
    sim::SimInstrument instrument{sim::make_instrument(1, 0, 0)};
    LinkerUSB link{instrument};
    SpectralDevice device{link};
    UnitTable units = load_units();
    ReadResult result;

    Bench()
    {
        result.unit_numbers = sim::unit_numbers_for(1);
        for (int i = 0; i < RECORDS; ++i)
            result.records.append(sim::make_record(1, 0, i));
    }

    std::unique_ptr<SpectrumDialog> shown_dialog()
    {
        auto dialog = std::make_unique<SpectrumDialog>(device, [] { return true; }, 1, 0, result.unit_numbers, units,
                                                       true);
        dialog->resize(WINDOW);
        dialog->show();
        QApplication::processEvents();
        return dialog;
    }

    double dialog_load(std::unique_ptr<SpectrumDialog> *keep = nullptr)
    {
        auto dialog = shown_dialog();
        QElapsedTimer timer;
        timer.start();
        dialog->_records_loaded(result);
        QApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (keep)
            *keep = std::move(dialog);
        return ms;
    }
};

// One whole drawing of the chart, as a picture of it is drawn.
double chart_paint_ms(const CurveList &curves, int height = 280)
{
    SpectrumChart chart;
    chart.whole_picture = true;
    chart.curves = &curves;
    chart.resize(WINDOW.width(), height);
    QImage image(chart.size(), QImage::Format_RGB32);
    QElapsedTimer timer;
    timer.start();
    chart.render(&image);
    return timer.nsecsElapsed() / 1e6;
}

// A chart that times each of its paints.
class TimedChart final : public SpectrumChart {
public:
    QList<double> paints;  // ms

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QElapsedTimer timer;
        timer.start();
        SpectrumChart::paintEvent(event);
        paints.append(timer.nsecsElapsed() / 1e6);
    }
};

// The paints the event loop delivers until the chart stays unpainted for 200 ms.
QList<double> settle(TimedChart &chart)
{
    chart.paints.clear();
    qsizetype seen = 0;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 200) {
        QApplication::processEvents();
        if (chart.paints.size() != seen) {
            seen = chart.paints.size();
            quiet.restart();
        }
    }
    return chart.paints;
}

CurveList family4_curves(int count)
{
    CurveList curves;
    curves.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QList<SlotValue> decoded = record_floats(sim::make_record(4, 0, i), true);
        Curve curve;
        for (int j = 0; j < SpectrumChart::BANDS; ++j)  // mode 0: the bands from slot 15
            curve.values.append(std::holds_alternative<double>(decoded[15 + j]) ? std::get<double>(decoded[15 + j])
                                                                                : 0.0);
        curves.append(curve);
    }
    return curves;
}

// Runs the event loop until no widget has been painted for 300 ms.
class PaintCount final : public QObject {
public:
    qint64 paints = 0;
    QObject *watched = nullptr;  // its paints also set `seen`
    bool seen = false;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (object == watched)
                seen = true;
        }
        return false;
    }
};

void idle(const PaintCount &count)
{
    qint64 seen = -1;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) {
        QApplication::processEvents();
        if (count.paints != seen) {
            seen = count.paints;
            quiet.restart();
        }
    }
}

// Seconds from the switch to the Chromaticity tab until the diagram's first
// paint has returned, in a dialog freshly loaded with `records` and idle.
double first_switch_s(Bench &bench, const ReadResult &records)
{
    auto dialog = std::make_unique<SpectrumDialog>(bench.device, [] { return true; }, 4, 0, records.unit_numbers,
                                                   bench.units, true);
    dialog->resize(WINDOW);
    dialog->show();
    PaintCount count;
    QApplication::instance()->installEventFilter(&count);
    dialog->_records_loaded(records);
    idle(count);
    count.watched = dialog->diagram;
    QElapsedTimer timer;
    timer.start();
    dialog->views->setCurrentWidget(dialog->diagram);
    while (!count.seen)
        QApplication::processEvents();
    const double s = timer.nsecsElapsed() / 1e9;
    QApplication::instance()->removeEventFilter(&count);
    return s;
}

struct ChartTimes {
    double build = 1e300, max_block = 1e300, repaint = 1e300;
};

ChartTimes chart_times(const CurveList &curves)
{
    ChartTimes best;
    for (int run = 0; run < RUNS; ++run) {
        TimedChart chart;
        chart.resize(WINDOW.width(), CHART_HEIGHT);
        chart.show();
        settle(chart);
        chart.curves = &curves;
        chart.update();
        const QList<double> build = settle(chart);
        double sum = 0;
        for (double ms : build)
            sum += ms;
        best.build = std::min(best.build, sum);
        best.max_block = std::min(best.max_block, *std::max_element(build.cbegin(), build.cend()));
        for (qsizetype pick : {qsizetype(5), qsizetype(500), qsizetype(15000)}) {
            chart.selected = {pick};
            chart.update();
            const QList<double> repaint = settle(chart);
            best.repaint = std::min(best.repaint, *std::max_element(repaint.cbegin(), repaint.cend()));
        }
    }
    return best;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Bench bench;

    std::unique_ptr<SpectrumDialog> dialog;
    bench.dialog_load(&dialog);
    QList<QStringList> texts;
    for (int r = 0; r < dialog->table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < dialog->table->columnCount(); ++c)
            row.append(r > 0 && c == dialog->table->columnCount() - 1 ? QStringLiteral("删除")
                                                                       : dialog->table->text(r, c));
        texts.append(row);
    }
    const int columns = dialog->table->columnCount();
    const QSize table_size = dialog->table->size();
    const CurveList curves = dialog->curves;
    dialog.reset();

    const double load = best_ms([&] { return bench.dialog_load(); });
    // The table part of the dialog's texts, shown as the dialog shows its table.
    const double bare = yardstick::bare_table_ms(texts, columns, {table_size, false}, RUNS);
    const double paint_200 = best_ms([&] { return chart_paint_ms(curves.mid(0, RECORDS / 10)); });
    const double paint_2000 = best_ms([&] { return chart_paint_ms(curves); });

    const CurveList family4 = family4_curves(20000);
    const ChartTimes many = chart_times(family4);
    const double whole = best_ms([&] { return chart_paint_ms(family4, CHART_HEIGHT); });

    ReadResult many_records;
    many_records.unit_numbers = sim::unit_numbers_for(4);
    for (int i = 0; i < 30000; ++i)
        many_records.records.append(sim::make_record(4, 0, i));
    many_records.names = QStringList(30000, QStringLiteral("Lamp"));
    ReadResult no_records;
    no_records.unit_numbers = many_records.unit_numbers;
    const double switch_0 = best_ms([&] { return first_switch_s(bench, no_records); });
    const double switch_30000 = best_ms([&] { return first_switch_s(bench, many_records); });

    std::printf("spectrum_load_ms=%.1f\n", load);
    std::printf("bare_load_ms=%.1f\n", bare);
    std::printf("chart_paint_200_ms=%.2f\n", paint_200);
    std::printf("chart_paint_2000_ms=%.2f\n", paint_2000);
    std::printf("spectrum_load_ratio=%.2f\n", load / bare);
    std::printf("chart_paint_scaling=%.2f\n", paint_2000 / paint_200);
    std::printf("chart_build_ms_20000=%.1f\n", many.build);
    std::printf("chart_max_block_ms_20000=%.1f\n", many.max_block);
    std::printf("chart_repaint_ms_20000=%.2f\n", many.repaint);
    std::printf("chart_whole_ms_20000=%.1f\n", whole);
    std::printf("chromaticity_first_switch_s_0=%.3f\n", switch_0);
    std::printf("chromaticity_first_switch_s_30000=%.3f\n", switch_30000);
    std::printf("chromaticity_first_switch_ratio=%.2f\n", switch_30000 / switch_0);
    return 0;
}
