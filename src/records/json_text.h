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

// The same written at `at`, which has room for it: JSON_NUMBER_ROOM bytes
// for a number, json_string_room(text) for a string. Each returns the end.
inline constexpr qsizetype JSON_NUMBER_ROOM = 32;
inline qsizetype json_string_room(QStringView text) { return 6 * text.size() + 2; }
char *put_json_string(char *at, QStringView text);
char *put_json_number(char *at, double value);
char *put_json_float(char *at, float value);
// The number digits·10^exponent (digits from 1 to 999,999,999, not ending in
// 0; exponent from -30 to 30) as put_json_number writes the double nearest
// to it, without finding its shortest digits again.
char *put_json_decimal(char *at, bool negative, quint64 digits, int exponent);

}  // namespace orvantis
