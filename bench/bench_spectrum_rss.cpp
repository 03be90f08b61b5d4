// The spectrum dialog's memory for a large read: a process that shows the
// dialog with 20,000 family-4 records (every curve in the table and the
// chart), against the same process showing the empty dialog just before.
// Runs as a program of its own, so that no other figure leaves freed memory
// behind in the process it measures.
//
// Prints one line per figure; the goal is spectrum_rss_mb_20000 small (tens
// of MB: the records' curves, not a text and an item per cell).
// spectrum_load_20000_ms is the load of the read's result into the shown
// dialog, its first paint included.

#include "comm/linker_usb.h"
#include "core/device.h"
#include "sim/sim_instrument.h"
#include "ui/spectrum/spectrum_dialog.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using namespace orvantis;

namespace {

constexpr int RECORDS = 20000;

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    sim::SimInstrument instrument{sim::make_instrument(4, 0, 0)};
    instrument.set_wire_timing(false);
    LinkerUSB link{instrument};
    link.open();
    SpectralDevice device{link};
    const UnitTable units = load_units();
    const QList<quint16> unit_numbers = sim::unit_numbers_for(4);

    auto dialog = std::make_unique<SpectrumDialog>(device, [] { return true; }, 4, 0, unit_numbers, units, true);
    dialog->resize(1333, 712);
    dialog->show();
    settle();
    const long empty_kb = resident_kb();

    double load_ms = 0;
    {
        // The read's result, as the worker hands it over; gone after the load.
        ReadResult result;
        result.unit_numbers = unit_numbers;
        result.mode = 0;
        result.records.reserve(RECORDS);
        for (int i = 0; i < RECORDS; ++i) {
            result.records.append(sim::make_record(4, 0, i));
            result.names.append(QStringLiteral("Record %1").arg(i));
        }
        QElapsedTimer timer;
        timer.start();
        dialog->_records_loaded(result);
        QApplication::processEvents();
        load_ms = timer.nsecsElapsed() / 1e6;
    }
    settle();
    const long full_kb = resident_kb();
    if (dialog->curves.size() != RECORDS) {
        std::fprintf(stderr, "the dialog holds %lld curves, not %d\n", static_cast<long long>(dialog->curves.size()),
                     RECORDS);
        return 1;
    }

    std::printf("spectrum_load_20000_ms=%.1f\n", load_ms);
    if (empty_kb >= 0 && full_kb >= 0)
        std::printf("spectrum_rss_mb_20000=%.1f\n", double(full_kb - empty_kb) / 1024.0);
    else
        std::printf("spectrum_rss_mb_20000=unmeasured (no /proc/self/status)\n");
    return 0;
}
