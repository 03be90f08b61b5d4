#pragma once
// A table view whose last column holds painted delete buttons
// (DeleteButtonDelegate), from row `first_row` on: a left click on a button
// (press and release on the same button) emits delete_clicked with its row
// and leaves the current cell and the selection as they were, as a button
// that takes no focus would. Every row is one line high, so a table of tens
// of thousands of rows needs no row measured. Entered with Tab, it makes the
// first row in view current unless the current cell is in view. Ctrl+C
// copies the selected rows (all when none is) as tab-separated text with the
// header line (row first_row - 1 when the titles are a row of the model),
// without the buttons' column. Also the convenience calls of a table (row
// and column counts, the current cell). GUI thread only.

#include <QItemSelectionModel>
#include <QTableView>

namespace orvantis {

class DeleteButtonDelegate;

class DeleteButtonView : public QTableView {
    Q_OBJECT

public:
    explicit DeleteButtonView(int first_row = 0, QWidget *parent = nullptr);

    int rowCount() const;
    int columnCount() const;
    int currentRow() const { return currentIndex().row(); }
    int currentColumn() const { return currentIndex().column(); }
    // The current cell, selected as a click would select it; or with `command`.
    void setCurrentCell(int row, int col);
    void setCurrentCell(int row, int col, QItemSelectionModel::SelectionFlags command);
    // The rectangle of row's delete button in the viewport (empty when the
    // row is out of view or has no button).
    QRect button_rect(int row) const;
    // Puts the selected rows (or all) on the clipboard as copy_rows does,
    // without the columns copy_skipped names; returns the text.
    QString copy_rows() const;

signals:
    void delete_clicked(int row);

protected:
    // Columns Ctrl+C leaves out: the buttons' column.
    virtual QList<int> copy_skipped() const;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The delete button under pos, or an invalid index.
    QModelIndex _button_at(const QPoint &pos) const;

    DeleteButtonDelegate *_delegate;
    int _first_row;
};

}  // namespace orvantis
