#include "cli/session.h"

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "core/xls_workbook.h"
#include "records/access_denied.h"
#include "records/atomic_file.h"
#include "records/colour.h"
#include "records/initialization_error.h"
#include "records/layouts.h"
#include "records/row_texts.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <exception>
#include <new>
#include <optional>

namespace orvantis::cli {

namespace {

// The errno behind a failed save: a FileWriteError's, also as the cause of a
// workbook's error; 0 when none is known.
int write_error_of(const std::exception &error)
{
    if (const auto *write = dynamic_cast<const FileWriteError *>(&error))
        return write->error();
    if (const auto *book = dynamic_cast<const WorkbookError *>(&error); book && book->cause()) {
        try {
            std::rethrow_exception(book->cause());
        } catch (const FileWriteError &cause) {
            return cause.error();
        } catch (...) {
        }
    }
    return 0;
}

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

// A memory block that failed on every try, named as "block at 0x80B31400:
// CRC mismatch, 3 tries", also under a record-name failure.
std::optional<QString> block_failure_of(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const BlockReadError &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (const ReadStageError &e) {
        return block_failure_of(e.cause());
    } catch (const RecordNameError &e) {
        return block_failure_of(e.cause());
    } catch (...) {
    }
    return std::nullopt;
}

// The count stage found fewer records than --from skips: the read stops there.
struct FewerRecords {
    quint32 count = 0;
};

}  // namespace

Tables Tables::load() { return {load_models(), load_units(), load_probes()}; }

std::optional<FileFormat> file_format(const QString &path)
{
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return FileFormat::Xls;
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return FileFormat::Csv;
    if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return FileFormat::Json;
    return std::nullopt;
}

std::optional<FileFormat> format_named(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("xls"))
        return FileFormat::Xls;
    if (lower == QLatin1String("csv"))
        return FileFormat::Csv;
    if (lower == QLatin1String("json"))
        return FileFormat::Json;
    return std::nullopt;
}

Session::Session(HidBackend &backend, const Tables &tables, const Console &console, bool chinese)
    : _tables(tables), _console(console), _chinese(chinese), _group(backend)
{
}

void Session::choose_device(const QByteArray &device)
{
    _device_chosen = true;
    _group.choose(device);
}

