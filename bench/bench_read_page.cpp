// The whole Read Records path with the wire model on: from the click on the
// records page, through the worker on the global pool, the transport and the
// simulated instrument, to the last of 5,000 family-4 rows shown.
//
// Prints:
//   read_to_table_ratio = elapsed / (wire floor of every exchange of the read
//                         + a bare QTableWidget's fill of the same rows); goal <= 1.1
//   load_ratio          = result sent by the worker -> last row shown, in the
//                         timed read itself, over the bare fill; goal <= 5
//   gui_max_stall_ms    = the longest time the GUI thread goes without an
//                         event-loop pass, from just before the click (the
//                         click handler's own time counts) until the result
//                         arrives; goal <= 50
// The floor comes from the record count, the block plan and the wire model's
// constants, not from what the simulator counted.

#include "comm/linker_usb.h"
#include "core/device.h"
#include "sim/sim_instrument.h"
#include "ui/pages/records_page.h"
#include "ui/read/read_host.h"

#include "bare_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace orvantis;

namespace {

constexpr int FAMILY = 4;
constexpr int RECORDS = 5000;

Identity identity()
{
    Identity id;
    id.serial_number = 1;
    id.meter_number = 9999;
    id.firmware = 105;
    id.function_code = FAMILY - 1;
    id.software_category = SOFTWARE_CATEGORY;
    return id;
}

struct Rig {
    sim::SimInstrument instrument{sim::make_instrument(FAMILY, 0, RECORDS)};
    LinkerUSB link{instrument};
    SpectralDevice device{link};
    std::unique_ptr<RecordsPage> page;

    Rig()
    {
        link.open();
        page = std::make_unique<RecordsPage>(device, [] { return true; });
        page->initialize(identity(), {});
        page->resize(1333, 712);
        page->show();
        QApplication::processEvents();
    }
};

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The full read, timed from the click to the last row shown, with a
    // 1 ms probe that measures how long the GUI thread goes without a pass.
    Rig rig;
    RecordsPage &page = *rig.page;
    QElapsedTimer clock;
    double max_stall_ms = 0;
    qint64 last_pass = -1;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (page.table->rowCount() > 0) {  // the result has arrived: the load is not a stall of the read
            probe.stop();
            return;
        }
        if (last_pass >= 0)
            max_stall_ms = std::max(max_stall_ms, (now - last_pass) / 1e6);
        last_pass = now;
    });

    // When the worker sends its result (on the pool thread): the load of the
    // timed read runs from then to the last row shown.
    std::atomic<qint64> result_sent{-1};
    clock.start();
    probe.start();
    last_pass = clock.nsecsElapsed();  // the click handler runs before the next pass
    page.read_btn->click();
    QObject::connect(
        page.read_host->_read_worker->read_signals(), &ReadSignals::result, &page,
        [&](const ReadResult &) { result_sent = clock.nsecsElapsed(); }, Qt::DirectConnection);
    while (page.read_host->running())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();  // the rows' first paint
    const qint64 shown = clock.nsecsElapsed();
    const double elapsed_ms = shown / 1e6;
    if (result_sent < 0) {
        std::fprintf(stderr, "the read sent no result\n");
        return 1;
    }
    const double load_ms = (shown - result_sent) / 1e6;
    if (page.table->rowCount() != RECORDS) {
        std::fprintf(stderr, "read gave %d rows, not %d\n", page.table->rowCount(), RECORDS);
        return 1;
    }

    QList<QStringList> rows;
    for (int r = 0; r < page.table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c + 1 < page.table->columnCount(); ++c)
            row.append(page.table->text(r, c));
        row.append(QStringLiteral("删除"));
        rows.append(row);
    }
    const double bare_ms = yardstick::bare_table_ms(rows, page.table->columnCount());

    const double floor_ms =
        std::chrono::duration<double, std::milli>(sim::read_wire_floor(FAMILY, RECORDS, true)).count();
    std::printf("records=%d\n", RECORDS);
    std::printf("elapsed_ms=%.1f\n", elapsed_ms);
    std::printf("wire_floor_ms=%.1f\n", floor_ms);
    std::printf("bare_fill_ms=%.1f\n", bare_ms);
    std::printf("load_ms=%.1f\n", load_ms);
    std::printf("read_to_table_ratio=%.4f\n", elapsed_ms / (floor_ms + bare_ms));
    std::printf("load_ratio=%.2f\n", load_ms / bare_ms);
    std::printf("gui_max_stall_ms=%.1f\n", max_stall_ms);
    return 0;
}
