#include "ui/pages/records_view.h"

#include "ui/pages/records_model.h"
#include "ui/widgets/copy_rows.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>

namespace orvantis {

RecordsView::RecordsView(RecordsModel *model, QWidget *parent) : DeleteButtonView(0, parent), _model(model)
{
    setModel(model);
}

QString RecordsView::text(int row, int col) const { return _model->text(row, col); }

QString RecordsView::header_text(int col) const { return _model->headerData(col, Qt::Horizontal).toString(); }

QString RecordsView::copy_rows() const
{
    return orvantis::copy_rows(*this, {columnCount() - 1});
}

void RecordsView::focusInEvent(QFocusEvent *event)
{
    DeleteButtonView::focusInEvent(event);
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
    DeleteButtonView::keyPressEvent(event);
}

}  // namespace orvantis
