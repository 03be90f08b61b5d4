#pragma once
// The first rows and the first columns of a table kept in view while it
// scrolls. Three views lie over the table's viewport and show the same model
// with the same selection: one holds the first rows across the whole width
// and follows sideways scrolling, one holds the first columns down the whole
// height and follows scrolling down, one holds the corner where they meet.
// Each shows only while its table can scroll the other way. The frozen cells
// stay cells of the table: the model, the export and the keyboard see one
// table. Made for tables whose own headers are hidden. GUI thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTableView>

class QAbstractItemView;
class QModelIndex;

namespace orvantis {

class FrozenPanes : public QObject {
    Q_OBJECT

public:
    // Lives as table's child. rows and columns: how many to keep in view.
    FrozenPanes(QTableView *table, int rows, int columns);

    // Opens the editor of index where the user sees it: in the pane that
    // covers the cell, else in the table.
    void edit(const QModelIndex &index);
    // Lays the panes over the table again; runs by itself on every change.
    void sync();
    // The panes shown now (none, or the row pane, the column pane and the corner).
    QList<QTableView *> shown_panes() const;

signals:
    // A cell of a pane was double-clicked, as QTableWidget::cellDoubleClicked.
    void double_clicked(int row, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableView *_make_pane();
    int _frozen_width() const;
    int _frozen_height() const;
    // Scrolls so that the current cell is not hidden under a pane.
    void _uncover(const QModelIndex &current);

    QTableView *_table;
    int _rows;
    int _columns;
    // Children of the table: while it is torn down, signals may still come
    // when some of them are gone.
    QPointer<QTableView> _row_pane;     // the first rows, follows sideways scrolling
    QPointer<QTableView> _column_pane;  // the first columns, follows scrolling down
    QPointer<QTableView> _corner;
    QPointer<QWidget> _viewport;  // the table's, gone first when it is torn down
    bool _complete() const { return _viewport && _row_pane && _column_pane && _corner; }
};

}  // namespace orvantis
