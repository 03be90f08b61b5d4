/*
 * Writes a one-stream OLE2 file strictly in order, so every sector number has to be known before
 * the first byte goes out. compound_layout derives the numbers from the announced size, and the
 * constructor puts them in the header. write() then passes the stream through and counts its
 * bytes, and finish(), called once at the end, adds padding, directory, FAT and DIFAT. Sector 0 is
 * the one right after the header.
 */
#include "core/compound_file.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace orvantis {

namespace {

constexpr quint32 DIFSECT = 0xFFFFFFFCu;
constexpr quint32 FATSECT = 0xFFFFFFFDu;
constexpr quint32 ENDOFCHAIN = 0xFFFFFFFEu;
constexpr quint32 FREESECT = 0xFFFFFFFFu;
// Same value as FREESECT, but used for links between directory entries, not for sectors.
constexpr quint32 NOSTREAM = 0xFFFFFFFFu;

constexpr quint32 FAT_ENTRIES_PER_SECTOR = CompoundLayout::SECTOR_SIZE / 4;  // 128
constexpr quint32 DIFAT_ENTRIES_PER_SECTOR = FAT_ENTRIES_PER_SECTOR - 1;     // the last one chains
constexpr quint32 DIRECTORY_ENTRY_SIZE = 128;

using Sector = std::array<char, CompoundLayout::SECTOR_SIZE>;

// Rounds up: 4,097 bytes in 512-byte sectors give (4097 + 511) / 512 = 9.
quint32 ceil_div(quint64 a, quint64 b) { return quint32((a + b - 1) / b); }

void put16(char *at, quint16 value) { qToLittleEndian(value, at); }
void put32(char *at, quint32 value) { qToLittleEndian(value, at); }
void put64(char *at, quint64 value) { qToLittleEndian(value, at); }

// A directory entry: name, type (2 stream, 5 root), black, no siblings.
void directory_entry(char *at, const QString &name, quint8 type, quint32 child, quint32 start, quint64 size)
{
    std::memset(at, 0, DIRECTORY_ENTRY_SIZE);
    // The name field is 64 bytes, so 31 units leave room for the terminating zero, which the
    // memset has already put there.
    const qsizetype units = std::min<qsizetype>(name.size(), 31);
    for (qsizetype i = 0; i < units; ++i)
        put16(at + 2 * i, name.at(i).unicode());
    put16(at + 64, quint16(2 * (units + 1)));  // bytes, the terminating zero included
    at[66] = char(type);
    at[67] = 1;  // black
    put32(at + 68, NOSTREAM);
    put32(at + 72, NOSTREAM);
    put32(at + 76, child);
    put32(at + 116, start);
    put64(at + 120, size);
}

// The links must be set to NOSTREAM, since a zero would point to entry 0, the root.
void unused_entry(char *at)
{
    std::memset(at, 0, DIRECTORY_ENTRY_SIZE);
    put32(at + 68, NOSTREAM);
    put32(at + 72, NOSTREAM);
    put32(at + 76, NOSTREAM);
}

}  // namespace

CompoundLayout compound_layout(quint64 content_size)
{
    CompoundLayout layout;
    layout.stream_size = std::max(content_size, CompoundLayout::MIN_STREAM_SIZE);
    layout.stream_sectors = ceil_div(layout.stream_size, CompoundLayout::SECTOR_SIZE);
    // The FAT covers every sector, its own and the DIFAT's included; the DIFAT
    // lists the FAT sectors beyond the header's 109. Grows to a fixed point.
    quint32 fat = 1, difat = 0;
    // With 127 stream sectors the first pass counts 127 + 1 + 1 = 129, which takes 2 FAT sectors;
    // the second counts 130, still 2, and the loop ends. The counts never shrink from one pass to
    // the next.
    for (;;) {
        const quint64 sectors = quint64(layout.stream_sectors) + 1 + fat + difat;
        const quint32 need_fat = ceil_div(sectors, FAT_ENTRIES_PER_SECTOR);
        // 109 FAT sectors cover 13,952 sectors; less the directory and the FAT itself, 13,842
        // remain for the stream, or 7,087,104 bytes.
        const quint32 need_difat = need_fat <= CompoundLayout::HEADER_FAT_ENTRIES
                                       ? 0
                                       : ceil_div(need_fat - CompoundLayout::HEADER_FAT_ENTRIES,
                                                  DIFAT_ENTRIES_PER_SECTOR);
        if (need_fat == fat && need_difat == difat)
            break;
        fat = need_fat;
        difat = need_difat;
    }
    layout.fat_sectors = fat;
    layout.difat_sectors = difat;
    return layout;
}

