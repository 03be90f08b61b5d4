#include "records/json_text.h"

#include "protocol/spectral_protocol.h"

#include <QChar>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvantis {

void append_json_string(QByteArray &out, QStringView text)
{
    // At most 6 bytes for one UTF-16 unit (\u00XX, \uXXXX), plus the quotes.
    const qsizetype at = out.size();
    out.resize(at + 6 * text.size() + 2);
    char *cursor = out.data() + at;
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
    out.resize(cursor - out.constData());
}

void append_json_number(QByteArray &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    std::to_chars_result printed;
    // A whole number that a double holds exactly is written in whole digits.
    constexpr double WHOLE_MAX = 9007199254740992.0;  // 2^53
    if (std::abs(value) <= WHOLE_MAX && std::trunc(value) == value)
        printed = std::to_chars(text, text + sizeof text, qint64(value));
    else
        printed = std::to_chars(text, text + sizeof text, value);
    out.append(text, printed.ptr - text);
}

void append_json_float(QByteArray &out, float value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The float's shortest decimal is the stored number's (stored_number);
    // only a whole number in exponent form is written out in digits.
    char text[32];
    const std::to_chars_result printed = std::to_chars(text, text + sizeof text, value);
    if (std::find(text, printed.ptr, '+') != printed.ptr || value == 0.0f)
        append_json_number(out, stored_number(value));
    else
        out.append(text, printed.ptr - text);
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
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out.append(text.constData() + 1, text.size() - 2);  // without the brackets
    }
    }
}

}  // namespace orvantis
