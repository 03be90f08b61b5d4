#include "records/read_worker.h"

#include "records/acceptance.h"

#include <algorithm>
#include <limits>
#include <string>

namespace orvantis {

static_assert(quint64(RECORD_MEMORY) + quint64(MAX_RECORD_COUNT) * RECORD_SIZE <= NAME_MEMORY);
static_assert(quint64(RECORD_MEMORY) + quint64(MAX_RECORD_COUNT + 1) * RECORD_SIZE > NAME_MEMORY);

namespace {

std::string message_of(const std::exception_ptr &cause)
{
    try {
        if (cause)
            std::rethrow_exception(cause);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
    }
    return "read failed";
}

// Runs one stage: any failure but a cancel leaves it as a ReadStageError.
template <typename Stage>
auto in_stage(const char *name, Stage &&stage)
{
    try {
        return stage();
    } catch (const ReadCancelled &) {
        throw;
    } catch (...) {
        throw ReadStageError(QString::fromLatin1(name), std::current_exception());
    }
}

void checkpoint(const CancelTest &cancelled)
{
    if (cancelled && cancelled())
        throw ReadCancelled();
}

// Tries of one memory block: the first and up to two more.
constexpr int BLOCK_TRIES = 3;

// Memory reads change nothing on the instrument, so a block whose exchange
// failed is asked again: after a time-out, a CRC mismatch, a short response
// or any other reply that breaks the protocol, with the link still up. A
// link that failed ("HID read failed": the device is gone) is not asked
// again, and a cancel pressed meanwhile stops the read before the next try.
SpectralDevice::BlockRetry block_retry(SpectralDevice &device, const CancelTest &cancelled)
{
    return [&device, &cancelled](quint32, int tries, const std::exception_ptr &failure) {
        if (tries >= BLOCK_TRIES)
            return false;
        try {
            std::rethrow_exception(failure);
        } catch (const ProtocolError &) {
        } catch (const CommunicationError &) {
            if (!device.transport().connected())
                return false;
        } catch (...) {
            return false;
        }
        checkpoint(cancelled);
        return true;
    };
}

}  // namespace

ReadStageError::ReadStageError(QString stage, std::exception_ptr cause)
    : std::runtime_error(message_of(cause)), _stage(std::move(stage)), _cause(std::move(cause))
{
}

ReadFailure ReadFailure::from(std::exception_ptr error)
{
    ReadFailure failure;
    failure.error = error;
    failure.stage = QStringLiteral("records");
    try {
        std::rethrow_exception(error);
    } catch (const ReadCancelled &) {
        failure.cancelled = true;
    } catch (const ReadStageError &e) {
        failure.stage = e.stage();
        try {
            std::rethrow_exception(e.cause());
        } catch (const RecordNameError &) {
            failure.name_failure = true;
        } catch (...) {
        }
    } catch (...) {
    }
    return failure;
}

Message read_failure_message(const ReadFailure &failure)
{
    if (failure.stage == QLatin1String("units"))
        return {QStringLiteral("读取单位编号失败!"), QStringLiteral("Failed to read unit no!")};
    if (failure.stage == QLatin1String("mode"))
        return {QStringLiteral("读取模式失败!"), QStringLiteral("Failed to read mode!")};
    if (failure.stage == QLatin1String("count"))
        return {QStringLiteral("读取记录数量失败!"), QStringLiteral("Failed to Read Record Number！")};
    if (failure.name_failure)
        return {QStringLiteral("读取记录名称失败!"), QStringLiteral("Failed to Read Record Name！")};
    return load_failure_message();
}

Message load_failure_message()
{
    return {QStringLiteral("读取记录数据失败!"), QStringLiteral("Failed to Read Record Data！")};
}

ReadResult read_records_from(SpectralDevice &device, int family, const CancelTest &cancelled,
                             const SpectralDevice::Progress &report, const CountReport &counted,
                             quint32 first, const RecordChunk &chunk)
{
    ReadResult result;
    checkpoint(cancelled);
    result.unit_numbers = in_stage("units", [&] { return device.units(); });
    result.mode = in_stage("mode", [&] { return has_mode(family) ? int(device.mode(family)) : 0; });
    checkpoint(cancelled);
    const quint32 count = in_stage("count", [&] {
        const quint32 reported = device.count();
        // Records past this would run into name memory and wrap the 32-bit address.
        if (reported > MAX_RECORD_COUNT)
            throw ProtocolError("record count " + std::to_string(reported) + " exceeds the record memory");
        return reported;
    });
    if (counted)
        counted(count);
    if (count > first && chunk) {
        const SpectralDevice::BlockRetry again = block_retry(device, cancelled);
        // Blocks of the whole read, as one read would count them.
        const auto blocks = [](qint64 bytes) { return (bytes + BLOCK_SIZE - 1) / BLOCK_SIZE; };
        const qint64 wanted = qint64(count) - first;
        const bool named = family == 4 || family == 6;  // the families with names
        const qint64 total = blocks(RECORD_SIZE * wanted) + (named ? blocks(NAME_SLOT_SIZE * wanted) : 0);
        const int shown_total = int(std::min<qint64>(total, std::numeric_limits<int>::max()));
        qint64 before = 0;  // blocks of the batches before this one
        for (quint32 at = first; at < count;) {
            const quint32 end = at + std::min(RECORDS_PER_CHUNK, count - at);
            qint64 done = 0;
            const SpectralDevice::Progress step = [&](int batch_done, int) {
                done = batch_done;
                if (report)
                    report(int(std::min<qint64>(before + done, shown_total)), shown_total);
            };
            RecordSet set = in_stage("records", [&] { return device.records(family, end, step, again, at); });
            before += done;
            chunk(result, at, std::move(set));
            at = end;
        }
    } else if (count > first) {
        const SpectralDevice::BlockRetry again = block_retry(device, cancelled);
        RecordSet set = in_stage("records", [&] { return device.records(family, count, report, again, first); });
        result.records = std::move(set.records);
        result.names = std::move(set.names);
    }
    return result;
}

ReadFunction record_reader(SpectralDevice &device, int family)
{
    return [&device, family](const CancelTest &cancelled, const SpectralDevice::Progress &report) {
        return read_records_from(device, family, cancelled, report);
    };
}

ReadWorker::ReadWorker(ReadFunction function_)
    : function(std::move(function_)), _signals(new ReadSignals, [](ReadSignals *s) { s->deleteLater(); })
{
    setAutoDelete(false);
}

ReadWorker::~ReadWorker() = default;

void ReadWorker::_progress(int value, int total)
{
    if (cancel_event.load())
        throw ReadCancelled();
    emit _signals->progress(value, total);
}

void ReadWorker::run()
{
    // Keeps the signal object alive until the last emission has returned,
    // even if the host drops this worker as soon as `finished` arrives.
    const std::shared_ptr<ReadSignals> out = _signals;
    try {
        ReadResult result = function([this] { return cancel_event.load(); },
                                     [this](int value, int total) { _progress(value, total); });
        if (cancel_event.load())
            throw ReadCancelled();
        emit out->result(result);
    } catch (...) {
        emit out->error(ReadFailure::from(std::current_exception()));
    }
    emit out->finished();
}

}  // namespace orvantis
