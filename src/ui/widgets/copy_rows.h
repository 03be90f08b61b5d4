#pragma once
// Rows of a table as text a spreadsheet pastes into cells: one line per row,
// cells separated by tabs, a first line of the header texts; each cell as
// the table shows it (its display text: the numbers with their decimals).
// A tab or line break inside a text becomes one space. GUI thread only.

#include <QList>
#include <QString>

class QAbstractItemModel;
class QAbstractItemView;
class QItemSelectionModel;

namespace orvantis {

// The selected rows of `model` (`selection`: rows with any selected cell), in
// table order, or every row when none is selected (or `selection` is null);
// the columns in `columns`, in that order. A table whose titles are its own
// row `header_row` (>= 0) takes the header line from that row, and never
// copies it as a row.
QString rows_text(const QAbstractItemModel &model, const QItemSelectionModel *selection, const QList<int> &columns,
                  int header_row = -1);

// The columns `view` shows, left to right as its header orders them, less
// the ones in `skip` (e.g. a column of buttons).
QList<int> shown_columns(const QAbstractItemView &view, const QList<int> &skip = {});

// rows_text of the view's model, selection and shown columns, put on the
// clipboard. Returns the text.
QString copy_rows(const QAbstractItemView &view, const QList<int> &skip = {}, int header_row = -1);

}  // namespace orvantis
