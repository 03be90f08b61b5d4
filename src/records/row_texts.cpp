/*
 * Turns raw meter records into the texts of table rows, one cell per layout column, and rewrites
 * header labels for an export. row_texts and table_cells_into both choose a layout with row_layout
 * and hand a lambda to visit_columns, which decodes the slots; they differ in where the formatted
 * text goes. The caller's zq_t4_group is carried from record to record, so records have to be
 * passed in table order. rows_texts repeats row_texts over a list and keeps what was made before a
 * failure.
 */
#include "records/row_texts.h"

#include <algorithm>
#include <cmath>

namespace orvantis {

namespace {

constexpr qsizetype SLOT_BYTES = RECORD_SIZE / RECORD_SLOTS;

// The layout of a record's row. Only the slots a layout shows are decoded;
// a record of the wrong length fails as decoding the whole record fails.
const Layout &row_layout(const RowContext &context, const QByteArray &raw)
{
    // The decoded floats are dropped: the call is made for its exception, before visit_columns
    // slices the bytes by slot and could reach past the end of a short record.
    if (raw.size() != RECORD_SIZE)
        (void)record_floats(raw, context.chinese);
    return spec(context.family, context.mode);
}

// visit(column, value, decimals) for each column of the layout, in order:
// the decoded slot, or for family 6's first column the probe's label (the
// ZQ-T4 cycle counted on from zq_t4_group, which moves only when every
// column was visited).
template <typename Visit>
void visit_columns(const RowContext &context, const Layout &layout, const QByteArray &raw, int &zq_t4_group,
                   Visit &&visit)
{
    // Counting goes on in a copy, so an exception from a slot or from visit leaves the caller's
    // number as it was.
    int group = zq_t4_group;
    QString probe;
    if (context.family == 6)
        probe = probe_label(context.probes, raw, group);
    const QByteArrayView record(raw);
    for (const LayoutColumn &column : layout) {
        const bool labelled = context.family == 6 && column.slot == 0;
        const SlotValue value =
            labelled ? SlotValue(probe)
                     : decode_value(record.sliced(column.slot * SLOT_BYTES, SLOT_BYTES), context.chinese);
        // A text has no decimals, so 0 is passed and the unit tables are consulted for numbers
        // alone.
        if (labelled || std::holds_alternative<QString>(value))
            visit(column, value, 0);
        else
            visit(column, value, unit_of(context.units, context.unit_numbers, column.unit_index).decimals);
    }
    zq_t4_group = group;
}

}  // namespace

RowTexts row_texts(const RowContext &context, const QByteArray &raw, const QString &name, int &zq_t4_group)
{
    const Layout &layout = row_layout(context, raw);
    RowTexts row;
    if (has_name_column(context.family))
        row.name = name;
    row.values.reserve(qsizetype(layout.size()));
    if (context.typed)
        row.typed.reserve(qsizetype(layout.size()));
    visit_columns(context, layout, raw, zq_t4_group, [&](const LayoutColumn &column, const SlotValue &value, int decimals) {
        row.values.append(formatted(value, decimals));
        if (!context.typed)
            return;
        // get_if gives null for a text, so the probe's label falls to the second branch; NaN,
        // infinities and other texts end as monostate.
        if (const double *number = std::get_if<double>(&value); number && std::isfinite(*number))
            row.typed.append(float(*number));  // widened from the stored float: exact
        else if (context.family == 6 && column.slot == 0)
            row.typed.append(std::get<QString>(value));  // the probe's label
        else
            row.typed.append(std::monostate());
    });
    return row;
}

void table_cells_into(QStringList &cells, const RowContext &context, const QByteArray &raw, const QString &name,
                      int &zq_t4_group)
{
    const Layout &layout = row_layout(context, raw);
    const bool named = has_name_column(context.family);
    // Resizing instead of clearing leaves the old strings in place, and formatted_into can write
    // into their room.
    cells.resize(qsizetype(layout.size()) + (named ? 1 : 0));
    if (named)
        cells[0] = name;
    qsizetype at = named ? 1 : 0;
    visit_columns(context, layout, raw, zq_t4_group, [&](const LayoutColumn &, const SlotValue &value, int decimals) {
        formatted_into(cells[at++], value, decimals);
    });
}

RowBatch rows_texts(const RowContext &context, const QList<QByteArray> &raws, const QStringList &names,
                    int &zq_t4_group)
{
    RowBatch batch;
    batch.rows.reserve(raws.size());
    // The exception is stored, not passed on, so the rows already made reach the caller. Only
    // types derived from std::exception are held back this way.
    try {
        for (qsizetype i = 0; i < raws.size(); ++i)
            batch.rows.append(row_texts(context, raws[i], names.value(i), zq_t4_group));
    } catch (const std::exception &) {
        batch.failure = std::current_exception();
    }
    return batch;
}

QStringList table_cells(int family, const RowTexts &row)
{
    if (!has_name_column(family))
        return row.values;
    QStringList cells;
    cells.reserve(row.values.size() + 1);
    cells.append(row.name);
    cells.append(row.values);
    return cells;
}

QStringList table_cells(int family, RowTexts &&row)
{
    if (has_name_column(family))
        row.values.prepend(std::move(row.name));
    // `values` is a member, not a local, so without std::move the return would copy the list.
    return std::move(row.values);
}

QString exported_header(QString label)
{
    label.replace(QLatin1Char('\n'), QLatin1Char(' '));
    label.replace(QStringLiteral("cm²"), QStringLiteral("c㎡"));
    label.replace(QStringLiteral("m²"), QStringLiteral("㎡"));
    return label;
}

QStringList exported_headers(const QStringList &labels)
{
    QStringList header;
    // An empty list would give -1 here; the clamp makes it 0, and the loop below then adds
    // nothing.
    header.reserve(std::max<qsizetype>(labels.size() - 1, 0));
    for (qsizetype col = 0; col + 1 < labels.size(); ++col)
        header.append(exported_header(labels[col]));
    return header;
}

}  // namespace orvantis
