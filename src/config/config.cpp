/*
 * Finds the program's resource folders and turns parsed INI documents into the unit, model and
 * probe tables. Each loader resolves a path, has _ini read it and passes the sections to its
 * matching units_from, models_from or probes_from, which pulls checked values through TableReader.
 * A missing key, a bad integer or a broken unit sequence leaves as a ConfigError, and the
 * half-built table is dropped with it. Paths are worked out afresh on each call, starting from
 * application_dir(), so a test's override reaches all of them.
 */
#include "config/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace orvantis {

namespace {

QString &application_dir_override()
{
    static QString dir;  // set by tests only, before anything reads it
    return dir;
}

QString canonical_or(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A decimal integer with an optional sign; leading zeros allowed, nothing else.
bool is_decimal(const QString &text)
{
    qsizetype i = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        i = 1;
    // Catches empty text and a lone sign: for "+" both i and the size are 1.
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    return true;
}

// Reads one table's sections and hands out their required and optional keys
// as typed values, failing with the file and line of the culprit.
class TableReader {
public:
    TableReader(const IniDocument &document, const QString &path) : _path(path), _document(document) {}

    const IniDocument &sections() const { return _document; }

    QString text(const IniSection &section, const QString &key) const
    {
        // An absent key has no line of its own, so the error points at the section's line. A key
        // with an empty value passes.
        if (!section.values.contains(key))
            throw ConfigError(_path, section.line,
                              QStringLiteral("section [%1] has no %2").arg(section.name, key));
        return section.values.value(key);
    }

    // The default limits are those of int, which is what lets callers narrow the result with int()
    // without losing anything.
    qint64 integer(const IniSection &section, const QString &key,
                   qint64 low = std::numeric_limits<int>::min(),
                   qint64 high = std::numeric_limits<int>::max()) const
    {
        const QString value = text(section, key);
        auto fail = [&](const QString &what) {
            return ConfigError(_path, section.lines.value(key),
                               QStringLiteral("%1 = \"%2\" in section [%3] %4").arg(key, value, section.name, what));
        };
        // Checked before the conversion because toLongLong() also accepts surrounding spaces.
        // "+007" passes and gives 7; "7 " and "0x7" stop here.
        if (!is_decimal(value))
            throw fail(QStringLiteral("is not a decimal integer"));
        bool ok = false;
        const qint64 number = value.toLongLong(&ok, 10);
        // ok is false when the digits overflow 64 bits, so that case is reported as out of range
        // too.
        if (!ok || number < low || number > high)
            throw fail(QStringLiteral("is out of range"));
        return number;
    }

private:
    QString _path;
    const IniDocument &_document;
};

}  // namespace

ConfigError::ConfigError(const QString &file, int line, const QString &reason)
    : std::runtime_error((line > 0 ? QStringLiteral("%1, line %2: %3").arg(file).arg(line).arg(reason)
                                   : QStringLiteral("%1: %2").arg(file, reason))
                             .toStdString()),
      _file(file),
      _line(line),
      _reason(reason)
{
}

QString ConfigError::describe() const { return QString::fromStdString(what()); }

QString configuration_error_text(const ConfigError &error)
{
    QString where = QStringLiteral("File: %1").arg(QDir::toNativeSeparators(error.file()));
    if (error.line() > 0)
        where += QStringLiteral("\nLine: %1").arg(error.line());
    // Both values go into one arg() call, so a percent sign in the file name or reason isn't taken
    // for a place marker.
    return QStringLiteral("配置或资源文件无法使用，程序无法启动。\n"
                          "A configuration or resource file can't be used; the program can't start.\n\n"
                          "%1\nProblem: %2")
        .arg(where, error.reason());
}

void set_application_dir_for_testing(const QString &dir) { application_dir_override() = dir; }

QString application_dir()
{
    if (!application_dir_override().isEmpty())
        return application_dir_override();
    if (QCoreApplication::instance())
        return canonical_or(QCoreApplication::applicationDirPath());
#ifdef Q_OS_LINUX
    // Before (or without) the application object the kernel still knows the executable.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty())
        return QFileInfo(exe).absolutePath();
#endif
    return canonical_or(QDir::currentPath());
}

QString resource_dir()
{
    const QString app = application_dir();
    const QDir dir(app);
    // Either marker is enough to settle on the application folder, so an installed tree is looked
    // for only when both are absent. For an executable in /usr/bin that tree is
    // /usr/share/orvantis.
    if (QFileInfo(dir.filePath(QStringLiteral("ui/psblue.css"))).exists() ||
        QFileInfo(dir.filePath(QStringLiteral("config"))).isDir())
        return app;
    const QString installed = dir.filePath(QStringLiteral("../share/orvantis"));
    if (QFileInfo(installed).isDir())
        return canonical_or(installed);
    return app;
}

QString resource_path(const QString &relative) { return QDir(resource_dir()).filePath(relative); }

QString config_file(const QString &name)
{
    // Of the three loaders only load_models() comes through here: a meterno beside the executable
    // takes the place of the one in config/, while units and probes are read from the resource
    // folder.
    const QFileInfo beside(QDir(application_dir()).filePath(name));
    if (beside.isFile())
        return beside.filePath();
    return resource_path(QStringLiteral("config/") + name);
}

UnitTable load_units()
{
    const QString path = resource_path(QStringLiteral("config/unitno"));
    return units_from(_ini(path), path);
}

ModelTable load_models()
{
    const QString path = config_file(QStringLiteral("meterno"));
    return models_from(_ini(path), path);
}

ProbeTable load_probes()
{
    const QString path = resource_path(QStringLiteral("config/probeno"));
    return probes_from(_ini(path), path);
}

UnitTable units_from(const IniDocument &document, const QString &file)
{
    const TableReader table(document, file);
    // Each unit with the section it came from, for the numbering check.
    QList<std::pair<Unit, const IniSection *>> read;
    for (const IniSection &section : table.sections()) {
        Unit unit;
        unit.number = int(table.integer(section, QStringLiteral("UnitNo"), 0));
        // Optional, unlike the two numbers: a missing UnitName gives an empty name.
        unit.name = section.values.value(QStringLiteral("UnitName"));
        unit.decimals = int(table.integer(section, QStringLiteral("DecimalNumber"), 0, MAX_DECIMALS));
        read.append({unit, &section});
    }
    // Stable, so units with equal numbers keep file order and a repeat is reported at the later
    // section, naming the earlier one.
    std::stable_sort(read.begin(), read.end(),
                     [](const auto &a, const auto &b) { return a.first.number < b.first.number; });

    // Units are looked up by position, so the numbers must run 0, 1, 2, ...:
    // a gap or a repeat would give every later unit the wrong name and decimals.
    UnitTable units;
    units.reserve(read.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        const auto &[unit, section] = read[i];
        const auto fail = [&, section = section](const QString &what) {
            return ConfigError(file, section->line, QStringLiteral("section [%1]: %2").arg(section->name, what));
        };
        // Tested before the gap, since a repeat fails that test too. Numbers 0, 1, 1 stop at i = 2
        // as a repeat; 0, 2 stop at i = 1 with "there is no unit 1".
        if (i > 0 && unit.number == read[i - 1].first.number)
            throw fail(QStringLiteral("unit number %1 repeats that of section [%2]")
                           .arg(unit.number)
                           .arg(read[i - 1].second->name));
        if (unit.number != i)
            throw fail(QStringLiteral("unit number %1 leaves a gap: there is no unit %2").arg(unit.number).arg(i));
        units.append(unit);
    }
    return units;
}

ModelTable models_from(const IniDocument &document, const QString &file)
{
    const TableReader table(document, file);
    ModelTable models;
    for (const IniSection &section : table.sections()) {
        // Meter numbers may use the full 64-bit range, as the map's key does; the two fields below
        // must fit an int.
        const qint64 meter = table.integer(section, QStringLiteral("MeterNo"),
                                           std::numeric_limits<qint64>::min(),
                                           std::numeric_limits<qint64>::max());
        ModelEntry entry;
        entry.ui_index = int(table.integer(section, QStringLiteral("UIIndex")));
        entry.min_firmware = int(table.integer(section, QStringLiteral("Version")));
        models.insert(meter, entry);
    }
    return models;
}

ProbeTable probes_from(const IniDocument &document, const QString &file)
{
    const TableReader table(document, file);
    ProbeTable probes;
    // Codes are upper-cased before the insert, so "ab1" and "AB1" are one key and lookups must use
    // upper case. An empty code or name is accepted, but a missing one isn't.
    for (const IniSection &section : table.sections())
        probes.insert(table.text(section, QStringLiteral("ProbeNo")).toUpper(),
                      table.text(section, QStringLiteral("ProbeName")));
    return probes;
}

}  // namespace orvantis
