#pragma once
// An OLE2 compound file (version 3, 512-byte sectors) that holds one stream,
// written front to back without seeking, so it can go straight into the
// temporary file of an atomic save:
//
//     header | stream sectors | directory sector | FAT sectors | DIFAT sectors
//
// The stream is stored in regular sectors only: one shorter than the
// mini-stream cutoff (4,096 bytes) is padded with zeros up to it, so the file
// has no mini stream. Up to 109 FAT sectors are listed in the header; a file
// that needs more (a stream of about 7 MB and up) gets DIFAT sectors. The FAT
// chains end exactly, and the file ends after its last sector.

#include <QtGlobal>
#include <QString>

#include <stdexcept>
#include <string>

class QIODevice;

namespace orvantis {

// The device refused a write, or the stream is out of the format's range.
class CompoundFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where everything goes for a stream of a given size (already padded).
struct CompoundLayout {
    static constexpr quint32 SECTOR_SIZE = 512;
    static constexpr quint32 HEADER_FAT_ENTRIES = 109;  // FAT sectors the header lists
    static constexpr quint64 MIN_STREAM_SIZE = 4096;    // the mini-stream cutoff
    static constexpr quint64 MAX_STREAM_SIZE = 0x80000000u;  // 2 GiB in a version 3 file

    quint64 stream_size = 0;
    quint32 stream_sectors = 0;  // sectors 0 .. stream_sectors - 1
    quint32 fat_sectors = 0;
    quint32 difat_sectors = 0;

    quint32 directory_sector() const { return stream_sectors; }
    quint32 first_fat_sector() const { return stream_sectors + 1; }
    quint32 first_difat_sector() const { return first_fat_sector() + fat_sectors; }
    quint32 total_sectors() const { return first_difat_sector() + difat_sectors; }
    quint64 file_size() const { return quint64(SECTOR_SIZE) * (1 + quint64(total_sectors())); }
};

// The padded stream size (at least MIN_STREAM_SIZE) and the sectors it takes.
// content_size up to MAX_STREAM_SIZE.
CompoundLayout compound_layout(quint64 content_size);

// One compound file with one stream named `stream_name` (up to 31 UTF-16
// units) of exactly content_size bytes, given through write() in order.
// CompoundFileError when the device refuses a write; the device then holds a
// partial file, which the caller discards.
class CompoundFileWriter {
public:
    // Writes the header. CompoundFileError for a content size beyond
    // MAX_STREAM_SIZE.
    CompoundFileWriter(QIODevice &device, const QString &stream_name, quint64 content_size);
    CompoundFileWriter(const CompoundFileWriter &) = delete;
    CompoundFileWriter &operator=(const CompoundFileWriter &) = delete;

    // The next bytes of the stream; large blocks go to the device unbuffered.
    void write(const char *data, qint64 size);
    // Pads the stream and writes the directory, FAT and DIFAT sectors.
    // std::logic_error when fewer or more bytes were written than announced.
    void finish();

    const CompoundLayout &layout() const { return _layout; }

private:
    void put(const char *data, qint64 size);

    QIODevice &_device;
    QString _stream_name;
    quint64 _content_size;
    quint64 _written = 0;
    CompoundLayout _layout;
};

}  // namespace orvantis
