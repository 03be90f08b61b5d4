/*
 * Keeps the first rows and columns of a table in view by laying three more table views over its
 * viewport. They share the table's model and selection model, so a cell selected in one is
 * selected in all. The table is the one that really scrolls: its scroll bars drive the panes, and
 * wheel events over a pane are handed back to it. Resizes, column changes, model resets and scroll
 * range changes all lead to one layout routine, which repeats sizes, positions, visibility and
 * stacking from the table's state. Model and selection model must be set on the table beforehand.
 */
#include "ui/widgets/frozen_panes.h"

#include "ui/widgets/column_fit.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace orvantis {

FrozenPanes::FrozenPanes(QTableView *table, int rows, int columns)
    : QObject(table), _table(table), _rows(rows), _columns(columns), _viewport(table->viewport())
{
    // Pixel scrolling: a cell can be moved out from under a pane exactly.
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _row_pane = _make_pane();
    _column_pane = _make_pane();
    _corner = _make_pane();

    // The row pane follows sideways scrolling, the column pane scrolling
    // down, both ways round (a wheel over a pane scrolls the table).
    QScrollBar *across = table->horizontalScrollBar();
    QScrollBar *down = table->verticalScrollBar();
    // One direction only: the table's bar moves the pane's.
    connect(across, &QScrollBar::valueChanged, _row_pane->horizontalScrollBar(), &QScrollBar::setValue);
    connect(down, &QScrollBar::valueChanged, _column_pane->verticalScrollBar(), &QScrollBar::setValue);
    connect(across, &QScrollBar::rangeChanged, this, &FrozenPanes::sync);
    connect(down, &QScrollBar::rangeChanged, this, &FrozenPanes::sync);
    // The other way a pane never scrolls.
    for (QTableView *pane : {_row_pane.data(), _corner.data()})
        connect(pane->verticalScrollBar(), &QScrollBar::valueChanged, pane->verticalScrollBar(),
                [bar = pane->verticalScrollBar()] { bar->setValue(0); });
    for (QTableView *pane : {_column_pane.data(), _corner.data()})
        connect(pane->horizontalScrollBar(), &QScrollBar::valueChanged, pane->horizontalScrollBar(),
                [bar = pane->horizontalScrollBar()] { bar->setValue(0); });

    QHeaderView *columns_header = table->horizontalHeader();
    QHeaderView *rows_header = table->verticalHeader();
    connect(columns_header, &QHeaderView::sectionResized, this, [this](int col, int, int size) {
        // The header can still signal while the table is torn down; the panes are touched only
        // while all of them exist.
        if (!_complete())
            return;
        // Every pane shows the whole model and not just its frozen part, so each needs the new
        // size for its cells to lie exactly over the table's.
        for (QTableView *pane : {_row_pane.data(), _column_pane.data(), _corner.data()})
            pane->setColumnWidth(col, size);
        sync();
    });
    connect(rows_header, &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        if (!_complete())
            return;
        for (QTableView *pane : {_row_pane.data(), _column_pane.data(), _corner.data()})
            pane->setRowHeight(row, size);
        sync();
    });
    QAbstractItemModel *model = table->model();
    connect(model, &QAbstractItemModel::columnsInserted, this, &FrozenPanes::sync);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &FrozenPanes::sync);
    connect(model, &QAbstractItemModel::modelReset, this, &FrozenPanes::sync);
    // Moving the current cell with the keyboard can leave it inside the viewport yet under a pane,
    // which the table itself doesn't know about.
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { _uncover(current); });
    table->installEventFilter(this);
    // Gives the panes their first geometry and column widths, as none of the signals above need
    // have fired yet.
    sync();
}

QTableView *FrozenPanes::_make_pane()
{
    auto *pane = new QTableView(_table);
    pane->setModel(_table->model());
    // setModel has given the pane a selection model of its own, and setSelectionModel doesn't
    // delete the one it replaces. So it is fetched before the switch and deleted after it.
    QItemSelectionModel *own = pane->selectionModel();
    pane->setSelectionModel(_table->selectionModel());
    delete own;
    pane->setSelectionBehavior(_table->selectionBehavior());
    pane->setSelectionMode(_table->selectionMode());
    pane->setEditTriggers(_table->editTriggers());
    pane->setWordWrap(_table->wordWrap());
    pane->setShowGrid(_table->showGrid());
    pane->horizontalHeader()->hide();
    pane->verticalHeader()->hide();
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    pane->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    pane->setFrameShape(QFrame::NoFrame);
    // The keyboard stays with the table; a pane's current cell is the table's.
    pane->setFocusPolicy(Qt::NoFocus);
    // The current cell is shared, so with auto scroll on a pane would scroll to it by itself and
    // lose its alignment with the table.
    pane->setAutoScroll(false);
    // The viewport is where wheel events over the pane's cells arrive.
    pane->viewport()->installEventFilter(this);
    ColumnFit::add_cut_text_tips(pane);
    connect(pane, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { emit double_clicked(index.row(), index.column()); });
    pane->hide();
    return pane;
}

int FrozenPanes::_frozen_width() const
{
    int width = 0;
    // The smaller of the two counts: a model may have fewer columns than are to be frozen, or none
    // at all, which gives a width of 0.
    for (int col = 0; col < std::min(_columns, _table->model()->columnCount()); ++col)
        width += _table->columnWidth(col);
    return width;
}

