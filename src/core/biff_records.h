#pragma once
// BIFF8 records as bytes: a record is a 16-bit type, a 16-bit length and at
// most 8,224 data bytes, all little-endian. Used by the workbook writer only.

#include <QtEndian>
#include <QtGlobal>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace orvantis::biff {

constexpr qsizetype MAX_RECORD_DATA = 8224;
constexpr qsizetype HEADER_SIZE = 4;

// Record types.
constexpr quint16 BOF = 0x0809;
constexpr quint16 BOUNDSHEET = 0x0085;
constexpr quint16 CODEPAGE = 0x0042;
constexpr quint16 CONTINUE = 0x003C;
constexpr quint16 DATEMODE = 0x0022;
constexpr quint16 DIMENSIONS = 0x0200;
constexpr quint16 END_OF_FILE = 0x000A;
constexpr quint16 FONT = 0x0031;
constexpr quint16 LABELSST = 0x00FD;
constexpr quint16 SST = 0x00FC;
constexpr quint16 STYLE = 0x0293;
constexpr quint16 WINDOW1 = 0x003D;
constexpr quint16 WINDOW2 = 0x023E;
constexpr quint16 XF = 0x00E0;

// Records appended to a byte buffer. begin() opens a record whose length is
// filled in by end(); the caller keeps each record within MAX_RECORD_DATA.
class RecordBuffer {
public:
    void begin(quint16 type)
    {
        _start = size();
        u16(type);
        u16(0);
    }
    void end()
    {
        const qsizetype length = data_size();
        if (length > MAX_RECORD_DATA)
            throw std::logic_error("BIFF record longer than 8,224 bytes");
        qToLittleEndian(quint16(length), _bytes.data() + _start + 2);
    }
    // Data bytes of the open record so far, and what it can still take.
    qsizetype data_size() const { return size() - _start - HEADER_SIZE; }
    qsizetype room() const { return MAX_RECORD_DATA - data_size(); }

    void u8(quint8 value) { _bytes.push_back(char(value)); }
    void u16(quint16 value) { append_le(value); }
    void u32(quint32 value) { append_le(value); }
    // UTF-16 units as 8-bit characters (every unit below 0x100) or as UTF-16LE.
    void compressed(const char16_t *units, qsizetype count)
    {
        const size_t at = _bytes.size();
        _bytes.resize(at + size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            _bytes[at + size_t(i)] = char(units[i]);
    }
    void utf16(const char16_t *units, qsizetype count)
    {
        const size_t at = _bytes.size();
        _bytes.resize(at + size_t(2 * count));
        qToLittleEndian<quint16>(units, count, _bytes.data() + at);
    }

    const char *data() const { return _bytes.data(); }
    qsizetype size() const { return qsizetype(_bytes.size()); }

private:
    template <typename T>
    void append_le(T value)
    {
        char raw[sizeof(T)];
        qToLittleEndian(value, raw);
        _bytes.insert(_bytes.end(), raw, raw + sizeof(T));
    }

    std::vector<char> _bytes;
    qsizetype _start = 0;
};

}  // namespace orvantis::biff