Session::Attempt Session::_identify(Identity &identity)
{
    try {
        _transport.close();
        _transport.open();
        identity = _device.identity();
    } catch (...) {
        return {Found::Failed, std::current_exception()};
    }
    if (!_serial.isEmpty() && QString::number(identity.serial_number) != _serial) {
        _transport.close();
        return {Found::Absent, nullptr};
    }
    return {Found::Ready, nullptr};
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
    if (_device_chosen) {
        if (const Attempt opened = _identify(identity); opened.found != Found::Ready)
            return opened;
    } else {
        // Each meter is a group of interfaces; without a serial to look for,
        // the choice must be the user's when there are several.
        QList<DeviceGroup> groups;
        try {
            _group.choose_all();
            groups = _group.groups();
        } catch (...) {
            return {Found::Absent, nullptr};
        }
        if (groups.size() > 1 && _serial.isEmpty())
            return {Found::Several, nullptr};
        // The wanted meter's own state decides, not the last one tried: a
        // meter that could not be identified (held by another program
        // first of all) may be the wanted one, which no other meter's
        // serial rules out.
        Attempt outcome{Found::Absent, nullptr};
        for (const DeviceGroup &group : groups) {
            _group.choose(group.device);
            const Attempt tried = _identify(identity);
            if (tried.found == Found::Ready) {
                outcome = tried;
                break;
            }
            if (tried.found == Found::Failed
                && (outcome.found != Found::Failed || (node_in_use(tried.failure) && !node_in_use(outcome.failure))))
                outcome = tried;
        }
        if (outcome.found != Found::Ready) {
            _group.choose_all();
            return outcome;
        }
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
        if (attempt.found == Found::Ready || attempt.found == Found::Refused || attempt.found == Found::Several)
            break;
        // Another program holding the meter may let it go within --wait (a
        // nightly job waits for the window to close): asked again like a
        // meter not yet there.
        // The next attempt one period after the last one was due; none once
        // the time is up (a slow attempt may have used it).
        const Clock::time_point next = start + (k + 1) * ATTEMPT_INTERVAL;
        if (k >= wait_seconds || _console.now() > deadline)
            break;
        _console.wait(std::chrono::duration_cast<std::chrono::milliseconds>(next - _console.now()));
    }

    switch (attempt.found) {
    case Found::Ready:
        _state = QStringLiteral("ok");
        return SUCCESS;
    case Found::Refused:
        try {
            std::rethrow_exception(attempt.failure);
        } catch (const InitializationError &error) {
            _console.tell(_chinese ? error.cn() : error.en());
            _state = error.en() == QLatin1String("The instrument version is too low!")
                         ? QStringLiteral("refused: low firmware")
                         : QStringLiteral("refused: unknown model");
        }
        return REFUSED;
    case Found::Several:
        _console.tell(_chinese ? QStringLiteral("连接了多台仪器；请用 --serial 选择一台")
                               : QStringLiteral("several instruments attached; choose one with --serial"));
        return USAGE_ERROR;
    case Found::Absent:
        if (!_serial.isEmpty())
            _console.tell(_chinese ? QStringLiteral("%1 秒内未找到序列号为 %2 的仪器。").arg(wait_seconds).arg(_serial)
                                   : QStringLiteral("No instrument with serial %1 found within %2 s.")
                                         .arg(_serial)
                                         .arg(wait_seconds));
        else
            _console.tell(_chinese ? QStringLiteral("%1 秒内未找到仪器。").arg(wait_seconds)
                                   : QStringLiteral("No instrument found within %1 s.").arg(wait_seconds));
        return NO_INSTRUMENT;
    case Found::Failed:
        break;
    }
    _transport.close();
    if (node_in_use(attempt.failure)) {
        _state = QStringLiteral("in use");
        _console.tell(already_opened_text(_chinese));
        return ALREADY_RUNNING;
    }
    // Access to the node refused: the line that says how to mend it.
    if (const std::optional<QString> node = permission_denied_node(attempt.failure)) {
        _state = QStringLiteral("no permission");
        _console.tell(no_permission_text(_chinese, *node));
    } else {
        _state = QStringLiteral("can't open");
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
    if (const QString detail = block_failure_of(failure).value_or(what_of(failure)); !detail.isEmpty())
        _console.tell(QStringLiteral("(%1)").arg(detail));
    return READ_FAILED;
}

int Session::_interrupted(const QString &shown, bool to_output) const
{
    if (to_output)
        _console.tell(_chinese ? QStringLiteral("已中断：输出不完整。") : QStringLiteral("Interrupted: the output is incomplete."));
    else
        _console.tell(_chinese ? QStringLiteral("已中断：%1 未写入（原有文件保持不变）。").arg(shown)
                               : QStringLiteral("Interrupted: %1 not written (a file already there is unchanged).").arg(shown));
    return INTERRUPTED;
}

int Session::list(bool with_state)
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
    QStringList lines;
    if (with_state)
        lines << QStringLiteral("state=ok");
    lines << QStringLiteral("serial=%1").arg(_identity.serial_number)
          << QStringLiteral("meter=%1").arg(_identity.meter_number)
          << QStringLiteral("firmware=%1").arg(firmware_text(_identity.firmware))
          << QStringLiteral("family=%1").arg(_family) << QStringLiteral("mode=%1").arg(_settings.mode)
          << QStringLiteral("records=%1").arg(count)
          << QStringLiteral("path=%1").arg(QString::fromLocal8Bit(_group.opened_path()));
    if (const QString reason = _console.put((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit());
        !reason.isEmpty()) {
        _console.tell(_chinese ? QStringLiteral("无法写入标准输出：%1").arg(reason)
                               : QStringLiteral("Can't write to standard output: %1").arg(reason));
        return NOT_WRITTEN;
    }
    return SUCCESS;
}

QJsonObject Session::list_object(int found, const QByteArray &path)
{
    QJsonObject meter;
    meter.insert(QStringLiteral("state"), _state.isEmpty() ? QStringLiteral("absent") : _state);
    meter.insert(QStringLiteral("path"), QString::fromLocal8Bit(found == SUCCESS ? _group.opened_path() : path));
    if (found != SUCCESS) {
        for (const char *key : {"serial", "model", "firmware", "family", "mode", "count"})
            meter.insert(QLatin1String(key), QJsonValue());
        return meter;
    }
    meter.insert(QStringLiteral("serial"), QString::number(_identity.serial_number));
    meter.insert(QStringLiteral("model"), qint64(_identity.meter_number));
    meter.insert(QStringLiteral("firmware"), firmware_text(_identity.firmware));
    meter.insert(QStringLiteral("family"), _family);
    meter.insert(QStringLiteral("mode"), _settings.mode);
    try {
        meter.insert(QStringLiteral("count"), qint64(_device.count()));
    } catch (...) {
        meter.insert(QStringLiteral("count"), QJsonValue());
        meter.insert(QStringLiteral("state"), QStringLiteral("count unreadable"));
    }
    return meter;
}

int Session::export_records(const ExportRequest &request)
{
    const bool to_output = request.path == STANDARD_OUTPUT;
    const QString shown = to_output ? (_chinese ? QStringLiteral("标准输出") : QStringLiteral("standard output"))
                                    : QDir::toNativeSeparators(request.path);
    const auto not_written = [&](QString reason, int error = 0) {
        // The writers name the file themselves; the line names it once.
        const QString named = QStringLiteral("can't write %1: ").arg(request.path);
        if (reason.startsWith(named))
            reason = reason.mid(named.size());
        // A cause we have words for is told in them, all of the line in one language.
        if (const std::optional<Message> words = write_failure_words(error))
            reason = words->text(_chinese);
        _console.tell(_chinese ? QStringLiteral("无法写入文件 %1：%2").arg(shown, reason)
                               : QStringLiteral("Can't write the file %1: %2").arg(shown, reason));
        return NOT_WRITTEN;
    };
    const auto output_failed = [&](const QString &reason, int error) {
        // A reader that went away (`| head`) has what it wanted: under
        // --quiet that ends the run without a word.
        if (!(request.quiet && _console.closed_pipe(error)))
            _console.tell(_chinese ? QStringLiteral("无法写入标准输出：%1").arg(reason)
                                   : QStringLiteral("Can't write to standard output: %1").arg(reason));
        return NOT_WRITTEN;
    };

    // JSON and CSV are written as the records arrive, a batch at a time:
    // to standard output at once, to a file through a temporary file that
    // replaces FILE only when complete. A workbook is built whole at the end.
    // A report is drawn whole at the end, like a workbook.
    const bool report = bool(request.report);
    const bool streamed = !report && request.format != FileFormat::Xls;
    const CsvStyle csv_style = to_output ? CsvStyle::Stream : CsvStyle::File;
    std::optional<AtomicFile> file;
    if (streamed && !to_output) {
        try {
            file.emplace(request.path);
        } catch (const FileWriteError &error) {
            return not_written(QString::fromLocal8Bit(error.what()), error.error());
        }
    }
    struct OutputFailed {
        QString reason;
        int error = 0;
    };
    const auto write = [&](const QByteArray &bytes) {
        if (file) {
            file->write(bytes);
        } else if (const QString reason = _console.put(bytes); !reason.isEmpty()) {
            throw OutputFailed{reason, _console.last_error};
        }
    };

    // The first records (or the end of a read of none) decide the table:
    // headers from the instrument's settings now (the accepted ones when
    // these give none), the ZQ-T4 cycle from before --from; any failure
    // there is the load's.
    struct LoadFailed {
        std::exception_ptr cause;
    };
    bool started = false;
    int mode = _settings.mode;
    std::optional<QStringList> labels;
    TableTexts table;  // the workbook's rows; only the header for the others
    ReportData report_data;  // a report's records
    qsizetype rows = 0;
    int zq_t4_group = 0;
    const auto start = [&](const ReadResult &so_far) {
        started = true;
        try {
            labels = header_labels(_family, so_far.mode, so_far.unit_numbers, _tables.units, _chinese);
            const bool now = labels.has_value();
            if (!labels)
                labels = _labels;
            if (!labels)
                throw LoadFailed{nullptr};
            mode = now ? so_far.mode : _settings.mode;
            table.header = exported_headers(*labels);
            if (report) {
                const QList<quint16> &units = now ? so_far.unit_numbers : _settings.unit_numbers;
                report_data.serial = QString::number(_identity.serial_number);
                report_data.model = _identity.meter_number;
                report_data.firmware = firmware_text(_identity.firmware);
                report_data.family = _family;
                report_data.mode = mode;
                report_data.columns = report_columns(_family, mode, units, _tables.units, _chinese);
                if (has_spectrum(_family))
                    report_data.band_unit = report_band_unit(units, _tables.units);
                report_data.chinese = _chinese;
                report_data.paper = request.paper;
                report_data.version = request.version;
                return;
            }
            if (request.format == FileFormat::Csv) {
                write((file ? QByteArray(CSV_BYTE_ORDER_MARK) : QByteArray()) + csv_row(table.header, csv_style));
            } else if (request.format == FileFormat::Json) {
                JsonTable head;
                head.meter = {QString::number(_identity.serial_number), _identity.meter_number,
                              firmware_text(_identity.firmware), _family, mode};
                head.columns =
                    json_columns(_family, mode, now ? so_far.unit_numbers : _settings.unit_numbers, _tables.units);
                if (has_spectrum(_family))
                    for (int band = 0; band < COLOUR_BANDS; ++band)
                        head.wavelengths_nm.append(FIRST_BAND_NM + band * BAND_STEP_NM);
                write(json_head(head));
            }
        } catch (const LoadFailed &) {
            throw;
        } catch (const std::exception &) {
            throw LoadFailed{std::current_exception()};
        }
    };
    const auto batch = [&](const ReadResult &so_far, quint32 at, RecordSet &&set) {
        if (!started)
            start(so_far);
        const RowContext context{_family,        so_far.mode,    so_far.unit_numbers,
                                 _tables.units,  _tables.probes, _chinese,
                                 !report && request.format == FileFormat::Json};
        if (report) {
            try {
                add_report_records(report_data, context, set.records, set.names, at + 1, zq_t4_group);
            } catch (const std::exception &) {
                throw LoadFailed{std::current_exception()};
            }
            rows = report_data.records.size();
            return;
        }
        RowBatch texts = rows_texts(context, set.records, set.names, zq_t4_group);
        if (texts.failure)
            throw LoadFailed{texts.failure};
        if (request.format == FileFormat::Xls) {
            for (const RowTexts &row : texts.rows)
                table.rows.append(table_cells(_family, row));
            rows += texts.rows.size();
            return;
        }
        // Rows of a family with spectra carry their bands and colour beside
        // the cells (nothing is added for the others), unless the caller
        // gives fields of its own.
        JsonRowHook hook;
        ReadResult part;  // what a caller's hook is made from: this batch
        if (request.format == FileFormat::Json && request.json_fields) {
            part = {so_far.unit_numbers, so_far.mode, std::move(set.records), std::move(set.names)};
            hook = request.json_fields(_family, part);
        }
        QByteArray bytes;
        for (qsizetype i = 0; i < texts.rows.size(); ++i) {
            const QStringList cells = table_cells(_family, texts.rows[i]);
            if (request.format == FileFormat::Csv) {
                bytes += csv_row(cells, csv_style);
                continue;
            }
            JsonRowFields fields;
            fields.cells = &cells;
            fields.values = &texts.rows[i];
            fields.family = _family;
            QJsonObject extra;
            std::optional<RecordColour> colour;
            try {
                if (hook) {
                    hook(i, extra);
                    fields.extra = extra.isEmpty() ? nullptr : &extra;
                } else if (!request.json_fields && i < set.records.size()) {
                    colour = record_colour(_family, mode, set.records.at(i));
                    fields.colour = colour ? &*colour : nullptr;
                }
            } catch (const std::exception &) {
                throw LoadFailed{std::current_exception()};
            }
            append_json_row(bytes, qint64(at) + i + 1, fields, rows + i == 0);
        }
        write(bytes);
        rows += texts.rows.size();
    };

    ReadProgress progress(_console, _chinese, request.quiet, _console.columns);
    ReadResult result;
    try {
        result = read_records_from(
            _device, _family, [] { return interrupted(); },
            [&progress](int done, int total) {
                // Ctrl+C between two blocks: the read stops there.
                if (interrupted())
                    throw ReadCancelled();
                progress.blocks(done, total);
            },
            [&](quint32 count) {
                // --from N after N - 1 records is the next one to come (no
                // rows); fewer than that, and records were lost from the
                // memory: cleared, or another meter.
                if (count < request.first)
                    throw FewerRecords{count};
                // A family-6 table labels the ZQ-T4 probe cycle on from the
                // records before: with --from, that cycle is found by the
                // probe codes (the first four bytes of each record) just
                // before the first one read, back to the first other probe
                // or the first record; one small read each.
                if (_family == 6 && request.first > 0 && count > request.first) {
                    for (quint32 i = request.first; i-- > 0;) {
                        const QByteArray code =
                            _device.read_memory(RECORD_MEMORY + quint32(RECORD_SIZE) * i, 4, FUNCTION_MEMORY_ALT);
                        int cycle = 0;
                        if (!probe_label(_tables.probes, code, cycle).startsWith(QLatin1String("ZQ-T4")))
                            break;
                        ++zq_t4_group;
                    }
                }
                progress.counted(count - request.first);
            },
            request.first, batch);
        if (!started)
            start(result);
        if (request.format == FileFormat::Csv || request.format == FileFormat::Json) {
            if (request.format == FileFormat::Json)
                write(json_tail(rows > 0));
            if (file)
                file->commit();
        }
    } catch (const ReadCancelled &) {
        progress.end();
        return _interrupted(shown, to_output);
    } catch (const FewerRecords &fewer) {
        progress.end();
        const QString from = QString::number(quint64(request.first) + 1);
        _console.tell(_chinese ? QStringLiteral("仪器只存有 %1 条记录，少于 --from %2 所要求的 %3 条：它的存储已被清除或更换；"
                                                "请用 --from 1 从头读取。")
                                     .arg(fewer.count)
                                     .arg(from)
                                     .arg(request.first)
                               : QStringLiteral("The meter holds %1 records, fewer than the %3 before --from %2: its "
                                                "memory was cleared or replaced; read it again with --from 1.")
                                     .arg(fewer.count)
                                     .arg(from)
                                     .arg(request.first));
        return FEWER_RECORDS;
    } catch (const LoadFailed &failed) {
        progress.end();
        return _read_failed(load_failure_message(), failed.cause);
    } catch (const OutputFailed &failed) {
        progress.end();
        return output_failed(failed.reason, failed.error);
    } catch (const FileWriteError &error) {
        progress.end();
        return not_written(QString::fromLocal8Bit(error.what()), error.error());
    } catch (const std::bad_alloc &) {
        progress.end();
        return not_written(QStringLiteral("out of memory"));
    } catch (...) {
        progress.end();
        const ReadFailure failure = ReadFailure::from(std::current_exception());
        return _read_failed(read_failure_message(failure), failure.error);
    }
    progress.end();

    if (report) {
        report_data.exported = QDateTime::currentDateTime();
        try {
            AtomicFile pdf(request.path);
            PageProgress pages(_console, _chinese, request.quiet);
            const bool whole = request.report(
                report_data, pdf.device(), [&pages](int done, int total) { pages.pages(done, total); },
                [] { return interrupted(); });
            pages.end();
            if (!whole)
                return _interrupted(shown, false);  // the temporary file goes with `pdf`
            pdf.commit();
        } catch (const std::bad_alloc &) {
            return not_written(QStringLiteral("out of memory"));
        } catch (const std::exception &error) {
            return not_written(QString::fromLocal8Bit(error.what()));
        }
        if (!request.quiet)
            _console.tell(_chinese ? QStringLiteral("已将 %1 条记录的报告写入 %2。").arg(rows).arg(shown)
                                   : QStringLiteral("Wrote the report of %1 records to %2.").arg(rows).arg(shown));
        return SUCCESS;
    }
    if (request.format == FileFormat::Xls) {
        try {
            if (to_output) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                save_xls(table, buffer);
                if (const QString reason = _console.put(bytes); !reason.isEmpty())
                    return output_failed(reason, _console.last_error);
            } else {
                save_xls(table, request.path);
            }
        } catch (const std::exception &error) {
            return not_written(QString::fromLocal8Bit(error.what()), write_error_of(error));
        }
    }
    if (!request.quiet) {
        _console.tell(_chinese ? QStringLiteral("已导出 %1 条记录到 %2。").arg(rows).arg(shown)
                               : QStringLiteral("Exported %1 records to %2.").arg(rows).arg(shown));
    }
    return SUCCESS;
}

}  // namespace orvantis::cli
