/*
 * Serves a table whose cell texts are made on demand from stored raw records, each row pointing to
 * the batch that holds the settings it was read with. append makes the records' texts once, in
 * order, keeps only the raw bytes, names and counters, and feeds the text widths into the
 * candidate lists of the columns. data goes through text and _cells, a small cache of made cells,
 * and shown then applies the batch's width and the language switch. Changes to the rows must keep
 * the cache and the candidates in step, since both refer to rows by number.
 */
#include "ui/pages/records_model.h"

#include "protocol/spectral_protocol.h"
#include "records/layouts.h"
#include "records/row_texts.h"

#include <algorithm>

namespace orvantis {

namespace {

// Rows whose cells are kept made; the rows in view and some more.
constexpr qsizetype CACHED_ROWS = 512;

// The cells of `row` from column 0, as they were made (before the language
// rewrite); empty when the row can't be made (it could when it was appended).
QStringList made_cells(const RecordsModel::Data &data, const UnitTable &units, const ProbeTable &probes, int row)
{
    const RecordsModel::Row &r = data.rows[row];
    const RecordsModel::Batch &batch = data.batches[r.batch];
    const RowContext context{batch.family, batch.mode, batch.unit_numbers, units, probes, batch.chinese};
    // The group count is moved on through a reference while texts are made, so a copy is passed;
    // the row's stored starting value stays as it was for the next time.
    int group = r.group;
    try {
        return table_cells(batch.family, row_texts(context, r.raw, r.name, group));
    } catch (const std::exception &) {
        return {};
    }
}

// made_cells put into `cells` (see table_cells_into).
void made_cells_into(const RecordsModel::Data &data, const UnitTable &units, const ProbeTable &probes, int row,
                     QStringList &cells)
{
    const RecordsModel::Row &r = data.rows[row];
    const RecordsModel::Batch &batch = data.batches[r.batch];
    const RowContext context{batch.family, batch.mode, batch.unit_numbers, units, probes, batch.chinese};
    int group = r.group;
    try {
        table_cells_into(cells, context, r.raw, r.name, group);
    } catch (const std::exception &) {
        cells.clear();
    }
}

// What cell `col` of `row` shows, given the row's made cells.
QString shown(const RecordsModel::Data &data, int row, int col, const QStringList &cells)
{
    const RecordsModel::Row &r = data.rows[row];
    const RecordsModel::Batch &batch = data.batches[r.batch];
    if (col < 0 || col >= batch.width || col >= cells.size())
        return {};
    const QString &text = cells[col];
    // Column 0 of a family with a name column ages on its own: a name set at epoch 3 in a row made
    // at epoch 1 is rewritten only once the epoch reaches 4, while the row's other cells are
    // rewritten from 2 on.
    const quint32 made = (col == 0 && has_name_column(batch.family)) ? r.name_epoch : r.epoch;
    // The language switches rewrite the no-flicker texts, names alike.
    if (made < data.epoch && (text == no_flash_text(true) || text == no_flash_text(false)))
        return no_flash_text(data.chinese);
    return text;
}

qsizetype weight(const QString &text) { return ColumnFit::rough_width(text); }

// The made cells of `row` as an export writes them: those the row still
// has, rewritten where a language switch came after them (as `shown`), then
// empty ones up to `columns`.
void exported_cells(const RecordsModel::Data &data, int row, int columns, QStringList &cells)
{
    const RecordsModel::Row &r = data.rows[row];
    const RecordsModel::Batch &batch = data.batches[r.batch];
    // With a width of 5, 7 made cells and 6 columns, the row is cut to 5 here and the last resize
    // adds one empty cell, so an exported row has as many cells as the header.
    cells.resize(std::min({qsizetype(batch.width), cells.size(), qsizetype(columns)}));
    if (r.epoch < data.epoch || r.name_epoch < data.epoch)
        for (int col = 0; col < cells.size(); ++col)
            cells[col] = shown(data, row, col, cells);
    cells.resize(columns);
}

}  // namespace

RecordsModel::RecordsModel(const UnitTable &units, const ProbeTable &probes, QObject *parent)
    : QAbstractTableModel(parent), _units(units), _probes(probes)
{
}

QString RecordsModel::delete_text(bool chinese) { return chinese ? QStringLiteral("删除") : QStringLiteral("Delete"); }

QString RecordsModel::delete_name(bool chinese, int row)
{
    return chinese ? QStringLiteral("删除第%1行").arg(row + 1) : QStringLiteral("Delete row %1").arg(row + 1);
}

void RecordsModel::set_labels(const QStringList &labels)
{
    const int old_columns = columnCount();
    const int columns = int(labels.size());
    if (columns < old_columns) {
        beginRemoveColumns({}, columns, old_columns - 1);
        _data.labels = labels;
        endRemoveColumns();
    } else if (columns > old_columns) {
        beginInsertColumns({}, old_columns, columns - 1);
        _data.labels = labels;
        endInsertColumns();
    } else {
        _data.labels = labels;
    }
    // A column gone takes its cells with it, for good.
    for (Batch &batch : _data.batches)
        batch.width = std::min(batch.width, columns);
    _candidates.resize(columns);
    if (columns > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
    if (columns > 0 && !_data.rows.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1));
}

std::exception_ptr RecordsModel::append(const RowContext &context, const QList<QByteArray> &raws,
                                        const QStringList &names, int &zq_t4_group)
{
    Batch batch{context.family, context.mode, context.unit_numbers, context.chinese, 0};
    const bool named = has_name_column(context.family);
    // Every row is made once here: a record that can't become a row stops
    // the append before it, and the ZQ-T4 cycle moves on as the rows are made.
    QList<Row> rows;
    QList<QList<qsizetype>> weights;
    std::exception_ptr failure;
    rows.reserve(raws.size());
    for (qsizetype i = 0; i < raws.size(); ++i) {
        // The group count is stored before row_texts moves it on, so this row can be made again
        // from the same start. The batch index is the one the new batch gets when it is appended
        // below; names.value gives an empty name when the list is too short.
        Row row{raws[i], named ? names.value(i) : QString(), qint32(_data.batches.size()), zq_t4_group,
                _data.epoch, _data.epoch};
        try {
            const QStringList cells = table_cells(context.family, row_texts(context, raws[i], row.name, zq_t4_group));
            batch.width = std::max(batch.width, int(cells.size()));
            QList<qsizetype> w;
            w.reserve(cells.size());
            for (const QString &cell : cells)
                w.append(weight(cell));
            weights.append(std::move(w));
        } catch (const std::exception &) {
            failure = std::current_exception();
            break;
        }
        rows.append(std::move(row));
    }
    if (rows.isEmpty())
        return failure;
    // The widest row sets the width, cut to the present column count: 36 cells under 30 labels
    // keep 30, and labels added later don't bring the other six back.
    batch.width = std::min(batch.width, columnCount());
    const int first = rowCount();
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    _data.batches.append(std::move(batch));
    _data.rows.append(std::move(rows));
    endInsertRows();
    for (int r = 0; r < weights.size(); ++r)
        for (int col = 0; col < weights[r].size() && col < _candidates.size(); ++col)
            _update_candidates(col, first + r, weights[r][col]);
    return failure;
}

void RecordsModel::remove_row(int row)
{
    if (row >= 0 && row < rowCount())
        removeRows(row, 1);
}

bool RecordsModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    beginRemoveRows({}, row, row + count - 1);
    _data.rows.remove(row, count);
    // Cached cells are keyed by row number, and the rows after the gap have moved up; the cache is
    // emptied before endRemoveRows, when views may ask for cells again.
    _cache.clear();
    endRemoveRows();
    // A rebuild makes the cells of each remaining row, so it waits until a column has fewer than
    // 32 of its 64 candidates and the table has more rows than the column has candidates.
    bool thin = false;
    for (auto &list : _candidates) {
        const qsizetype removed =
            list.removeIf([&](const auto &c) { return c.second >= row && c.second < row + count; });
        // Removing rows 3 and 4 turns a candidate for row 7 into one for row 5.
        for (auto &c : list)
            if (c.second >= row + count)
                c.second -= count;
        // Only a column that lost its longest texts needs looking for others.
        thin = thin || (removed > 0 && list.size() < CANDIDATES / 2 && list.size() < rowCount());
    }
    if (thin)  // the longest texts were deleted: look for the next ones
        _rebuild_candidates();
    // The delete buttons below name their rows anew.
    if (row < rowCount())
        emit dataChanged(index(row, columnCount() - 1), index(rowCount() - 1, columnCount() - 1),
                         {Qt::AccessibleTextRole});
    return true;
}

