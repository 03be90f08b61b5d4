#include "cli/session.h"

#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "records/access_denied.h"
#include "records/initialization_error.h"
#include "records/layouts.h"
#include "records/row_texts.h"

#include <QDir>

#include <chrono>
#include <exception>

namespace orvantis::cli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds ATTEMPT_INTERVAL{1000};  // the supervisor's poll period

QString what_of(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return {};
}

}  // namespace

Tables Tables::load() { return {load_models(), load_units(), load_probes()}; }

std::optional<FileFormat> file_format(const QString &path)
{
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return FileFormat::Xls;
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return FileFormat::Csv;
    return std::nullopt;
}

Session::Session(HidBackend &backend, const Tables &tables, const Console &console, bool chinese)
    : _tables(tables), _console(console), _chinese(chinese), _transport(backend)
{
}

Session::~Session() { _transport.close(); }

Session::Attempt Session::_attempt()
{
    // A presence query that fails counts as absent, as in the supervisor.
    try {
        if (_transport.presence() == LinkerUSB::Presence::Absent)
            return {Found::Absent, nullptr};
    } catch (...) {
        return {Found::Absent, nullptr};
    }
    Identity identity;
    try {
        _transport.close();
        _transport.open();
        identity = _device.identity();
    } catch (...) {
        return {Found::Failed, std::current_exception()};
    }
    ModelEntry model;
    try {
        model = accept_instrument(identity, _tables.models);
    } catch (const InitializationError &) {
        return {Found::Refused, std::current_exception()};
    }
    const InstrumentSettings settings = read_settings(_device, model.ui_index);
    // Settings no layout serves fail the attempt, as they fail the page's
    // initialize and so the supervisor's attempt.
    try {
        _labels = header_labels(model.ui_index, settings.mode, settings.unit_numbers, _tables.units, _chinese);
    } catch (...) {
        return {Found::Failed, std::current_exception()};
    }
    _identity = identity;
    _family = model.ui_index;
    _settings = settings;
    return {Found::Ready, nullptr};
}

int Session::find(int wait_seconds)
{
    const Clock::time_point start = _console.now();
    const Clock::time_point deadline = start + std::chrono::seconds(wait_seconds);
    Attempt attempt;
    for (int k = 0;; ++k) {
        attempt = _attempt();
        if (attempt.found == Found::Ready || attempt.found == Found::Refused)
            break;
        // Another program holds the meter: refused at once, as another copy is.
        if (attempt.found == Found::Failed && node_in_use(attempt.failure))
            break;
        // The next attempt one period after the last one was due; none once
        // the time is up (a slow attempt may have used it).
        const Clock::time_point next = start + (k + 1) * ATTEMPT_INTERVAL;
        if (k >= wait_seconds || _console.now() > deadline)
            break;
        _console.wait(std::chrono::duration_cast<std::chrono::milliseconds>(next - _console.now()));
    }

    switch (attempt.found) {
    case Found::Ready:
        return SUCCESS;
    case Found::Refused:
        try {
            std::rethrow_exception(attempt.failure);
        } catch (const InitializationError &error) {
            _console.tell(_chinese ? error.cn() : error.en());
        }
        return REFUSED;
    case Found::Absent:
        _console.tell(_chinese ? QStringLiteral("%1 秒内未找到仪器。").arg(wait_seconds)
                               : QStringLiteral("No instrument found within %1 s.").arg(wait_seconds));
        return NO_INSTRUMENT;
    case Found::Failed:
        break;
    }
    _transport.close();
    if (node_in_use(attempt.failure)) {
        _console.tell(QStringLiteral("Device already opened!"));  // English in every case, as the window says it
        return ALREADY_RUNNING;
    }
    // Access to the node refused: the line that says how to mend it.
    if (const std::optional<QString> node = permission_denied_node(attempt.failure)) {
        _console.tell(no_permission_text(_chinese, *node));
    } else {
        _console.tell(identification_failure_message().text(_chinese));
        if (const QString detail = what_of(attempt.failure); !detail.isEmpty())
            _console.tell(QStringLiteral("(%1)").arg(detail));
    }
    return CANNOT_OPEN;
}

