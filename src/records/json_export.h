#pragma once
// A table saved as one JSON document (UTF-8), without widgets:
//   { "meter":   { "serial": "23074001", "meter": 3041, "firmware": "1.05",
//                  "family": 4, "mode": 1 },
//     "wavelengths_nm": [ 400, 410, ..., 700 ],
//     "columns": [ { "cn": "名称", "en": "Test Name", "unit": "", "type": "text" }, ... ],
//     "rows":    [ { "number": 41, "cells": [ "A1", "1234.5", "----", ... ],
//                    "values": [ "A1", 1234.5, null, ... ] }, ... ] }
// `number` is the record's position in the meter, from 1, the first key of
// its row (a line-by-line tool finds it at the line's start). `cells` holds
// exactly the texts the table shows, markers included, one per column in
// column order; `values` the same cells for a script: numbers as the meter
// stored them (the shortest decimal that is its 32-bit float), null for a
// marker, strings for names and labels; they never change with the
// language. `wavelengths_nm` is there only for a family with spectra. A
// caller may add fields of its own to each row object (spectra, colours)
// through a row hook; the writer never looks at them. The schema is
// docs/records.schema.json.
//
// The document can be written piece by piece as rows arrive: json_head,
// append_json_row for each row, json_tail. A row is written straight as
// text, without a QJsonObject: its bytes are those QJsonDocument writes for
// the same row.

#include "config/config.h"
#include "records/colour.h"
#include "records/json_text.h"
#include "records/row_texts.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace orvantis {

struct JsonMeter {
    QString serial;    // as --list shows it
    quint32 meter = 0; // model number
    QString firmware;  // "1.05"
    int family = 0;
    int mode = 0;
};

// A column's title in both languages, its unit ("" when it has none) and
// whether its values are texts (names, labels) rather than numbers.
struct JsonColumn {
    QString cn;
    QString en;
    QString unit;
    bool text = false;
    friend bool operator==(const JsonColumn &, const JsonColumn &) = default;
};

struct JsonTable {
    JsonMeter meter;
    QList<JsonColumn> columns;
    QList<int> wavelengths_nm;  // empty: no spectra, no key
    QList<QStringList> rows;    // each the row's cells (json_bytes only)
    quint32 first_number = 1;   // the record number of rows[0] in the meter (1-based)
};

// Called once per row (0-based, table order) with an empty object for the
// caller's own fields; they join the row's in key order, and one named like
// a field of the row ("cells", ...) takes its place.
using JsonRowHook = std::function<void(qsizetype row, QJsonObject &object)>;

// What one row holds beside its number; a field left null is not written.
// The row's keys come in the order a QJsonObject sorts them (bands, cells,
// colour, values), the caller's fields in among them.
struct JsonRowFields {
    const QStringList *cells = nullptr;  // exactly the texts the table shows
    const RowTexts *values = nullptr;    // `values` from its typed cells (name first for families 4 and 6)
    int family = 0;
    const RecordColour *colour = nullptr;  // `bands` and `colour` (append_json_bands, append_json_colour)
    const QJsonObject *extra = nullptr;    // a caller's own fields (JsonRowHook)
};

// The columns of a family's table for its mode and unit settings: the name
// column ("名称"/"Test Name") for families 4 and 6, then one per layout
// column with its unit's name. LayoutError as header_labels.
QList<JsonColumn> json_columns(int family, int mode, const QList<quint16> &unit_numbers, const UnitTable &units);

// The pieces of the document: everything before the first row; one row
// (`first`: the document's first row) holding `number` then `fields`; what
// follows the last row.
QByteArray json_head(const JsonTable &table);
void append_json_row(QByteArray &out, qint64 number, const JsonRowFields &fields, bool first);
QByteArray json_tail(bool any_rows);

// The whole document of table.rows (cells only, besides the hook's fields),
// indented, ending in a line end.
QByteArray json_bytes(const JsonTable &table, const JsonRowHook &hook = {});

// A JSON document that can't be written; the file at its path is untouched.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// json_bytes written at `path` through AtomicFile. JsonError on any failure
// (its text ends in the system's reason).
void save_json(const JsonTable &table, const QString &path, const JsonRowHook &hook = {});

}  // namespace orvantis
