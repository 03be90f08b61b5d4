#pragma once
// The command line's work on the instrument. It is found and accepted the
// way the connection supervisor and the records page do it (presence, open,
// identity, acceptance, then its settings); it is then listed, or every
// record is read with the background read's stages and written to a file
// with the texts the records page shows and exports. Nothing is written to
// the instrument. One thread; the read runs on it.

#include "cli/console.h"
#include "comm/hid_backend.h"
#include "comm/linker_usb.h"
#include "config/config.h"
#include "core/device.h"
#include "protocol/spectral_protocol.h"
#include "records/acceptance.h"
#include "records/read_worker.h"
#include "records/table_export.h"

#include <QString>
#include <QStringList>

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

enum class FileFormat { Xls, Csv };

// By the path's suffix in any case: ".xls" or ".csv"; nothing for any other.
std::optional<FileFormat> file_format(const QString &path);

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
    // can't open or can't identify it is followed by another; a refusal, and
    // a node that another program holds (ALREADY_RUNNING, "Device already
    // opened!"), end the search at once. SUCCESS, REFUSED, or what the last
    // attempt met:
    // NO_INSTRUMENT (nothing there) or CANNOT_OPEN (no permission, an open or
    // identity failure, settings no layout serves); every failure is told on
    // the console's error stream.
    int find(int wait_seconds);

    // After find: serial, meter, firmware, family, mode and the record count
    // as key=value lines. READ_FAILED when the count can't be read.
    int list();

    // After find: reads every record and writes them to `path` as the
    // records page would export them after Read Records, with progress.
    // READ_FAILED or NOT_WRITTEN (`path` then untouched) or SUCCESS.
    int export_records(const QString &path, FileFormat format);

    // What find accepted.
    const Identity &identity() const { return _identity; }
    int family() const { return _family; }
    const InstrumentSettings &settings() const { return _settings; }

private:
    enum class Found { Ready, Absent, Failed, Refused };
    struct Attempt {
        Found found = Found::Absent;
        std::exception_ptr failure;  // Failed, Refused
    };
    Attempt _attempt();
    // Tells the message (and the failure's own text below it): READ_FAILED.
    int _read_failed(const Message &message, const std::exception_ptr &failure) const;

    const Tables &_tables;
    const Console &_console;
    bool _chinese;
    LinkerUSB _transport;
    SpectralDevice _device{_transport};
    Identity _identity;
    int _family = 0;
    InstrumentSettings _settings;
    std::optional<QStringList> _labels;  // headers of the accepted settings
};

}  // namespace orvantis::cli
