// The spectrum dialog with thousands of curves: loading a read's records
// into the dialog against a bare QTableWidget filled with the same texts, and
// one chart paint with many curves against one with a tenth of them.
//
// Prints one line per figure; the goals are spectrum_load_ratio <= 10 (2,000
// family-1 records, from the result to the event loop idle, paints included,
// over the bare table shown the same way) and chart_paint_scaling <= 12
// (2,000 curves over 200: linear in the curves). Best of three runs each.

#include "comm/linker_usb.h"
#include "core/device.h"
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

using namespace orvantis;

namespace {

constexpr int RECORDS = 2000;
constexpr int RUNS = 3;
const QSize WINDOW(1333, 712);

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

double chart_paint_ms(const CurveList &curves)
{
    SpectrumChart chart;
    chart.curves = &curves;
    chart.resize(WINDOW.width(), 280);
    QImage image(chart.size(), QImage::Format_RGB32);
    QElapsedTimer timer;
    timer.start();
    chart.render(&image);
    return timer.nsecsElapsed() / 1e6;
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

    std::printf("spectrum_load_ms=%.1f\n", load);
    std::printf("bare_load_ms=%.1f\n", bare);
    std::printf("chart_paint_200_ms=%.2f\n", paint_200);
    std::printf("chart_paint_2000_ms=%.2f\n", paint_2000);
    std::printf("spectrum_load_ratio=%.2f\n", load / bare);
    std::printf("chart_paint_scaling=%.2f\n", paint_2000 / paint_200);
    return 0;
}
