/*
 * Serves a list of curves to a table view and the exporter as rows, adding to each curve only a
 * number, a shown name and an index into a list of decimal sets. Cell texts are formatted on
 * request from the curve's values, so rows, curves and the decimal sets they point to have to
 * change together, between the begin and end calls that tell the views. Alongside them a short
 * list per column records which rows have the widest texts; adding, removing and renaming rows
 * keep it current, and headerData hands it out so that column fitting needs to measure few cells.
 */
#include "ui/spectrum/spectrum_model.h"

#include "records/layouts.h"

#include <algorithm>
#include <memory>

namespace orvantis {

namespace {

// The order here is the column layout that band_column(), box_column() and button_column()
// compute, and the length of the list is the column count: 34 without names, 35 with them.
QStringList header_texts(bool named, bool chinese)
{
    QStringList texts{chinese ? QStringLiteral("序号") : QStringLiteral("NO")};
    if (named)
        texts.append(chinese ? QStringLiteral("名称") : QStringLiteral("Test Name"));
    for (int j = 0; j < SpectrumModel::BANDS; ++j)
        texts.append(QString::number(400 + 10 * j) + QLatin1String("nm"));
    texts.append(chinese ? QStringLiteral("曲线") : QStringLiteral("Curve"));
    texts.append(chinese ? QStringLiteral("操作") : QStringLiteral("Operation"));
    return texts;
}

// The text of column `col` (before the boxes) of a data row.
QString row_text(const SpectrumModel::Row &row, const Curve &curve, const SpectrumModel::Decimals &decimals,
                 int band_column, int col)
{
    if (col == 0)
        return QString::number(row.number);
    if (col < band_column)
        return row.name;
    // In a table with names the bands start at column 2, so column 5 is band 3, titled 430nm;
    // without names the same column is band 4, 440nm.
    const int band = col - band_column;
    if (band >= SpectrumModel::BANDS)
        return {};
    return formatted(curve.values.value(band), decimals[band]);
}

}  // namespace

SpectrumModel::SpectrumModel(CurveList &curves, bool named, bool chinese, QObject *parent)
    : QAbstractTableModel(parent), _curves(curves), _named(named), _chinese(chinese),
      _header(header_texts(named, chinese))
{
    // One list per column, so _offer can index by column without a check. Later code empties the
    // inner lists but never the outer one.
    _candidates.resize(_header.size());
}

void SpectrumModel::reset()
{
    // A full model reset, unlike clear(), because the header row's box changes too.
    beginResetModel();
    _rows.clear();
    _curves.clear();
    _decimals.clear();
    _header_checked = true;
    for (auto &list : _candidates)
        list.clear();
    endResetModel();
}

void SpectrumModel::append(const CurveList &added, const Decimals &decimals)
{
    if (added.isEmpty())
        return;
    // Consecutive appends with equal decimals share one set. Only the last set is compared, so
    // going back to an earlier one stores it again.
    if (_decimals.isEmpty() || _decimals.constLast() != decimals)
        _decimals.append(decimals);
    // The header row counts, so an empty table gives 1: three curves become rows 1 to 3, numbered
    // 1 to 3. The number is stored, so later removals leave it as it was.
    const int first = rowCount();
    beginInsertRows({}, first, first + int(added.size()) - 1);
    _rows.reserve(_rows.size() + added.size());
    for (qsizetype i = 0; i < added.size(); ++i)
        _rows.append(Row{qint32(first + i), qint32(_decimals.size() - 1), added[i].name});
    _curves.append(added);
    endInsertRows();
    // Has to follow the appends above, since _offer_row reads through text(), which returns "" for
    // a row that does not exist yet.
    for (int row = first; row < rowCount(); ++row)
        _offer_row(row);
}

bool SpectrumModel::remove_curve(int row)
{
    if (row < 1 || row >= rowCount())
        return false;
    // _decimals stays untouched even if no row uses a set any more: the other rows refer to sets
    // by index, and taking one out would shift them.
    beginRemoveRows({}, row, row);
    _rows.removeAt(row - 1);
    _curves.removeAt(row - 1);
    endRemoveRows();
    bool thin = false;
    for (auto &list : _candidates) {
        // Entries refer to rows by position, so the removed row's entry goes and those below it
        // move up: after removing row 5, an entry for row 7 names row 6.
        const qsizetype removed = list.removeIf([row](const auto &c) { return c.second == row; });
        for (auto &c : list)
            if (c.second > row)
                --c.second;
        // Only a column that lost its longest texts needs looking for others.
        thin = thin || (removed > 0 && list.size() < CANDIDATES / 2 && list.size() < _rows.size());
    }
    // A rebuild formats every text again, so it waits until a list falls below 32 entries while
    // the table has more rows than that list. With 31 entries and 31 rows the list already covers
    // them all.
    if (thin)
        _rebuild_candidates();
    // The curves below moved up one place and took that place's colour.
    if (row < rowCount())
        emit dataChanged(index(row, 0), index(rowCount() - 1, 0), {Qt::DecorationRole, Qt::ToolTipRole});
    return true;
}

void SpectrumModel::clear()
{
    // Without data rows the range below would run from 1 to 0, which beginRemoveRows does not
    // accept.
    if (_rows.isEmpty())
        return;
    beginRemoveRows({}, 1, rowCount() - 1);
    _rows.clear();
    _curves.clear();
    _decimals.clear();
    for (auto &list : _candidates)
        list.clear();
    endRemoveRows();
}

void SpectrumModel::set_all_visible(bool visible)
{
    for (Curve &curve : _curves)
        curve.visible = visible;
    // Starts at row 1, so the header row's box is left alone. box_clicked is not emitted here; it
    // reports only changes that come through setData.
    if (!_rows.isEmpty())
        emit dataChanged(index(1, box_column()), index(rowCount() - 1, box_column()), {Qt::CheckStateRole});
}

bool SpectrumModel::set_visible(int row, bool visible)
{
    if (row < 1 || row >= rowCount())
        return false;
    _curves[row - 1].visible = visible;
    emit dataChanged(index(row, box_column()), index(row, box_column()), {Qt::CheckStateRole});
    return true;
}

QString SpectrumModel::text(int row, int col) const
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        return {};
    if (row == 0)
        return _header[col];
    if (col >= box_column())
        return {};
    const Row &r = _rows[row - 1];
    return row_text(r, _curves[row - 1], _decimals[r.decimals], band_column(), col);
}

