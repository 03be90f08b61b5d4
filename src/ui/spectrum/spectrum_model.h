#pragma once
// The spectrum dialog's table as a model over its curve list. Row 0 is the
// header row: the column titles, and in the "曲线"/"Curve" column the box
// that shows or hides every curve. Row r > 0 is curve r - 1: its number
// (given when it was added, never renumbered), its name (family 4; edited
// in the table, the curve keeps its loaded name), its 31 band values, its
// box (the curve's visible flag) and its delete button (painted by
// DeleteButtonDelegate). No cell text is kept: a band's text is made when
// it is painted, exported or copied, from the curve's value and the band's
// decimals when the curve was added, as the dialog always wrote it; 20,000
// curves cost their values, not 660,000 strings. GUI thread only.

#include "records/table_export.h"
#include "ui/spectrum/spectrum_chart.h"
#include "ui/widgets/column_fit.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <utility>

namespace orvantis {

class SpectrumModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int BANDS = SpectrumChart::BANDS;
    // headerData(col, Horizontal, CANDIDATE_ROWS_ROLE): the rows holding the
    // column's longest texts (the header row among them), kept as rows come
    // and go, so a column fit measures these instead of every text.
    static constexpr int CANDIDATE_ROWS_ROLE = ColumnFit::CANDIDATE_ROWS_ROLE;
    static constexpr qsizetype CANDIDATES = 64;
    // The decimals of bands 400 … 700 nm.
    using Decimals = std::array<int, BANDS>;

    // curves: the dialog's list, which the chart draws; while the model
    // lives, rows and curves change together through it alone. named: the
    // family stores names (a name column after the number).
    SpectrumModel(CurveList &curves, bool named, bool chinese, QObject *parent = nullptr);

    int band_column() const { return _named ? 2 : 1; }
    int box_column() const { return band_column() + BANDS; }
    int button_column() const { return box_column() + 1; }

    // The header row alone again, its box checked; every curve goes.
    void reset();
    // Rows for `added` after the last one, numbered on from the row count,
    // their bands written with `decimals`.
    void append(const CurveList &added, const Decimals &decimals);
    // Removes data row `row` and its curve; false for the header row or beyond.
    bool remove_curve(int row);
    // Every data row and curve goes; the header row stays as it is.
    void clear();
    // Shows or hides every curve; the rows' boxes follow, the header row's stays.
    void set_all_visible(bool visible);
    // Shows or hides the curve of data row `row`; false for the header row or beyond.
    bool set_visible(int row, bool visible);
    bool header_checked() const { return _header_checked; }

    // What cell (row, col) shows; "" for the boxes and buttons of data rows.
    QString text(int row, int col) const;
    // The header row and the data rows without the box and button columns,
    // a snapshot: its rows made as the writer asks for them.
    TableSource export_source() const;

    // The tooltip of data row `row`'s number cell (the dialog tells the colour).
    std::function<QString(int row)> number_tip;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A box's new state (CheckStateRole), or a data row's new name (EditRole, family 4).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // What a data row adds to its curve.
    struct Row {
        qint32 number = 0;
        qint32 decimals = 0;  // index into the decimal sets
        QString name;         // as shown: loaded, then as edited
    };

signals:
    // The user set a box (setData): the header row's (row 0) or a curve's.
    void box_clicked(int row, bool checked);

private:
    void _offer(int col, int row, qsizetype weight);
    void _offer_row(int row);
    void _rebuild_candidates();
    QList<int> _candidates_of(int col) const;

    CurveList &_curves;
    const bool _named;
    const bool _chinese;
    QStringList _header;
    bool _header_checked = true;
    QList<Row> _rows;
    QList<Decimals> _decimals;
    // The longest texts per column of the data rows: (rough width, row), longest first.
    QList<QList<std::pair<qsizetype, int>>> _candidates;
};

}  // namespace orvantis
