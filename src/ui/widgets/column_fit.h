#pragma once
// Column widths of a table that stay readable at any window size. While
// every column's widest text (header title and unit included) fits into an
// equal share of the width, the columns stretch to share it, as they always
// did. Once a share would cut any text, each column takes the width of its
// content (never more than MAX_SHARE of the view, so one long name can't push
// the rest away) and the table scrolls sideways; content narrower than the
// view is widened evenly to fill it. A text that is still cut shows whole as
// a tooltip. GUI thread only.

#include <QList>
#include <QString>
#include <Qt>
#include <QObject>
#include <QTimer>

class QAbstractItemView;
class QTableView;

namespace orvantis {

class ColumnFit : public QObject {
    Q_OBJECT

public:
    static constexpr double MAX_SHARE = 0.4;  // of the viewport's width, per column
    // A model whose texts cost more to make than to keep (one made when it is
    // shown) answers headerData(col, Qt::Horizontal, CANDIDATE_ROWS_ROLE) with
    // a QList<int> of the rows holding the column's longest texts; those are
    // measured instead of every row's text.
    static constexpr int CANDIDATE_ROWS_ROLE = Qt::UserRole + 0x100;
    // A text's width in rough units of a proportional font (a narrow letter or
    // point 1, a digit or most lower-case letters 2, capitals and m/w 3, a wide
    // East Asian character 4): what such a model picks a column's longest
    // texts by, which the fit then measures exactly.
    static qsizetype rough_width(const QString &text);

    // Watches table (and lives as its child): its size, rows, texts, headers
    // and font. Sets the horizontal header's resize mode and section sizes.
    explicit ColumnFit(QTableView *table);

    // Decides now, without waiting for the event loop.
    void fit();
    // Whether the columns stretch (true) or take their content's width.
    bool stretched() const { return _stretched; }
    // The width column `col`'s texts need, in pixels: the header's section
    // hint when the header is shown, the delegate's width of the column's
    // longest texts, and the cell widgets in view.
    int content_width(int col) const;

    // Shows the whole text of a cut cell as a tooltip over view's viewport;
    // ColumnFit installs it on its own table, the frozen panes on theirs.
    static void add_cut_text_tips(QAbstractItemView *view);

signals:
    // Each fit has set the header's modes and widths (widths the user keeps
    // go on top of them after this).
    void fitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _later();

    QTableView *_table;
    QTimer _timer;
    bool _stretched = true;
};

}  // namespace orvantis
