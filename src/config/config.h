#pragma once
// Resource locations and the three read-only tables (units, models, probes),
// all INI files in the dialect that _ini reads. Read once per run, on the GUI
// thread; every call reads the disk again.

#include <QList>
#include <QMap>
#include <QString>

#include <stdexcept>

namespace orvantis {

// A configuration or resource file that can't be used: names the file, the
// line where there is one (0 otherwise) and what is wrong. Nothing in the
// program catches it before the start-up code reports it.
class ConfigError : public std::runtime_error {
public:
    ConfigError(const QString &file, int line, const QString &reason);
    QString file() const { return _file; }
    int line() const { return _line; }
    QString reason() const { return _reason; }
    // "<file>, line <n>: <reason>" (or without the line when there is none)
    QString describe() const;

private:
    QString _file;
    int _line;
    QString _reason;
};

// Exit code of a start stopped by a ConfigError.
inline constexpr int CONFIGURATION_FAILURE = 2;

// How a ConfigError is reported to the user (standard error, and a box where
// the window can show one), in both languages: the file, the line where there
// is one, and the problem.
QString configuration_error_text(const ConfigError &error);

struct Unit {
    int number = 0;
    QString name;      // may be empty
    int decimals = 0;  // digits after the decimal point, 0 .. MAX_DECIMALS
    friend bool operator==(const Unit &, const Unit &) = default;
};
// The most digits after the decimal point a unit may ask for: a single
// precision value carries no more, and a huge count would only fill a cell
// with zeros (or fail the read that formats it). More is a configuration error.
inline constexpr int MAX_DECIMALS = 9;
// Ascending by number; unit number n is element n.
using UnitTable = QList<Unit>;

struct ModelEntry {
    int ui_index = 0;      // layout family 1..6
    int min_firmware = 0;  // hundredths
    friend bool operator==(const ModelEntry &, const ModelEntry &) = default;
};
// meter number -> (family, minimum firmware)
using ModelTable = QMap<qint64, ModelEntry>;

// upper-case probe code -> probe name
using ProbeTable = QMap<QString, QString>;

// One INI section: its name, its values and where it and each key stood.
struct IniSection {
    QString name;
    int line = 0;
    QMap<QString, QString> values;
    QMap<QString, int> lines;
};
// Sections in file order; DEFAULT values already merged into each section.
using IniDocument = QList<IniSection>;

// The folder of the running executable, symbolic links resolved. Works
// without a QCoreApplication too.
QString application_dir();
// Where config/, image/ and ui/ lie: the application dir when it holds that
// tree (the build tree and an unpacked copy), else <application dir>/../share/orvantis
// (an installed prefix) when that exists, else the application dir.
QString resource_dir();
// resource_dir() + "/" + relative
QString resource_path(const QString &relative);
// <application dir>/<name> when that is a regular file (symbolic links
// followed), else <resource dir>/config/<name>.
QString config_file(const QString &name);

// Test seam: application_dir() answers dir (and resource_dir() follows it)
// until it is called with an empty string. The program never calls it.
void set_application_dir_for_testing(const QString &dir);
class ApplicationDirForTesting {
public:
    explicit ApplicationDirForTesting(const QString &dir) { set_application_dir_for_testing(dir); }
    ~ApplicationDirForTesting() { set_application_dir_for_testing(QString()); }
    ApplicationDirForTesting(const ApplicationDirForTesting &) = delete;
    ApplicationDirForTesting &operator=(const ApplicationDirForTesting &) = delete;
};

// UTF-8 text with a leading byte-order mark dropped; ConfigError naming file
// and the line of the first byte sequence that isn't UTF-8.
QString decode_utf8(const QByteArray &bytes, const QString &file);

// The INI document in path. A file that can't be opened or read (absent, no
// permission, a folder) is a document without sections; a syntax error or
// bytes that aren't UTF-8 raise ConfigError.
IniDocument _ini(const QString &path);
// The same dialect on bytes already read; file only names the source in errors.
IniDocument parse_ini(const QByteArray &bytes, const QString &file);

// Each loader reads its file again; a missing file is an empty table. A
// syntax error, a missing required key or an integer that isn't decimal
// (optional sign, leading zeros allowed) raises ConfigError.
UnitTable load_units();      // <resource dir>/config/unitno, stably sorted by number
ModelTable load_models();    // config_file("meterno"); a later MeterNo replaces an earlier
ProbeTable load_probes();    // <resource dir>/config/probeno; codes upper-cased, a later one wins

// What each loader builds from a document already read; file names the source
// in errors.
UnitTable units_from(const IniDocument &document, const QString &file);
ModelTable models_from(const IniDocument &document, const QString &file);
ProbeTable probes_from(const IniDocument &document, const QString &file);

}  // namespace orvantis