void RecordsModel::clear()
{
    if (_data.rows.isEmpty())
        return;
    beginResetModel();
    _data.rows.clear();
    // Batches go with the rows: nothing points to them any more, and the next append numbers its
    // batch from 0. The epoch stays, as rows added later take its present value.
    _data.batches.clear();
    _cache.clear();
    for (auto &list : _candidates)
        list.clear();
    endResetModel();
}

void RecordsModel::set_language(bool chinese)
{
    _data.chinese = chinese;
    // No row is touched: raising the epoch makes the rows older than the switch, and shown does
    // the rewrite when a cell is next read. The cache can stay, as it holds cells from before that
    // rewrite.
    ++_data.epoch;
    if (!_data.rows.isEmpty() && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The reference points into the cache, so use it before the next call: a miss with 512 rows held
// empties the cache, and an insert can move its entries.
const QStringList &RecordsModel::_cells(int row) const
{
    auto it = _cache.constFind(row);
    if (it == _cache.constEnd()) {
        if (_cache.size() >= CACHED_ROWS)
            _cache.clear();
        it = _cache.insert(row, made_cells(_data, _units, _probes, row));
    }
    return *it;
}

QString RecordsModel::text(int row, int col) const
{
    if (row < 0 || row >= rowCount() || col >= columnCount() - 1)
        return {};
    return shown(_data, row, col, _cells(row));
}

TableSource RecordsModel::export_source() const
{
    // The copy shares its lists with the model until one side changes, so the snapshot is cheap,
    // and the lambdas keep it alive through the shared pointer after this call returns.
    auto data = std::make_shared<const Data>(_data);
    const QStringList header = exported_headers(_data.labels);
    const int columns = int(header.size());
    const UnitTable *units = &_units;  // the page's, living as long as it
    const ProbeTable *probes = &_probes;
    auto row = [data, columns, units, probes](qsizetype i) {
        QStringList cells = made_cells(*data, *units, *probes, int(i));
        exported_cells(*data, int(i), columns, cells);
        return cells;
    };
    auto fill = [data, columns, units, probes](qsizetype i, QStringList &cells) {
        made_cells_into(*data, *units, *probes, int(i), cells);
        exported_cells(*data, int(i), columns, cells);
    };
    return {header, data->rows.size(), row, fill};
}

int RecordsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_data.rows.size()); }

int RecordsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_data.labels.size());
}

QVariant RecordsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const int row = index.row();
    const int col = index.column();
    const bool button = col == columnCount() - 1;
    switch (role) {
    case Qt::DisplayRole:
        return button ? delete_text(_data.chinese) : text(row, col);
    case Qt::EditRole:
        return button ? QVariant() : QVariant(text(row, col));
    case Qt::AccessibleTextRole:
        return button ? QVariant(delete_name(_data.chinese, row)) : QVariant();
    case Qt::TextAlignmentRole: {
        if (button)
            return int(Qt::AlignCenter);
        const Batch &batch = _data.batches[_data.rows[row].batch];
        if (col == 0 && has_name_column(batch.family))
            return {};
        return int(Qt::AlignCenter);
    }
    default:
        return {};
    }
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < columnCount()) {
        if (role == Qt::DisplayRole)
            return _data.labels[section];
        if (role == CANDIDATE_ROWS_ROLE)
            return QVariant::fromValue(_candidates_of(section));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // In a one-column table, column 0 is the delete buttons' column, so it isn't editable even for
    // a family with names.
    if (index.column() == 0 && index.column() < columnCount() - 1 &&
        has_name_column(_data.batches[_data.rows[index.row()].batch].family))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool RecordsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    Row &row = _data.rows[index.row()];
    row.name = value.toString();
    // Stamped with the present epoch, a typed name that equals a no-flicker text is shown as typed
    // until the next language switch.
    row.name_epoch = _data.epoch;
    _cache.remove(index.row());
    auto &list = _candidates[0];
    // The old entry goes first, or the row could be listed twice, once with the old name's width.
    list.removeIf([&](const auto &c) { return c.second == index.row(); });
    _update_candidates(0, index.row(), weight(row.name));
    emit dataChanged(index, index);
    return true;
}

void RecordsModel::_update_candidates(int col, int row, qsizetype w)
{
    auto &list = _candidates[col];
    // The list is sorted, so its last entry is the smallest; when it is full, a text no wider than
    // that can't displace it.
    if (list.size() == CANDIDATES && w <= list.constLast().first)
        return;
    // Inserting before the first smaller weight keeps the order, and equal weights stay in the
    // order they came: 7 put into 9, 7, 4 gives 9, 7, 7, 4.
    const auto at = std::find_if(list.begin(), list.end(), [w](const auto &c) { return c.first < w; });
    list.insert(at, {w, row});
    if (list.size() > CANDIDATES)
        list.removeLast();
}

void RecordsModel::_rebuild_candidates()
{
    for (auto &list : _candidates)
        list.clear();
    for (int row = 0; row < rowCount(); ++row) {
        // made_cells is called directly, so a pass over the whole table doesn't flush the rows in
        // view from the cache.
        const QStringList cells = made_cells(_data, _units, _probes, row);
        for (int col = 0; col < cells.size() && col < _candidates.size(); ++col)
            _update_candidates(col, row, weight(cells[col]));
    }
}

QList<int> RecordsModel::_candidates_of(int col) const
{
    QList<int> rows;
    if (col == columnCount() - 1) {  // the delete buttons: all alike
        // One row stands for the column, as delete_text doesn't depend on the row; an empty table
        // has no row to measure.
        if (rowCount() > 0)
            rows.append(0);
        return rows;
    }
    for (const auto &c : _candidates.value(col))
        rows.append(c.second);
    return rows;
}

}  // namespace orvantis
