// The whole Read Records path with the wire model on: from the click on the
// records page, through the worker on the global pool, the transport and the
// simulated instrument, to the last of 5,000 family-4 rows shown.
//
// Prints:
//   read_to_table_ratio = elapsed / (wire floor of every exchange of the read
//                         + a bare QTableWidget's fill of the same rows); goal <= 1.1
//   load_ratio          = result arrived -> last row shown, over the bare fill; goal <= 5
//   gui_max_stall_ms    = the longest gap between two GUI event-loop passes
//                         from the click until the result arrives; goal <= 50
// The floor comes from the record count, the block plan and the wire model's
// constants, not from what the simulator counted.

#include "comm/linker_usb.h"
#include "core/device.h"
#include "sim/sim_instrument.h"
#include "ui/pages/records_page.h"
#include "ui/read/read_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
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

// ms to fill a shown bare table with these rows, the first paint included.
double bare_fill_ms(const QList<QStringList> &rows, int columns)
{
    QTableWidget table;
    table.setColumnCount(columns);
    table.horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table.resize(1333, 640);
    table.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    table.setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            table.setItem(r, c, new QTableWidgetItem(rows[r][c]));
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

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

    ReadResult captured;
    clock.start();
    probe.start();
    page.read_btn->click();
    QObject::connect(page.read_host->_read_worker->read_signals(), &ReadSignals::result, &page,
                     [&](const ReadResult &r) { captured = r; });
    while (page.read_host->running())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();  // the rows' first paint
    const double elapsed_ms = clock.nsecsElapsed() / 1e6;
    if (page.table->rowCount() != RECORDS) {
        std::fprintf(stderr, "read gave %d rows, not %d\n", page.table->rowCount(), RECORDS);
        return 1;
    }

    QList<QStringList> rows;
    for (int r = 0; r < page.table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < page.table->columnCount(); ++c)
            row.append(page.table->item(r, c) ? page.table->item(r, c)->text() : QStringLiteral("删除"));
        rows.append(row);
    }
    const int columns = page.table->columnCount();
    double bare_ms = 1e300;
    for (int i = 0; i < 3; ++i)
        bare_ms = std::min(bare_ms, bare_fill_ms(rows, columns));

    // The load alone: the same result handed to a shown page, best of three.
    double load_ms = 1e300;
    for (int i = 0; i < 3; ++i) {
        page.table->setRowCount(0);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        page._records_loaded(captured);
        QApplication::processEvents();
        load_ms = std::min(load_ms, timer.nsecsElapsed() / 1e6);
    }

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
