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

}  // namespace orvantis
