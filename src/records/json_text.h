#pragma once
// Pieces of JSON text appended straight to a byte array, for writers that
// put a document together without building QJsonObjects first. Each piece
// is byte for byte what QJsonDocument writes for the same value in its
// compact form, so a document written either way reads and compares the same.

#include <QByteArray>
#include <QJsonValue>
#include <QStringView>

namespace orvantis {

// The JSON text of one value appended to `out`:
// - a string in quotes; a quote, backslash and control character escaped
//   (\b \f \n \r \t, the others below 0x20 as \u00XX in lower-case hex),
//   everything else as UTF-8, a lone surrogate as \uXXXX;
// - a number as the shortest decimal that reads back as the same double,
//   an integer up to 2^53 in whole digits (-0 as 0), null when not finite;
// - a stored 32-bit float as its shortest decimal (stored_number);
// - any other value (a caller's fields) through QJsonDocument itself.
void append_json_string(QByteArray &out, QStringView text);
void append_json_number(QByteArray &out, double value);
void append_json_float(QByteArray &out, float value);
void append_json_value(QByteArray &out, const QJsonValue &value);

}  // namespace orvantis
