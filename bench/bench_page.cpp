// Loading thousands of records into the records page, against a bare
// QTableWidget filled with the same texts, plus the cost of scrolling through,
// deleting one row from and switching the language of a 10,000-row table;
// and a full meter: 65,535 family-1 records shown, their load time, the
// page's resident memory and keyboard scrolling (Page Down, Ctrl+End,
// Ctrl+Home) through them, against a bare QTableWidget holding the same texts.
//
// Prints one line per figure; the goals are page_load_ratio_10k <= 10 (page
// time over bare-table time for 10,000 family-4 records) and
// page_load_scaling <= 12 (10,000 records over 1,000 records: linear growth),
// page_rss_mb_65535 <= 150 (resident memory of this process showing the
// 65,535-record page minus the same process showing the empty page, measured
// first, before any other figure has left freed memory behind).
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
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
double scroll_through(QTableView *table, int *steps)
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

QList<QStringList> texts_of(const RecordsView *table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c + 1 < table->columnCount(); ++c)
            row.append(table->text(r, c));
        row.append(QStringLiteral("删除"));
        rows.append(row);
    }
    return rows;
}

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A key pressed in the table and the view repainted; ms.
double key_ms(QTableView *table, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(table, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(table, &release);
    QApplication::processEvents();
    table->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

struct Keys {
    double page_down_ms = 0;  // the slowest of 50
    double page_down_median_ms = 0;
    double ctrl_end_ms = 0;
    double ctrl_home_ms = 0;
    int end_row = -1;  // where Ctrl+End landed
};

// From the first cell: 50 Page Downs, then Ctrl+End, then Ctrl+Home.
Keys press_keys(QTableView *table)
{
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    QApplication::processEvents();
    Keys keys;
    std::vector<double> downs;
    for (int i = 0; i < 50; ++i)
        downs.push_back(key_ms(table, Qt::Key_PageDown));
    std::sort(downs.begin(), downs.end());
    keys.page_down_ms = downs.back();
    keys.page_down_median_ms = downs[downs.size() / 2];
    keys.ctrl_end_ms = key_ms(table, Qt::Key_End, Qt::ControlModifier);
    keys.end_row = table->currentIndex().row();
    keys.ctrl_home_ms = key_ms(table, Qt::Key_Home, Qt::ControlModifier);
    return keys;
}

struct FullMeter {
    double load_ms = 0;
    double rss_mb = -1;
    Keys page;
    Keys bare;  // a bare QTableWidget holding the same texts, same keys
};

// 65,535 family-1 records (what one meter holds) on a shown page.
FullMeter full_meter()
{
    constexpr int FULL = 65535;
    sim::SimInstrument instrument{sim::make_instrument(1, 0, 0)};
    instrument.set_wire_timing(false);
    LinkerUSB link{instrument};
    link.open();
    SpectralDevice device{link};
    Identity id = family4_identity();
    id.function_code = 0;  // family 1
    auto page = std::make_unique<RecordsPage>(device, [] { return true; });
    page->initialize(id, {});
    page->resize(1333, 712);
    page->show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    FullMeter result;
    const long empty_kb = resident_kb();
    QList<QByteArray> records;
    records.reserve(FULL);
    for (int i = 0; i < FULL; ++i)
        records.append(sim::make_record(1, 0, i));
    QElapsedTimer timer;
    timer.start();
    page->append_records(records, {});
    QApplication::processEvents();
    result.load_ms = timer.nsecsElapsed() / 1e6;
    records.clear();  // the page holds what it shows
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const long full_kb = resident_kb();
    if (empty_kb >= 0 && full_kb >= 0)
        result.rss_mb = double(full_kb - empty_kb) / 1024.0;

    result.page = press_keys(page->table);
    if (result.page.end_row != FULL - 1)
        std::fprintf(stderr, "Ctrl+End reached row %d\n", result.page.end_row);

    const QList<QStringList> texts = texts_of(page->table);
    const int columns = page->table->columnCount();
    const QSize size = page->table->size();
    page.reset();
    QTableWidget bare;
    yardstick::fill_bare_table(bare, texts, columns, {size, true});
    result.bare = press_keys(&bare);
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const FullMeter full = full_meter();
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

    // One click on the painted button of the middle row: press and release.
    QElapsedTimer timer;
    page->table->scrollTo(page->table->model()->index(LARGE / 2, 0));
    QApplication::processEvents();
    const QRect middle = page->table->button_rect(LARGE / 2);
    if (middle.isEmpty()) {
        std::fprintf(stderr, "no delete button in the visible middle row\n");
        return 1;
    }
    timer.restart();
    QMouseEvent press(QEvent::MouseButtonPress, middle.center(), page->table->viewport()->mapToGlobal(middle.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page->table->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, middle.center(),
                        page->table->viewport()->mapToGlobal(middle.center()), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(page->table->viewport(), &release);
    QApplication::processEvents();
    if (page->table->rowCount() != LARGE - 1) {
        std::fprintf(stderr, "the click deleted no row\n");
        return 1;
    }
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
    std::printf("page_load_65535_ms=%.1f\n", full.load_ms);
    std::printf("page_key_page_down_ms_65535=%.2f (slowest of 50; median %.2f)\n", full.page.page_down_ms,
                full.page.page_down_median_ms);
    std::printf("page_key_ctrl_end_ms_65535=%.2f\n", full.page.ctrl_end_ms);
    std::printf("page_key_ctrl_home_ms_65535=%.2f\n", full.page.ctrl_home_ms);
    std::printf("bare_key_page_down_ms_65535=%.2f (slowest of 50; median %.2f)\n", full.bare.page_down_ms,
                full.bare.page_down_median_ms);
    std::printf("bare_key_ctrl_end_ms_65535=%.2f\n", full.bare.ctrl_end_ms);
    std::printf("bare_key_ctrl_home_ms_65535=%.2f\n", full.bare.ctrl_home_ms);
    std::printf("page_key_page_down_ratio_65535=%.2f (medians)\n",
                full.page.page_down_median_ms / full.bare.page_down_median_ms);
    if (full.rss_mb >= 0)
        std::printf("page_rss_mb_65535=%.1f\n", full.rss_mb);
    else
        std::printf("page_rss_mb_65535=unmeasured (no /proc/self/status)\n");
    return 0;
}
