#include "core/shared_strings.h"

#include <QChar>

#include <algorithm>
#include <cstring>

namespace orvantis {

namespace {

constexpr size_t FIRST_CAPACITY = 1024;
constexpr qsizetype STRING_HEADER = 3;  // character count (2) and option byte (1)
constexpr quint8 WIDE = 0x01;           // option byte: UTF-16LE characters

// A multiply-xorshift hash of the UTF-16 units, 8 bytes at a time: cheap for
// the short texts of a table, well spread in its low bits.
quint32 hash_units(const char16_t *units, qsizetype count)
{
    constexpr quint64 K = 0x9E3779B97F4A7C15ull;
    quint64 h = quint64(count) * K;
    const auto *p = reinterpret_cast<const unsigned char *>(units);
    qsizetype bytes = 2 * count;
    for (; bytes >= 8; bytes -= 8, p += 8) {
        quint64 v;
        std::memcpy(&v, p, 8);
        h = (h ^ v) * K;
        h ^= h >> 32;
    }
    if (bytes > 0) {
        quint64 v = 0;
        std::memcpy(&v, p, size_t(bytes));
        h = (h ^ v) * K;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return quint32(h);
}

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

quint32 SharedStrings::intern(QStringView text)
{
    const char16_t *units = text.utf16();
    const qsizetype count = text.size();
    const quint32 hash = hash_units(units, count);
    if (2 * (_entries.size() + 1) > _slots.size())
        grow();
    const size_t mask = _slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = _slots[i];
        if (slot.index == 0) {
            const Entry entry{qsizetype(_units.size()), quint16(count), below_256(units, count)};
            _units.insert(_units.end(), units, units + count);
            _entries.push_back(entry);
            slot = {hash, quint32(_entries.size())};
            return slot.index - 1;
        }
        if (slot.hash == hash) {
            const Entry &entry = _entries[slot.index - 1];
            if (entry.length == count &&
                std::memcmp(_units.data() + entry.offset, units, size_t(count) * sizeof(char16_t)) == 0)
                return slot.index - 1;
        }
    }
}

void SharedStrings::grow()
{
    std::vector<Slot> table(std::max(FIRST_CAPACITY, 2 * _slots.size()), Slot{0, 0});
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
    for (const Entry &entry : _entries) {
        const char16_t *units = _units.data() + entry.offset;
        const qsizetype count = entry.length;

        // The header and at least the first character, here or in a new record.
        Piece piece{0, false};
        if (out.room() > STRING_HEADER)
            piece = next_piece(units, 0, count, out.room() - STRING_HEADER, entry.latin1);
        if (piece.count == 0) {
            out.end();
            out.begin(biff::CONTINUE);
            piece = next_piece(units, 0, count, out.room() - STRING_HEADER, entry.latin1);
        }
        out.u16(quint16(count));
        out.u8(piece.wide ? WIDE : 0);
        put_piece(out, units, piece);

        // The rest in CONTINUE records, each piece with its own option byte.
        for (qsizetype done = piece.count; done < count; done += piece.count) {
            out.end();
            out.begin(biff::CONTINUE);
            piece = next_piece(units, done, count, out.room() - 1, entry.latin1);
            out.u8(piece.wide ? WIDE : 0);
            put_piece(out, units + done, piece);
        }
    }
    out.end();
}

}  // namespace orvantis
