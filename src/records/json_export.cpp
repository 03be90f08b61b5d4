#include "records/json_export.h"

#include "records/atomic_file.h"
#include "records/layouts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <new>

namespace orvantis {

QList<JsonColumn> json_columns(int family, int mode, const QList<quint16> &unit_numbers, const UnitTable &units)
{
    QList<JsonColumn> columns;
    if (has_name_column(family))
        columns.append({QStringLiteral("名称"), QStringLiteral("Test Name"), QString()});
    for (const LayoutColumn &column : spec(family, mode))
        columns.append({QString::fromUtf8(column.cn), QString::fromUtf8(column.en),
                        unit_of(units, unit_numbers, column.unit_index).name});
    return columns;
}

QByteArray json_bytes(const JsonTable &table, const JsonRowHook &hook)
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
        columns.append(object);
    }

    QJsonArray rows;
    for (qsizetype i = 0; i < table.rows.size(); ++i) {
        QJsonObject object;
        object.insert(QStringLiteral("cells"), QJsonArray::fromStringList(table.rows[i]));
        if (hook)
            hook(i, object);
        rows.append(object);
    }

    // Keys in this order are easier to read than QJsonObject's sorted ones.
    QByteArray out = "{\n    \"meter\": ";
    out += QJsonDocument(meter).toJson(QJsonDocument::Compact);
    out += ",\n    \"columns\": ";
    out += QJsonDocument(columns).toJson(QJsonDocument::Compact);
    out += ",\n    \"rows\": [";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        out += i == 0 ? "\n        " : ",\n        ";
        out += QJsonDocument(rows[i].toObject()).toJson(QJsonDocument::Compact);
    }
    out += rows.isEmpty() ? "]\n}\n" : "\n    ]\n}\n";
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
