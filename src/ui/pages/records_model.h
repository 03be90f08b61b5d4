#pragma once
// The records page's rows as a model: the 196-byte records as read, their
// names and what their texts depend on (family, mode, unit numbers and the
// language they were read in), never the texts themselves. A cell's text is
// made when it is painted, exported or copied, by the same row-text functions
// the command line uses, so the two can't differ; a 65,535-record page costs
// its records, not 2.3 million strings. The last column holds the delete
// buttons (painted by DeleteButtonDelegate). GUI thread only.

#include "config/config.h"
#include "records/table_export.h"
#include "ui/widgets/column_fit.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

namespace orvantis {

struct RowContext;

class RecordsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // headerData(col, Horizontal, CANDIDATE_ROWS_ROLE): a QList<int> of the
    // rows whose texts in `col` are the longest (by a rough width per
    // character), kept as rows come and go: a column fit measures these
    // instead of making every text of the column.
    static constexpr int CANDIDATE_ROWS_ROLE = ColumnFit::CANDIDATE_ROWS_ROLE;
    static constexpr qsizetype CANDIDATES = 64;

    RecordsModel(const UnitTable &units, const ProbeTable &probes, QObject *parent = nullptr);

    // The header labels; their count is the column count, the last one the
    // delete buttons' column. Rows keep their cells; a row loses the cells of
    // columns that went away (as a table of items would), for good.
    void set_labels(const QStringList &labels);
    const QStringList &labels() const { return _data.labels; }

    // Appends rows for raws (names[i] belongs to raws[i], used by families 4
    // and 6) made in `context`; zq_t4_group counts the ZQ-T4 cycle on. Stops
    // at the first record whose row can't be made: the rows before it are
    // appended, its failure returned; it and everything after add no row.
    std::exception_ptr append(const RowContext &context, const QList<QByteArray> &raws, const QStringList &names,
                              int &zq_t4_group);
    void remove_row(int row);
    void clear();

    // The language of the no-flicker cells and the delete buttons. A cell
    // whose text is "无频闪" or "No" shows the language's text from the first
    // switch after it was made (as the table's items were rewritten).
    void set_language(bool chinese);
    bool chinese() const { return _data.chinese; }
    // The delete buttons' text and accessible name ("删除第3行", ...).
    static QString delete_text(bool chinese);
    static QString delete_name(bool chinese, int row);

    // What cell (row, col) shows; "" for the delete buttons' column and for a
    // cell the row doesn't have.
    QString text(int row, int col) const;

    // The export's snapshot: header (rewritten for the workbook) and rows made
    // as the writer asks for them, from the rows as they are now; later
    // changes to the model don't reach it. Every column but the delete buttons.
    TableSource export_source() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A new name for column 0 of families 4 and 6; refused elsewhere.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

    // What a row's texts were made from; shared by the rows of one append.
    struct Batch {
        int family = 0;
        int mode = 0;
        QList<quint16> unit_numbers;
        bool chinese = true;
        int width = 0;  // cells kept: the fewest columns the table had since
    };
    struct Row {
        QByteArray raw;
        QString name;
        qint32 batch = 0;
        qint32 group = 0;        // the ZQ-T4 cycle before this row
        quint32 epoch = 0;       // language switches before the row was made
        quint32 name_epoch = 0;  // ... before its name was last set
    };
    // Everything the texts are made from; copied (cheaply, shared) by a snapshot.
    struct Data {
        QStringList labels;
        QList<Batch> batches;
        QList<Row> rows;
        quint32 epoch = 0;
        bool chinese = true;
    };

private:
    void _update_candidates(int col, int row, qsizetype weight);
    void _rebuild_candidates();
    QList<int> _candidates_of(int col) const;
    const QStringList &_cells(int row) const;

    const UnitTable &_units;
    const ProbeTable &_probes;
    Data _data;
    // The longest texts per column: (weight, row), longest first.
    QList<QList<std::pair<qsizetype, int>>> _candidates;
    // The cells of recently shown rows, before the language rewrite.
    mutable QHash<int, QStringList> _cache;
};

}  // namespace orvantis
