#include "records/json_export.h"

#include "records/atomic_file.h"
#include "records/layouts.h"

#include <QJsonDocument>

#include <new>

namespace orvantis {

QList<JsonColumn> json_columns(int family, int mode, const QList<quint16> &unit_numbers, const UnitTable &units)
{
    QList<JsonColumn> columns;
    if (has_name_column(family))
        columns.append({QStringLiteral("名称"), QStringLiteral("Test Name"), QString(), true});
    for (const LayoutColumn &column : spec(family, mode))
        columns.append({QString::fromUtf8(column.cn), QString::fromUtf8(column.en),
                        unit_of(units, unit_numbers, column.unit_index).name, family == 6 && column.slot == 0});
    return columns;
}

QJsonArray json_values(int family, const RowTexts &row)
{
    QJsonArray values;
    if (has_name_column(family))
        values.append(row.name);
    for (const CellValue &cell : row.typed) {
        if (const float *number = std::get_if<float>(&cell))
            values.append(stored_number(*number));
        else if (const QString *text = std::get_if<QString>(&cell))
            values.append(*text);
        else
            values.append(QJsonValue(QJsonValue::Null));
    }
    return values;
}

QByteArray json_head(const JsonTable &table)
{
    QJsonObject meter;
    meter.insert(QStringLiteral("serial"), table.meter.serial);
    meter.insert(QStringLiteral("meter"), qint64(table.meter.meter));
    meter.insert(QStringLiteral("firmware"), table.meter.firmware);
    meter.insert(QStringLiteral("family"), table.meter.family);
    meter.insert(QStringLiteral("mode"), table.meter.mode);

    QJsonArray columns;
    for (const JsonColumn &column : table.columns) {
        QJsonObject object;
        object.insert(QStringLiteral("cn"), column.cn);
        object.insert(QStringLiteral("en"), column.en);
        object.insert(QStringLiteral("unit"), column.unit);
        object.insert(QStringLiteral("type"), column.text ? QStringLiteral("text") : QStringLiteral("number"));
        columns.append(object);
    }

    // Keys in this order are easier to read than QJsonObject's sorted ones.
    QByteArray out = "{\n    \"meter\": ";
    out += QJsonDocument(meter).toJson(QJsonDocument::Compact);
    if (!table.wavelengths_nm.isEmpty()) {
        QJsonArray wavelengths;
        for (int nm : table.wavelengths_nm)
            wavelengths.append(nm);
        out += ",\n    \"wavelengths_nm\": ";
        out += QJsonDocument(wavelengths).toJson(QJsonDocument::Compact);
    }
    out += ",\n    \"columns\": ";
    out += QJsonDocument(columns).toJson(QJsonDocument::Compact);
    out += ",\n    \"rows\": [";
    return out;
}

QByteArray json_row(qint64 number, const QJsonObject &fields, bool first)
{
    // The record's number first, so that a line-by-line tool finds it at the
    // start: {"number":41,"cells":[...],...}
    const QByteArray rest = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    QByteArray out = first ? "\n        " : ",\n        ";
    out += "{\"number\":" + QByteArray::number(number);
    out += rest.size() > 2 ? "," + rest.mid(1) : QByteArray("}");
    return out;
}

QByteArray json_tail(bool any_rows) { return any_rows ? "\n    ]\n}\n" : "]\n}\n"; }

QByteArray json_bytes(const JsonTable &table, const JsonRowHook &hook)
{
    QByteArray out = json_head(table);
    for (qsizetype i = 0; i < table.rows.size(); ++i) {
        QJsonObject object;
        object.insert(QStringLiteral("cells"), QJsonArray::fromStringList(table.rows[i]));
        if (hook)
            hook(i, object);
        out += json_row(qint64(table.first_number) + i, object, i == 0);
    }
    out += json_tail(!table.rows.isEmpty());
    return out;
}

void save_json(const JsonTable &table, const QString &path, const JsonRowHook &hook)
{
    QByteArray bytes;
    try {
        bytes = json_bytes(table, hook);
    } catch (const std::bad_alloc &) {
        throw JsonError("out of memory");
    }
    try {
        AtomicFile file(path);
        file.write(bytes);
        file.commit();
    } catch (const FileWriteError &error) {
        throw JsonError(error.what());
    }
}

}  // namespace orvantis
