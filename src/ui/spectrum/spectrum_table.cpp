/*
 * Puts a spectrum model behind a table view without headers; cell texts come from that model, and
 * a copy skips its box column and the last column.
 */
#include "ui/spectrum/spectrum_table.h"

#include "ui/spectrum/spectrum_model.h"

#include <QHeaderView>

namespace orvantis {

SpectrumTable::SpectrumTable(SpectrumModel *model, QWidget *parent) : DeleteButtonView(1, parent), _model(model)
{
    setModel(model);
    horizontalHeader()->hide();
    verticalHeader()->hide();
}

QString SpectrumTable::text(int row, int col) const { return _model->text(row, col); }

QList<int> SpectrumTable::copy_skipped() const { return {_model->box_column(), columnCount() - 1}; }

}  // namespace orvantis
