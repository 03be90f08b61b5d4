#include "ui/pages/delete_button_view.h"

#include "ui/pages/delete_button_delegate.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace orvantis {

DeleteButtonView::DeleteButtonView(int first_row, QWidget *parent)
    : QTableView(parent), _delegate(new DeleteButtonDelegate(this, first_row))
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