CompoundFileWriter::CompoundFileWriter(QIODevice &device, const QString &stream_name, quint64 content_size)
    : _device(device), _stream_name(stream_name), _content_size(content_size)
{
    // Checked before anything is written, so a refused size leaves the device untouched.
    if (content_size > CompoundLayout::MAX_STREAM_SIZE)
        throw CompoundFileError("the stream exceeds 2 GiB");
    _layout = compound_layout(content_size);

    Sector header{};
    static constexpr unsigned char SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), SIGNATURE, sizeof SIGNATURE);
    char *h = header.data();
    put16(h + 24, 0x003E);  // minor version
    put16(h + 26, 0x0003);  // major version 3: 512-byte sectors
    put16(h + 28, 0xFFFE);  // little-endian
    put16(h + 30, 9);       // sector shift: 2^9
    put16(h + 32, 6);       // mini sector shift: 2^6
    put32(h + 40, 0);       // directory sectors: always 0 in version 3
    put32(h + 44, _layout.fat_sectors);
    put32(h + 48, _layout.directory_sector());
    put32(h + 52, 0);  // transaction signature
    put32(h + 56, quint32(CompoundLayout::MIN_STREAM_SIZE));
    put32(h + 60, ENDOFCHAIN);  // no mini FAT
    put32(h + 64, 0);
    put32(h + 68, _layout.difat_sectors ? _layout.first_difat_sector() : ENDOFCHAIN);
    put32(h + 72, _layout.difat_sectors);
    for (quint32 i = 0; i < CompoundLayout::HEADER_FAT_ENTRIES; ++i)
        put32(h + 76 + 4 * i, i < _layout.fat_sectors ? _layout.first_fat_sector() + i : FREESECT);
    put(header.data(), qint64(header.size()));
}

void CompoundFileWriter::write(const char *data, qint64 size)
{
    _written += quint64(size);
    // Checked before put(), so surplus bytes never reach the device. The count stays too high, so
    // finish() throws as well.
    if (_written > _content_size)
        throw std::logic_error("compound file: more stream bytes than announced");
    put(data, size);
}

void CompoundFileWriter::finish()
{
    if (_written != _content_size)
        throw std::logic_error("compound file: fewer stream bytes than announced");

    // Zeros up to the padded stream size, then to the end of its last sector.
    const quint64 padding = quint64(_layout.stream_sectors) * CompoundLayout::SECTOR_SIZE - _content_size;
    static const Sector zeros{};
    // 100 bytes take 8 sectors, so 3,996 zeros follow: seven full blocks and one of 412.
    for (quint64 left = padding; left > 0;) {
        const qint64 n = qint64(std::min<quint64>(left, zeros.size()));
        put(zeros.data(), n);
        left -= quint64(n);
    }

    Sector sector{};
    // The root's child is entry 1, the stream; it has no start sector or size of its own because
    // there is no mini stream.
    directory_entry(sector.data(), QStringLiteral("Root Entry"), 5, 1, ENDOFCHAIN, 0);
    // The recorded size includes the padding up to the cutoff but not the zeros that fill the last
    // sector: 100 bytes are recorded as 4,096, but 5,000 as 5,000.
    directory_entry(sector.data() + DIRECTORY_ENTRY_SIZE, _stream_name, 2, NOSTREAM, 0, _layout.stream_size);
    unused_entry(sector.data() + 2 * DIRECTORY_ENTRY_SIZE);
    unused_entry(sector.data() + 3 * DIRECTORY_ENTRY_SIZE);
    put(sector.data(), qint64(sector.size()));

    // Can't wrap, as the minimum stream size gives at least 8 sectors.
    const quint32 last_stream = _layout.stream_sectors - 1;
    const quint32 total = _layout.total_sectors();
    for (quint32 f = 0; f < _layout.fat_sectors; ++f) {
        for (quint32 i = 0; i < FAT_ENTRIES_PER_SECTOR; ++i) {
            const quint32 s = f * FAT_ENTRIES_PER_SECTOR + i;
            quint32 next = FREESECT;
            // The tests follow the order of the sectors in the file, each relying on the ones
            // before it. For 8 stream sectors, entries 0 to 6 point to the next, 7 and 8 (the
            // directory) end their chains, 9 is the FAT and the rest are free.
            if (s < last_stream)
                next = s + 1;
            else if (s == last_stream || s == _layout.directory_sector())
                next = ENDOFCHAIN;
            else if (s < _layout.first_difat_sector())
                next = FATSECT;
            else if (s < total)
                next = DIFSECT;
            put32(sector.data() + 4 * i, next);
        }
        put(sector.data(), qint64(sector.size()));
    }

    for (quint32 d = 0; d < _layout.difat_sectors; ++d) {
        for (quint32 i = 0; i < DIFAT_ENTRIES_PER_SECTOR; ++i) {
            // The header lists FAT sectors 0 to 108, so the first DIFAT sector starts at 109 and
            // the second at 109 + 127 = 236.
            const quint32 f = CompoundLayout::HEADER_FAT_ENTRIES + d * DIFAT_ENTRIES_PER_SECTOR + i;
            put32(sector.data() + 4 * i, f < _layout.fat_sectors ? _layout.first_fat_sector() + f : FREESECT);
        }
        const bool last = d + 1 == _layout.difat_sectors;
        // With this last entry all 512 bytes are overwritten, so nothing is left of the sector the
        // buffer held before.
        put32(sector.data() + 4 * DIFAT_ENTRIES_PER_SECTOR, last ? ENDOFCHAIN : _layout.first_difat_sector() + d + 1);
        put(sector.data(), qint64(sector.size()));
    }
}

void CompoundFileWriter::put(const char *data, qint64 size)
{
    // A short write counts as a failure too, since what follows would land in the wrong sectors.
    if (_device.write(data, size) != size) {
        const QString reason = _device.errorString();
        throw CompoundFileError("write failed: " + reason.toStdString());
    }
}

}  // namespace orvantis
