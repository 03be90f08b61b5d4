/*
 * Sizes a table's columns from what their cells need and shows cut texts as tooltips. Model
 * signals and size, show, font or style events restart one zero-delay timer, and its timeout runs
 * the fit once for the whole burst. The fit asks for each column's content width, caps it, then
 * either stretches the columns evenly or sets each section itself, and announces the result with a
 * signal. The tooltips work apart from this, through an event filter that other views can install
 * too.
 */
#include "ui/widgets/column_fit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <string_view>
#include <utility>

namespace orvantis {

namespace {

// Tooltips over a view's viewport: a cell whose text the column cuts shows
// it whole; a cell with a tooltip of its own keeps it; other cells show none.
class CutTextTips : public QObject {
public:
    explicit CutTextTips(QAbstractItemView *view) : QObject(view), _view(view) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = _view->indexAt(help->pos());
        // Left to the view's normal handling: the space outside the cells, and a cell that brings
        // its own tooltip.
        if (!index.isValid() || index.data(Qt::ToolTipRole).isValid())
            return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect cell = _view->visualRect(index);
        // The delegate's own width for the cell: text, swatch, box and margins.
        if (!text.isEmpty() && _view->sizeHintForIndex(index).width() > cell.width()) {
            QToolTip::showText(help->globalPos(), text, _view->viewport(), cell);
        } else {
            QToolTip::hideText();
            // True is returned here as well, so the view itself doesn't handle the event after the
            // old tip has been hidden.
            event->ignore();
        }
        return true;
    }

private:
    QAbstractItemView *_view;
};

}  // namespace

ColumnFit::ColumnFit(QTableView *table) : QObject(table), _table(table)
{
    // Single shot with interval 0: the fit runs once control is back in the event loop, after the
    // changes that asked for it.
    _timer.setSingleShot(true);
    _timer.setInterval(0);
    connect(&_timer, &QTimer::timeout, this, &ColumnFit::fit);
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    // The signals are connected to the model the table has at this moment, so it must be set
    // before a ColumnFit is made.
    QAbstractItemModel *model = table->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFit::_later);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ColumnFit::_later);
    connect(model, &QAbstractItemModel::columnsInserted, this, &ColumnFit::_later);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &ColumnFit::_later);
    connect(model, &QAbstractItemModel::modelReset, this, &ColumnFit::_later);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFit::_later);
    connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFit::_later);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnFit::_later);
    add_cut_text_tips(table);
}

void ColumnFit::add_cut_text_tips(QAbstractItemView *view)
{
    // Tooltip events arrive at the viewport, so the filter sits there; the view owns it and
    // deletes it.
    view->viewport()->installEventFilter(new CutTextTips(view));
}

// Starting a running timer restarts it, so a thousand changed rows in one go still lead to a
// single fit.
void ColumnFit::_later() { _timer.start(); }

// Adds up a weight per UTF-16 unit: "Mix 1" is 3 + 1 + 2 + 1 + 1 = 8. The narrow set is tested
// before the capitals, so "I" counts 1, and a surrogate pair counts 4 for each half.
qsizetype ColumnFit::rough_width(const QString &text)
{
    static constexpr std::u16string_view narrow = u".,:;'!|ilIjft1 ()[]-";
    qsizetype w = 0;
    for (const QChar c : text) {
        if (c.unicode() >= 0x1100)
            w += 4;
        else if (narrow.find(c.unicode()) != std::u16string_view::npos)
            w += 1;
        else if (c.isUpper() || c == u'm' || c == u'w')
            w += 3;
        else
            w += 2;
    }
    return w;
}

bool ColumnFit::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        if (watched == _table || watched == _table->viewport())
            _later();
        break;
    default:
        break;
    }
    return false;
}

namespace {
constexpr int SPARE = 4;
}  // namespace

