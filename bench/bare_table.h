#pragma once
// The yardstick of the load benchmarks: the same cell texts put into a bare,
// shown QTableWidget, one item per cell, timed from the first row to the
// first paint. The records page, the spectrum dialog and the whole read
// divide by it, so that their ratios say how much a view costs over the
// least any table of these texts costs.

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QList>
#include <QSize>
#include <QStringList>
#include <QTableWidget>

#include <algorithm>

namespace orvantis::yardstick {

struct BareTableShape {
    QSize size{1333, 640};  // the records page's table in its window
    bool headers = true;    // the spectrum dialog's table has none
};

// Shows `table` in `shape` and fills it with `rows`; ms from the first row
// to the first paint. The table keeps the rows (a scroll benchmark uses them).
inline double fill_bare_table(QTableWidget &table, const QList<QStringList> &rows, int columns,
                              const BareTableShape &shape = {})
{
    if (!shape.headers) {
        table.horizontalHeader()->hide();
        table.verticalHeader()->hide();
    }
    table.setColumnCount(columns);
    table.horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table.resize(shape.size);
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

// The best of `runs` fills of a new table, in ms.
inline double bare_table_ms(const QList<QStringList> &rows, int columns, const BareTableShape &shape = {},
                            int runs = 3)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QTableWidget table;
        best = std::min(best, fill_bare_table(table, rows, columns, shape));
    }
    return best;
}

}  // namespace orvantis::yardstick
