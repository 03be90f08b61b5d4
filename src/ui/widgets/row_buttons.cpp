/*
 * Keeps push buttons alive only around the visible part of a table's last column. Scroll bar and
 * model signals lead to sync(), which works out the visible rows, widens them by MARGIN, takes the
 * buttons outside that range and makes those missing inside it. It ends by storing the range and
 * column it served, which for_each, set_namer and the next sync go by. Row changes reach sync
 * through the event queue, so for a moment the stored range can be older than the table.
 */
#include "ui/widgets/row_buttons.h"

#include <QAbstractItemModel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>

namespace orvantis {

RowButtons::RowButtons(QTableWidget *table, int first_row, std::function<QPushButton *()> make)
    : _table(table), _first_row(first_row), _make(std::move(make))
{
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &RowButtons::sync);
    connect(table->verticalScrollBar(), &QScrollBar::rangeChanged, this, &RowButtons::sync);
    // Queued: the view settles its geometry first.
    connect(table->model(), &QAbstractItemModel::rowsRemoved, this, &RowButtons::sync, Qt::QueuedConnection);
    connect(table->model(), &QAbstractItemModel::rowsInserted, this, &RowButtons::sync, Qt::QueuedConnection);
    connect(table->model(), &QAbstractItemModel::modelReset, this, &RowButtons::sync, Qt::QueuedConnection);
    // A new column count moves the last column: the buttons follow it at once.
    connect(table->model(), &QAbstractItemModel::columnsInserted, this, &RowButtons::sync);
    connect(table->model(), &QAbstractItemModel::columnsRemoved, this, &RowButtons::sync);
}

RowButtons::~RowButtons()
{
    // The table goes on signalling while it is torn down.
    _table->verticalScrollBar()->disconnect(this);
    _table->model()->disconnect(this);
}

void RowButtons::_take(int first, int last, int column)
{
    for (int row = first; row <= last; ++row) {
        if (QWidget *button = _table->cellWidget(row, column)) {
            // The view deletes a removed cell widget later, from the event loop; hidden now, it is
            // gone from the screen at once.
            button->hide();
            _table->removeCellWidget(row, column);
        }
    }
}

void RowButtons::sync()
{
    const int rows = _table->rowCount();
    const int column = _table->columnCount() - 1;
    // Buttons left in a column that is no longer the last would sit over data.
    if (column != _live_column && _live_column >= 0 && _live_column < _table->columnCount())
        _take(_live_first, std::min(_live_last, rows - 1), _live_column);
    if (rows <= _first_row || column < 0) {
        _live_first = 0;
        _live_last = -1;
        _live_column = column;
        return;
    }
    const int height = _table->viewport()->height();
    int first = _table->rowAt(0);
    if (first < 0)
        first = 0;
    int last = height > 0 ? _table->rowAt(height - 1) : first;
    if (last < 0)  // the viewport reaches below the last row
        last = rows - 1;
    // With rows 250 to 280 in view, rows 150 to 380 get buttons, cut off at _first_row and at the
    // last row.
    first = std::max(_first_row, first - MARGIN);
    last = std::min(rows - 1, last + MARGIN);

    if (column == _live_column) {
        for (int row = _live_first; row <= std::min(_live_last, rows - 1); ++row)
            if (row < first || row > last)
                _take(row, row, column);
    }
    for (int row = first; row <= last; ++row) {
        QWidget *button = _table->cellWidget(row, column);
        // A button already there is kept, yet named again: rows inserted above it have changed its
        // row number.
        if (!button) {
            button = _make();
            _table->setCellWidget(row, column, button);
        }
        if (_name)
            button->setAccessibleName(_name(row));
    }
    _live_first = first;
    _live_last = last;
    _live_column = column;
}

void RowButtons::for_each(const std::function<void(QPushButton *)> &f) const
{
    const int column = _table->columnCount() - 1;
    // Rows may be gone already while the sync for them is still queued, hence the limit by
    // rowCount().
    for (int row = _live_first; row <= std::min(_live_last, _table->rowCount() - 1); ++row)
        if (auto *button = qobject_cast<QPushButton *>(_table->cellWidget(row, column)))
            f(button);
}

void RowButtons::set_namer(std::function<QString(int row)> name)
{
    _name = std::move(name);
    const int column = _table->columnCount() - 1;
    for (int row = _live_first; row <= std::min(_live_last, _table->rowCount() - 1); ++row)
        if (QWidget *button = _table->cellWidget(row, column))
            button->setAccessibleName(_name(row));
}

int RowButtons::row_of(const QWidget *button) const
{
    // Without this, a null pointer would equal the first cell that has no button.
    if (!button)
        return -1;
    const int column = _table->columnCount() - 1;
    // Searches past the live range, since inserted rows can push a button out of it before the
    // queued sync runs.
    for (int row = _first_row; row < _table->rowCount(); ++row)
        if (_table->cellWidget(row, column) == button)
            return row;
    return -1;
}

}  // namespace orvantis
