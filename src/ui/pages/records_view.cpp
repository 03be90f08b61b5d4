#include "ui/pages/records_view.h"

#include "ui/pages/delete_button_delegate.h"
#include "ui/pages/records_model.h"

#include <QHeaderView>
#include <QMouseEvent>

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
