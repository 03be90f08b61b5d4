#pragma once
// The records page's table: a view over RecordsModel whose last column holds
// painted delete buttons (DeleteButtonView). Entered with Tab, it makes the
// first row in view current unless the current cell is in view. Ctrl+C
// copies the selected rows (all when none is) as tab-separated text with the
// header line, without the buttons' column. GUI thread only.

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
    // Puts the selected rows (or all) on the clipboard as copy_rows does,
    // without the buttons' column; returns the text.
    QString copy_rows() const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    RecordsModel *_model;
};

}  // namespace orvantis
