// Loading thousands of records into the records page, against a bare
// QTableWidget filled with the same texts, plus the cost of scrolling through,
// deleting one row from and switching the language of a 10,000-row table.
//
// Prints one line per figure; the goals are page_load_ratio_10k <= 10 (page
// time over bare-table time for 10,000 family-4 records) and
// page_load_scaling <= 12 (10,000 records over 1,000 records: linear growth).
// Each load is timed best of three, from the first row to the first paint
// (the pending layout and the painting of the shown window included).

#include "comm/linker_usb.h"
#include "core/device.h"
#include "sim/sim_instrument.h"
#include "ui/pages/records_page.h"

#include "bare_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace orvantis;

namespace {

constexpr int SMALL = 1000;
constexpr int LARGE = 10000;
constexpr int RUNS = 3;

double best_ms(const std::function<double()> &run)
{
    double best = 1e300;
    for (int i = 0; i < RUNS; ++i)
        best = std::min(best, run());
    return best;
}

Identity family4_identity()
{
    Identity id;
    id.serial_number = 1;
    id.meter_number = 9999;
    id.firmware = 105;
    id.function_code = 3;
    id.software_category = SOFTWARE_CATEGORY;
    return id;
}

// One pass from top to bottom, a page at a time, each step painted; ms.
double scroll_through(QTableWidget *table, int *steps)
{
    QScrollBar *bar = table->verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    for (int value = 0;; value += bar->pageStep()) {
        bar->setValue(std::min(value, bar->maximum()));
        QApplication::processEvents();
        table->viewport()->repaint();
        ++count;
        if (value >= bar->maximum())
            break;
    }
    if (steps)
        *steps = count;
    return timer.nsecsElapsed() / 1e6;
}

struct Bench {
    sim::SimInstrument instrument{sim::make_instrument(4, 0, 0)};
    LinkerUSB link{instrument};
    SpectralDevice device{link};
    QList<QByteArray> records;
    QStringList names;

    Bench()
    {
        instrument.set_wire_timing(false);
        link.open();
        for (int i = 0; i < LARGE; ++i) {
            records.append(sim::make_record(4, 0, i));
            names.append(QStringLiteral("Record %1").arg(i));
        }
    }

    std::unique_ptr<RecordsPage> shown_page()
    {
        auto page = std::make_unique<RecordsPage>(device, [] { return true; });
        page->initialize(family4_identity(), {});
        page->resize(1333, 712);
        page->show();
        QApplication::processEvents();
        return page;
    }

    // Page load of n records, in ms; keeps the page when asked.
    double page_load(int n, std::unique_ptr<RecordsPage> *keep = nullptr)
    {
        auto page = shown_page();
        QElapsedTimer timer;
        timer.start();
        page->append_records(records.mid(0, n), names.mid(0, n));
        QApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (keep)
            *keep = std::move(page);
        return ms;
    }

};

QList<QStringList> texts_of(const QTableWidget *table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c)
            row.append(table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("删除"));
        rows.append(row);
    }
    return rows;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Bench bench;

    std::unique_ptr<RecordsPage> page;
    bench.page_load(LARGE, &page);
    const QList<QStringList> texts = texts_of(page->table);
    const int columns = page->table->columnCount();

    const double page_1k = best_ms([&] { return bench.page_load(SMALL); });
    const double page_10k = best_ms([&] { return bench.page_load(LARGE); });
    const double bare_1k = yardstick::bare_table_ms(texts.mid(0, SMALL), columns, {}, RUNS);
    const double bare_10k = yardstick::bare_table_ms(texts, columns, {}, RUNS);

    int steps = 0;
    const double scroll_ms = scroll_through(page->table, &steps);
    double bare_scroll_ms = 0;
    {
        QTableWidget bare;
        yardstick::fill_bare_table(bare, texts, columns);
        bare_scroll_ms = scroll_through(&bare, nullptr);
    }

    // One click in the middle of the table: search for the button, remove the row.
    QElapsedTimer timer;
    page->table->scrollToItem(page->table->item(LARGE / 2, 0));
    QApplication::processEvents();
    auto *middle = qobject_cast<QPushButton *>(page->table->cellWidget(LARGE / 2, columns - 1));
    if (!middle) {
        std::fprintf(stderr, "no delete button in the visible middle row\n");
        return 1;
    }
    timer.restart();
    middle->click();
    QApplication::processEvents();
    const double delete_ms = timer.nsecsElapsed() / 1e6;

    timer.restart();
    page->set_language(false);
    QApplication::processEvents();
    const double language_ms = timer.nsecsElapsed() / 1e6;

    std::printf("page_load_1k_ms=%.1f\n", page_1k);
    std::printf("page_load_10k_ms=%.1f\n", page_10k);
    std::printf("bare_load_1k_ms=%.1f\n", bare_1k);
    std::printf("bare_load_10k_ms=%.1f\n", bare_10k);
    std::printf("scroll_10k_ms=%.1f (%d pages, %.2f ms per page)\n", scroll_ms, steps, scroll_ms / steps);
    std::printf("bare_scroll_10k_ms=%.1f\n", bare_scroll_ms);
    std::printf("delete_one_of_10k_ms=%.2f\n", delete_ms);
    std::printf("set_language_10k_ms=%.1f\n", language_ms);
    std::printf("page_load_ratio_10k=%.2f\n", page_10k / bare_10k);
    std::printf("page_load_scaling=%.2f\n", page_10k / page_1k);
    return 0;
}
