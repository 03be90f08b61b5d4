#pragma once
// A table's texts saved as one JSON document (UTF-8), without widgets:
//   { "meter":   { "serial": "23074001", "meter": 3041, "firmware": "1.05",
//                  "family": 4, "mode": 1 },
//     "columns": [ { "cn": "名称", "en": "Test Name", "unit": "" }, ... ],
//     "rows":    [ { "cells": [ "A1", "1234.5", "----", ... ] }, ... ] }
// `cells` holds exactly the texts the table shows, markers included, one
// per column in column order. A caller may add fields of its own to each
// row object (spectra, colours) through a row hook; the writer never looks
// at them.

#include "config/config.h"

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

// A column's title in both languages and its unit ("" when it has none).
struct JsonColumn {
    QString cn;
    QString en;
    QString unit;
    friend bool operator==(const JsonColumn &, const JsonColumn &) = default;
};

struct JsonTable {
    JsonMeter meter;
    QList<JsonColumn> columns;
    QList<QStringList> rows;  // each the row's cells
};

// Called once per row (0-based, table order) with the row object after its
// `cells` is set; it may add fields beside it.
using JsonRowHook = std::function<void(qsizetype row, QJsonObject &object)>;

// The columns of a family's table for its mode and unit settings: the name
// column ("名称"/"Test Name") for families 4 and 6, then one per layout
// column with its unit's name. LayoutError as header_labels.
QList<JsonColumn> json_columns(int family, int mode, const QList<quint16> &unit_numbers, const UnitTable &units);

// The document, indented, ending in a line end.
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
