#pragma once
// The workbook's shared string table: each distinct text once, in order of
// first use, found again through a hash table, so memory and file size follow
// the distinct texts rather than the cells. Written as the SST record and its
// CONTINUE records.
//
// A caller with many texts at hand (a row) computes their keys and prefetches
// their hash slots first, then interns them: the memory latencies of the
// lookups overlap instead of adding up.

#include "core/biff_records.h"

#include <QStringView>
#include <QtGlobal>

#include <cstring>
#include <vector>

namespace orvantis {

class SharedStrings {
public:
    // A text's hash and length.
    struct Key {  // no default values: a row's keys live in an uninitialised array
        quint32 hash;
        quint32 size;
    };
    // Cheap for the short texts of a table: a text of up to 8 units is read
    // as its first and last four (overlapping), a longer one 4 units at a time.
    static Key key(QStringView text)
    {
        const char16_t *units = text.utf16();
        const auto n = quint32(text.size());
        quint64 head = 0, tail = 0;
        if (n >= 4) {
            head = load64(units);
            tail = load64(units + n - 4);
        } else if (n >= 2) {
            head = load32(units) | load32(units + n - 2) << 32;
        } else if (n == 1) {
            head = units[0];
        }
        quint64 h = (head ^ quint64(n) << 48) * MIX1;
        h ^= (tail + (h >> 29)) * MIX2;
        for (quint32 i = 4; i + 4 < n; i += 4)  // the middle of a longer text
            h = ((h ^ load64(units + i)) * MIX1) ^ (h >> 32);
        return {quint32(h ^ h >> 32), n};
    }

    SharedStrings() : _slots(FIRST_CAPACITY, Slot{0, 0}) {}

    // Room for `more` new texts without moving the hash table.
    void reserve(qsizetype more)
    {
        while (4 * (_offsets.size() + size_t(more)) > 3 * _slots.size())
            grow();
    }
    void prefetch([[maybe_unused]] const Key &key) const
    {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(&_slots[key.hash & (_slots.size() - 1)]);
#endif
    }

    // Index of the text (1..32,767 UTF-16 units) with this key, added on
    // first use. After reserve() for it.
    quint32 intern(const Key &key, QStringView text)
    {
        const size_t mask = _slots.size() - 1;
        for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
            Slot &slot = _slots[i];
            if (slot.index == 0)
                return add(slot, key, text);
            if (slot.hash == key.hash) {
                const char16_t *stored = _units.data() + _offsets[slot.index - 1];
                if (stored[0] == key.size && same_units(stored + 1, text.utf16(), key.size))
                    return slot.index - 1;
            }
        }
    }

    quint32 unique_count() const { return quint32(_offsets.size()); }

    // The SST record, continued in CONTINUE records: `total` is the number
    // of cells that refer to the table. A string's header and first
    // character never straddle two records; each piece of a string that goes
    // on in a CONTINUE record starts with its own option byte, 8-bit when
    // every character of the piece is below U+0100, UTF-16 otherwise. A
    // surrogate pair is never split.
    void write_sst(biff::RecordBuffer &out, quint32 total) const;

private:
    static constexpr size_t FIRST_CAPACITY = 1024;
    static constexpr quint64 MIX1 = 0x9E3779B97F4A7C15ull;
    static constexpr quint64 MIX2 = 0xBF58476D1CE4E5B9ull;
    static quint64 load64(const char16_t *p)
    {
        quint64 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static quint64 load32(const char16_t *p)
    {
        quint32 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // Equal texts of `n` units; up to 8 units in two overlapping 8-byte loads.
    static bool same_units(const char16_t *a, const char16_t *b, quint32 n)
    {
        if (n >= 4 && n <= 8)
            return load64(a) == load64(b) && load64(a + n - 4) == load64(b + n - 4);
        return std::memcmp(a, b, size_t(n) * sizeof(char16_t)) == 0;
    }

    struct Slot {
        quint32 hash;
        quint32 index;  // text + 1; 0: free
    };

    quint32 add(Slot &slot, const Key &key, QStringView text);
    void grow();

    // Every distinct text as its length, then its units, back to back.
    std::vector<char16_t> _units;
    std::vector<qsizetype> _offsets;  // of each text's length in _units
    std::vector<Slot> _slots;         // open addressing, linear probing, a power of two, at most 3/4 full
};

}  // namespace orvantis
