#pragma once
// The spectrum dialog's table: a view over SpectrumModel whose header row
// is row 0 of the model (its own headers stay hidden) and whose data rows
// end in painted delete buttons (DeleteButtonView, from row 1 on). GUI
// thread only.

#include "ui/pages/delete_button_view.h"

namespace orvantis {

class SpectrumModel;

class SpectrumTable : public DeleteButtonView {
    Q_OBJECT

public:
    SpectrumTable(SpectrumModel *model, QWidget *parent = nullptr);

    SpectrumModel *spectrum() const { return _model; }
    // What cell (row, col) shows (SpectrumModel::text).
    QString text(int row, int col) const;

protected:
    // Ctrl+C leaves out the show/hide boxes and the buttons.
    QList<int> copy_skipped() const override;

private:
    SpectrumModel *_model;
};

}  // namespace orvantis
