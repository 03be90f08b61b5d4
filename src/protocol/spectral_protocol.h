#pragma once
// The instrument's wire protocol: frames with their CRC-16 trailer, the
// command catalogue with the checks of each reply, and the decoding of the
// 196-byte stored records. Pure functions: no state, no I/O, any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <variant>

namespace orvantis {

// A reply or record that breaks the protocol (wrong size, start byte,
// function byte, CRC or content). Invalid-value family, unlike the I/O
// failures of the transport.
class ProtocolError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// ---- Frames -------------------------------------------------------------

inline constexpr quint8 START_BYTE = 0xAB;
inline constexpr quint8 FUNCTION_PARAMETER = 0x20;
inline constexpr quint8 FUNCTION_MEMORY = 0x40;      // record memory of families 1, 2, 3, 5; mode of family 1
inline constexpr quint8 FUNCTION_MEMORY_ALT = 0x41;  // families 4 and 6, names, production block

// CRC-16 with the MODBUS parameters (poly 0xA001 reflected, init 0xFFFF).
quint16 crc16(QByteArrayView data);

// body followed by crc16(body), low byte first.
QByteArray frame(QByteArrayView body);

// The 10-byte memory-read request: AB function address(4) count(2) crc(2).
QByteArray memory_command(quint32 address, quint16 count, quint8 function);

// Returns data unchanged when it is a valid reply of exactly `size` bytes
// (and, when given, with that function byte); raises ProtocolError
// "invalid reply", "unexpected function" or "CRC mismatch", in that order.
// Anything shorter than 4 bytes (start, function, trailer) is "invalid reply".
QByteArray verify(const QByteArray &data, qsizetype size, std::optional<quint8> function = std::nullopt);

// ---- Whose reply a frame is ---------------------------------------------
//
// A reply echoes part of its request: a parameter reply (0x20) its selector
// (bytes 2-3) and length (4-5), a memory reply (0x40, 0x41) its function
// (byte 1), address (2-5) and count (6-7). An instrument that answered late
// may still send the reply to an earlier request; the echo tells it apart.

// The size of the reply frame that `head` begins, as its own header tells:
// length + 8 for a parameter reply, count + 10 for a memory reply; 0 when
// `head` is too short to tell or starts no frame of either shape.
qsizetype reply_size(QByteArrayView head);

// True when `reply` names the same target as `request`: the same function
// byte and, for a parameter read, the same selector (low byte, as every
// parser reads it), for a memory read the same address. False when `reply`
// is too short to tell.
bool names_target(QByteArrayView request, QByteArrayView reply);

// True when `reply`, a complete frame with a correct CRC of the size the
// request wants, is the answer to `request`. Memory blocks and the unit and
// count reads must echo their request exactly (memory: function, address and
// count; parameter: selector and length, low bytes); the mode reply its
// address and count. The key-info, version and production-block replies are
// taken the way their parsers take them (the header test of each parser),
// since instruments echo those loosely.
bool answers(QByteArrayView request, QByteArrayView reply);

// ---- Command catalogue --------------------------------------------------

struct Identity {
    quint32 serial_number = 0;
    quint32 meter_number = 0;
    quint16 firmware = 0;                      // hundredths: 104 is version 1.04
    std::optional<quint8> function_code;       // key-info block only
    std::optional<quint8> software_category;   // key-info block only

    Identity with_firmware(quint16 value) const
    {
        Identity copy = *this;
        copy.firmware = value;
        return copy;
    }
    friend bool operator==(const Identity &, const Identity &) = default;
};

// The software category this application serves.
inline constexpr quint8 SOFTWARE_CATEGORY = 3;

// Reply sizes of the catalogue, in bytes.
inline constexpr qsizetype KEY_INFO_REPLY_SIZE = 26;
inline constexpr qsizetype LEGACY_INFO_REPLY_SIZE = 30;
inline constexpr qsizetype VERSION_REPLY_SIZE = 10;
inline constexpr qsizetype UNIT_REPLY_SIZE = 128;
inline constexpr qsizetype COUNT_REPLY_SIZE = 12;
inline constexpr qsizetype MODE_REPLY_SIZE = 14;

inline constexpr int UNIT_COUNT = 60;  // unit numbers the instrument reports

QByteArray key_info_command();
Identity parse_key_info(const QByteArray &reply);

QByteArray legacy_info_command();
Identity parse_legacy_info(const QByteArray &reply);  // firmware 0, no code/category

QByteArray version_command();
quint16 parse_version(const QByteArray &reply);

QByteArray unit_command();
QList<quint16> parse_units(const QByteArray &reply);  // 60 numbers, reply order

QByteArray count_command();
quint32 parse_count(const QByteArray &reply);

// 0x40 form at address 0x38 for ui_index 1, 0x41 form at 0x40 for any other value.
QByteArray mode_command(int ui_index);
quint16 parse_mode(const QByteArray &reply);

// ---- Record values ------------------------------------------------------

inline constexpr qsizetype RECORD_SIZE = 196;
inline constexpr int RECORD_SLOTS = 49;

// Marker patterns, compared byte for byte in stored order.
inline constexpr std::array<quint8, 4> NO_FLASH{0xAB, 0x18, 0x1B, 0x6E};
inline constexpr std::array<quint8, 4> HAS_FLASH{0xF2, 0x2B, 0x0E, 0x6E};
inline constexpr std::array<quint8, 4> NO_DATA{0x64, 0x05, 0x28, 0x6E};

// Texts the markers decode to.
QString no_flash_text(bool chinese);  // "无频闪" / "No"
inline const char *const DASH_TEXT = "----";

// A slot holds a number (the 32-bit float widened to double) or a marker text.
using SlotValue = std::variant<double, QString>;

// raw must be 4 bytes; otherwise ProtocolError.
SlotValue decode_value(QByteArrayView raw, bool chinese);

// The number a script reads for a value the meter stored as a 32-bit float:
// the double nearest to the float's shortest decimal (512.3, not
// 512.2999877929688), so that it is written with the float's digits.
double stored_number(float value);

// 49 slot values; ProtocolError "record must be 196 bytes" for any other length.
QList<SlotValue> record_floats(const QByteArray &record, bool chinese);

}  // namespace orvantis
