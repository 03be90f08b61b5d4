#pragma once
// The records page's table: a view over RecordsModel whose last column holds
// painted delete buttons (DeleteButtonView, which also gives Tab its first
// cell and Ctrl+C its rows). GUI thread only.

#include "ui/pages/delete_button_view.h"

namespace orvantis {

class RecordsModel;

class RecordsView : public DeleteButtonView {
    Q_OBJECT

public:
    RecordsView(RecordsModel *model, QWidget *parent = nullptr);

    RecordsModel *records() const { return _model; }
    // What cell (row, col) shows (RecordsModel::text).
    QString text(int row, int col) const;
    // Header label `col` as shown.
    QString header_text(int col) const;

private:
    RecordsModel *_model;
};

}  // namespace orvantis
