// Fuzzes the INI dialect of the configuration tables and the three table
// loaders. The whole input is one table file. Every failure must be a
// ConfigError that names the file and a line of the input; any other
// exception or an inconsistent result aborts. Checks:
//   - a document's sections have names and lines inside the file, their keys
//     are trimmed and not empty, no section is DEFAULT and none repeats;
//   - decode_utf8 fails exactly when the parser fails on bytes that aren't
//     UTF-8, naming the same line;
//   - each table is built exactly when every section holds its required keys
//     with decimal integers in range, and then holds what a plain reading of
//     the sections gives (units numbered 0, 1, 2, ... with no gap or repeat,
//     sorted stably by number, a later meter number
//     or probe code replacing an earlier one, codes upper-cased); otherwise
//     the failure names the first offending section or key;
//   - read from disk by the loaders themselves (the three table files are
//     links to one scratch file), the input gives the same tables or the same
//     failure as in memory. Files are slow, so this runs for the first input
//     and every 64th after it.

#include "config/config.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

namespace {

using namespace orvantis;

const QString INPUT_NAME = QStringLiteral("fuzz input");
constexpr int DISK_EVERY = 64;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Lines as the reader counts them: ended by \n, \r\n or a lone \r, after an
// optional byte-order mark.
int line_count(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    int lines = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        if (view[i] != '\n' && view[i] != '\r')
            continue;
        ++lines;
        if (view[i] == '\r' && i + 1 < view.size() && view[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return lines + (start < view.size() ? 1 : 0);
}

struct Failure {
    int line;
    QString reason;
    friend bool operator==(const Failure &, const Failure &) = default;
};

// Runs f; a ConfigError becomes its line and reason after the common checks.
template <typename F>
std::optional<Failure> failure_of(F &&f, const QString &file, int lines)
{
    try {
        f();
    } catch (const ConfigError &e) {
        require(e.file() == file);
        require(e.line() >= 1 && e.line() <= lines);
        require(!e.reason().isEmpty());
        require(e.describe() == QString::fromStdString(e.what()));
        return Failure{e.line(), e.reason()};
    } catch (...) {
        std::abort();
    }
    return std::nullopt;
}

void check_document(const IniDocument &document, int lines)
{
    QSet<QString> names;
    for (const IniSection &section : document) {
        require(!section.name.isEmpty() && section.name != QLatin1String("DEFAULT"));
        require(!names.contains(section.name));
        names.insert(section.name);
        require(section.line >= 1 && section.line <= lines);
        require(section.values.keys() == section.lines.keys());
        for (auto it = section.lines.cbegin(); it != section.lines.cend(); ++it) {
            require(!it.key().isEmpty() && it.key() == it.key().trimmed());
            require(it.value() >= 1 && it.value() <= lines);
        }
    }
}

// ---- A plain reading of the tables, to hold the loaders against -------------

constexpr qint64 INT_LOW = std::numeric_limits<int>::min();
constexpr qint64 INT_HIGH = std::numeric_limits<int>::max();

// The integer a key holds: an optional sign, then digits only, within range.
std::optional<qint64> decimal(const QString &text, qint64 low, qint64 high)
{
    const QString digits = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Reads one required key; on a problem, records where the loader must fail.
class Plain {
public:
    std::optional<QString> text(const IniSection &section, const QString &key)
    {
        if (!section.values.contains(key)) {
            fail(section.line);
            return std::nullopt;
        }
        return section.values.value(key);
    }
    std::optional<qint64> integer(const IniSection &section, const QString &key, qint64 low = INT_LOW,
                                  qint64 high = INT_HIGH)
    {
        const std::optional<QString> value = text(section, key);
        if (!value)
            return std::nullopt;
        const std::optional<qint64> number = decimal(*value, low, high);
        if (!number)
            fail(section.lines.value(key));
        return number;
    }
    // The line of the first problem met, if any.
    std::optional<int> failed_at;

private:
    void fail(int line)
    {
        if (!failed_at)
            failed_at = line;
    }
};

template <typename Table>
void check_table(const std::optional<Failure> &failed, const Table &built, const Plain &plain, const Table &expected)
{
    require(failed.has_value() == plain.failed_at.has_value());
    if (failed)
        require(failed->line == *plain.failed_at);
    else
        require(built == expected);
}

UnitTable plain_units(const IniDocument &document, Plain &plain)
{
    QList<std::pair<Unit, int>> read;  // each unit with its section's line
    for (const IniSection &section : document) {
        const std::optional<qint64> number = plain.integer(section, QStringLiteral("UnitNo"), 0);
        // A unit asks for 0 to MAX_DECIMALS digits after the point.
        const std::optional<qint64> decimals =
            number ? plain.integer(section, QStringLiteral("DecimalNumber"), 0, MAX_DECIMALS) : std::nullopt;
        if (plain.failed_at)
            return {};
        read.append({Unit{int(*number), section.values.value(QStringLiteral("UnitName")), int(*decimals)}, section.line});
    }
    std::stable_sort(read.begin(), read.end(),
                     [](const auto &a, const auto &b) { return a.first.number < b.first.number; });
    // Numbered 0, 1, 2, ... in order: the first unit out of step (a gap, or
    // the later of a repeated number) is where the loader fails.
    UnitTable units;
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (read[i].first.number != i) {
            plain.failed_at = read[i].second;
            return {};
        }
        units.append(read[i].first);
    }
    return units;
}

ModelTable plain_models(const IniDocument &document, Plain &plain)
{
    ModelTable models;
    for (const IniSection &section : document) {
        const std::optional<qint64> meter = plain.integer(section, QStringLiteral("MeterNo"),
                                                          std::numeric_limits<qint64>::min(),
                                                          std::numeric_limits<qint64>::max());
        const std::optional<qint64> family = meter ? plain.integer(section, QStringLiteral("UIIndex")) : std::nullopt;
        const std::optional<qint64> firmware = family ? plain.integer(section, QStringLiteral("Version")) : std::nullopt;
        if (plain.failed_at)
            return {};
        models.insert(*meter, ModelEntry{int(*family), int(*firmware)});
    }
    return models;
}

ProbeTable plain_probes(const IniDocument &document, Plain &plain)
{
    ProbeTable probes;
    for (const IniSection &section : document) {
        const std::optional<QString> code = plain.text(section, QStringLiteral("ProbeNo"));
        const std::optional<QString> name = code ? plain.text(section, QStringLiteral("ProbeName")) : std::nullopt;
        if (plain.failed_at)
            return {};
        probes.insert(code->toUpper(), *name);
    }
    return probes;
}

// ---- The loaders on disk ----------------------------------------------------

// The scratch tree the loaders read: <dir>/config/unitno, with meterno and
// probeno linked to it. Created once; the application folder points at it.
class Scratch {
public:
    Scratch()
    {
        // Memory-backed when the machine has it.
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/orvantis-fuzz-ini-XXXXXX")
                                                                         : QDir::tempPath() + QStringLiteral("/orvantis-fuzz-ini-XXXXXX");
        _dir.emplace(base);
        require(_dir->isValid() && QDir(_dir->path()).mkpath(QStringLiteral("config")));
        require(write(QByteArray()));
        for (const char *name : {"meterno", "probeno"})
            require(QFile::link(path_of("unitno"), path_of(name)));
        set_application_dir_for_testing(_dir->path());
    }

    bool write(const QByteArray &bytes) const
    {
        QFile file(path_of("unitno"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // Where each loader reads its table.
    QString path_of(const char *name) const { return _dir->filePath(QStringLiteral("config/") + QLatin1String(name)); }

private:
    std::optional<QTemporaryDir> _dir;
};

struct Tables {
    std::optional<Failure> parse_failed;
    UnitTable units;
    std::optional<Failure> units_failed;
    ModelTable models;
    std::optional<Failure> models_failed;
    ProbeTable probes;
    std::optional<Failure> probes_failed;
};

void check_on_disk(const QByteArray &bytes, int lines, const Tables &memory)
{
    static const Scratch scratch;
    require(scratch.write(bytes));

    // The parse error, if any, is every loader's, named after its own file.
    const auto same = [&](const std::optional<Failure> &disk, const std::optional<Failure> &in_memory) {
        require(disk == (memory.parse_failed ? memory.parse_failed : in_memory));
    };
    IniDocument read;
    require(failure_of([&] { read = _ini(scratch.path_of("unitno")); }, scratch.path_of("unitno"), lines) ==
            memory.parse_failed);
    UnitTable units;
    same(failure_of([&] { units = load_units(); }, scratch.path_of("unitno"), lines), memory.units_failed);
    ModelTable models;
    same(failure_of([&] { models = load_models(); }, scratch.path_of("meterno"), lines), memory.models_failed);
    ProbeTable probes;
    same(failure_of([&] { probes = load_probes(); }, scratch.path_of("probeno"), lines), memory.probes_failed);
    require(units == memory.units && models == memory.models && probes == memory.probes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static long executions = 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const int lines = line_count(bytes);

    Tables tables;
    IniDocument document;
    tables.parse_failed = failure_of([&] { document = parse_ini(bytes, INPUT_NAME); }, INPUT_NAME, lines);

    const bool not_utf8 = tables.parse_failed && tables.parse_failed->reason == QLatin1String("bytes that are not UTF-8");
    const std::optional<Failure> decoded = failure_of([&] { decode_utf8(bytes, INPUT_NAME); }, INPUT_NAME, lines);
    require(decoded.has_value() == not_utf8);
    if (decoded)
        require(decoded == tables.parse_failed);

    if (!tables.parse_failed) {
        check_document(document, lines);

        tables.units_failed = failure_of([&] { tables.units = units_from(document, INPUT_NAME); }, INPUT_NAME, lines);
        Plain unit_reading;
        check_table(tables.units_failed, tables.units, unit_reading, plain_units(document, unit_reading));

        tables.models_failed = failure_of([&] { tables.models = models_from(document, INPUT_NAME); }, INPUT_NAME, lines);
        Plain model_reading;
        check_table(tables.models_failed, tables.models, model_reading, plain_models(document, model_reading));

        tables.probes_failed = failure_of([&] { tables.probes = probes_from(document, INPUT_NAME); }, INPUT_NAME, lines);
        Plain probe_reading;
        check_table(tables.probes_failed, tables.probes, probe_reading, plain_probes(document, probe_reading));
    }

    if (executions++ % DISK_EVERY == 0)
        check_on_disk(bytes, lines, tables);
    return 0;
}