int Session::_read_failed(const Message &message, const std::exception_ptr &failure) const
{
    _console.tell(message.text(_chinese));
    // What went wrong underneath, for whoever reads the log.
    if (const QString detail = what_of(failure); !detail.isEmpty())
        _console.tell(QStringLiteral("(%1)").arg(detail));
    return READ_FAILED;
}

int Session::list()
{
    quint32 count = 0;
    try {
        count = _device.count();
    } catch (...) {
        ReadFailure failure;
        failure.stage = QStringLiteral("count");
        failure.error = std::current_exception();
        return _read_failed(read_failure_message(failure), failure.error);
    }
    // Keys and values are the same in both languages: scripts read them.
    _console.print(QStringLiteral("serial=%1").arg(_identity.serial_number));
    _console.print(QStringLiteral("meter=%1").arg(_identity.meter_number));
    _console.print(QStringLiteral("firmware=%1").arg(firmware_text(_identity.firmware)));
    _console.print(QStringLiteral("family=%1").arg(_family));
    _console.print(QStringLiteral("mode=%1").arg(_settings.mode));
    _console.print(QStringLiteral("records=%1").arg(count));
    return SUCCESS;
}

int Session::export_records(const QString &path, FileFormat format)
{
    ReadProgress progress(_console, _chinese);
    ReadResult result;
    try {
        result = read_records_from(
            _device, _family, {}, [&progress](int done, int total) { progress.blocks(done, total); },
            [&progress](quint32 count) { progress.counted(count); });
    } catch (...) {
        progress.end();
        const ReadFailure failure = ReadFailure::from(std::current_exception());
        return _read_failed(read_failure_message(failure), failure.error);
    }
    progress.end();

    // As the records page loads a read: headers from the instrument's
    // settings now (the accepted ones when these give none), the ZQ-T4 cycle
    // from the start, every record a row; any failure there is the load's.
    std::optional<QStringList> labels;
    TableTexts table;
    try {
        labels = header_labels(_family, result.mode, result.unit_numbers, _tables.units, _chinese);
        if (!labels)
            labels = _labels;
        if (!labels)
            return _read_failed(load_failure_message(), nullptr);
        const RowContext context{_family, result.mode, result.unit_numbers, _tables.units, _tables.probes, _chinese};
        int zq_t4_group = 0;
        const RowBatch batch = rows_texts(context, result.records, result.names, zq_t4_group);
        if (batch.failure)
            return _read_failed(load_failure_message(), batch.failure);
        table.header = exported_headers(*labels);
        table.rows.reserve(batch.rows.size());
        for (const RowTexts &row : batch.rows)
            table.rows.append(table_cells(_family, row));
    } catch (const std::exception &) {
        return _read_failed(load_failure_message(), std::current_exception());
    }

    try {
        if (format == FileFormat::Xls)
            save_xls(table, path);
        else
            save_csv(table, path);
    } catch (const std::exception &error) {
        const QString shown = QDir::toNativeSeparators(path);
        QString reason = QString::fromLocal8Bit(error.what());
        // The writers name the file themselves; the line names it once.
        const QString named = QStringLiteral("can't write %1: ").arg(path);
        if (reason.startsWith(named))
            reason = reason.mid(named.size());
        _console.tell(_chinese ? QStringLiteral("无法写入文件 %1：%2").arg(shown, reason)
                               : QStringLiteral("Can't write the file %1: %2").arg(shown, reason));
        return NOT_WRITTEN;
    }
    const QString rows = QString::number(table.rows.size());
    const QString shown = QDir::toNativeSeparators(path);
    _console.tell(_chinese ? QStringLiteral("已导出 %1 条记录到 %2。").arg(rows, shown)
                           : QStringLiteral("Exported %1 records to %2.").arg(rows, shown));
    return SUCCESS;
}

}  // namespace orvantis::cli
