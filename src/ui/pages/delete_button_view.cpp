/*
 * Turns mouse events on painted buttons into delete_clicked, and adds Tab entry and row copying to
 * a table. A left press on a button is stored in the delegate and kept from QTableView; while it
 * is held, moves are kept back too, and the release clears it and emits the signal if the pointer
 * is still on that button. Mouse events that don't concern a button go to QTableView. The calls
 * that set the current cell or find a button's rectangle need a model to be set first.
 */
#include "ui/pages/delete_button_view.h"

#include "ui/pages/delete_button_delegate.h"
#include "ui/widgets/copy_rows.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace orvantis {

DeleteButtonView::DeleteButtonView(int first_row, QWidget *parent)
    : QTableView(parent), _delegate(new DeleteButtonDelegate(this, first_row)), _first_row(first_row)
{
    setItemDelegate(_delegate);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

int DeleteButtonView::rowCount() const { return model() ? model()->rowCount() : 0; }
int DeleteButtonView::columnCount() const { return model() ? model()->columnCount() : 0; }

void DeleteButtonView::setCurrentCell(int row, int col) { setCurrentIndex(model()->index(row, col)); }

void DeleteButtonView::setCurrentCell(int row, int col, QItemSelectionModel::SelectionFlags command)
{
    selectionModel()->setCurrentIndex(model()->index(row, col), command);
}

QRect DeleteButtonView::button_rect(int row) const
{
    const QModelIndex index = model()->index(row, columnCount() - 1);
    const QRect cell = visualRect(index);
    return cell.isEmpty() || !_delegate->is_button(index) ? QRect() : DeleteButtonDelegate::button_rect(cell);
}

QList<int> DeleteButtonView::copy_skipped() const { return {columnCount() - 1}; }

QString DeleteButtonView::copy_rows() const
{
    // With first_row 1 the header line is row 0; with first_row 0 the argument is -1, which is no
    // row of the model.
    return orvantis::copy_rows(*this, copy_skipped(), _first_row - 1);
}

void DeleteButtonView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
        return;
    if (rowCount() <= _first_row || columnCount() == 0)
        return;
    // A current cell out of view would take F2 and the arrows unseen.
    const QRect shown = viewport()->rect();
    // Read after the base class has handled the event, as that can itself choose a current cell.
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() >= _first_row && shown.intersects(visualRect(current)))
        return;
    // rowAt gives -1 when no row lies at the top edge, and the top row may be one above first_row;
    // with first_row 1, both -1 and 0 become 1.
    const int row = std::max(_first_row, rowAt(0));
    int col = std::max(0, columnAt(0));
    while (col < columnCount() - 1 && isColumnHidden(col))
        ++col;
    const QModelIndex first = model()->index(row, col);
    // An existing selection is kept and only the current cell moves; with none, the whole row is
    // selected.
    const bool selected = selectionModel()->hasSelection();
    selectionModel()->setCurrentIndex(first, selected ? QItemSelectionModel::NoUpdate
                                                      : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(first);
}

void DeleteButtonView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy_rows();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex DeleteButtonView::_button_at(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!_delegate->is_button(index) || !DeleteButtonDelegate::button_rect(visualRect(index)).contains(pos))
        return {};
    return index;
}

void DeleteButtonView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (const QModelIndex button = _button_at(event->position().toPoint()); button.isValid()) {
            // A button takes no focus: current cell and selection stay.
            _delegate->set_pressed(button);
            viewport()->update(visualRect(button));
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void DeleteButtonView::mouseMoveEvent(QMouseEvent *event)
{
    if (_delegate->pressed().isValid()) {
        viewport()->update(visualRect(_delegate->pressed()));
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void DeleteButtonView::mouseReleaseEvent(QMouseEvent *event)
{
    // The delegate holds a persistent index, so if the button's row was removed while it was held,
    // this is invalid and the release goes to QTableView.
    const QModelIndex pressed = _delegate->pressed();
    if (!pressed.isValid()) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the signal, so that a slot that deletes the row or repaints finds no button
    // held down.
    _delegate->set_pressed({});
    viewport()->update();
    if (event->button() == Qt::LeftButton && _button_at(event->position().toPoint()) == pressed)
        emit delete_clicked(pressed.row());
}

void DeleteButtonView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second click on a button is a second click, not a double click.
    if (event->button() == Qt::LeftButton && _button_at(event->position().toPoint()).isValid()) {
        mousePressEvent(event);
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

}  // namespace orvantis