TableSource SpectrumModel::export_source() const
{
    // Shared copies: the rows as they are now, whatever the table does later.
    struct Snapshot {
        QList<Row> rows;
        CurveList curves;
        QList<Decimals> decimals;
        int band_column;
    };
    // The Qt lists are implicitly shared, so this copies no elements until the model next changes
    // its own. The lambda holds the snapshot by shared pointer and never touches the model.
    auto snapshot = std::make_shared<const Snapshot>(Snapshot{_rows, _curves, _decimals, band_column()});
    const int columns = box_column();
    // The writer's index i counts data rows from 0, so it is table row i + 1 and needs no offset
    // into the lists.
    return {_header.mid(0, columns), snapshot->rows.size(), [snapshot, columns](qsizetype i) {
                const Row &row = snapshot->rows[i];
                const Curve &curve = snapshot->curves[i];
                const Decimals &decimals = snapshot->decimals[row.decimals];
                QStringList cells;
                cells.reserve(columns);
                for (int col = 0; col < columns; ++col)
                    cells.append(row_text(row, curve, decimals, snapshot->band_column, col));
                return cells;
            }};
}

// A valid parent is a cell, and cells in a flat table have no children. The extra 1 is the header
// row, present even without curves.
int SpectrumModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1 + int(_rows.size()); }

int SpectrumModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_header.size()); }

