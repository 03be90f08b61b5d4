/*
 * Turns table rows into tab-separated text and puts it on the clipboard. The copy first works out
 * which columns are shown and in what order, then writes a title line and the chosen rows through
 * one shared line writer, so titles and cells are laid out alike.
 */
#include "ui/widgets/copy_rows.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace orvantis {

namespace {

QString one_line(QString text)
{
    // Tabs and line ends separate cells and rows in the result, so one inside a text would shift
    // what follows. The replacement is per character: "\r\n" becomes two spaces.
    for (QChar &c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

}  // namespace

QString rows_text(const QAbstractItemModel &model, const QItemSelectionModel *selection, const QList<int> &columns,
                  int header_row)
{
    QList<int> rows;
    if (selection) {
        // Ranges can share rows when cells of several columns are selected: 2 to 4 and 3 to 5 give
        // 2, 3, 4, 3, 4, 5, which sorting and unique reduce to 2, 3, 4, 5.
        for (const QItemSelectionRange &range : selection->selection())
            if (range.model() == &model && !range.parent().isValid())
                for (int row = range.top(); row <= range.bottom(); ++row)
                    rows.append(row);
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        // The default header_row of -1 matches no row, so nothing is removed then.
        rows.removeAll(header_row);
    }
    // Also reached when only the header row was selected: its removal leaves the list empty, and
    // every other row is copied.
    if (rows.isEmpty())
        for (int row = 0; row < model.rowCount(); ++row)
            if (row != header_row)
                rows.append(row);

    QString text;
    const auto line = [&](auto cell) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += QLatin1Char('\t');
            text += one_line(cell(columns[i]));
        }
        text += QLatin1Char('\n');
    };
    if (header_row >= 0)
        line([&](int col) { return model.index(header_row, col).data(Qt::DisplayRole).toString(); });
    else
        line([&](int col) { return model.headerData(col, Qt::Horizontal, Qt::DisplayRole).toString(); });
    for (const int row : std::as_const(rows))
        line([&](int col) { return model.index(row, col).data(Qt::DisplayRole).toString(); });
    return text;
}

QList<int> shown_columns(const QAbstractItemView &view, const QList<int> &skip)
{
    QList<int> columns;
    const QAbstractItemModel *model = view.model();
    if (!model)
        return columns;
    const auto *table = qobject_cast<const QTableView *>(&view);
    const QHeaderView *header = table ? table->horizontalHeader() : nullptr;
    for (int visual = 0; visual < model->columnCount(); ++visual) {
        // Walks the positions on screen and maps each to its model column, so columns the user has
        // moved are copied in the order seen. A view that isn't a QTableView uses the model's
        // order.
        const int col = header ? header->logicalIndex(visual) : visual;
        if (col < 0 || skip.contains(col) || (table && table->isColumnHidden(col)))
            continue;
        columns.append(col);
    }
    return columns;
}

QString copy_rows(const QAbstractItemView &view, const QList<int> &skip, int header_row)
{
    // Without a model the clipboard keeps what it had.
    if (!view.model())
        return {};
    const QString text = rows_text(*view.model(), view.selectionModel(), shown_columns(view, skip), header_row);
    QGuiApplication::clipboard()->setText(text);
    return text;
}

}  // namespace orvantis
