#pragma once
// The command line's work on the instrument. It is found and accepted the
// way the connection supervisor and the records page do it (presence, open,
// identity, acceptance, then its settings); it is then listed, or every
// record is read with the background read's stages and written to a file
// with the texts the records page shows and exports. Nothing is written to
// the instrument. One thread; the read runs on it.

#include "cli/console.h"
#include "comm/device_groups.h"
#include "comm/hid_backend.h"
#include "comm/linker_usb.h"
#include "config/config.h"
#include "core/device.h"
#include "protocol/spectral_protocol.h"
#include "records/acceptance.h"
#include "records/json_export.h"
#include "records/read_worker.h"
#include "records/table_export.h"
#include "report/report_data.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvantis::cli {

// The three tables, read once per run.
struct Tables {
    ModelTable models;
    UnitTable units;
    ProbeTable probes;

    // ConfigError when one can't be used.
    static Tables load();
};

enum class FileFormat { Xls, Csv, Json };

// By the path's suffix in any case: ".xls", ".csv" or ".json"; nothing for
// any other.
std::optional<FileFormat> file_format(const QString &path);
// By its name in any case: "xls", "csv" or "json"; nothing for any other.
std::optional<FileFormat> format_named(const QString &name);

// The path that stands for standard output.
inline const QString STANDARD_OUTPUT = QStringLiteral("-");

// What an export writes, and how.
struct ExportRequest {
    QString path;  // STANDARD_OUTPUT: the bytes go to the console's `out`
    FileFormat format = FileFormat::Xls;
    quint32 first = 0;   // 0-based: records before it are not read
    bool quiet = false;  // no progress, no success line
    // For JSON: fields of their own beside each row's cells (spectra,
    // colours), made for each batch of records as it arrives from that
    // batch (the hook's row counts within it); empty: bands and colour.
    std::function<JsonRowHook(int family, const ReadResult &result)> json_fields;
    // Set: a PDF report drawn by this writer in place of the format's file
    // (never to standard output), on this paper, naming this version.
    ReportWriter report;
    ReportPaper paper = ReportPaper::A4;
    QString version;
};

class Session {
public:
    // The backend outlives the session. `chinese` picks messages and texts.
    Session(HidBackend &backend, const Tables &tables, const Console &console, bool chinese);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Attempts, one second apart like the supervisor's polls, until the
    // instrument is found, identified and accepted, or `wait_seconds` have
    // passed (always at least one attempt). An attempt that finds nothing,
    // can't open or can't identify it, or finds its node held by another
    // program (ALREADY_RUNNING, "Device already opened!" when the time is
    // up), is followed by another; a refusal ends the search at once.
    // SUCCESS, REFUSED, or what the last
    // attempt met:
    // NO_INSTRUMENT (nothing there) or CANNOT_OPEN (no permission, an open or
    // identity failure, settings no layout serves); every failure is told on
    // the console's error stream. Several meters attached, none chosen and
    // no serial asked for: USAGE_ERROR, told as "several instruments
    // attached; choose one with --serial".
    int find(int wait_seconds);

    // Only the meter whose serial number reads `serial` counts as found;
    // the others are passed over without a word.
    void set_serial(const QString &serial) { _serial = serial; }
    // Only the interfaces of this device (a DeviceGroup) are looked at.
    void choose_device(const QByteArray &device);

    // After find: serial, meter, firmware, family, mode, the record count
    // and the opened interface's path as key=value lines, written at once.
    // READ_FAILED when the count can't be read, NOT_WRITTEN when the lines
    // can't be written. `with_state`: "state=ok" first (one of several
    // meters' blocks).
    int list(bool with_state = false);

    // After find (whatever it returned): the meter as one JSON object,
    // {"state", "serial", "model", "firmware", "family", "mode", "count",
    // "path"}; all but state and path null unless `found` is SUCCESS.
    // `path` is the meter's when find didn't open it.
    QJsonObject list_object(int found, const QByteArray &path);

    // What find met, for scripts: "ok", "refused: low firmware", "refused:
    // unknown model", "in use", "no permission", "can't open"; empty when no
    // meter was there.
    const QString &state() const { return _state; }

    // After find: reads the records (from request.first on) and writes them
    // as the records page would export them after Read Records, with
    // progress. READ_FAILED or NOT_WRITTEN (the file then untouched) or SUCCESS;
    // FEWER_RECORDS, told with the count and nothing written, when the meter
    // holds fewer than request.first records.
    int export_records(const ExportRequest &request);

    // What find accepted.
    const Identity &identity() const { return _identity; }
    int family() const { return _family; }
    const InstrumentSettings &settings() const { return _settings; }

private:
    enum class Found { Ready, Absent, Failed, Refused, Several };
    struct Attempt {
        Found found = Found::Absent;
        std::exception_ptr failure;  // Failed, Refused
    };
    Attempt _attempt();
    // Opens the chosen group and reads its identity: Ready, Failed, or
    // Absent when a serial was asked for and this meter has another.
    Attempt _identify(Identity &identity);
    // Tells the message (and the failure's own text below it): READ_FAILED.
    int _read_failed(const Message &message, const std::exception_ptr &failure) const;
    // Ctrl+C stopped the run: says so (`shown`: the file as named to the
    // user) and gives INTERRUPTED.
    int _interrupted(const QString &shown, bool to_output) const;

    const Tables &_tables;
    const Console &_console;
    bool _chinese;
    QString _serial;
    bool _device_chosen = false;
    OneDeviceBackend _group;
    LinkerUSB _transport{_group};
    SpectralDevice _device{_transport};
    Identity _identity;
    int _family = 0;
    InstrumentSettings _settings;
    std::optional<QStringList> _labels;  // headers of the accepted settings
    QString _state;
};

}  // namespace orvantis::cli
