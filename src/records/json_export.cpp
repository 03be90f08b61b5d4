/*
 * Turns a table into JSON text by appending to one byte array. json_head opens the document and
 * leaves the "rows" array open, append_json_row adds one object per record, and json_tail closes
 * what the head opened, so the three must run in that order. json_bytes runs them over a whole
 * table and asks the hook for extra fields row by row; save_json builds that text first and then
 * writes it through AtomicFile. Rows bypass QJsonObject, so their key order is kept by hand.
 */
#include "records/json_export.h"

#include "records/atomic_file.h"
#include "records/layouts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

namespace orvantis {

QList<JsonColumn> json_columns(int family, int mode, const QList<quint16> &unit_numbers, const UnitTable &units)
{
    QList<JsonColumn> columns;
    if (has_name_column(family))
        columns.append({QStringLiteral("名称"), QStringLiteral("Test Name"), QString(), true});
    // Of the layout columns, just slot 0 of family 6 is marked as text; the name column above,
    // where there is one, must stay first because the cells and values follow the column order.
    for (const LayoutColumn &column : spec(family, mode))
        columns.append({QString::fromUtf8(column.cn), QString::fromUtf8(column.en),
                        unit_of(units, unit_numbers, column.unit_index).name, family == 6 && column.slot == 0});
    return columns;
}

QByteArray json_head(const JsonTable &table)
{
    QJsonObject meter;
    meter.insert(QStringLiteral("serial"), table.meter.serial);
    // Widened to qint64 because QJsonValue has no constructor for an unsigned 32-bit number and
    // the call would be ambiguous.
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
    // The bracket stays open: each row brings its own separator and line break, and json_tail
    // writes the closing one.
    out += ",\n    \"rows\": [";
    return out;
}

namespace {

// `values`: the name first for families 4 and 6, then each cell.
void append_json_values(QByteArray &out, int family, const RowTexts &row)
{
    const bool named = has_name_column(family);
    // An upper bound: two brackets, then each item's largest size plus a comma. The writers below
    // don't check bounds, so whatever they write must be counted here; a marker's "null" fits in
    // the room of a number.
    qsizetype room = 2 + (named ? json_string_room(row.name) + 1 : 0);
    for (const CellValue &cell : row.typed)
        if (const QString *text = std::get_if<QString>(&cell))
            room += json_string_room(*text) + 1;
        else
            room += JSON_NUMBER_ROOM + 1;
    const qsizetype at = out.size();
    out.resize(at + room);
    char *cursor = out.data() + at;
    *cursor++ = '[';
    bool first = true;
    if (named) {
        cursor = put_json_string(cursor, row.name);
        first = false;
    }
    for (const CellValue &cell : row.typed) {
        if (!first)
            *cursor++ = ',';
        first = false;
        if (const float *number = std::get_if<float>(&cell)) {
            cursor = put_json_float(cursor, *number);
        } else if (const QString *text = std::get_if<QString>(&cell)) {
            cursor = put_json_string(cursor, *text);
        } else {
            std::memcpy(cursor, "null", 4);
            cursor += 4;
        }
    }
    *cursor++ = ']';
    // Cuts off the unused room. constData() doesn't detach, so the cursor still points into the
    // same buffer.
    out.resize(cursor - out.constData());
}

void append_json_strings(QByteArray &out, const QStringList &texts)
{
    qsizetype room = 2;
    for (const QString &text : texts)
        room += json_string_room(text) + 1;
    const qsizetype at = out.size();
    out.resize(at + room);
    char *cursor = out.data() + at;
    *cursor++ = '[';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            *cursor++ = ',';
        cursor = put_json_string(cursor, texts[i]);
    }
    *cursor++ = ']';
    out.resize(cursor - out.constData());
}

}  // namespace

void append_json_row(QByteArray &out, qint64 number, const JsonRowFields &fields, bool first)
{
    // The record's number first, so that a line-by-line tool finds it at the
    // start: {"number":41,"cells":[...],...}; the others in key order.
    out += first ? "\n        {\"number\":" : ",\n        {\"number\":";
    // The longest qint64 takes 20 characters; to_chars adds no terminator, so the length comes
    // from its end pointer.
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, number).ptr - text);

    // The order is the sorted order of the keys, and names, keys and given are indexed by it; a
    // new field needs its place in all four.
    enum Own { BANDS, CELLS, COLOUR, VALUES, NONE };
    static const char *const names[] = {",\"bands\":", ",\"cells\":", ",\"colour\":", ",\"values\":"};
    static const QString keys[] = {QStringLiteral("bands"), QStringLiteral("cells"), QStringLiteral("colour"),
                                   QStringLiteral("values")};
    const bool given[] = {fields.colour != nullptr, fields.cells != nullptr, fields.colour != nullptr,
                          fields.values != nullptr};
    // Writes one of the row's own fields with its leading comma, which is right even for the first
    // since "number" precedes it.
    const auto own = [&](int field) {
        if (!given[field] || (fields.extra && fields.extra->contains(keys[field])))
            return;  // a caller's field of the same name stands instead
        out += names[field];
        switch (field) {
        case BANDS: append_json_bands(out, fields.colour->bands); break;
        case CELLS: append_json_strings(out, *fields.cells); break;
        case COLOUR: append_json_colour(out, fields.colour->point); break;
        case VALUES: append_json_values(out, fields.family, *fields.values); break;
        }
    };
    int next = BANDS;
    if (fields.extra) {
        for (auto field = fields.extra->begin(); field != fields.extra->end(); ++field) {
            const QString key = field.key();
            // Merges two sorted lists: own fields up to the caller's key go first. With extra keys
            // "cct" and "note" the row reads bands, cct, cells, colour, note, values. The test is
            // <= so that an own field of the same name is passed here, where own() skips it, and
            // the caller's value is written once.
            for (; next < NONE && keys[next] <= key; ++next)
                own(next);
            out += ',';
            append_json_string(out, key);
            out += ':';
            append_json_value(out, field.value());
        }
    }
    // Own fields that sort after the caller's last key, or all of them when there is no extra.
    for (; next < NONE; ++next)
        own(next);
    out += '}';
}

// Without rows the bracket closes on the same line, giving "rows": [].
QByteArray json_tail(bool any_rows) { return any_rows ? "\n    ]\n}\n" : "]\n}\n"; }

QByteArray json_bytes(const JsonTable &table, const JsonRowHook &hook)
{
    QByteArray out = json_head(table);
    for (qsizetype i = 0; i < table.rows.size(); ++i) {
        // A new object for each row, so fields set for one record can't carry over to the next.
        QJsonObject extra;
        if (hook)
            hook(i, extra);
        JsonRowFields fields;
        fields.cells = &table.rows[i];
        fields.extra = extra.isEmpty() ? nullptr : &extra;
        // Widened before adding, so that the sum can't wrap at 32 bits; with first_number 41 the
        // row at index 2 is written as 43.
        append_json_row(out, qint64(table.first_number) + i, fields, i == 0);
    }
    out += json_tail(!table.rows.isEmpty());
    return out;
}

void save_json(const JsonTable &table, const QString &path, const JsonRowHook &hook)
{
    // The whole text is in memory before the file is opened, so a throwing hook or a lack of
    // memory leaves the path untouched. Exceptions from the hook other than bad_alloc pass through
    // unchanged.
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
