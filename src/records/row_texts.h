#pragma once
// The texts of the records table, without widgets: one row per raw record,
// the header labels and the header texts an export writes. The records page
// and the command line both build their rows here, so the two can't differ.

#include "config/config.h"
#include "records/layouts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <variant>

namespace orvantis {

// What a row's texts depend on: the accepted instrument and the language.
struct RowContext {
    int family = 0;  // 1..6
    int mode = 0;
    const QList<quint16> &unit_numbers;
    const UnitTable &units;
    const ProbeTable &probes;
    bool chinese = true;
    bool typed = false;  // RowTexts::typed wanted too (JSON)
};

// A cell's value for a script rather than a reader: the number the meter
// stored (its 32-bit float), a text (a family-6 probe's label), or nothing
// (a marker such as "----" or "No", and infinities). Never depends on the
// language.
using CellValue = std::variant<std::monostate, float, QString>;

struct RowTexts {
    QString name;            // families 4 and 6 (the name column); empty otherwise
    QStringList values;      // one per layout column, in layout order
    QList<CellValue> typed;  // with RowContext::typed: one per layout column, else empty
};

// The row of one 196-byte record: decoded, the family-6 probe cell labelled
// (zq_t4_group counts the ZQ-T4 cycle on), every value formatted with its
// column's unit. ProtocolError or LayoutError before zq_t4_group changes.
RowTexts row_texts(const RowContext &context, const QByteArray &raw, const QString &name, int &zq_t4_group);

// Rows of many records; names[i] belongs to raws[i] (empty when names is
// shorter). Stops at the first record that fails: `rows` holds the records
// before it, `failure` that record's exception. Linear in the records.
struct RowBatch {
    QList<RowTexts> rows;
    std::exception_ptr failure;
};
RowBatch rows_texts(const RowContext &context, const QList<QByteArray> &raws, const QStringList &names,
                    int &zq_t4_group);

// A row as the table shows it from column 0: name (families 4 and 6), values.
QStringList table_cells(int family, const RowTexts &row);
QStringList table_cells(int family, RowTexts &&row);  // the same, taking the row's texts

// table_cells(context.family, row_texts(context, raw, name, zq_t4_group))
// put into `cells`, in the room of the texts it held (see formatted_into):
// row after row made into one list costs no allocation. Fails as row_texts
// does; `cells` then holds part of the row.
void table_cells_into(QStringList &cells, const RowContext &context, const QByteArray &raw, const QString &name,
                      int &zq_t4_group);

// A header label as an export writes it: line breaks become one space, then
// "cm²" becomes "c㎡" and any other "m²" becomes "㎡".
QString exported_header(QString label);

// The header row an export writes for a table headed by `labels` (as
// header_labels gives them): every label but the last, the delete buttons'
// "操作"/"Operation", each rewritten by exported_header.
QStringList exported_headers(const QStringList &labels);

}  // namespace orvantis