QVariant SpectrumModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const int row = index.row();
    const int col = index.column();
    if (row == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return _header[col];
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        case Qt::CheckStateRole:
            if (col == box_column())
                return _header_checked ? Qt::Checked : Qt::Unchecked;
            return {};
        default:
            return {};
        }
    }
    switch (role) {
    // The button's caption is given for display only; under EditRole the cell yields the empty
    // string from text().
    case Qt::DisplayRole:
        if (col == button_column())
            return _chinese ? QStringLiteral("删除") : QStringLiteral("Delete");
        return text(row, col);
    case Qt::EditRole:
        return text(row, col);
    case Qt::TextAlignmentRole:
        // Numbers centred, as in the records table; a name stays at the left.
        if (col < box_column() && !(_named && col == 1))
            return int(Qt::AlignCenter);
        return {};
    case Qt::DecorationRole:
        // The number cell shows its curve's colour: the curve's index in the list.
        if (col == 0)
            return SpectrumChart::curve_colour(row - 1);
        return {};
    case Qt::ToolTipRole:
        // number_tip may be unset, and calling an empty std::function would throw.
        if (col == 0)
            return number_tip ? number_tip(row) : QString();
        return {};
    case Qt::CheckStateRole:
        if (col == box_column())
            return _curves[row - 1].visible ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::AccessibleTextRole: {
        // The box has no label, the button no row: both are named after their curve.
        const QString number = QString::number(_rows[row - 1].number);
        if (col == box_column())
            return _chinese ? QStringLiteral("曲线%1").arg(number) : QStringLiteral("Curve %1").arg(number);
        if (col == button_column())
            return _chinese ? QStringLiteral("删除曲线%1").arg(number) : QStringLiteral("Delete curve %1").arg(number);
        return {};
    }
    default:
        return {};
    }
}

QVariant SpectrumModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == CANDIDATE_ROWS_ROLE && section >= 0 && section < columnCount())
        return QVariant::fromValue(_candidates_of(section));
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags SpectrumModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == box_column())
        flags |= Qt::ItemIsUserCheckable;
    // setData relies on this flag: it guarantees a data row and the name column before row - 1 is
    // used as an index.
    if (_named && index.row() > 0 && index.column() == 1)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool SpectrumModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    const int row = index.row();
    if (role == Qt::CheckStateRole && index.column() == box_column()) {
        const bool checked = value.toInt() == Qt::Checked;
        if (row == 0) {
            // Only the header box's state is stored; the curves stay as they are, and applying the
            // state to them is left to whoever receives box_clicked.
            _header_checked = checked;
            emit dataChanged(index, index, {Qt::CheckStateRole});
        } else {
            // Done before box_clicked is emitted, so a receiver already finds the curve's visible
            // flag updated.
            set_visible(row, checked);
        }
        emit box_clicked(row, checked);
        return true;
    }
    if (role == Qt::EditRole && (flags(index) & Qt::ItemIsEditable)) {
        // Only the row's name changes, which is what the table and the export show. The row's old
        // width entry has to go before the new one is offered, or the row would be listed twice.
        _rows[row - 1].name = value.toString();
        auto &list = _candidates[1];
        list.removeIf([row](const auto &c) { return c.second == row; });
        _offer(1, row, ColumnFit::rough_width(_rows[row - 1].name));
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

void SpectrumModel::_offer(int col, int row, qsizetype weight)
{
    auto &list = _candidates[col];
    // A full list turns away a text no wider than its narrowest entry, so most rows of a long
    // table cost one comparison per column.
    if (list.size() == CANDIDATES && weight <= list.constLast().first)
        return;
    // Inserting before the first smaller width keeps the list descending, with ties in order of
    // arrival: 7 offered to 9, 7, 4 gives 9, 7, 7, 4.
    const auto at = std::find_if(list.begin(), list.end(), [weight](const auto &c) { return c.first < weight; });
    list.insert(at, {weight, row});
    if (list.size() > CANDIDATES)
        list.removeLast();
}

void SpectrumModel::_offer_row(int row)
{
    for (int col = 0; col < box_column(); ++col)
        _offer(col, row, ColumnFit::rough_width(text(row, col)));
}

void SpectrumModel::_rebuild_candidates()
{
    // Emptied first because _offer does not look for an existing entry of the same row.
    for (auto &list : _candidates)
        list.clear();
    for (int row = 1; row < rowCount(); ++row)
        _offer_row(row);
}

QList<int> SpectrumModel::_candidates_of(int col) const
{
    // The header row always: it holds the column's title.
    QList<int> rows{0};
    // Row 1 stands for all data rows here, as these columns have no width entries: _offer_row
    // stops before the box column.
    if (col >= box_column()) {  // boxes and buttons: every data row alike
        if (rowCount() > 1)
            rows.append(1);
        return rows;
    }
    for (const auto &c : _candidates.value(col))
        rows.append(c.second);
    return rows;
}

}  // namespace orvantis
