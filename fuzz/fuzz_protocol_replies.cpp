// Fuzzes verify and every reply parser. Bits 0-2 of the first input byte pick
// the operation (0 verify with its arguments from bits 3-4, 1 key info,
// 2 production block, 3 version, 4 units, 5 count, 6 and 7 mode); the rest is
// the reply. Every
// failure must be a ProtocolError; any other exception or an inconsistent
// success aborts.

#include "protocol/spectral_protocol.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace orvantis;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Bitwise CRC, independent of the table the library uses.
quint16 reference_crc(QByteArrayView data)
{
    quint16 reg = 0xFFFF;
    for (const char c : data) {
        reg ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? static_cast<quint16>((reg >> 1) ^ 0xA001u) : static_cast<quint16>(reg >> 1);
    }
    return reg;
}

// A reply that a parser accepted must also pass verify on its own terms.
bool is_valid_frame(const QByteArray &reply, qsizetype size)
{
    return reply.size() == size && size >= 4 && static_cast<quint8>(reply[0]) == START_BYTE &&
           reference_crc(QByteArrayView(reply).first(size - 2)) ==
               qFromLittleEndian<quint16>(reply.constData() + size - 2);
}

quint8 byte_at(const QByteArray &reply, qsizetype offset)
{
    return static_cast<quint8>(reply[offset]);
}

// selector bits 3-4: size is the reply's own length (bit 3) or the next input
// byte; a function is required (bit 4) and taken from the input byte after.
void fuzz_verify(quint8 selector, QByteArrayView rest)
{
    qsizetype size = -1;
    std::optional<quint8> function;
    if (!(selector & 0x08)) {
        if (rest.isEmpty())
            return;
        size = static_cast<quint8>(rest[0]);
        rest = rest.sliced(1);
    }
    if (selector & 0x10) {
        if (rest.isEmpty())
            return;
        function = static_cast<quint8>(rest[0]);
        rest = rest.sliced(1);
    }
    const QByteArray data = rest.toByteArray();
    if (size < 0)
        size = data.size();

    bool accepted = false;
    try {
        require(verify(data, size, function) == data);
        accepted = true;
    } catch (const ProtocolError &) {
    }
    require(accepted == (is_valid_frame(data, size) && (!function || byte_at(data, 1) == *function)));

    // Closing any body that starts with the start byte gives a frame verify
    // accepts. A rejection here is a fault, not an expected failure: it must
    // abort rather than reach the handler that lets ProtocolError pass.
    if (data.size() >= 2 && static_cast<quint8>(data[0]) == START_BYTE) {
        const QByteArray framed = frame(data);
        try {
            require(verify(framed, framed.size(), static_cast<quint8>(framed[1])) == framed);
        } catch (...) {
            std::abort();
        }
    }
}

void fuzz_parser(quint8 which, const QByteArray &reply)
{
    switch (which) {
    case 1: {
        const Identity identity = parse_key_info(reply);
        require(is_valid_frame(reply, KEY_INFO_REPLY_SIZE));
        require(byte_at(reply, 2) == 0x05 || byte_at(reply, 6) == 0xA5);
        require(identity.function_code == byte_at(reply, 21) && identity.software_category == byte_at(reply, 20));
        break;
    }
    case 2: {
        const Identity identity = parse_legacy_info(reply);
        require(is_valid_frame(reply, LEGACY_INFO_REPLY_SIZE));
        require(identity.firmware == 0 && !identity.function_code && !identity.software_category);
        require(reference_crc(QByteArrayView(reply).sliced(8, 18)) == qFromLittleEndian<quint16>(reply.constData() + 26));
        break;
    }
    case 3:
        parse_version(reply);
        require(is_valid_frame(reply, VERSION_REPLY_SIZE));
        break;
    case 4:
        require(parse_units(reply).size() == UNIT_COUNT);
        require(is_valid_frame(reply, UNIT_REPLY_SIZE) && byte_at(reply, 1) == FUNCTION_PARAMETER);
        break;
    case 5: {
        const quint32 count = parse_count(reply);
        require(is_valid_frame(reply, COUNT_REPLY_SIZE) && byte_at(reply, 1) == FUNCTION_PARAMETER);
        require(count == qFromLittleEndian<quint32>(reply.constData() + 6));
        break;
    }
    default: {
        const quint16 mode = parse_mode(reply);
        require(is_valid_frame(reply, MODE_REPLY_SIZE) && byte_at(reply, 6) == 0x04);
        require(mode == qFromLittleEndian<quint16>(reply.constData() + 8));
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const quint8 selector = data[0];
    const QByteArrayView rest(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        const quint8 which = selector & 0x07;
        if (which == 0)
            fuzz_verify(selector, rest);
        else
            fuzz_parser(which, rest.toByteArray());
    } catch (const ProtocolError &) {
        // The one failure the protocol may raise.
    } catch (...) {
        std::abort();
    }
    return 0;
}
