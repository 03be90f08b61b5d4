#pragma once
// The records page's table: a view over RecordsModel whose last column holds
// painted delete buttons (DeleteButtonDelegate). A left click on a button
// (press and release on it) emits delete_clicked with its row and leaves the
// current cell and the selection as they were. Entered with Tab, it makes
// the first row in view current unless the current cell is in view. Ctrl+C
// copies the selected rows (all when none is) as tab-separated text with the
// header line, without the buttons' column. GUI thread only.

#include <QItemSelectionModel>
#include <QTableView>

namespace orvantis {

class DeleteButtonDelegate;
class RecordsModel;

class RecordsView : public QTableView {
    Q_OBJECT

public:
    RecordsView(RecordsModel *model, QWidget *parent = nullptr);

    RecordsModel *records() const { return _model; }
    int rowCount() const;
    int columnCount() const;
    int currentRow() const { return currentIndex().row(); }
    int currentColumn() const { return currentIndex().column(); }
    // The current cell, selected as a click would select it; or with `command`.
    void setCurrentCell(int row, int col);
    void setCurrentCell(int row, int col, QItemSelectionModel::SelectionFlags command);
    // What cell (row, col) shows (RecordsModel::text).
    QString text(int row, int col) const;
    // Header label `col` as shown.
    QString header_text(int col) const;
    // The rectangle of row's delete button in the viewport (empty when the
    // row is out of view).
    QRect button_rect(int row) const;
    // Puts the selected rows (or all) on the clipboard as copy_rows does,
    // without the buttons' column; returns the text.
    QString copy_rows() const;

signals:
    void delete_clicked(int row);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The delete button under pos, or an invalid index.
    QModelIndex _button_at(const QPoint &pos) const;

    RecordsModel *_model;
    DeleteButtonDelegate *_delegate;
};

}  // namespace orvantis