int ColumnFit::content_width(int col) const
{
    // Measuring every cell with the delegate costs more than filling the
    // table. A text's width estimated from its characters' widths (kept per
    // character) picks the few widest cells, which the delegate then
    // measures exactly, with their margins, swatch or box.
    constexpr qsizetype CANDIDATES = 4;
    const QAbstractItemModel *model = _table->model();
    const int rows = model->rowCount();
    const QFontMetricsF metrics(_table->font());
    // Filled on first use and shared by all rows of this call, so each distinct character is
    // measured once.
    QHash<char16_t, qreal> advances;
    const auto estimate = [&](const QString &text) {
        qreal width = 0;
        for (const QChar c : text) {
            auto it = advances.constFind(c.unicode());
            if (it == advances.constEnd())
                it = advances.insert(c.unicode(), metrics.horizontalAdvance(c));
            width += *it;
        }
        return width;
    };
    QList<std::pair<qreal, int>> longest;  // (estimated width, row), widest first
    // A valid answer replaces the scan below entirely, even when its list is empty; then only cell
    // widgets and the header can widen the column.
    const QVariant hint = model->headerData(col, Qt::Horizontal, CANDIDATE_ROWS_ROLE);
    if (hint.isValid()) {
        // The model's rows are checked against the current row count and for hidden rows. Their
        // width stays 0, as nothing compares it.
        for (const int row : hint.value<QList<int>>())
            if (row >= 0 && row < rows && !_table->isRowHidden(row))
                longest.append({0, row});
    }
    for (int row = 0; row < rows && !hint.isValid(); ++row) {
        if (_table->isRowHidden(row))
            continue;
        const qreal length = estimate(model->index(row, col).data(Qt::DisplayRole).toString());
        // With the list full, a text no wider than its last entry can't get in; on a tie the
        // earlier row stays.
        if (longest.size() == CANDIDATES && length <= longest.constLast().first)
            continue;
        // Keeps the list sorted, widest first. With 90, 70, 70, 50 kept, a new 70 goes in before
        // the 50, which then drops off the end.
        const auto at = std::find_if(longest.begin(), longest.end(), [length](const auto &c) { return c.first < length; });
        longest.insert(at, {length, row});
        if (longest.size() > CANDIDATES)
            longest.removeLast();
    }
    int width = 0;
    for (const auto &[length, row] : longest)
        width = std::max(width, _table->sizeHintForIndex(model->index(row, col)).width());
    // Cell widgets (delete buttons) live near the view only: the ones there.
    if (rows > 0) {
        // rowAt gives -1 where there is no row: at the top that becomes row 0, at the bottom, when
        // the rows end above the viewport's edge, the last row.
        const int first = std::max(0, _table->rowAt(0));
        int last = _table->rowAt(_table->viewport()->height() - 1);
        if (last < 0)
            last = rows - 1;
        for (int row = first; row <= last; ++row)
            if (const QWidget *widget = _table->indexWidget(model->index(row, col)))
                width = std::max(width, widget->sizeHint().width());
    }
    const QHeaderView *header = _table->horizontalHeader();
    if (!header->isHidden())
        width = std::max(width, header->sectionSizeHint(col));
    // A few pixels to spare: a text measured to the pixel can still be
    // elided where the views round the cell's text rectangle down.
    return width + SPARE;
}

void ColumnFit::fit()
{
    // A direct call also covers a fit still waiting on the timer, which would only repeat the
    // work.
    _timer.stop();
    QHeaderView *header = _table->horizontalHeader();
    const int columns = _table->model()->columnCount();
    const int available = _table->viewport()->width();
    // Without columns or width there is nothing to share out, and the division by the column count
    // below needs at least one. No signal is sent in this case.
    if (columns == 0 || available <= 0)
        return;
    const int cap = std::max(1, int(MAX_SHARE * available));
    QList<int> widths(columns);
    int widest = 0;
    int total = 0;
    for (int col = 0; col < columns; ++col) {
        widths[col] = std::min(content_width(col), cap);
        widest = std::max(widest, widths[col]);
        total += widths[col];
    }
    // For 600 pixels and 3 columns the share is 200 and the cap 240. Widths of 150, 180 and 200
    // stretch; 100, 120 and 210 don't, as 210 is over the share.
    if (widest <= available / columns) {
        _stretched = true;
        header->setSectionResizeMode(QHeaderView::Stretch);
        emit fitted();
        return;
    }
    _stretched = false;
    // The mode has to change first: sections in Stretch mode don't take a size from resizeSection.
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Widths 100, 120 and 210 leave 170 of 600 pixels, so each column gets 56 more and 2 pixels
    // remain. The extra comes on top of the cap; columns wider than the view in total get none.
    const int extra = total < available ? (available - total) / columns : 0;
    for (int col = 0; col < columns; ++col)
        header->resizeSection(col, widths[col] + extra);
    emit fitted();
}

}  // namespace orvantis
