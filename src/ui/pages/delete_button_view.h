#pragma once
// A table view whose last column holds painted delete buttons
// (DeleteButtonDelegate), from row `first_row` on: a left click on a button
// (press and release on the same button) emits delete_clicked with its row
// and leaves the current cell and the selection as they were, as a button
// that takes no focus would. Every row is one line high, so a table of tens
// of thousands of rows needs no row measured. Also the convenience calls of
// a table (row and column counts, the current cell). GUI thread only.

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

signals:
    void delete_clicked(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The delete button under pos, or an invalid index.
    QModelIndex _button_at(const QPoint &pos) const;

    DeleteButtonDelegate *_delegate;
};

}  // namespace orvantis
