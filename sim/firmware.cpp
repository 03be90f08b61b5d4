// The simulated firmware: parameter blocks and the three memory areas.

#include "sim/firmware.h"

#include <QtEndian>

#include <algorithm>

namespace orvantis::sim::firmware {

namespace {

// Turns a request frame into the bytes the simulated instrument sends back. build_memory lays a
// configuration out as three byte areas; parse_request checks a raw frame and splits it into
// function, target and length; answer then picks either a parameter block made from the
// configuration or a slice of one area. Nothing is kept between calls, so the Memory given to
// answer has to be built from the same configuration that goes with it. Numbers are little-endian
// throughout.
constexpr quint8 KEY_INFO_MARKER = 0xA5;
constexpr qsizetype SYSTEM_MEMORY_SIZE = 256;
constexpr qsizetype PRODUCTION_BLOCK_SIZE = 20;
constexpr quint32 MODE_ADDRESS_40 = 0x38;  // where function 0x40 reads the mode
constexpr quint32 MODE_ADDRESS_41 = 0x40;  // where function 0x41 reads it

constexpr quint16 SELECTOR_KEY_INFO = 0x0005;
constexpr quint16 SELECTOR_VERSION = 0x000C;
constexpr quint16 SELECTOR_COUNT = 0x000F;
constexpr quint16 SELECTOR_UNITS = 0x0061;

// Neither helper grows the array: the caller sizes it first, to at least at + 2 or at + 4 bytes.
// 0x0102 is stored as 02 01.
void put16(QByteArray &out, qsizetype at, quint16 v) { qToLittleEndian<quint16>(v, out.data() + at); }
void put32(QByteArray &out, qsizetype at, quint32 v) { qToLittleEndian<quint32>(v, out.data() + at); }

QByteArray key_info_data(const SimConfig &config)
{
    QByteArray data(18, '\0');
    data[0] = static_cast<char>(KEY_INFO_MARKER);
    // bytes 1..5: hardware revision and reserved bytes the application skips
    data[1] = 0x02;
    put32(data, 6, config.identity.serial_number);
    put32(data, 10, config.identity.meter_number);
    data[14] = static_cast<char>(config.identity.software_category.value_or(SOFTWARE_CATEGORY));
    // Without an explicit function code the family supplies it, counted from zero: family 4 gives
    // 3.
    data[15] = static_cast<char>(config.identity.function_code.value_or(static_cast<quint8>(config.family - 1)));
    put16(data, 16, config.identity.firmware);
    return data;
}

QByteArray production_block(const SimConfig &config)
{
    QByteArray block(PRODUCTION_BLOCK_SIZE, '\0');
    // bytes 0..5: production date (BCD year, month, day) and line number
    const char date[6] = {0x20, 0x24, 0x03, 0x15, 0x00, 0x01};
    std::copy(date, date + 6, block.begin());
    put32(block, 6, config.identity.serial_number);
    put32(block, 10, config.identity.meter_number);
    put32(block, 14, 0);  // reserved
    // Comes last because the CRC covers the 18 bytes before it, reserved word included.
    put16(block, 18, crc16(QByteArrayView(block).first(18)));
    return block;
}

QByteArray units_data(const SimConfig &config)
{
    // Starts zeroed at full size, so a short unit list leaves its remaining slots 0; units past
    // UNIT_COUNT are ignored.
    QByteArray data(UNIT_COUNT * 2, '\0');
    for (int i = 0; i < UNIT_COUNT && i < config.units.size(); ++i)
        put16(data, 2 * i, config.units[i]);
    return data;
}

// `count` bytes of `area` from `offset` on; past its end the flash is erased.
QByteArray area_bytes(const QByteArray &area, quint64 offset, quint16 count)
{
    QByteArray out(count, static_cast<char>(0xFF));
    // The test comes before the subtraction, which would otherwise go negative. With 40 bytes
    // stored, offset 32 and count 16, eight stored bytes are copied and eight stay 0xFF.
    if (offset < static_cast<quint64>(area.size())) {
        const qsizetype n = std::min<qsizetype>(count, area.size() - static_cast<qsizetype>(offset));
        std::copy_n(area.constData() + offset, n, out.data());
    }
    return out;
}

QByteArray parameter_reply(const SimRequest &request, const QByteArray &block)
{
    QByteArray body(6, '\0');
    body[0] = static_cast<char>(START_BYTE);
    body[1] = static_cast<char>(FUNCTION_PARAMETER);
    // Loses nothing: parse_request reads just 16 bits of target for this function.
    put16(body, 2, static_cast<quint16>(request.target));
    put16(body, 4, request.length);
    // The firmware answers as many bytes as asked: its block cut or zero padded.
    QByteArray data = block.left(request.length);
    // A count asked with length 2 yields the low half of its four bytes; with length 6 it is
    // followed by two zeros.
    data.resize(request.length, '\0');
    return frame(body + data);
}

// Unlike parameter_reply this neither cuts nor pads: data must already hold request.length bytes,
// as area_bytes returns them.
QByteArray memory_reply(const SimRequest &request, const QByteArray &data)
{
    QByteArray body(8, '\0');
    body[0] = static_cast<char>(START_BYTE);
    body[1] = static_cast<char>(request.function);
    put32(body, 2, request.target);
    put16(body, 6, request.length);
    return frame(body + data);
}

}  // namespace

Memory build_memory(const SimConfig &config)
{
    Memory memory;
    memory.system = QByteArray(SYSTEM_MEMORY_SIZE, static_cast<char>(0xFF));
    const QByteArray block = production_block(config);
    // Fills bytes 0..19, clear of the mode words at 56..59 and 64..67; the rest keeps 0xFF.
    std::copy(block.begin(), block.end(), memory.system.begin());
    // Both mode words: four bytes each, the mode and a reserved zero word.
    for (quint32 at : {MODE_ADDRESS_40, MODE_ADDRESS_41}) {
        put16(memory.system, at, config.mode);
        put16(memory.system, at + 2, 0);
    }

    memory.records.reserve(config.records.size() * RECORD_SIZE);
    for (const QByteArray &record : config.records) {
        // Every record takes exactly RECORD_SIZE bytes, so record i starts at i * RECORD_SIZE
        // whatever length the configuration gave it.
        QByteArray piece = record.left(RECORD_SIZE);
        piece.resize(RECORD_SIZE, '\0');
        memory.records += piece;
    }

    // Raw name memory replaces the names entirely and keeps its own size, so it need not match the
    // slots.
    if (!config.raw_name_memory.isEmpty()) {
        memory.names = config.raw_name_memory;
    } else {
        memory.names = QByteArray(config.names.size() * NAME_SLOT_SIZE, '\0');
        for (qsizetype i = 0; i < config.names.size(); ++i) {
            // At most 13 of the slot's 16 bytes are used, so at least three zeros end each name
            // and the copy stays out of the next slot.
            const QByteArray latin1 = config.names[i].toLatin1().left(13);
            std::copy(latin1.begin(), latin1.end(), memory.names.begin() + NAME_SLOT_SIZE * i);
        }
    }
    // answer compares a record request with this value and stays silent on the other memory
    // function.
    memory.record_function = (config.family == 4 || config.family == 6) ? FUNCTION_MEMORY_ALT : FUNCTION_MEMORY;
    return memory;
}

qsizetype request_size(quint8 function)
{
    switch (function) {
    case FUNCTION_PARAMETER:
        return PARAMETER_REQUEST_SIZE;
    case FUNCTION_MEMORY:
    case FUNCTION_MEMORY_ALT:
        return MEMORY_REQUEST_SIZE;
    default:
        return 0;
    }
}

std::optional<SimRequest> parse_request(const QByteArray &frame_bytes)
{
    // The cast matters: where char is signed, a byte of 0x80 or more would be negative and never
    // equal START_BYTE.
    if (frame_bytes.size() < 4 || static_cast<quint8>(frame_bytes[0]) != START_BYTE)
        return std::nullopt;
    const quint8 function = static_cast<quint8>(frame_bytes[1]);
    const qsizetype size = request_size(function);
    // Demanding the exact size keeps the fixed offsets read below inside the frame.
    if (size == 0 || frame_bytes.size() != size)
        return std::nullopt;
    if (crc16(QByteArrayView(frame_bytes).first(size - 2)) != qFromLittleEndian<quint16>(frame_bytes.constData() + size - 2))
        return std::nullopt;

    SimRequest request;
    request.frame = frame_bytes;
    request.function = function;
    if (function == FUNCTION_PARAMETER) {
        request.target = qFromLittleEndian<quint16>(frame_bytes.constData() + 2);
        request.length = qFromLittleEndian<quint16>(frame_bytes.constData() + 4);
    } else {
        request.target = qFromLittleEndian<quint32>(frame_bytes.constData() + 2);
        request.length = qFromLittleEndian<quint16>(frame_bytes.constData() + 6);
    }
    return request;
}

std::optional<QByteArray> answer(const SimConfig &config, const Memory &memory, const SimRequest &request)
{
    if (request.function == FUNCTION_PARAMETER) {
        switch (request.target) {
        case SELECTOR_KEY_INFO:
            if (!config.has_key_info)
                return std::nullopt;
            return parameter_reply(request, key_info_data(config));
        case SELECTOR_VERSION: {
            QByteArray data(2, '\0');
            put16(data, 0, config.identity.firmware);
            return parameter_reply(request, data);
        }
        case SELECTOR_COUNT: {
            QByteArray data(4, '\0');
            // reported_count, when set, may disagree with the records actually stored.
            put32(data, 0, config.reported_count.value_or(static_cast<quint32>(config.records.size())));
            return parameter_reply(request, data);
        }
        case SELECTOR_UNITS:
            return parameter_reply(request, units_data(config));
        default:
            return std::nullopt;
        }
    }

    const quint32 address = request.target;
    // Areas are tested from the highest address down, so one comparison each is enough. 0xC0000010
    // becomes offset 16, the second name slot.
    if (address >= NAME_AREA) {
        if (request.function != FUNCTION_MEMORY_ALT)
            return std::nullopt;
        return memory_reply(request, area_bytes(memory.names, address - NAME_AREA, request.length));
    }
    if (address >= RECORD_AREA) {
        if (request.function != memory.record_function)
            return std::nullopt;
        // A read that runs past the last record is filled with 0xFF; it never continues into the
        // names.
        return memory_reply(request, area_bytes(memory.records, address - RECORD_AREA, request.length));
    }
    // System memory answers either memory function.
    return memory_reply(request, area_bytes(memory.system, address, request.length));
}

QByteArray resized_reply(const SimRequest &request, const QByteArray &reply, int data_bytes)
{
    const qsizetype header = request.function == FUNCTION_PARAMETER ? 6 : 8;
    // Takes the data alone, without the header and the two CRC bytes at the end.
    QByteArray data = reply.mid(header, reply.size() - header - 2).left(data_bytes);
    // Pads with zeros when more is wanted than the reply held; a negative data_bytes counts as 0.
    data.resize(std::max(0, data_bytes), '\0');
    QByteArray body = reply.left(header);
    // The length field is the last two bytes of either header, at 4 or at 6, and must match the
    // new data.
    put16(body, header - 2, static_cast<quint16>(data.size()));
    return frame(body + data);
}

}  // namespace orvantis::sim::firmware
