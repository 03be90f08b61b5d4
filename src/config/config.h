#pragma once
// Resource locations and the three read-only tables (units, models, probes),
// all INI files in the dialect that _ini reads. Read once per run, on the GUI
// thread; every call reads the disk again.

#include <QList>
#include <QMap>
#include <QString>

#include <stdexcept>

namespace orvantis {

// A table file that can't be used: names the file, the line where there is
// one (0 otherwise) and what is wrong. Nothing in the program catches it
// before main reports it.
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

struct Unit {
    int number = 0;
    QString name;      // may be empty
    int decimals = 0;  // digits after the decimal point
    friend bool operator==(const Unit &, const Unit &) = default;
};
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

QString application_dir();
QString resource_dir();
QString config_file(const QString &name);

IniDocument _ini(const QString &path);

UnitTable load_units();
ModelTable load_models();
ProbeTable load_probes();

}  // namespace orvantis
