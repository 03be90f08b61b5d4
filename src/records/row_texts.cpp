#include "records/row_texts.h"

#include <algorithm>
#include <cmath>

namespace orvantis {

namespace {

constexpr qsizetype SLOT_BYTES = RECORD_SIZE / RECORD_SLOTS;

}  // namespace

RowTexts row_texts(const RowContext &context, const QByteArray &raw, const QString &name, int &zq_t4_group)
{
    // Only the slots the layout shows are decoded; a record of the wrong
    // length fails as decoding the whole record fails.
    if (raw.size() != RECORD_SIZE)
        (void)record_floats(raw, context.chinese);
    const Layout &layout = spec(context.family, context.mode);
    int group = zq_t4_group;
    QString probe;
    if (context.family == 6)
        probe = probe_label(context.probes, raw, group);
    RowTexts row;
    if (has_name_column(context.family))
        row.name = name;
    row.values.reserve(qsizetype(layout.size()));
    if (context.typed)
        row.typed.reserve(qsizetype(layout.size()));
    const QByteArrayView record(raw);
    for (const LayoutColumn &column : layout) {
        const SlotValue value = context.family == 6 && column.slot == 0
                                    ? SlotValue(probe)
                                    : decode_value(record.sliced(column.slot * SLOT_BYTES, SLOT_BYTES), context.chinese);
        if (const QString *text = std::get_if<QString>(&value))
            row.values.append(*text);
        else
            row.values.append(
                formatted(value, unit_of(context.units, context.unit_numbers, column.unit_index).decimals));
        if (!context.typed)
            continue;
        if (const double *number = std::get_if<double>(&value); number && std::isfinite(*number))
            row.typed.append(float(*number));  // widened from the stored float: exact
        else if (context.family == 6 && column.slot == 0)
            row.typed.append(std::get<QString>(value));  // the probe's label
        else
            row.typed.append(std::monostate());
    }
    zq_t4_group = group;
    return row;
}

RowBatch rows_texts(const RowContext &context, const QList<QByteArray> &raws, const QStringList &names,
                    int &zq_t4_group)
{
    RowBatch batch;
    batch.rows.reserve(raws.size());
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
    header.reserve(std::max<qsizetype>(labels.size() - 1, 0));
    for (qsizetype col = 0; col + 1 < labels.size(); ++col)
        header.append(exported_header(labels[col]));
    return header;
}

}  // namespace orvantis
