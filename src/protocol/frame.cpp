// Frames: CRC-16 trailer, memory-read requests and the checks every reply passes.

#include "protocol/spectral_protocol.h"

#include <QtEndian>

namespace orvantis {

namespace {

// A frame has at least the start byte, the function byte and the two-byte
// trailer; anything shorter cannot be checked without reading past it.
constexpr qsizetype MIN_FRAME_SIZE = 4;

// Byte-wise table of the reflected polynomial 0xA001: entry b is the register
// after shifting the single byte b through the eight bit steps.
constexpr std::array<quint16, 256> make_crc_table()
{
    std::array<quint16, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        quint16 reg = static_cast<quint16>(b);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? static_cast<quint16>((reg >> 1) ^ 0xA001u) : static_cast<quint16>(reg >> 1);
        table[b] = reg;
    }
    return table;
}

constexpr std::array<quint16, 256> CRC_TABLE = make_crc_table();

}  // namespace

quint16 crc16(QByteArrayView data)
{
    quint16 crc = 0xFFFF;
    for (const char c : data)
        crc = static_cast<quint16>((crc >> 8) ^ CRC_TABLE[(crc ^ static_cast<quint8>(c)) & 0xFFu]);
    return crc;
}

QByteArray frame(QByteArrayView body)
{
    const quint16 crc = crc16(body);
    QByteArray out;
    out.reserve(body.size() + 2);
    out.append(body);
    out.append(static_cast<char>(crc & 0xFFu));
    out.append(static_cast<char>(crc >> 8));
    return out;
}

QByteArray memory_command(quint32 address, quint16 count, quint8 function)
{
    char body[8];
    body[0] = static_cast<char>(START_BYTE);
    body[1] = static_cast<char>(function);
    qToLittleEndian<quint32>(address, body + 2);
    qToLittleEndian<quint16>(count, body + 6);
    return frame(QByteArrayView(body, sizeof body));
}

QByteArray verify(const QByteArray &data, qsizetype size, std::optional<quint8> function)
{
    const qsizetype n = data.size();
    if (n != size || n < MIN_FRAME_SIZE || static_cast<quint8>(data[0]) != START_BYTE)
        throw ProtocolError("invalid reply");
    if (function && static_cast<quint8>(data[1]) != *function)
        throw ProtocolError("unexpected function");
    const quint16 trailer = qFromLittleEndian<quint16>(data.constData() + n - 2);
    if (crc16(QByteArrayView(data).first(n - 2)) != trailer)
        throw ProtocolError("CRC mismatch");
    return data;
}

}  // namespace orvantis