int FrozenPanes::_frozen_height() const
{
    int height = 0;
    for (int row = 0; row < std::min(_rows, _table->model()->rowCount()); ++row)
        height += _table->rowHeight(row);
    return height;
}

// Safe to repeat at any time: everything is computed anew from the table, nothing is added to an
// earlier state.
void FrozenPanes::sync()
{
    if (!_complete())
        return;
    // The panes are children of the table, not of its viewport, so they are placed in the table's
    // coordinates, where the viewport may start away from 0, 0.
    const QRect port = _table->viewport()->geometry();
    const int columns = _table->model()->columnCount();
    for (QTableView *pane : {_row_pane.data(), _column_pane.data(), _corner.data()})
        for (int col = 0; col < columns; ++col)
            pane->setColumnWidth(col, _table->columnWidth(col));
    // A maximum above 0 means the table has something to scroll that way. Scrolling sideways calls
    // for the column pane, scrolling down for the row pane, and the corner needs both.
    const bool across = _table->horizontalScrollBar()->maximum() > 0 && _columns > 0;
    const bool down = _table->verticalScrollBar()->maximum() > 0 && _rows > 0;
    // Limited to the viewport so that a pane never reaches over the scroll bars. Two frozen
    // columns of 80 and 120 pixels give 200, but only 150 in a viewport that wide.
    const int width = std::min(_frozen_width(), port.width());
    const int height = std::min(_frozen_height(), port.height());

    _row_pane->setGeometry(port.x(), port.y(), port.width(), height);
    _column_pane->setGeometry(port.x(), port.y(), width, port.height());
    _corner->setGeometry(port.x(), port.y(), width, height);
    _row_pane->setVisible(down && height > 0);
    _column_pane->setVisible(across && width > 0);
    _corner->setVisible(down && across && width > 0 && height > 0);
    // New geometry and widths change the range of a pane's bar and may have clamped its value, so
    // the position is copied again after them.
    _row_pane->horizontalScrollBar()->setValue(_table->horizontalScrollBar()->value());
    _column_pane->verticalScrollBar()->setValue(_table->verticalScrollBar()->value());
    // The corner is raised last, because it has to cover the place where the other two overlap;
    // both of them scroll there in one direction.
    _row_pane->raise();
    _column_pane->raise();
    _corner->raise();
}

QList<QTableView *> FrozenPanes::shown_panes() const
{
    QList<QTableView *> out;
    if (!_complete())
        return out;
    // isHidden tells whether the pane itself was hidden, so the answer is the same before the
    // table's window is on screen.
    for (QTableView *pane : {_row_pane.data(), _column_pane.data(), _corner.data()})
        if (!pane->isHidden())
            out.append(pane);
    return out;
}

void FrozenPanes::edit(const QModelIndex &index)
{
    const bool in_rows = index.row() < _rows;
    const bool in_columns = index.column() < _columns;
    QTableView *pane = nullptr;
    if (!_complete())
        return;
    // The corner is asked first, as it lies above both others. A cell in the first rows and
    // columns with no corner shown falls to whichever pane is there.
    if (in_rows && in_columns && !_corner->isHidden())
        pane = _corner;
    else if (in_rows && !_row_pane->isHidden())
        pane = _row_pane;
    else if (in_columns && !_column_pane->isHidden())
        pane = _column_pane;
    if (!pane) {
        _table->edit(index);
        return;
    }
    // The table doesn't scroll a frozen column's cell into view: its pane
    // shows it. Down the column, the row must be in view.
    _table->scrollTo(index);
    // scrollTo only brings the cell into the viewport, where a pane may still cover it, so this
    // has to follow it.
    _uncover(index);
    pane->edit(index);
}

void FrozenPanes::_uncover(const QModelIndex &current)
{
    if (!current.isValid() || !_complete())
        return;
    const QRect cell = _table->visualRect(current);
    // Frozen rows are left out, since the pane shows them anyway. With 60 pixels frozen and a cell
    // at 45, a bar at 200 goes to 185, which moves the cell down to 60, just below the pane.
    if (current.row() >= _rows && !_row_pane->isHidden() && cell.top() < _frozen_height()) {
        QScrollBar *bar = _table->verticalScrollBar();
        bar->setValue(bar->value() - (_frozen_height() - cell.top()));
    }
    if (current.column() >= _columns && !_column_pane->isHidden() && cell.left() < _frozen_width()) {
        QScrollBar *bar = _table->horizontalScrollBar();
        bar->setValue(bar->value() - (_frozen_width() - cell.left()));
    }
}

bool FrozenPanes::eventFilter(QObject *watched, QEvent *event)
{
    // The table's events are only observed: false lets the table handle them as usual.
    if (watched == _table) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
            sync();
        return false;
    }
    // A wheel over a pane scrolls the table.
    if (event->type() == QEvent::Wheel) {
        // What isn't from the table comes from a pane's viewport. Returning true keeps the pane
        // from scrolling by the same wheel step on its own; it follows through the table's scroll
        // bars.
        QCoreApplication::sendEvent(_table->viewport(), event);
        return true;
    }
    return false;
}

}  // namespace orvantis
