/*
 * Writes JSON strings, numbers and values as UTF-8 text. The put_ functions write at a raw pointer
 * without checking bounds and return the position after the last byte; the append_ functions for
 * strings and numbers grow the array by the largest possible size, call their put_ partner and
 * trim the rest. Numbers take the shortest decimal that reads back the same, except that whole
 * numbers up to 2^53 are written in plain digits. append_json_value picks a writer by type and
 * leaves numbers, arrays and objects to Qt.
 */
#include "records/json_text.h"

#include "protocol/spectral_protocol.h"

#include <QChar>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orvantis {

char *put_json_string(char *cursor, QStringView text)
{
    *cursor++ = '"';
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    const auto hex = [](unsigned digit) { return char(digit < 10 ? '0' + digit : 'a' + digit - 10); };
    while (unit != end) {
        const char16_t u = *unit++;
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            *cursor++ = char(u);
        } else if (u < 0x80) {
            *cursor++ = '\\';
            switch (u) {
            case '"': *cursor++ = '"'; break;
            case '\\': *cursor++ = '\\'; break;
            case '\b': *cursor++ = 'b'; break;
            case '\f': *cursor++ = 'f'; break;
            case '\n': *cursor++ = 'n'; break;
            case '\r': *cursor++ = 'r'; break;
            case '\t': *cursor++ = 't'; break;
            default:
                *cursor++ = 'u';
                *cursor++ = '0';
                *cursor++ = '0';
                *cursor++ = hex(u >> 4);
                *cursor++ = hex(u & 0xf);
            }
        } else if (u < 0x800) {
            *cursor++ = char(0xc0 | (u >> 6));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && unit != end && QChar::isLowSurrogate(*unit)) {
            // Consumes the second unit as well: the pair forms one code point above U+FFFF,
            // written in four bytes.
            const char32_t code = QChar::surrogateToUcs4(u, *unit++);
            *cursor++ = char(0xf0 | (code >> 18));
            *cursor++ = char(0x80 | ((code >> 12) & 0x3f));
            *cursor++ = char(0x80 | ((code >> 6) & 0x3f));
            *cursor++ = char(0x80 | (code & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            // Half a pair has no UTF-8: escaped as itself.
            *cursor++ = '\\';
            *cursor++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *cursor++ = hex((u >> shift) & 0xf);
        } else {
            *cursor++ = char(0xe0 | (u >> 12));
            *cursor++ = char(0x80 | ((u >> 6) & 0x3f));
            *cursor++ = char(0x80 | (u & 0x3f));
        }
    }
    *cursor++ = '"';
    return cursor;
}

void append_json_string(QByteArray &out, QStringView text)
{
    // An offset, not a pointer, because resize may move the buffer.
    const qsizetype at = out.size();
    out.resize(at + json_string_room(text));
    out.resize(put_json_string(out.data() + at, text) - out.constData());
}

char *put_json_number(char *at, double value)
{
    if (!std::isfinite(value)) {
        std::memcpy(at, "null", 4);
        return at + 4;
    }
    // A whole number that a double holds exactly is written in whole digits.
    constexpr double WHOLE_MAX = 9007199254740992.0;  // 2^53
    // 100000 is written so and not as 1e+05, and negative zero becomes 0 through the integer. The
    // range test comes first, which keeps the conversion to qint64 within its limits.
    if (std::abs(value) <= WHOLE_MAX && std::trunc(value) == value)
        return std::to_chars(at, at + JSON_NUMBER_ROOM, qint64(value)).ptr;
    return std::to_chars(at, at + JSON_NUMBER_ROOM, value).ptr;
}

char *put_json_float(char *at, float value)
{
    // Zero goes through the whole-number path so that -0.0f is written as 0.
    if (!std::isfinite(value) || value == 0.0f)
        return put_json_number(at, double(value));
    // The float's shortest decimal is the stored number's (stored_number);
    // only a whole number in exponent form is written out in digits.
    char *const end = std::to_chars(at, at + JSON_NUMBER_ROOM, value).ptr;
    // A plus sign appears only in a positive exponent: 100000.0f first comes out as 1e+05 and is
    // then rewritten as 100000. Other values keep the float's own digits, 0.1 where widening to
    // double would give 0.10000000149011612.
    if (std::find(at, end, '+') != end)
        return put_json_number(at, stored_number(value));
    return end;
}

// Writes digits × 10^exponent without floating point: 1234 and -1 give 123.4. Trailing zeros in
// digits aren't dropped (50 and -1 give 5.0), so the shortest form needs digits without them.
char *put_json_decimal(char *at, bool negative, quint64 digits, int exponent)
{
    char text[24];
    const int count = int(std::to_chars(text, text + sizeof text, digits).ptr - text);
    const int first = exponent + count - 1;  // the power of ten of the first digit
    const int first_abs = std::abs(first);
    if (negative)
        *at++ = '-';
    // Whichever of the plain and the exponent form is shorter, the plain one
    // when equal, as std::to_chars chooses; a whole number up to 2^53 plain.
    const int plain_length = exponent >= 0 ? count + exponent : first >= 0 ? count + 1 : count + 1 - first;
    // Counts the digits, a point if there are several, "e" with its sign, and an exponent of at
    // least two digits. For 5 and -5 that is 5 against 7 for 0.00005, so 5e-05 is chosen; for 5
    // and -3 both are 5 and 0.005 stays plain.
    const int exponent_length = count + (count > 1 ? 1 : 0) + 2 + (first_abs >= 100 ? 3 : 2);
    const auto whole_value = [&] {  // below 10^16 when first is 15
        quint64 value = digits;
        for (int i = 0; i < exponent; ++i)
            value *= 10;
        return value;
    };
    // whole_value runs only for a 16-digit number, where its product can't overflow. 9 and 15 stay
    // plain, being below 2^53; 91 and 14 exceed it and become 9.1e+15.
    const bool whole = exponent >= 0 && (first < 15 || (first == 15 && whole_value() <= (quint64(1) << 53)));
    if (!whole && plain_length > exponent_length) {
        *at++ = text[0];
        if (count > 1) {
            *at++ = '.';
            std::memcpy(at, text + 1, std::size_t(count - 1));
            at += count - 1;
        }
        *at++ = 'e';
        *at++ = first < 0 ? '-' : '+';
        // Pads the exponent to two digits, as std::to_chars does.
        if (first_abs < 10)
            *at++ = '0';
        return std::to_chars(at, at + 4, first_abs).ptr;
    }
    if (exponent >= 0) {
        std::memcpy(at, text, std::size_t(count));
        std::memset(at + count, '0', std::size_t(exponent));
        return at + count + exponent;
    }
    // The point falls inside the digits, after first + 1 of them.
    if (first >= 0) {
        std::memcpy(at, text, std::size_t(first + 1));
        at += first + 1;
        *at++ = '.';
        std::memcpy(at, text + first + 1, std::size_t(count - first - 1));
        return at + count - first - 1;
    }
    *at++ = '0';
    *at++ = '.';
    // Zeros between the point and the first digit: 12 and -4 have first -3, so two zeros, giving
    // 0.0012.
    std::memset(at, '0', std::size_t(-first - 1));
    at += -first - 1;
    std::memcpy(at, text, std::size_t(count));
    return at + count;
}

void append_json_number(QByteArray &out, double value)
{
    const qsizetype at = out.size();
    out.resize(at + JSON_NUMBER_ROOM);
    out.resize(put_json_number(out.data() + at, value) - out.constData());
}

void append_json_float(QByteArray &out, float value)
{
    const qsizetype at = out.size();
    out.resize(at + JSON_NUMBER_ROOM);
    out.resize(put_json_float(out.data() + at, value) - out.constData());
}

void append_json_value(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::String:
        append_json_string(out, value.toString());
        return;
    default: {
        // QJsonDocument takes only an array or object at the top, so the value is wrapped in an
        // array: 1.5 becomes [1.5], and the first and last bytes are left out.
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out.append(text.constData() + 1, text.size() - 2);  // without the brackets
    }
    }
}

}  // namespace orvantis
