#include "ui/pages/records_view.h"

#include "ui/pages/delete_button_delegate.h"
#include "ui/pages/records_model.h"
#include "ui/widgets/copy_rows.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace orvantis {

RecordsView::RecordsView(RecordsModel *model, QWidget *parent)
    : QTableView(parent), _model(model), _delegate(new DeleteButtonDelegate(this))
{
    setModel(model);
    setItemDelegate(_delegate);
    // Every row is one line high: a 65,535-row table needs no row measured.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

int RecordsView::rowCount() const { return _model->rowCount(); }
int RecordsView::columnCount() const { return _model->columnCount(); }

void RecordsView::setCurrentCell(int row, int col) { setCurrentIndex(_model->index(row, col)); }

void RecordsView::setCurrentCell(int row, int col, QItemSelectionModel::SelectionFlags command)
{
    selectionModel()->setCurrentIndex(_model->index(row, col), command);
}

QString RecordsView::text(int row, int col) const { return _model->text(row, col); }

QString RecordsView::header_text(int col) const { return _model->headerData(col, Qt::Horizontal).toString(); }

QRect RecordsView::button_rect(int row) const
{
    const QRect cell = visualRect(_model->index(row, columnCount() - 1));
    return cell.isEmpty() ? QRect() : DeleteButtonDelegate::button_rect(cell);
}

QString RecordsView::copy_rows() const
{
    return orvantis::copy_rows(*this, {columnCount() - 1});
}

void RecordsView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
        return;
    if (rowCount() == 0 || columnCount() == 0)
        return;
    // A current cell out of view would take F2 and the arrows unseen.
    const QRect shown = viewport()->rect();
    const QModelIndex current = currentIndex();
    if (current.isValid() && shown.intersects(visualRect(current)))
        return;
    const int row = std::max(0, rowAt(0));
    int col = std::max(0, columnAt(0));
    while (col < columnCount() - 1 && isColumnHidden(col))
        ++col;
    const QModelIndex first = _model->index(row, col);
    const bool selected = selectionModel()->hasSelection();
    selectionModel()->setCurrentIndex(first, selected ? QItemSelectionModel::NoUpdate
                                                      : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(first);
}

void RecordsView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy_rows();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex RecordsView::_button_at(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!_delegate->is_button(index) || !DeleteButtonDelegate::button_rect(visualRect(index)).contains(pos))
        return {};
    return index;
}

void RecordsView::mousePressEvent(QMouseEvent *event)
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

void RecordsView::mouseMoveEvent(QMouseEvent *event)
{
    if (_delegate->pressed().isValid()) {
        viewport()->update(visualRect(_delegate->pressed()));
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void RecordsView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex pressed = _delegate->pressed();
    if (!pressed.isValid()) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    _delegate->set_pressed({});
    viewport()->update();
    if (event->button() == Qt::LeftButton && _button_at(event->position().toPoint()) == pressed)
        emit delete_clicked(pressed.row());
}

void RecordsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second click on a button is a second click, not a double click.
    if (event->button() == Qt::LeftButton && _button_at(event->position().toPoint()).isValid()) {
        mousePressEvent(event);
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

}  // namespace orvantis
