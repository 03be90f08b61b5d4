/*
 * Shows a RecordsModel in the delete-button table; cell and header texts are fetched from the
 * model on each call, and none are stored here.
 */
#include "ui/pages/records_view.h"

#include "ui/pages/records_model.h"

namespace orvantis {

RecordsView::RecordsView(RecordsModel *model, QWidget *parent) : DeleteButtonView(0, parent), _model(model)
{
    setModel(model);
}

QString RecordsView::text(int row, int col) const { return _model->text(row, col); }

QString RecordsView::header_text(int col) const { return _model->headerData(col, Qt::Horizontal).toString(); }

}  // namespace orvantis
