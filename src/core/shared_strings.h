#pragma once
// The workbook's shared string table: each distinct text once, in order of
// first use, found again through a hash table, so memory and file size follow
// the distinct texts rather than the cells. Written as the SST record and its
// CONTINUE records.

#include "core/biff_records.h"

#include <QStringView>
#include <QtGlobal>

#include <vector>

namespace orvantis {

class SharedStrings {
public:
    // Index of `text` (1..32,767 UTF-16 units), added on first use.
    quint32 intern(QStringView text);

    quint32 unique_count() const { return quint32(_entries.size()); }

    // The SST record, continued in CONTINUE records: `total` is the number
    // of cells that refer to the table. A string's header and first
    // character never straddle two records; each piece of a string that goes
    // on in a CONTINUE record starts with its own option byte, 8-bit when
    // every character of the piece is below U+0100, UTF-16 otherwise. A
    // surrogate pair is never split.
    void write_sst(biff::RecordBuffer &out, quint32 total) const;

private:
    struct Entry {
        qsizetype offset;  // into _units
        quint16 length;
        bool latin1;
    };
    struct Slot {
        quint32 hash;
        quint32 index;  // entry + 1; 0: free
    };

    void grow();

    std::vector<char16_t> _units;  // every distinct text, back to back
    std::vector<Entry> _entries;
    std::vector<Slot> _slots;      // open addressing, linear probing, a power of two
};

}  // namespace orvantis
