// Fuzzes record_floats and decode_value. The first input byte's bit 0 is the
// language flag; the rest is the record. A record must decode exactly when it
// is 196 bytes, slot by slot as decode_value does, and the two languages may
// differ only in no-flash slots.

#include "protocol/spectral_protocol.h"

#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace orvantis;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool is_pattern(QByteArrayView raw, const std::array<quint8, 4> &pattern)
{
    return raw.size() == 4 && std::memcmp(raw.data(), pattern.data(), 4) == 0;
}

bool same(const SlotValue &a, const SlotValue &b)
{
    if (a.index() != b.index())
        return false;
    if (const double *x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        return std::isnan(*x) ? std::isnan(y) : *x == y;
    }
    return a == b;
}

// A number slot keeps its value: narrowed back to float it gives the same bits
// (NaN payloads may be quietened, so NaN only has to stay NaN).
void check_slot(QByteArrayView raw, const SlotValue &value, bool chinese)
{
    if (is_pattern(raw, NO_FLASH)) {
        require(value == SlotValue(no_flash_text(chinese)));
        return;
    }
    if (is_pattern(raw, HAS_FLASH) || is_pattern(raw, NO_DATA)) {
        require(value == SlotValue(QString::fromLatin1(DASH_TEXT)));
        return;
    }
    const double *number = std::get_if<double>(&value);
    require(number != nullptr);
    const quint32 bits = qFromLittleEndian<quint32>(raw.data());
    const bool nan_bits = (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
    if (nan_bits) {
        require(std::isnan(*number));
        return;
    }
    const float narrowed = static_cast<float>(*number);
    quint32 back;
    std::memcpy(&back, &narrowed, sizeof back);
    require(back == bits);
}

void fuzz(bool chinese, const QByteArray &record)
{
    // decode_value on the head of the input, whatever its length.
    const QByteArrayView head = QByteArrayView(record).first(std::min<qsizetype>(record.size(), 4));
    try {
        check_slot(head, decode_value(head, chinese), chinese);
        require(head.size() == 4);
    } catch (const ProtocolError &) {
        require(head.size() != 4);
    }

    QList<SlotValue> values;
    try {
        values = record_floats(record, chinese);
    } catch (const ProtocolError &) {
        require(record.size() != RECORD_SIZE);
        return;
    }
    require(record.size() == RECORD_SIZE && values.size() == RECORD_SLOTS);
    const QList<SlotValue> other = record_floats(record, !chinese);
    require(other.size() == RECORD_SLOTS);
    for (int slot = 0; slot < RECORD_SLOTS; ++slot) {
        const QByteArrayView raw = QByteArrayView(record).sliced(slot * 4, 4);
        check_slot(raw, values[slot], chinese);
        require(is_pattern(raw, NO_FLASH) != same(values[slot], other[slot]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray record(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        fuzz((data[0] & 1u) != 0, record);
    } catch (...) {
        std::abort();  // every expected failure is caught above
    }
    return 0;
}
