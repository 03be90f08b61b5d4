// The command catalogue: each request byte for byte, and the parser of its reply.
// Every parser runs verify first, then its own header test, then decodes; the
// first failing check decides the text.

#include "protocol/spectral_protocol.h"

#include <QtEndian>

namespace orvantis {

namespace {

// Selectors and lengths of the parameter reads.
constexpr quint16 KEY_INFO_SELECTOR = 0x0005;
constexpr quint16 KEY_INFO_LENGTH = 18;
constexpr quint16 VERSION_SELECTOR = 0x000C;
constexpr quint16 VERSION_LENGTH = 2;
constexpr quint16 UNIT_SELECTOR = 0x0061;
constexpr quint16 UNIT_LENGTH = UNIT_COUNT * 2;
constexpr quint16 COUNT_SELECTOR = 0x000F;
constexpr quint16 COUNT_LENGTH = 4;

// The key-info block starts with this marker byte.
constexpr quint8 KEY_INFO_MARKER = 0xA5;

// The production block: 20 bytes at address 0, the last two its own CRC.
constexpr quint16 PRODUCTION_BLOCK_SIZE = 20;
constexpr qsizetype PRODUCTION_BLOCK_OFFSET = 8;  // in the reply

// The mode word: 4 bytes at 0x38 (family 1, function 0x40) or 0x40 (others, 0x41).
constexpr quint32 MODE_ADDRESS_FAMILY_1 = 0x38;
constexpr quint32 MODE_ADDRESS_OTHERS = 0x40;
constexpr quint16 MODE_LENGTH = 4;

QByteArray parameter_command(quint16 selector, quint16 length)
{
    char body[6];
    body[0] = static_cast<char>(START_BYTE);
    body[1] = static_cast<char>(FUNCTION_PARAMETER);
    qToLittleEndian<quint16>(selector, body + 2);
    qToLittleEndian<quint16>(length, body + 4);
    return frame(QByteArrayView(body, sizeof body));
}

// Readers for a reply that verify has already sized; offsets are within it.
quint8 byte_at(const QByteArray &reply, qsizetype offset)
{
    return static_cast<quint8>(reply[offset]);
}

quint16 u16_at(const QByteArray &reply, qsizetype offset)
{
    return qFromLittleEndian<quint16>(reply.constData() + offset);
}

quint32 u32_at(const QByteArray &reply, qsizetype offset)
{
    return qFromLittleEndian<quint32>(reply.constData() + offset);
}

// Each parser's header test: whether a reply of the right size and CRC is
// the reply that parser reads. Shared with `answers`.
bool key_info_header(QByteArrayView reply)
{
    // Either byte alone identifies the block: refused only when both differ.
    return quint8(reply[2]) == (KEY_INFO_SELECTOR & 0xFF) || quint8(reply[6]) == KEY_INFO_MARKER;
}

bool legacy_info_header(QByteArrayView reply)
{
    return quint8(reply[2]) == 0x00 || quint8(reply[6]) == PRODUCTION_BLOCK_SIZE;
}

bool version_header(QByteArrayView reply)
{
    return quint8(reply[1]) == FUNCTION_PARAMETER || quint8(reply[4]) == VERSION_LENGTH;
}

bool mode_header(QByteArrayView reply)
{
    return quint8(reply[6]) == MODE_LENGTH;
}

// A parameter reply echoes the selector and length its parser compares.
bool parameter_echo(QByteArrayView request, QByteArrayView reply)
{
    return reply.size() >= 6 && quint8(reply[1]) == FUNCTION_PARAMETER && reply[2] == request[2]
           && reply[4] == request[4];
}

constexpr qsizetype PARAMETER_REPLY_OVERHEAD = 8;  // 6-byte header, 2-byte CRC
constexpr qsizetype MEMORY_REPLY_OVERHEAD = 10;    // 8-byte header, 2-byte CRC
constexpr qsizetype MEMORY_ECHO_END = 8;           // function, address and count

}  // namespace

qsizetype reply_size(QByteArrayView head)
{
    if (head.size() < 2 || quint8(head[0]) != START_BYTE)
        return 0;
    switch (quint8(head[1])) {
    case FUNCTION_PARAMETER:
        return head.size() < 6 ? 0 : qFromLittleEndian<quint16>(head.data() + 4) + PARAMETER_REPLY_OVERHEAD;
    case FUNCTION_MEMORY:
    case FUNCTION_MEMORY_ALT:
        return head.size() < 8 ? 0 : qFromLittleEndian<quint16>(head.data() + 6) + MEMORY_REPLY_OVERHEAD;
    default:
        return 0;
    }
}

bool names_target(QByteArrayView request, QByteArrayView reply)
{
    if (request.size() < 2 || reply.size() < 2 || reply[1] != request[1])
        return false;
    if (quint8(request[1]) == FUNCTION_PARAMETER)
        return request.size() >= 3 && reply.size() >= 3 && reply[2] == request[2];
    return request.size() >= 6 && reply.size() >= 6 && reply.sliced(2, 4) == request.sliced(2, 4);
}

bool answers(QByteArrayView request, QByteArrayView reply)
{
    if (reply.size() < MEMORY_ECHO_END || request.size() < 6)
        return false;
    static const QByteArray KEY_INFO = key_info_command();
    static const QByteArray VERSION = version_command();
    static const QByteArray LEGACY_INFO = legacy_info_command();
    static const QByteArray MODE_FAMILY_1 = mode_command(1);
    static const QByteArray MODE_OTHERS = mode_command(4);
    if (request == KEY_INFO)
        return key_info_header(reply);
    if (request == VERSION)
        return version_header(reply);
    if (request == LEGACY_INFO)
        return legacy_info_header(reply);
    // The mode word is read from memory: its reply echoes address and count
    // (the mode parser reads only the count; the address tells a stray reply
    // of the same size apart). Its function byte is compared nowhere.
    if (request == MODE_FAMILY_1 || request == MODE_OTHERS)
        return mode_header(reply) && reply.sliced(2, 4) == request.sliced(2, 4);
    if (quint8(request[1]) == FUNCTION_PARAMETER)
        return parameter_echo(request, reply);
    return request.size() >= MEMORY_ECHO_END && reply.first(MEMORY_ECHO_END).sliced(1) == request.first(MEMORY_ECHO_END).sliced(1);
}

QByteArray key_info_command()
{
    return parameter_command(KEY_INFO_SELECTOR, KEY_INFO_LENGTH);
}

Identity parse_key_info(const QByteArray &reply)
{
    verify(reply, KEY_INFO_REPLY_SIZE);
    if (!key_info_header(reply))
        throw ProtocolError("key info mismatch");
    Identity identity;
    identity.serial_number = u32_at(reply, 12);
    identity.meter_number = u32_at(reply, 16);
    // Bytes 20-21 are the little-endian word pc_model: category low, function code high.
    identity.software_category = byte_at(reply, 20);
    identity.function_code = byte_at(reply, 21);
    identity.firmware = u16_at(reply, 22);
    return identity;
}

QByteArray legacy_info_command()
{
    return memory_command(0, PRODUCTION_BLOCK_SIZE, FUNCTION_MEMORY_ALT);
}

Identity parse_legacy_info(const QByteArray &reply)
{
    verify(reply, LEGACY_INFO_REPLY_SIZE);
    if (!legacy_info_header(reply))
        throw ProtocolError("production info mismatch");
    const QByteArrayView block = QByteArrayView(reply).sliced(PRODUCTION_BLOCK_OFFSET, PRODUCTION_BLOCK_SIZE);
    const quint16 stored = qFromLittleEndian<quint16>(block.data() + PRODUCTION_BLOCK_SIZE - 2);
    if (crc16(block.first(PRODUCTION_BLOCK_SIZE - 2)) != stored)
        throw ProtocolError("production info CRC mismatch");
    Identity identity;
    identity.serial_number = u32_at(reply, PRODUCTION_BLOCK_OFFSET + 6);
    identity.meter_number = u32_at(reply, PRODUCTION_BLOCK_OFFSET + 10);
    return identity;
}

QByteArray version_command()
{
    return parameter_command(VERSION_SELECTOR, VERSION_LENGTH);
}

quint16 parse_version(const QByteArray &reply)
{
    verify(reply, VERSION_REPLY_SIZE);
    if (!version_header(reply))
        throw ProtocolError("version reply mismatch");
    return u16_at(reply, 6);
}

QByteArray unit_command()
{
    return parameter_command(UNIT_SELECTOR, UNIT_LENGTH);
}

QList<quint16> parse_units(const QByteArray &reply)
{
    verify(reply, UNIT_REPLY_SIZE, FUNCTION_PARAMETER);
    if (byte_at(reply, 2) != UNIT_SELECTOR || byte_at(reply, 4) != UNIT_LENGTH)
        throw ProtocolError("unit reply mismatch");
    QList<quint16> units;
    units.reserve(UNIT_COUNT);
    for (int i = 0; i < UNIT_COUNT; ++i)
        units.append(u16_at(reply, 6 + 2 * i));
    return units;
}

QByteArray count_command()
{
    return parameter_command(COUNT_SELECTOR, COUNT_LENGTH);
}

quint32 parse_count(const QByteArray &reply)
{
    verify(reply, COUNT_REPLY_SIZE, FUNCTION_PARAMETER);
    if (byte_at(reply, 2) != COUNT_SELECTOR || byte_at(reply, 4) != COUNT_LENGTH)
        throw ProtocolError("count reply mismatch");
    return u32_at(reply, 6);
}

QByteArray mode_command(int ui_index)
{
    if (ui_index == 1)
        return memory_command(MODE_ADDRESS_FAMILY_1, MODE_LENGTH, FUNCTION_MEMORY);
    return memory_command(MODE_ADDRESS_OTHERS, MODE_LENGTH, FUNCTION_MEMORY_ALT);
}

quint16 parse_mode(const QByteArray &reply)
{
    verify(reply, MODE_REPLY_SIZE);
    if (!mode_header(reply))
        throw ProtocolError("mode reply mismatch");
    // Bytes 10-11 are the rest of the 4-byte read and carry nothing.
    return u16_at(reply, 8);
}

}  // namespace orvantis
