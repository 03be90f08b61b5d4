#include "core/shared_strings.h"

#include <QChar>

#include <algorithm>
#include <cstring>

namespace orvantis {

namespace {

constexpr qsizetype STRING_HEADER = 3;  // character count (2) and option byte (1)
constexpr quint8 WIDE = 0x01;           // option byte: UTF-16LE characters

bool below_256(const char16_t *units, qsizetype count)
{
    return std::all_of(units, units + count, [](char16_t u) { return u < 0x100; });
}

struct Piece {
    qsizetype count;  // UTF-16 units
    bool wide;
};

// The longest piece of units[from, count) that fits in `room` bytes: 8-bit
// when every unit of it is below U+0100, else UTF-16 without splitting a
// surrogate pair. count 0 when not even one character fits.
Piece next_piece(const char16_t *units, qsizetype from, qsizetype count, qsizetype room, bool latin1)
{
    const qsizetype narrow = std::min(count - from, room);
    if (latin1 || below_256(units + from, narrow))
        return {narrow, false};
    qsizetype wide = std::min(count - from, room / 2);
    if (wide > 0 && from + wide < count && QChar::isHighSurrogate(units[from + wide - 1]))
        --wide;
    return {wide, true};
}

void put_piece(biff::RecordBuffer &out, const char16_t *units, Piece piece)
{
    if (piece.wide)
        out.utf16(units, piece.count);
    else
        out.compressed(units, piece.count);
}

}  // namespace

quint32 SharedStrings::add(Slot &slot, const Key &key, QStringView text)
{
    const char16_t *units = text.utf16();
    _offsets.push_back(qsizetype(_units.size()));
    _units.push_back(char16_t(key.size));
    _units.insert(_units.end(), units, units + key.size);
    slot = {key.hash, quint32(_offsets.size())};
    return slot.index - 1;
}

void SharedStrings::grow()
{
    std::vector<Slot> table(2 * _slots.size(), Slot{0, 0});
    const size_t mask = table.size() - 1;
    for (const Slot &slot : _slots) {
        if (slot.index == 0)
            continue;
        size_t i = slot.hash & mask;
        while (table[i].index != 0)
            i = (i + 1) & mask;
        table[i] = slot;
    }
    _slots.swap(table);
}

void SharedStrings::write_sst(biff::RecordBuffer &out, quint32 total) const
{
    out.begin(biff::SST);
    out.u32(total);
    out.u32(unique_count());
    for (const qsizetype offset : _offsets) {
        const qsizetype count = _units[size_t(offset)];
        const char16_t *units = _units.data() + offset + 1;
        const bool latin1 = below_256(units, count);

        // The header and at least the first character, here or in a new record.
        Piece piece{0, false};
        if (out.room() > STRING_HEADER)
            piece = next_piece(units, 0, count, out.room() - STRING_HEADER, latin1);
        if (piece.count == 0) {
            out.end();
            out.begin(biff::CONTINUE);
            piece = next_piece(units, 0, count, out.room() - STRING_HEADER, latin1);
        }
        out.u16(quint16(count));
        out.u8(piece.wide ? WIDE : 0);
        put_piece(out, units, piece);

        // The rest in CONTINUE records, each piece with its own option byte.
        for (qsizetype done = piece.count; done < count; done += piece.count) {
            out.end();
            out.begin(biff::CONTINUE);
            piece = next_piece(units, done, count, out.room() - 1, latin1);
            out.u8(piece.wide ? WIDE : 0);
            put_piece(out, units + done, piece);
        }
    }
    out.end();
}

}  // namespace orvantis
