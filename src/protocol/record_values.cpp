// Stored records: 49 four-byte slots, each a little-endian 32-bit float or a
// marker pattern the instrument writes in place of a measured value.

#include "protocol/spectral_protocol.h"

#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace orvantis {

namespace {

constexpr qsizetype SLOT_SIZE = 4;

bool matches(QByteArrayView raw, const std::array<quint8, 4> &pattern)
{
    return std::equal(pattern.begin(), pattern.end(), raw.begin(),
                      [](quint8 p, char r) { return p == static_cast<quint8>(r); });
}

}  // namespace

QString no_flash_text(bool chinese)
{
    return chinese ? QStringLiteral("无频闪") : QStringLiteral("No");
}

SlotValue decode_value(QByteArrayView raw, bool chinese)
{
    if (raw.size() != SLOT_SIZE)
        throw ProtocolError("slot must be 4 bytes");
    if (matches(raw, NO_FLASH))
        return no_flash_text(chinese);
    if (matches(raw, HAS_FLASH) || matches(raw, NO_DATA))
        return QString::fromLatin1(DASH_TEXT);
    // Byte order fixed by the wire, not the host; the bits are copied, never
    // reinterpreted through a pointer, so NaN and infinity pass through unchanged.
    const quint32 bits = qFromLittleEndian<quint32>(raw.data());
    float value;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    return static_cast<double>(value);
}

QList<SlotValue> record_floats(const QByteArray &record, bool chinese)
{
    if (record.size() != RECORD_SIZE)
        throw ProtocolError("record must be 196 bytes");
    QList<SlotValue> values;
    values.reserve(RECORD_SLOTS);
    const QByteArrayView view(record);
    for (int slot = 0; slot < RECORD_SLOTS; ++slot)
        values.append(decode_value(view.sliced(slot * SLOT_SIZE, SLOT_SIZE), chinese));
    return values;
}

double stored_number(float value)
{
    char text[64];
    const std::to_chars_result printed = std::to_chars(text, text + sizeof text, value);
    double number = double(value);
    std::from_chars(text, printed.ptr, number);
    return number;
}

}  // namespace orvantis
