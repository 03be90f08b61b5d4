// SpectralDevice: each instrument operation as one exchange with its reply
// size, time-out and function check; record and name memory in 256-byte blocks.

#include "core/device.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <string>

namespace orvantis {

namespace {

constexpr qsizetype MEMORY_REPLY_OVERHEAD = 10;  // 8-byte header, 2-byte CRC
constexpr qsizetype MEMORY_REPLY_HEADER = 8;

bool has_names(int ui_index) { return ui_index == 4 || ui_index == 6; }

qint64 blocks_for(qint64 bytes) { return (bytes + BLOCK_SIZE - 1) / BLOCK_SIZE; }

// The progress counters are int; a count the instrument reports can ask for
// more blocks than that (a lying count), which must not wrap.
int clamped(qint64 value) { return static_cast<int>(std::min<qint64>(value, INT_MAX)); }

std::string message_of(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
    }
    return "unknown failure";
}

std::string block_failure_text(quint32 address, int tries, const std::exception_ptr &cause)
{
    return "block at 0x" + QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper().toStdString() + ": "
           + message_of(cause) + ", " + std::to_string(tries) + (tries == 1 ? " try" : " tries");
}

}  // namespace

BlockReadError::BlockReadError(quint32 address, int tries, std::exception_ptr cause)
    : std::runtime_error(block_failure_text(address, tries, cause)), _address(address), _tries(tries),
      _cause(std::move(cause))
{
}

QByteArray SpectralDevice::_exchange(const QByteArray &command, qsizetype size, int timeout_ms,
                                     std::optional<quint8> function)
{
    return _transport.exchange(command, size, timeout_ms, function,
                               [&command](const QByteArray &reply) { return answers(command, reply); });
}

Identity SpectralDevice::identity()
{
    try {
        return parse_key_info(_exchange(key_info_command(), KEY_INFO_REPLY_SIZE, _timeouts.key_info_ms));
    } catch (const std::exception &) {
        // Older instruments have no key-info block: the production block and
        // the version tell the same, without function code and category.
    }
    const Identity legacy = parse_legacy_info(_exchange(legacy_info_command(), LEGACY_INFO_REPLY_SIZE, _timeouts.exchange_ms));
    const quint16 firmware = parse_version(_exchange(version_command(), VERSION_REPLY_SIZE, _timeouts.exchange_ms));
    return legacy.with_firmware(firmware);
}

QList<quint16> SpectralDevice::units()
{
    return parse_units(_exchange(unit_command(), UNIT_REPLY_SIZE, _timeouts.exchange_ms, FUNCTION_PARAMETER));
}

quint32 SpectralDevice::count()
{
    return parse_count(_exchange(count_command(), COUNT_REPLY_SIZE, _timeouts.exchange_ms, FUNCTION_PARAMETER));
}

quint16 SpectralDevice::mode(int ui_index)
{
    return parse_mode(_exchange(mode_command(ui_index), MODE_REPLY_SIZE, _timeouts.exchange_ms));
}

QByteArray SpectralDevice::read_memory(quint32 address, quint16 count, quint8 function)
{
    const QByteArray reply =
        _exchange(memory_command(address, count, function), count + MEMORY_REPLY_OVERHEAD, _timeouts.exchange_ms, function);
    return reply.mid(MEMORY_REPLY_HEADER, count);
}

QByteArray SpectralDevice::read_block(quint32 address, qsizetype count, quint8 function, const BlockProgress &progress,
                                      const BlockRetry &again)
{
    // Grows block by block: the count may come from the instrument, and a
    // wrong one must fail at an exchange, not at a huge allocation.
    QByteArray data;
    for (qsizetype offset = 0; offset < count; offset += BLOCK_SIZE) {
        const auto length = static_cast<quint16>(std::min<qsizetype>(BLOCK_SIZE, count - offset));
        const auto at = static_cast<quint32>(address + static_cast<quint64>(offset));
        // Each try is an exchange of its own, so the transport drains first.
        for (int tries = 1;; ++tries) {
            try {
                data += read_memory(at, length, function);
                break;
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                if (again && again(at, tries, failure))
                    continue;
                if (tries == 1)
                    throw;
                throw BlockReadError(at, tries, failure);
            }
        }
        if (progress)
            progress(data.size(), count);
    }
    return data;
}

RecordSet SpectralDevice::records(int ui_index, quint32 count, const Progress &progress, const BlockRetry &again,
                                   quint32 first)
{
    if (first >= count)
        return {};
    const bool named = has_names(ui_index);
    const quint8 function = named ? FUNCTION_MEMORY_ALT : FUNCTION_MEMORY;
    const qint64 wanted = static_cast<qint64>(count) - first;
    const qint64 record_bytes = static_cast<qint64>(RECORD_SIZE) * wanted;
    const qint64 name_bytes = named ? NAME_SLOT_SIZE * wanted : 0;
    const int total = clamped(blocks_for(record_bytes) + blocks_for(name_bytes));

    qint64 done = 0;
    const BlockProgress step = [&](qsizetype, qsizetype) {
        ++done;
        if (progress)
            progress(clamped(done), total);
    };

    const QByteArray record_data =
        read_block(RECORD_MEMORY + quint32(RECORD_SIZE) * first, record_bytes, function, step, again);

    RecordSet result;
    if (named) {
        // A failure of the name read is wrapped; one thrown by the progress
        // or retry callback (a cancel) must pass as it is, so it is told apart here.
        bool in_progress = false;
        const BlockProgress name_step = [&](qsizetype a, qsizetype b) {
            in_progress = true;
            step(a, b);
            in_progress = false;
        };
        BlockRetry name_again;
        if (again) {
            name_again = [&](quint32 at, int tries, const std::exception_ptr &failure) {
                in_progress = true;
                const bool asked = again(at, tries, failure);
                in_progress = false;
                return asked;
            };
        }
        QByteArray name_data;
        try {
            name_data =
                read_block(NAME_MEMORY + quint32(NAME_SLOT_SIZE) * first, name_bytes, FUNCTION_MEMORY_ALT, name_step, name_again);
        } catch (...) {
            if (in_progress)
                throw;
            throw RecordNameError(std::current_exception());
        }
        for (qsizetype at = 0; at + NAME_SLOT_SIZE <= name_data.size(); at += NAME_SLOT_SIZE) {
            QByteArrayView slot = QByteArrayView(name_data).sliced(at, NAME_LENGTH);
            const qsizetype end = slot.indexOf('\0');
            result.names.append(QString::fromLatin1(end < 0 ? slot : slot.first(end)));
        }
    }

    result.records.reserve(record_data.size() / RECORD_SIZE);
    for (qsizetype at = 0; at + RECORD_SIZE <= record_data.size(); at += RECORD_SIZE)
        result.records.append(record_data.mid(at, RECORD_SIZE));
    return result;
}

}  // namespace orvantis
