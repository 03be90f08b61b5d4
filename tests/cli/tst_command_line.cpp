// The command line in this process over the simulated instrument (no wire
// delays): every exit code with its message, the attempts of --wait, the
// progress lines, and FILE left as it was whenever nothing new is written.

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "comm/linker_usb.h"
#include "config/config.h"
#include "core/device.h"
#include "records/access_denied.h"
#include "records/table_export.h"
#include "sim/sim_instrument.h"
#include "tests/support/node_holder.h"

#include "sim/sim_rack.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/hand_worked_records.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#endif

using namespace orvantis;
using namespace orvantis::cli;

namespace {

// Request selectors that the fault rows of exit_codes_data aim at. The first two are paired with
// FUNCTION_PARAMETER, the third with FUNCTION_MEMORY_ALT and used just for the family 4
// instrument. A fault with the wrong function or selector would match no request, and the row
// would then see a success instead of its failure.
constexpr quint32 UNIT_SELECTOR = 0x0061;
constexpr quint32 COUNT_SELECTOR = 0x000F;
constexpr quint32 MODE_ADDRESS_FAMILY_4 = 0x40;
// Written to FILE before a run as a marker. Afterwards, equal bytes prove that the file was left
// alone and different bytes prove that it was replaced. The text must therefore be something no
// export could produce.
const QByteArray OLD_CONTENT("what was there before\n");

// Arms faults or changes the instrument before a run.
using Setup = std::function<void(sim::SimInstrument &)>;

// Builds a Setup that arms the same fault several times. The count matters for memory blocks,
// which are asked three times: with 2 the third try succeeds and the export ends in SUCCESS, with
// 3 the read fails with READ_FAILED.
Setup fault(sim::FaultKind kind, sim::FaultMatch when, int times = 1)
{
    // Captured by value: the returned function is stored in a test table and called long after the
    // arguments of fault() are gone.
    return [kind, when, times](sim::SimInstrument &instrument) {
        for (int i = 0; i < times; ++i)
            instrument.arm({kind, when});
    };
}

// A run of the command line with its two streams captured in files.
struct Run {
    // The clock and pause functions hold `this`, and the destructor closes both streams. A Run
    // must therefore stay where it was built: a copy would still drive the first object's clock
    // and would close the same streams twice.
    explicit Run(sim::SimConfig config) : instrument(std::move(config))
    {
        instrument.set_wire_timing(false);
        // With this prefix the first interface is /dev/hidraw0, the path that the expected --list
        // blocks spell out. Tests with several meters or with a held node set another prefix
        // afterwards, before the run.
        instrument.set_path_prefix("/dev/hidraw");
        console.out = std::tmpfile();
        console.err = std::tmpfile();
        // Time passes only in the pauses: attempts take none.
        console.clock = [this] { return std::chrono::steady_clock::time_point() + elapsed; };
        // The order matters. The pause is recorded and the time advanced before on_pause runs, so
        // the hook finds the current pause already counted: during the first one pauses.size() is
        // 1. The next clock reading includes the wait, which is how a wait of many seconds ends
        // without any real delay.
        console.pause = [this](std::chrono::milliseconds wait) {
            pauses.append(wait);
            elapsed += wait;
            if (on_pause)
                on_pause(instrument);
        };
    }
    // Closes whatever streams the console holds at the end. A test that swaps console.out for a
    // pipe or a device first closes the temporary file itself and then leaves the new stream to
    // this destructor.
    ~Run()
    {
        std::fclose(console.out);
        std::fclose(console.err);
    }

    // One call is one start of the program: a fresh Target, the program's name in front as
    // argument zero, and the exit code as result. The streams, pauses and elapsed time belong to
    // the Run, so a second call on the same object would add to what the first left there.
    int operator()(const QStringList &arguments)
    {
        Target target;
        target.program = QStringLiteral("orvantis");
        target.single_instance = false;
        // Looked up when the command line asks for it, not when the Run is built, so a test can
        // create the Run first, put its instrument in a rack and set `backend` afterwards. Without
        // a rack the Run's own instrument answers.
        target.backend = [this](const QCommandLineParser &) -> HidBackend & {
            return backend ? *backend : static_cast<HidBackend &>(instrument);
        };
        // Both are copied from the Run at each call, so a test has to set them before it runs the
        // command.
        target.json_fields = json_fields;
        target.window_program = window_program;
        return run_command(QStringList{QStringLiteral("orvantis")} + arguments, target, console);
    }

    // Reads a captured stream from its start, however far it was written or read before, so a test
    // may ask for the same text several times. The rewind is also what C requires between writing
    // to a stream and reading from it, and it flushes what is still buffered.
    static QString text_of(std::FILE *file)
    {
        QByteArray bytes;
        std::rewind(file);
        char buffer[4096];
        // Ends at the first read that returns nothing. A stream of 5000 bytes comes as 4096, 904
        // and then 0.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, qsizetype(n));
        // Decoded once, after the last chunk: a Chinese character whose three bytes straddle two
        // buffers would be damaged if each chunk were decoded alone.
        return QString::fromUtf8(bytes);
    }
    QString out() const { return text_of(console.out); }
    QString err() const { return text_of(console.err); }
    // Left empty, the usage names this program itself as the one that opens the window; set to a
    // name, the usage points to that program. usage_names_the_window checks both.
    QString window_program;  // as Windows' console programs name the window's

    sim::SimInstrument instrument;
    Console console;
    // Every wait the command line asked for, in order. Tests compare the whole list, so both the
    // number of pauses and the length of each are checked, and hooks use its size to act during a
    // chosen pause.
    QList<std::chrono::milliseconds> pauses;
    // The sum of the pauses so far, and the whole of the simulated time: the clock is this much
    // past its zero point.
    std::chrono::milliseconds elapsed{0};
    // Optional; called with the Run's own instrument at the end of each pause, for instance to
    // plug it in between two attempts.
    Setup on_pause;
    HidBackend *backend = nullptr;  // instead of `instrument` (several meters)
    // Optional; called with the meter's family and the read's result to make the function that
    // adds fields to each JSON row. Left empty, the command line's own fields are what the rows
    // carry.
    std::function<JsonRowHook(int, const ReadResult &)> json_fields;
};

// RFC 4180 rows of a CSV file as save_csv writes it (byte-order mark, CRLF).
QList<QStringList> csv_rows(const QByteArray &bytes)
{
    // A row is added when its CRLF is met outside quotes, so a last line without one is dropped
    // and the row count then comes out short. The header counts as a row: 40 records give 41 rows,
    // and an empty file gives none.
    QList<QStringList> rows;
    // The byte-order mark is optional here. If it stayed in the text it would become part of the
    // first header cell and make every comparison of that cell fail.
    const QString text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    QStringList row;
    QString field;
    // True between an opening and a closing quote; meanwhile commas and line ends are ordinary
    // characters of the field.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Two quotes inside a quoted field stand for one. The cell "a""b" is read as a"b: the
            // step over the second quote keeps it from being taken for the closing one.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            // Takes the finished field and leaves an empty one for the next cell in a single step,
            // so a,,b gives three cells with the middle one empty.
            row.append(std::exchange(field, QString()));
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            // Steps over the line feed of the pair. A carriage return or line feed on its own
            // falls through to the last branch and stays in the cell, so a file with the wrong
            // line ends shows up as a mismatch instead of being read as if it were right.
            ++i;
            row.append(std::exchange(field, QString()));
            rows.append(std::exchange(row, QStringList()));
        } else {
            field += c;
        }
    }
    return rows;
}

// A missing or unreadable file gives the same empty result as an empty one. Tests that expect a
// new file therefore check for content as well as for a difference from the old bytes.
QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// LANG is consulted last, so the two variables that go before it have to be removed; otherwise the
// settings of the machine that runs the tests would decide the language. The change holds for the
// whole process, and tests that alter the language put it back.
void chinese_system()
{
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "zh_CN.UTF-8");
}

// The part of JSON Schema (2020-12) the shipped schema uses: type (one or a
// list), enum, properties, required, additionalProperties: false, items,
// minItems, maxItems, minimum, maximum and $ref to "#/$defs/NAME". The
// first violation found, as "PATH: what"; empty when there is none.
QString schema_violation(const QJsonValue &value, const QJsonObject &schema, const QJsonObject &root, const QString &path)
{
    // A reference replaces the schema it stands in: the result for the definition is returned at
    // once and any other keyword beside $ref is not looked at. The path stays the same, since the
    // value has not changed, and root is handed down through every level because the definitions
    // are kept at its top.
    if (schema.contains(QStringLiteral("$ref"))) {
        const QString ref = schema.value(QStringLiteral("$ref")).toString();
        const QString name = ref.section(QLatin1Char('/'), -1);
        // A reference of another form, or to a name the schema doesn't define, counts as a
        // violation. Otherwise a typing mistake in the schema would look up an empty definition,
        // which accepts any value.
        if (!ref.startsWith(QLatin1String("#/$defs/")) || !root.value(QStringLiteral("$defs")).toObject().contains(name))
            return path + QStringLiteral(": unknown $ref ") + ref;
        return schema_violation(value, root.value(QStringLiteral("$defs")).toObject().value(name).toObject(), root, path);
    }
    // The keyword may hold one name or a list of them; both are brought to a list, and one match
    // is enough. A list such as number and null is how a schema allows a gap in a number column.
    if (schema.contains(QStringLiteral("type"))) {
        const QJsonValue type = schema.value(QStringLiteral("type"));
        const QStringList types = type.isArray() ? QVariant(type.toArray().toVariantList()).toStringList()
                                                 : QStringList{type.toString()};
        // JSON has no integer type of its own, so a number is an integer when it has no fraction:
        // 3 and 3.0 pass, 3.5 doesn't. A type name not known here matches nothing and is reported
        // as a violation.
        const auto is = [&value](const QString &name) {
            if (name == QLatin1String("integer"))
                return value.isDouble() && value.toDouble() == std::floor(value.toDouble());
            return (name == QLatin1String("number") && value.isDouble()) ||
                   (name == QLatin1String("string") && value.isString()) ||
                   (name == QLatin1String("null") && value.isNull()) || (name == QLatin1String("object") && value.isObject()) ||
                   (name == QLatin1String("array") && value.isArray()) || (name == QLatin1String("boolean") && value.isBool());
        };
        if (std::none_of(types.begin(), types.end(), is))
            return path + QStringLiteral(": not of type ") + types.join(QLatin1Char('|'));
    }
    if (schema.contains(QStringLiteral("enum")) && !schema.value(QStringLiteral("enum")).toArray().contains(value))
        return path + QStringLiteral(": not one of the enum");
    // The limits themselves are allowed. The block is skipped for values that aren't numbers, so a
    // null in a column of numbers or nulls is not measured against a minimum.
    if (value.isDouble()) {
        if (schema.contains(QStringLiteral("minimum")) && value.toDouble() < schema.value(QStringLiteral("minimum")).toDouble())
            return path + QStringLiteral(": below the minimum");
        if (schema.contains(QStringLiteral("maximum")) && value.toDouble() > schema.value(QStringLiteral("maximum")).toDouble())
            return path + QStringLiteral(": above the maximum");
    }
    if (value.isObject()) {
        // Missing keys are looked for first, then each key that is there is checked, so an object
        // with both kinds of error is reported for the missing key.
        const QJsonObject object = value.toObject();
        const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
        for (const QJsonValue &name : schema.value(QStringLiteral("required")).toArray())
            if (!object.contains(name.toString()))
                return path + QStringLiteral(": lacks ") + name.toString();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (properties.contains(it.key())) {
                // Goes down into the value with the key added to the path, and the first violation
                // found below is passed straight up. The path grows like $.rows[3].cells, with
                // indexes from 0, so a failed test names the exact spot.
                if (QString bad = schema_violation(it.value(), properties.value(it.key()).toObject(), root,
                                                   path + QLatin1Char('.') + it.key());
                    !bad.isEmpty())
                    return bad;
            } else if (schema.value(QStringLiteral("additionalProperties")) == QJsonValue(false)) {
                // Reached when the schema says false for unlisted keys. When the keyword is absent
                // the comparison with false fails and the extra key is accepted, as JSON Schema
                // has it.
                return path + QStringLiteral(": no such key ") + it.key();
            }
        }
    }
    // The length is checked before the elements, and one schema applies to all elements alike.
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (schema.contains(QStringLiteral("minItems")) && array.size() < schema.value(QStringLiteral("minItems")).toInt())
            return path + QStringLiteral(": too few items");
        if (schema.contains(QStringLiteral("maxItems")) && array.size() > schema.value(QStringLiteral("maxItems")).toInt())
            return path + QStringLiteral(": too many items");
        if (schema.contains(QStringLiteral("items")))
            for (qsizetype i = 0; i < array.size(); ++i)
                if (QString bad = schema_violation(array[i], schema.value(QStringLiteral("items")).toObject(), root,
                                                   QStringLiteral("%1[%2]").arg(path).arg(i));
                    !bad.isEmpty())
                    return bad;
    }
    return {};
}

}  // namespace

// Test tables store their cells in QVariant, which needs a metatype for each of these types. The
// macro specialises a Qt template, so it has to stand in the global namespace and not in the
// unnamed one above.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(orvantis::sim::SimConfig)
using Reads = QList<std::pair<quint32, int>>;
Q_DECLARE_METATYPE(orvantis::test::HandWorkedRecord)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // A Chinese system, as most of the rows expect; language_follows_the_system
    // changes it.
    void initTestCase() { chinese_system(); }
    // Qt Test pairs the two slots by name: the one ending in _data fills the table, then the other
    // runs once per row. Renaming one without the other would leave the test without its rows. The
    // tests run in the order in which they are declared here.
    void language_follows_the_system_data();
    void language_follows_the_system();
    void workbook_never_to_a_terminal();
    void exit_codes_data();
    void exit_codes();
    void configuration_error_as_at_start();
    void write_failure_in_own_words_data();
    void write_failure_in_own_words();
    void whole_messages_data();
    void whole_messages();
    void console_program_named_data();
    void console_program_named();
    // The usage's last line: the options Qt takes for the window, or, for a
    // console program beside a window program, that program's name.
    void usage_names_the_window_data();
    void usage_names_the_window();
    void attempts_one_second_apart_data();
    void attempts_one_second_apart();
    void progress_data();
    void progress();
    void time_left_data();
    void time_left();
    void bar_fits_the_terminal_data();
    void bar_fits_the_terminal();
    void closed_pipe_ends_quietly_data();
    void closed_pipe_ends_quietly();
    void display_named_but_unreachable_data();
    void display_named_but_unreachable();
    void quiet_prints_nothing_but_failures();
    void standard_output_data();
    void standard_output();
    void json_equals_csv_data();
    void json_equals_csv();
    void json_rows_take_extra_fields();
    void json_matches_its_schema_data();
    void json_matches_its_schema();
    void json_rows_carry_bands_and_colour();
    void json_rows_as_qjson_writes_them_data();
    void json_rows_as_qjson_writes_them();
    void from_reads_only_its_blocks_data();
    void from_reads_only_its_blocks();
    void batches_read_as_one_read();
    void record_numbers_and_a_cleared_memory_data();
    void record_numbers_and_a_cleared_memory();
    void unwritable_output_data();
    void unwritable_output();
    void full_disk_says_why_data();
    void full_disk_says_why();
    void longest_names_replaced_data();
    void longest_names_replaced();
    void several_meters_data();
    void several_meters();
    void meters_a_script_can_tell_apart_data();
    void meters_a_script_can_tell_apart();
    void list_to_a_full_output_stops();
    void window_or_command_line_data();
    void window_or_command_line();
    void node_held_by_another_program_data();
    void node_held_by_another_program();
    void wanted_meter_held_among_several();
    void hand_worked_csv_data();
    void hand_worked_csv();
};

// Each way a run ends, with the message on stderr (a line of its own). A run
// that writes FILE must replace it; every other run leaves it as it was.
void TestCommandLine::exit_codes_data()
{
    // The values of each row below go into these columns in this order, so a row has to give all
    // six, with casts to int where an exit code would otherwise have its own type.
    QTest::addColumn<sim::SimConfig>("instrument");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("arguments");  // FILE is "%1/<name>"
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");  // a line of stderr; empty: nothing but progress
    QTest::addColumn<QString>("output");   // stdout exactly

    // The arguments are family, mode and number of records, as the --list rows show: family 4,
    // mode 1 and 12 records come back in their output.
    const sim::SimConfig family_1 = sim::make_instrument(1, 0, 12);
    const sim::SimConfig family_4 = sim::make_instrument(4, 1, 12);
    // An empty function; exit_codes tests for that before it calls the setup.
    const Setup none;
    const QString xls = QStringLiteral("%1/out.xls");
    // The capital suffix is on purpose: rows that use it check that the file's format is chosen
    // whatever the case, while the name is printed as it was given.
    const QString csv = QStringLiteral("%1/out.CSV");

    QTest::newRow("list")
        << family_4 << none << QStringList{"--list", "--wait", "0"} << int(SUCCESS) << QString()
        << "serial=23074001\nmeter=3041\nfirmware=1.05\nfamily=4\nmode=1\nrecords=12\npath=/dev/hidraw0\n";
    QTest::newRow("list, English keys alike")
        << sim::make_older_instrument(2, 0, 3) << none << QStringList{"--list", "--language", "en"} << int(SUCCESS)
        << QString() << "serial=23072001\nmeter=3021\nfirmware=1.05\nfamily=2\nmode=0\nrecords=3\npath=/dev/hidraw0\n";
    // Three interfaces are numbered 0, 1 and 2, and the meter is listed by the last: hidraw2, not
    // hidraw0.
    QTest::newRow("list: the last interface of the meter") << [] {
        sim::SimConfig config = sim::make_instrument(3, 0, 1);
        config.interfaces = 3;
        return config;
    }() << none << QStringList{"--list"} << int(SUCCESS) << QString()
      << "serial=23073001\nmeter=3031\nfirmware=1.05\nfamily=3\nmode=0\nrecords=1\npath=/dev/hidraw2\n";
    QTest::newRow("list, serial asked for and attached")
        << family_4 << none << QStringList{"--list", "--serial", "23074001"} << int(SUCCESS) << QString()
        << "serial=23074001\nmeter=3041\nfirmware=1.05\nfamily=4\nmode=1\nrecords=12\npath=/dev/hidraw0\n";
    // The message repeats the serial asked for and the seconds waited. --wait 0 keeps these rows
    // to a single attempt.
    QTest::newRow("serial not attached") << family_4 << none
                                         << QStringList{"--export", xls, "--serial", "999", "--wait", "0", "--language", "en"}
                                         << int(NO_INSTRUMENT) << "No instrument with serial 999 found within 0 s." << QString();
    QTest::newRow("language in capitals") << family_1 << none << QStringList{"--language", "EN", "--export", xls}
                                          << int(SUCCESS) << "Exported 12 records to %1/out.xls." << QString();
    QTest::newRow("export replaces FILE") << family_1 << none << QStringList{"--export", xls} << int(SUCCESS)
                                          << "已导出 12 条记录到 %1/out.xls。" << QString();
    QTest::newRow("export in English, suffix in capitals")
        << family_1 << none << QStringList{"--language", "en", "--export", csv} << int(SUCCESS)
        << "Exported 12 records to %1/out.CSV." << QString();

    QTest::newRow("unplugged") << family_1 << Setup([](sim::SimInstrument &i) { i.unplug(); })
                               << QStringList{"--export", xls, "--wait", "0"} << int(NO_INSTRUMENT)
                               << "0 秒内未找到仪器。" << QString();
    // A failing enumeration ends like an empty one, with NO_INSTRUMENT, so a script needs no extra
    // case for it.
    QTest::newRow("enumeration fails: absent")
        << family_1 << Setup([](sim::SimInstrument &i) { i.set_enumeration_fails(true); })
        << QStringList{"--list", "--wait=0", "--language=en"} << int(NO_INSTRUMENT)
        << "No instrument found within 0 s." << QString();

    // A meter that is there but not accepted has its own exit code, apart from one that isn't
    // found and one that can't be opened. The next row shows that --list is refused in the same
    // way as an export.
    QTest::newRow("refused: firmware too low")
        << sim::make_refused_instrument(sim::Refusal::OldFirmware, 3) << none << QStringList{"--export", xls}
        << int(REFUSED) << "仪器版本过低!" << QString();
    QTest::newRow("refused: another software's model")
        << sim::make_refused_instrument(sim::Refusal::ForeignSoftware, 1) << none
        << QStringList{"--list", "--language", "en"} << int(REFUSED)
        << "The instrument does not match the current software!" << QString();

    // Units, mode and count are separate stages of a read with one exit code in common, so the
    // message is what tells them apart. Each of these rows spoils the answer to one stage and
    // expects that stage's text.
    QTest::newRow("units stage") << family_4 << fault(sim::FaultKind::CorruptCrc, {1, FUNCTION_PARAMETER, UNIT_SELECTOR})
                                 << QStringList{"--export", xls, "--language", "en"} << int(READ_FAILED)
                                 << "Failed to read unit no!" << QString();
    QTest::newRow("mode stage") << family_4
                                << fault(sim::FaultKind::CorruptCrc, {1, FUNCTION_MEMORY_ALT, MODE_ADDRESS_FAMILY_4})
                                << QStringList{"--export", xls} << int(READ_FAILED) << "读取模式失败!" << QString();
    QTest::newRow("count stage") << family_4 << fault(sim::FaultKind::CorruptCrc, {0, FUNCTION_PARAMETER, COUNT_SELECTOR})
                                 << QStringList{"--export", csv, "--language", "en"} << int(READ_FAILED)
                                 << "Failed to Read Record Number！" << QString();
    // Listing needs the number of records too, so it can fail at the same stage as an export. Here
    // the answer has the wrong size instead of a bad checksum, and the outcome is the same.
    QTest::newRow("count for --list") << family_1 << fault(sim::FaultKind::WrongSize, {0, FUNCTION_PARAMETER, COUNT_SELECTOR})
                                      << QStringList{"--list"} << int(READ_FAILED) << "读取记录数量失败!" << QString();
    // A memory block is asked three times before the read fails; the line
    // under the message names the block.
    const Setup record_block_fails = fault(sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY, RECORD_MEMORY + 512}, 3);
    // The same three failures for the names, which are asked for with the other memory function at
    // their own address.
    const Setup name_block_fails = fault(sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY_ALT, NAME_MEMORY}, 3);
    // This row and the next arm the same fault: a row can check one line, and the failure prints
    // two. The offset 512 is two blocks of 256 bytes, so the third block fails, and 0x80000000
    // plus 512 is the 0x80000200 of the second message.
    QTest::newRow("record block") << family_1 << record_block_fails << QStringList{"--export", xls} << int(READ_FAILED)
                                  << "读取记录数据失败!" << QString();
    QTest::newRow("record block named") << family_1 << record_block_fails << QStringList{"--export", xls}
                                        << int(READ_FAILED) << "(block at 0x80000200: CRC mismatch, 3 tries)"
                                        << QString();
    QTest::newRow("record block fails twice: read")
        << family_1 << fault(sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY, RECORD_MEMORY + 512}, 2)
        << QStringList{"--export", xls} << int(SUCCESS) << "已导出 12 条记录到 %1/out.xls。" << QString();
    QTest::newRow("name block") << family_4 << name_block_fails << QStringList{"--export", csv, "--language", "en"}
                                << int(READ_FAILED) << "Failed to Read Record Name！" << QString();
    QTest::newRow("name block named") << family_4 << name_block_fails << QStringList{"--export", csv, "--language", "en"}
                                      << int(READ_FAILED) << "(block at 0xC0000000: CRC mismatch, 3 tries)" << QString();
    QTest::newRow("unit number the unit table lacks") << [] {
        sim::SimConfig config = sim::make_instrument(1, 0, 2);
        config.units[0] = 999;
        return config;
    }() << Setup([](sim::SimInstrument &i) {
        // Accepted with the units it had, then read with one no table holds.
        i.arm({sim::FaultKind::CorruptCrc, {0, FUNCTION_PARAMETER, UNIT_SELECTOR}});
    }) << QStringList{"--export", xls, "--language", "en"}
      << int(READ_FAILED) << "Failed to Read Record Data！" << QString();

    // The expected message is left empty since its end depends on the folder; exit_codes looks for
    // the beginning of the line in a check of its own, and write_failure_in_own_words compares the
    // whole of it.
    QTest::newRow("folder of FILE missing")
        << family_1 << none << QStringList{"--export", "%1/missing/out.xls", "--language", "en"} << int(NOT_WRITTEN)
        << QString() << QString();

    // The expected text comes from the same function the program uses, with the node's path put
    // in. These two rows thus check that the text is printed in the right language with the right
    // exit code, not how it is worded.
    QTest::newRow("no permission")
        << family_1 << Setup([](sim::SimInstrument &i) { i.set_open_failure(sim::SimInstrument::OpenFailure::PermissionDenied); })
        << QStringList{"--export", xls, "--wait", "0", "--language", "en"} << int(CANNOT_OPEN)
        << no_permission_text(false, QStringLiteral("/dev/hidraw0")) << QString();
    QTest::newRow("no permission, Chinese")
        << family_1 << Setup([](sim::SimInstrument &i) { i.set_open_failure(sim::SimInstrument::OpenFailure::PermissionDenied); })
        << QStringList{"--list", "--wait", "0"} << int(CANNOT_OPEN)
        << no_permission_text(true, QStringLiteral("/dev/hidraw0")) << QString();
    QTest::newRow("open fails") << family_1
                                << Setup([](sim::SimInstrument &i) { i.set_open_failure(sim::SimInstrument::OpenFailure::Other); })
                                << QStringList{"--list", "--wait", "0", "--language", "en"} << int(CANNOT_OPEN)
                                << "Failed to read key infomation!" << QString();
    QTest::newRow("identity unreadable") << family_1 << Setup([](sim::SimInstrument &i) {
        i.arm({sim::FaultKind::CorruptCrc, {}});  // the key-info block
        i.arm({sim::FaultKind::CorruptCrc, {}});  // and the older production block
    }) << QStringList{"--export", xls, "--wait", "0"}
      << int(CANNOT_OPEN) << "读取关键信息失败!" << QString();

    // From here on the command itself is wrong and the run ends with USAGE_ERROR. The message
    // repeats the argument exactly as given, so FILE keeps its forward slashes on every system.
    QTest::newRow("suffix neither .xls nor .csv")
        << family_1 << none << QStringList{"--export", "%1/out.xlsx", "--language", "en"} << int(USAGE_ERROR)
        << "orvantis: FILE must end in .xls, .csv or .json: %1/out.xlsx" << QString();
    // The word after --export is what counts as its value. Here that is --family, so the export is
    // refused by name instead of writing a file called --family.
    QTest::newRow("export takes the next option for its name")
        << family_1 << none << QStringList{"--export", "--family", "4", xls, "--language", "en"} << int(USAGE_ERROR)
        << "orvantis: --export needs a file name (or - for standard output): --family" << QString();
    QTest::newRow("standard output without --format")
        << family_1 << none << QStringList{"--export", "-", "--language", "en"} << int(USAGE_ERROR)
        << "orvantis: --export - needs --format csv|json|xls" << QString();
    QTest::newRow("--format against the suffix")
        << family_1 << none << QStringList{"--export", csv, "--format", "json", "--language", "en"} << int(USAGE_ERROR)
        << "orvantis: --format json doesn't agree with the suffix of FILE" << QString();
    QTest::newRow("--format unknown") << family_1 << none << QStringList{"--export", "-", "--format", "txt"}
                                      << int(USAGE_ERROR) << "orvantis：--format 只能是 csv、json 或 xls：txt" << QString();
    QTest::newRow("--from 0") << family_1 << none << QStringList{"--export", xls, "--from", "0", "--language", "en"}
                              << int(USAGE_ERROR) << "orvantis: --from takes a record number from 1 on: 0" << QString();
    QTest::newRow("--from with --list") << family_1 << none << QStringList{"--list", "--from", "3", "--language", "en"}
                                        << int(USAGE_ERROR) << "orvantis: --from goes with --export" << QString();
    QTest::newRow("both actions") << family_1 << none << QStringList{"--list", "--export", xls} << int(USAGE_ERROR)
                                  << "orvantis：--export 和 --list 不能同时使用" << QString();
    QTest::newRow("no action") << family_1 << none << QStringList{"--wait", "5", "--language", "en"} << int(USAGE_ERROR)
                               << "orvantis: give --export FILE or --list" << QString();
    // The upper limit of 604800 seconds is seven days: 7 times 24 times 3600. A fraction is
    // refused and not rounded.
    QTest::newRow("wait not a whole number") << family_1 << none << QStringList{"--list", "--wait", "1.5", "--language", "en"}
                                             << int(USAGE_ERROR)
                                             << "orvantis: --wait takes a whole number of seconds from 0 to 604800: 1.5"
                                             << QString();
    // Joined with an equals sign, -1 does reach the option as its value and fails as a number.
    // Given as a separate word, as in a later row with -3, it is refused earlier because it looks
    // like an option.
    QTest::newRow("wait negative") << family_1 << none << QStringList{"--list", "--wait=-1"} << int(USAGE_ERROR)
                                   << "请运行 orvantis --help 查看用法。" << QString();
    // An unknown language leaves open which one to answer in, so both are used; the row checks the
    // English line of the two.
    QTest::newRow("language unknown: said in both")
        << family_1 << none << QStringList{"--list", "--language", "de"} << int(USAGE_ERROR)
        << "orvantis: --language must be zh or en: de" << QString();
    QTest::newRow("unknown option") << family_1 << none << QStringList{"--list", "--colour", "--language", "en"}
                                    << int(USAGE_ERROR) << "orvantis: Unknown option 'colour'." << QString();
    // --help doesn't hide a mistake beside it: the exit code is USAGE_ERROR, and the usage is
    // printed with the error.
    QTest::newRow("unknown option beside --help: the usage line")
        << family_1 << none << QStringList{"--help", "--frobnicate", "--language", "en"} << int(USAGE_ERROR)
        << "Usage: orvantis --export FILE|- [--format csv|json|xls] [--from N] [--serial SN|--path P] [--quiet]"
        << QString();
    QTest::newRow("unknown option beside --version") << family_1 << none << QStringList{"--frobnicate", "--version"}
                                                     << int(USAGE_ERROR) << "orvantis：未知选项“frobnicate”。"
                                                     << QString();
    QTest::newRow("argument left over") << family_1 << none << QStringList{"--export", xls, "extra"} << int(USAGE_ERROR)
                                        << "orvantis：多余的参数：extra" << QString();
    QTest::newRow("value missing") << family_1 << none << QStringList{"--export"} << int(USAGE_ERROR)
                                   << "orvantis：“--export”之后缺少值。" << QString();
    // An option that takes a value never takes the next option, nor nothing.
    QTest::newRow("--serial $SN --quiet with SN empty")
        << family_1 << none << QStringList{"--export", xls, "--serial", "--quiet", "--language", "en"} << int(USAGE_ERROR)
        << "orvantis: --serial needs a value, not --quiet" << QString();
    // An empty word is there but is no value. The message says so, which helps someone whose shell
    // variable turned out to be empty.
    QTest::newRow("--serial \"\"") << family_1 << none << QStringList{"--list", "--serial", "", "--language", "en"}
                                  << int(USAGE_ERROR) << "orvantis: --serial needs a value; the one given is empty"
                                  << QString();
    QTest::newRow("--from takes --quiet") << family_1 << none << QStringList{"--export", xls, "--from", "--quiet"}
                                          << int(USAGE_ERROR) << "orvantis：--from 需要一个值，而不是 --quiet" << QString();
    QTest::newRow("--format= empty") << family_1 << none << QStringList{"--export", "-", "--format=", "--language", "en"}
                                     << int(USAGE_ERROR) << "orvantis: --format needs a value; the one given is empty"
                                     << QString();
    QTest::newRow("--wait takes a negative number") << family_1 << none
                                                    << QStringList{"--list", "--wait", "-3", "--language", "en"}
                                                    << int(USAGE_ERROR) << "orvantis: --wait needs a value, not -3" << QString();
    QTest::newRow("--language takes --list: said in both")
        << family_1 << none << QStringList{"--language", "--list"} << int(USAGE_ERROR)
        << "orvantis: --language needs a value, not --list" << QString();
    // A lone dash is a valid value for --export, where it means standard output, and for no other
    // reason: after --serial it is refused like an option.
    QTest::newRow("--export takes -: standard output, not an option")
        << family_1 << none << QStringList{"--export", "-", "--format", "csv", "--serial", "-", "--language", "en"}
        << int(USAGE_ERROR) << "orvantis: --serial needs a value, not -" << QString();
    // One dash in front of a long name gets a hint with the right spelling. In the next row the
    // part from the equals sign on is repeated in the complaint but left out of the suggestion.
    QTest::newRow("-list") << family_1 << none << QStringList{"-list", "--language", "en"} << int(USAGE_ERROR)
                           << "orvantis: unknown option -list; did you mean --list?" << QString();
    QTest::newRow("-export=FILE") << family_1 << none << QStringList{"-export=x.csv"} << int(USAGE_ERROR)
                                  << "orvantis：未知选项 -export=x.csv；是指 --export 吗？" << QString();
    QTest::newRow("unknown option, Qt's message in Chinese")
        << family_1 << none << QStringList{"--list", "--colour", "--language", "zh"} << int(USAGE_ERROR)
        << "orvantis：未知选项“colour”。" << QString();
}

void TestCommandLine::exit_codes()
{
    QFETCH(sim::SimConfig, instrument);
    QFETCH(Setup, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, output);

    QTemporaryDir dir;
    // Stays empty when the run names no file, which switches off every check of FILE below.
    QString file;
    for (int i = 0; i < arguments.size(); ++i) {
        arguments[i] = arguments[i].replace(QStringLiteral("%1"), dir.path());
        // Picks out FILE: the word after --export, unless it starts with a dash. So neither - nor
        // an option in the wrong place leads to an old file being made.
        if (i > 0 && arguments[i - 1] == QLatin1String("--export") && !arguments[i].startsWith(QLatin1Char('-')))
            file = arguments[i];
    }
    // Files the program opens are named with the system's separators; a usage
    // error repeats the argument as given.
    const QString folder = code == USAGE_ERROR ? dir.path() : QDir::toNativeSeparators(dir.path());
    // The separator is chosen together with the folder so that the expected message is in one
    // style throughout, native for files the program opened and forward slashes for repeated
    // arguments.
    const QChar separator = code == USAGE_ERROR ? QLatin1Char('/') : QDir::separator();
    // The form with the slash has to be replaced first. If the bare %1 went first, the slash after
    // it would remain and the expected path would mix separators where the native one differs.
    message.replace(QStringLiteral("%1/"), folder + separator).replace(QStringLiteral("%1"), folder);
    // Skipped when the folder is missing, since no old file can be made there and creating the
    // folder would defeat that row. The file object ends with this block, which closes it and puts
    // its bytes on disk before the run.
    if (!file.isEmpty() && QDir(dir.path()).exists(QFileInfo(file).dir().path())) {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(OLD_CONTENT);
    }

    Run run(instrument);
    if (setup)
        setup(run.instrument);
    QCOMPARE(run(arguments), code);

    // Split into lines so that the message has to be one whole line; text before or after it on
    // the same line makes the test fail.
    const QStringList err = run.err().split(QLatin1Char('\n'));
    if (!message.isEmpty())
        QVERIFY2(err.contains(message), qPrintable(run.err()));
    // An exact comparison for every row: for exports to a file and for failures the expected
    // output is empty, so a stray message on standard output is caught.
    QCOMPARE(run.out(), output);
    // Two things have to hold: reading had begun, so the output starts with a progress line, and
    // the complaint about the file starts on a line of its own after it.
    if (code == int(NOT_WRITTEN))
        QVERIFY2(run.err().startsWith(QStringLiteral("Reading records: ")) &&
                     run.err().contains(QStringLiteral("\nCan't write the file ")),
                 qPrintable(run.err()));
    if (code == int(NOT_WRITTEN))  // named once, not again inside the reason
        QCOMPARE(run.err().count(QDir::toNativeSeparators(file)), 1);
    // A successful run must have put something new in the file. After any other ending the old
    // content must still be there, and where no file could exist, as in the missing folder, both
    // sides are empty.
    if (!file.isEmpty() && code == int(SUCCESS))
        QVERIFY(file_bytes(file) != OLD_CONTENT && file_bytes(file).size() > 0);
    else if (!file.isEmpty())
        QCOMPARE(file_bytes(file), QFileInfo::exists(file) ? OLD_CONTENT : QByteArray());
    // The instrument is only read from: nothing but reads was asked of it.
    for (const sim::SimRequest &request : run.instrument.request_log())
        QVERIFY(request.function == FUNCTION_PARAMETER || request.function == FUNCTION_MEMORY ||
                request.function == FUNCTION_MEMORY_ALT);
}

// A file that can't be written: the cause in the program's own words, the
// whole line in the language asked for; exit 5, nothing left behind.
void TestCommandLine::write_failure_in_own_words_data()
{
    // The trailing slash in `file` is a mark for the test, not part of the name: it is cut off and
    // the folder is created, so that FILE then names something that is already a folder.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("file");  // %1: the test's folder; a trailing '/': made as a folder
    QTest::addColumn<QString>("line");  // %2: FILE as the system writes it
    QTest::addColumn<bool>("wire");  // the simulator's wire timing on

    QTest::newRow("missing folder, Chinese")
        << "zh" << "%1/missing/out.csv" << "无法写入文件 %2：文件夹不存在" << false;
    // The one row with the simulator's delays on: the message and the exit code have to be the
    // same when the read takes real time.
    QTest::newRow("missing folder, English, wire timing")
        << "en" << "%1/missing/out.xls" << "Can't write the file %2: the folder doesn't exist" << true;
    QTest::newRow("a folder at FILE, Chinese")
        << "zh" << "%1/taken.csv/" << "无法写入文件 %2：这是一个文件夹" << false;
}

void TestCommandLine::write_failure_in_own_words()
{
    QFETCH(QString, language);
    QFETCH(QString, file);
    QFETCH(QString, line);
    QFETCH(bool, wire);
    QTemporaryDir dir;
    file.replace(QStringLiteral("%1"), dir.path());
    if (file.endsWith(QLatin1Char('/'))) {
        file.chop(1);
        QVERIFY(QDir().mkpath(file));
    }
    line.replace(QStringLiteral("%2"), QDir::toNativeSeparators(file));

    Run run(sim::make_instrument(1, 0, 3));
    // Overrides what the Run's constructor set, so it has to come before the run.
    run.instrument.set_wire_timing(wire);
    QCOMPARE(run({"--export", file, "--language", language}), int(NOT_WRITTEN));
    QVERIFY2(run.err().split(QLatin1Char('\n')).contains(line), qPrintable(run.err()));
    // Hidden entries are listed too, so a temporary file with a dot in front would be noticed.
    // What may be there is the folder that stood at FILE, or nothing at all: the missing folder
    // must not have been created.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QFileInfo(file).isDir() ? QStringList{QFileInfo(file).fileName()} : QStringList{});
}

// Each message leaves in one write, its line end with it: UTF-8 (Windows) or
// the locale's bytes to files and pipes, text for WriteConsoleW to a Windows
// console. The bytes are worked out by hand from the characters' code points.
void TestCommandLine::whole_messages_data()
{
    // In each row one of `bytes` and `shown` is filled and the other empty, as a message takes one
    // way or the other and not both.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("line_end");
    QTest::addColumn<bool>("console");
    QTest::addColumn<QByteArray>("bytes");  // to a file or pipe, UTF-8
    QTest::addColumn<QString>("shown");      // to a console

    // 显 U+663E, 色 U+8272, 指 U+6307, 数 U+6570: three bytes each.
    const QByteArray header("\xE6\x98\xBE\xE8\x89\xB2\xE6\x8C\x87\xE6\x95\xB0Ra");
    // The first three bytes by hand: U+663E is 0110 011000 111110 in binary, which gives E6, 98
    // and BE. In the literal above, the letter R ends the escape \xB0; a letter from A to F there
    // would be read as a further digit of it.
    QTest::newRow("a Chinese line to a file") << QStringLiteral("显色指数Ra") << true << false << header + '\n' << QString();
    QTest::newRow("a Chinese line to a console")
        << QStringLiteral("显色指数Ra") << true << true << QByteArray() << QStringLiteral("显色指数Ra\n");
    // A bar starts with a carriage return and has no line end, so the next drawing goes over it;
    // nothing may be added to it on the way out.
    QTest::newRow("a progress bar redrawn on a console")
        << QStringLiteral("\r读取记录 50%") << false << true << QByteArray() << QStringLiteral("\r读取记录 50%");
    QTest::newRow("a progress bar to a pipe")
        << QStringLiteral("\r仪器 1") << false << false << QByteArray("\r\xE4\xBB\xAA\xE5\x99\xA8 1") << QString();
}

void TestCommandLine::whole_messages()
{
    QFETCH(QString, text);
    QFETCH(bool, line_end);
    QFETCH(bool, console);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);

    // The last argument asks for UTF-8 bytes, so the expected bytes are the same on every system
    // and don't depend on the locale of the test run.
    const Outgoing going = outgoing_text(text, line_end, console, true);
    QCOMPARE(going.console, console);
    QCOMPARE(going.bytes, bytes);
    QCOMPARE(going.text, shown);
    // What --list and CSV put out: the same bytes to a pipe, their text to a console.
    const Outgoing put = outgoing_bytes(bytes.isEmpty() ? shown.toUtf8() : bytes, console);
    // Raw bytes follow the same rule as messages: unchanged to a pipe with no text, or as text to
    // a console with no bytes. For the console rows the bytes are made from the expected text.
    QCOMPARE(put.bytes, console ? QByteArray() : bytes);
    QCOMPARE(put.text, console ? shown : QString());
}

// orvantis.exe and orvantis-demo.exe on Windows, given options of the command
// line, name the console program to use instead.
void TestCommandLine::console_program_named_data()
{
    // The whole message is compared, with its empty line and the indented example, because it is
    // shown as it stands.
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("text");
    QTest::newRow("English") << false
                             << "orvantis.exe opens the window. For the command line (--list, --export, --help) use "
                                "orvantis-cli.exe in cmd or PowerShell, for example:\n\n    orvantis-cli.exe --list";
    QTest::newRow("Chinese") << true
                             << "orvantis.exe 用于打开窗口。命令行（--list、--export、--help）请在 cmd 或 PowerShell 中使用 "
                                "orvantis-cli.exe，例如：\n\n    orvantis-cli.exe --list";
}

void TestCommandLine::console_program_named()
{
    QFETCH(bool, chinese);
    QFETCH(QString, text);
    QCOMPARE(console_program_message(QStringLiteral("orvantis.exe"), QStringLiteral("orvantis-cli.exe")).text(chinese),
             text);
}

void TestCommandLine::usage_names_the_window_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    // These lines include their leading spaces. In English there are seven, the width of "Usage:
    // ", so the line stands under the first one.
    QTest::newRow("this program, Chinese") << QString() << "zh" << "      orvantis [Qt 选项]    不带以下选项时打开窗口";
    QTest::newRow("this program, English") << QString() << "en" << "       orvantis [Qt options]    without these options: the window";
    QTest::newRow("beside orvantis.exe, Chinese") << "orvantis.exe" << "zh" << "      窗口程序是 orvantis.exe";
    QTest::newRow("beside orvantis.exe, English") << "orvantis.exe" << "en" << "       the window is orvantis.exe";
}

void TestCommandLine::usage_names_the_window()
{
    QFETCH(QString, window);
    QFETCH(QString, language);
    QFETCH(QString, line);
    Run run(sim::make_instrument(1, 0, 3));
    run.window_program = window;
    // An unknown option beside --help is a way to get the usage on standard error, where the Run
    // captures it, together with a known exit code.
    QCOMPARE(run({"--help", "--frobnicate", "--language", language}), int(USAGE_ERROR));
    const QStringList lines = run.err().split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(line), qPrintable(run.err()));
}

// A table that can't be used stops the run as it stops the window's start:
// the same text on stderr, exit code 2, before the instrument is touched.
void TestCommandLine::configuration_error_as_at_start()
{
    // The table written here has a word where the other entries have numbers, so loading the
    // models from this folder has to fail.
    QTemporaryDir dir;
    QFile meterno(dir.filePath(QStringLiteral("meterno")));
    QVERIFY(meterno.open(QIODevice::WriteOnly));
    meterno.write("[m]\nMeterNo = 3011\nUIIndex = one\nVersion = 100\n");
    // Closed at once so that the text is on disk when the table is loaded.
    meterno.close();

    QString expected;
    {
        // Lives in a block of its own so that it has ended before the second one is set up for the
        // run; the two don't overlap.
        const ApplicationDirForTesting app_dir(dir.path());
        try {
            load_models();
        } catch (const ConfigError &error) {
            // The expected text is taken from the real error for this very file, so the test
            // compares what the two ways of starting say and doesn't fix the wording.
            expected = configuration_error_text(error);
        }
    }
    // If loading had succeeded, nothing would have been caught and the comparison below would be
    // with an empty text; this stops the test with the real cause.
    QVERIFY(!expected.isEmpty());

    Run run(sim::make_instrument(1, 0, 3));
    const ApplicationDirForTesting app_dir(dir.path());
    QCOMPARE(run({"--export", dir.filePath(QStringLiteral("out.xls"))}), int(CONFIGURATION_ERROR));
    QCOMPARE(run.err(), expected + QLatin1Char('\n'));
    QVERIFY(run.instrument.request_log().isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.xls"))));
}

// Attempts come one second apart, as the supervisor polls, until the
// instrument is ready or the wait is over: --wait N allows N + 1 attempts.
void TestCommandLine::attempts_one_second_apart_data()
{
    QTest::addColumn<int>("wait");
    QTest::addColumn<int>("plugged_at");  // plugged in during this pause (1 = the first); 0: never
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("pauses");

    // Traced: the first attempt finds nothing, pause 1, the second finds nothing, pause 2 plugs
    // the meter in, the third succeeds. That makes two pauses although --wait 3 would have allowed
    // three.
    QTest::newRow("plugged in during the wait") << 3 << 2 << int(SUCCESS) << 2;
    // With a wait of 3 there are four attempts and three pauses between them; no pause follows the
    // last attempt.
    QTest::newRow("never there") << 3 << 0 << int(NO_INSTRUMENT) << 3;
    QTest::newRow("no wait: one attempt") << 0 << 0 << int(NO_INSTRUMENT) << 0;
}

void TestCommandLine::attempts_one_second_apart()
{
    QFETCH(int, wait);
    QFETCH(int, plugged_at);
    QFETCH(int, code);
    QFETCH(int, pauses);

    Run run(sim::make_instrument(2, 0, 1));
    run.instrument.unplug();
    // The current pause is already in the list when this runs, so the size is at least 1 and a
    // `plugged_at` of 0 is never reached.
    run.on_pause = [&run, plugged_at](sim::SimInstrument &instrument) {
        if (run.pauses.size() == plugged_at)
            instrument.plug();
    };
    QCOMPARE(run({"--list", "--wait", QString::number(wait)}), code);
    // Compares the full list, so one pause too many fails the test just as one of another length
    // does.
    QCOMPARE(run.pauses, QList<std::chrono::milliseconds>(pauses, std::chrono::milliseconds(1000)));
}

// Records done, total and rate: a plain line at every 10 % off a terminal,
// one bar redrawn in place on one.
void TestCommandLine::progress_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("expected");  // regular expressions for the lines, in order

    // 100 records are 77 blocks: a line when a block crosses 10 %, 20 %, ...
    QStringList plain;
    // One line for each tenth from 10 % to 90 %. The second digit is left open because blocks
    // don't end on round percentages. A block is about 1.3 %: 7 of 77 is 9 %, and 8 of 77 is 10 %,
    // so the eighth block brings the first line.
    for (int decile = 1; decile < 10; ++decile)
        plain.append(QStringLiteral("Reading records: %1\\d% \\(\\d+/100\\), \\d+ records/s").arg(decile));
    // However fast the read, the rate at its end is not 0.
    plain << "Reading records: 100% \\(100/100\\), [1-9]\\d* records/s"
          << "Exported 100 records to .*";
    QTest::newRow("plain lines") << false << "en" << plain;
    // All drawings of the bar are one line, since they are parted by carriage returns and not by
    // line ends. The pattern lets the time left be absent, allows blanks after each drawing, and
    // requires the last one to be full, at 100 %, with no time left.
    QTest::newRow("bar") << true << "zh"
                         << QStringList{"(\\r\\[[#-]{30}\\] +\\d+%  \\d+/100 条记录  \\d+ 条/秒(  剩余 \\d+:\\d\\d)? *)*"
                                        "\\r\\[#{30}\\] 100%  100/100 条记录  [1-9]\\d* 条/秒 *",
                                        "已导出 100 条记录到 .*"};
}

void TestCommandLine::progress()
{
    QFETCH(bool, terminal);
    QFETCH(QString, language);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    Run run(sim::make_instrument(1, 0, 100));  // 77 blocks
    // This flag is about standard error, where the progress goes. Whether standard output is a
    // terminal is a separate one, out_terminal.
    run.console.terminal = terminal;
    QCOMPARE(run({"--export", dir.filePath(QStringLiteral("out.csv")), "--language", language}), int(SUCCESS));

    QStringList lines = run.err().split(QLatin1Char('\n'));
    // The output ends with a line end, so splitting leaves one empty piece at the end. Taking it
    // off also checks that the last message was finished with a line end.
    QCOMPARE(lines.takeLast(), QString());
    // Has to pass before the loop, which uses one index for both lists.
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        // Anchored at both ends, so the pattern has to describe the whole line and not just a part
        // of it.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(expected[i]));
        QVERIFY2(pattern.match(lines[i]).hasMatch(), qPrintable(lines[i]));
    }
}

// The bar's time left: at the pace so far, from 2 % on, none at the end.
void TestCommandLine::time_left_data()
{
    QTest::addColumn<qint64>("elapsed_ms");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("bar");  // what follows the rate; empty: nothing

    // One block of 51 is 1.96 %, just short of the limit, so nothing is shown yet.
    QTest::newRow("below 2 %") << qint64(500) << 1 << 51 << QString();
    // The pace is carried on for what remains: 1 second for one block leaves 49 blocks and so 49
    // seconds.
    QTest::newRow("2 %: 1 s for 1 of 50 blocks") << qint64(1000) << 1 << 50 << "  0:49 left";
    QTest::newRow("a tenth in 10 s") << qint64(10000) << 10 << 100 << "  1:30 left";
    // Half is done in 2.5 seconds, so 2.5 seconds remain, and 3 are shown: the time left is
    // rounded up, not to the nearest.
    QTest::newRow("rounded up") << qint64(2500) << 50 << 100 << "  0:03 left";
    // Four blocks in 80 seconds are 20 seconds each; the other 196 take 3920 seconds, or 65
    // minutes and 20 seconds. Minutes run on past 60 and no hours are shown.
    QTest::newRow("over an hour") << qint64(80000) << 4 << 200 << "  65:20 left";
    QTest::newRow("the end") << qint64(9000) << 100 << 100 << QString();
}

void TestCommandLine::time_left()
{
    QFETCH(qint64, elapsed_ms);
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(QString, bar);
    // seconds_left takes nanoseconds, hence the factor of a million on the table's milliseconds.
    const qint64 left = ReadProgress::seconds_left(elapsed_ms * 1'000'000, done, total);
    const QString text = ReadProgress::bar_text(false, 1, 2, 50, 7, left);
    // The other numbers given to the bar are fillers. The text is cut after "records/s", which is
    // 9 characters long, and what remains is the time left or nothing.
    QCOMPARE(text.mid(text.indexOf(QStringLiteral("records/s")) + 9), bar);
}

// The bar within the terminal's width, its last column left free: a
// narrower bar first, then no rate, then no time left, then no bar; worked
// by hand (a Chinese character takes two columns).
void TestCommandLine::bar_fits_the_terminal_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("bar");

    QTest::newRow("no limit") << false << 0
                              << "[###############---------------]  50%  100000/200000 records  12345 records/s  12:34 left";
    // The line is 79 columns wide: 22 for the bar with its brackets, 5 for the percentage, 23 for
    // the records, 17 for the rate and 12 for the time left. That is the most that fits with the
    // last column free, so one more cell in the bar would be too many.
    QTest::newRow("80 columns: a bar of 20") << false << 80
                                             << "[##########----------]  50%  100000/200000 records  12345 records/s  12:34 left";
    // The bar gets what the rest leaves of 59 columns: 2 for the brackets, 5 for the percentage,
    // 22 for the records and 12 for the time left make 41, so 18 cells remain and 9 of them are
    // filled at 50 %.
    QTest::newRow("60 columns, Chinese: no rate, the bar takes the rest")
        << true << 60 << "[#########---------]  50%  100000/200000 条记录  剩余 12:34";
    // The brackets, percentage and records take 30 of the 44 usable columns, which leaves a bar of
    // 14 with 7 cells filled.
    QTest::newRow("45 columns: no rate, no time left") << false << 45 << "[#######-------]  50%  100000/200000 records";
    // Without a bar the text is 27 columns wide and fits in the 29 that may be used.
    QTest::newRow("30 columns: no bar") << false << 30 << " 50%  100000/200000 records";
    // Even the shortest form is too wide here, so it is cut after 9 columns, in the middle of the
    // number.
    QTest::newRow("10 columns: cut") << false << 10 << " 50%  100";
}

void TestCommandLine::bar_fits_the_terminal()
{
    QFETCH(bool, chinese);
    QFETCH(int, columns);
    QFETCH(QString, bar);
    // The 754 seconds are the 12:34 of the expected bars: 12 times 60 plus 34.
    const QString text = ReadProgress::bar_text(chinese, 100000, 200000, 50, 12345, 754, columns);
    QCOMPARE(text, bar);
    // Zero columns stands for no known limit, so there is nothing to measure then.
    if (columns > 0)
        QVERIFY(ReadProgress::display_width(text) <= columns - 1);

    // A whole read drawn in a terminal of that width: no redraw is wider.
    if (columns < 20)
        return;
    // The first part checked one drawing with chosen numbers; here a real export draws the bar
    // with its own numbers, which change in width as the read goes on.
    QTemporaryDir dir;
    Run run(sim::make_instrument(4, 0, 300));
    run.console.terminal = true;
    run.console.columns = columns;
    QCOMPARE(run({"--export", dir.filePath(QStringLiteral("out.csv")), "--language", chinese ? "zh" : "en"}), int(SUCCESS));
    const QString err = run.err();
    // Makes sure that a bar was drawn at all; without this the loop below would find nothing to
    // measure and pass.
    QVERIFY(err.contains(QLatin1Char('\r')));
    for (const QString &line : err.split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('\r')))  // the bar's line, drawn again and again
            for (const QString &drawn : line.split(QLatin1Char('\r')))
                QVERIFY2(ReadProgress::display_width(drawn) <= columns - 1, qPrintable(drawn));
}

// A reader that goes away (`| head`) ends the run with 5 at once: the rest
// of the records is not read, and under --quiet nothing is said.
void TestCommandLine::closed_pipe_ends_quietly_data()
{
    // `err` is what remains of standard error after the progress lines and the empty lines have
    // been taken out.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");  // exactly

    QTest::newRow("csv, quiet") << QStringList{"--format", "csv", "--quiet"} << QString();
    QTest::newRow("json, quiet") << QStringList{"--format", "json", "--quiet"} << QString();
    // The reason comes from the system's own table, because its wording differs from one system to
    // another.
    QTest::newRow("json") << QStringList{"--format", "json", "--language", "en"}
                          << QStringLiteral("Can't write to standard output: ") + QString::fromLocal8Bit(std::strerror(EPIPE));
}

void TestCommandLine::closed_pipe_ends_quietly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
#ifdef Q_OS_WIN
    Q_UNUSED(arguments);
    Q_UNUSED(err);
    QSKIP("no SIGPIPE, no EPIPE from a closed pipe's writer on Windows");
#else
    std::signal(SIGPIPE, SIG_IGN);  // as the program does
    // The reading end is closed before anything is written, so the failure doesn't depend on
    // timing: the first bytes that reach the pipe are refused with EPIPE.
    int ends[2];
    QVERIFY(::pipe(ends) == 0);
    ::close(ends[0]);  // the reader is gone
    // Twice what is read in one go, so there is a second part of the memory that a run which stops
    // at once has no need to ask for.
    constexpr int RECORDS = 2 * int(RECORDS_PER_CHUNK);
    Run run(sim::make_instrument(1, 0, RECORDS));
    // The temporary file is given up for the writing end of the pipe. The new stream owns the
    // descriptor, and the Run's destructor closes both.
    std::fclose(run.console.out);
    run.console.out = ::fdopen(ends[1], "w");
    QVERIFY(run.console.out);
    QCOMPARE(run(QStringList{"--export", "-"} + arguments), int(NOT_WRITTEN));
    QStringList lines = run.err().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    // How many progress lines come before the write fails is of no interest here, so they are
    // taken out and the rest is compared exactly.
    lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("Reading records: ")); });
    QCOMPARE(lines.join(QLatin1Char('\n')), err);
    // The second half of the memory was never asked for.
    for (const sim::SimRequest &request : run.instrument.request_log())
        QVERIFY(request.function == FUNCTION_PARAMETER || request.target < RECORD_MEMORY + RECORD_SIZE * RECORDS_PER_CHUNK);
#endif
}

// The window needs a display it can reach: one that is named but not there
// is refused in one line with 64 before Qt would abort on it.
void TestCommandLine::display_named_but_unreachable_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("line");  // what refuse_without_display says in English; empty: nothing

    QTest::newRow("nothing named") << QByteArray() << QByteArray() << false
                                   << "No display to open the window on; use --export or --list";
    QTest::newRow("an X display no server serves") << QByteArray(":97") << QByteArray() << false
                                                   << "Can't reach the display :97; use --export or --list";
    QTest::newRow("a display that makes no sense") << QByteArray("nonsense") << QByteArray() << false
                                                   << "Can't reach the display nonsense; use --export or --list";
    QTest::newRow("a Wayland socket not there") << QByteArray() << QByteArray("wayland-97") << false
                                                << "Can't reach the display wayland-97; use --export or --list";
    // The %1 is filled in with the number of the display for which the test manages to open a
    // socket of its own.
    QTest::newRow("an X display served") << QByteArray(":%1") << QByteArray() << true << QString();
}

void TestCommandLine::display_named_but_unreachable()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(bool, reachable);
    QFETCH(QString, line);
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(display);
    Q_UNUSED(wayland);
    Q_UNUSED(reachable);
    Q_UNUSED(line);
    QSKIP("the window system is always there");
#else
    QTemporaryDir dir;
    // A server of our own for "served": a socket in the abstract namespace
    // where an X server of display 90..99 would listen.
    int server = -1;
    // Just the served row needs a server. The others name displays that nothing should answer to,
    // and for those `server` stays at -1.
    if (display.contains("%1")) {
        // Tries one display number after another, since some may be in use on the machine; the
        // loop ends with the first that can be bound and listened on.
        for (int number = 90; number < 100 && server < 0; ++number) {
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
            // The structure starts out as zeros and the name is copied in one byte later. The zero
            // that stays in front is what puts a socket in Linux's abstract namespace, so no file
            // is made under /tmp.
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
            server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // The length covers exactly the leading zero and the name. In the abstract namespace
            // every byte within the length belongs to the name, so passing the size of the whole
            // structure would add zeros and nobody would find the socket under the expected name.
            if (::bind(server, reinterpret_cast<sockaddr *>(&address),
                       socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()))) != 0 ||
                ::listen(server, 4) != 0) {
                ::close(server);
                // Back to -1 after closing, so that the loop goes on and the clean-up at the end
                // doesn't close a descriptor that is no longer this test's.
                server = -1;
                continue;
            }
            display = ":" + QByteArray::number(number);
        }
        QVERIFY(server >= 0);
    }
    // qgetenv returns a null array for a variable that isn't set and an empty one for a variable
    // set to nothing; the clean-up uses the difference to unset the one and restore the other.
    const auto kept = [](const char *name) { return std::pair{QByteArray(name), qgetenv(name)}; };
    const std::pair<QByteArray, QByteArray> saved[] = {kept("DISPLAY"), kept("WAYLAND_DISPLAY"), kept("QT_QPA_PLATFORM"),
                                                       kept("XDG_RUNTIME_DIR"), kept("LANG"), kept("LC_ALL"),
                                                       kept("LC_MESSAGES")};
    // Runs on every way out, including a failed check, which returns early. The tests that follow
    // depend on the Chinese language settings, so the changed environment must not outlast this
    // one.
    const auto restore = qScopeGuard([&saved, server] {
        for (const auto &[name, value] : saved)
            value.isNull() ? qunsetenv(name.constData()) : qputenv(name.constData(), value);
        if (server >= 0)
            ::close(server);
    });
    // Everything that could name a display or a platform is cleared, so the row's own values are
    // the only ones left to decide, whatever the machine has set.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES"})
        qunsetenv(name);
    // The expected lines are in English, unlike those of most other tests here.
    qputenv("LANG", "en_US.UTF-8");
    // A Wayland socket is looked for by name in this folder. It is an empty temporary one, so
    // wayland-97 can't exist there by chance.
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    if (!wayland.isEmpty())
        qputenv("WAYLAND_DISPLAY", wayland);
    const char *argv[] = {"orvantis", nullptr};
    QCOMPARE(window_system_reachable(1, argv), reachable);
    if (reachable)
        return;
    // What the entry point says, on this process's stderr: a file for the moment.
    QTemporaryFile captured;
    QVERIFY(captured.open());
    // Empties the stream before the descriptor is changed, so that earlier output goes where it
    // was meant to go and not into the captured file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, since the next step closes descriptor
    // 2 before reusing it. After the call it is put back and the spare one closed, so later test
    // messages are seen again.
    const int saved_err = ::dup(2);
    ::dup2(captured.handle(), 2);
    const int code = refuse_without_display(1, argv);
    std::fflush(stderr);
    ::dup2(saved_err, 2);
    ::close(saved_err);
    QCOMPARE(code, int(USAGE_ERROR));
    // The duplicated descriptor shares its position with the temporary file, which therefore
    // stands behind the message just written.
    captured.seek(0);
    QCOMPARE(QString::fromUtf8(captured.readAll()), line + QLatin1Char('\n'));
#endif
}

// --quiet: a successful export says nothing at all, a failure still does.
void TestCommandLine::quiet_prints_nothing_but_failures()
{
    QTemporaryDir dir;
    Run run(sim::make_instrument(1, 0, 40));
    // Even on a terminal, where a bar would be drawn, --quiet has to keep standard error empty.
    run.console.terminal = true;
    QCOMPARE(run({"--export", dir.filePath(QStringLiteral("out.csv")), "--quiet"}), int(SUCCESS));
    QCOMPARE(run.err(), QString());
    // The header and 40 records: being quiet doesn't mean that less is written.
    QCOMPARE(csv_rows(file_bytes(dir.filePath(QStringLiteral("out.csv")))).size(), 41);

    Run failing(sim::make_instrument(1, 0, 40));
    for (int tries = 0; tries < 3; ++tries)  // the block is asked three times
        failing.instrument.arm({sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY, RECORD_MEMORY}});
    QCOMPARE(failing({"--export", dir.filePath(QStringLiteral("out.csv")), "--quiet", "--language", "en"}),
             int(READ_FAILED));
    // Checked at the start, so no progress comes before it; a further line that names the block
    // may follow the message.
    QVERIFY2(failing.err().startsWith(QStringLiteral("Failed to Read Record Data！\n")), qPrintable(failing.err()));
}

// `--export -` writes exactly the bytes the same export writes to a file,
// and nothing else, to standard output; the messages go to standard error.
void TestCommandLine::standard_output_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("csv") << "csv" << ".csv";
    // Capitals in --format have to work as well. The run to a file gets the same word in small
    // letters.
    QTest::newRow("json") << "JSON" << ".json";
    QTest::newRow("xls") << "xls" << ".XLS";
}

void TestCommandLine::standard_output()
{
    QFETCH(QString, format);
    QFETCH(QString, suffix);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out") + suffix);
    // Two separate instruments of the same make: the comparison relies on both holding the same
    // records, so any difference comes from where the output goes.
    Run to_file(sim::make_instrument(4, 1, 12));
    QCOMPARE(to_file({"--export", path, "--format", format.toLower(), "--language", "en"}), int(SUCCESS));
    Run to_output(sim::make_instrument(4, 1, 12));
    QCOMPARE(to_output({"--export", "-", "--format", format, "--language", "en"}), int(SUCCESS));

    // Read as plain bytes and not through out(), which decodes UTF-8 and would spoil a workbook's
    // binary content.
    std::rewind(to_output.console.out);
    QByteArray out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, to_output.console.out)) > 0;)
        out.append(buffer, qsizetype(n));
    QVERIFY(!out.isEmpty());
    // CSV on standard output is for line tools: no byte-order mark, LF; a
    // file keeps both for spreadsheet programs.
    QByteArray expected = file_bytes(path);
    if (format == QLatin1String("csv")) {
        // Checks first that the file really has the mark and the CRLF line ends, then takes both
        // off. Without this check a file that lacked them could still match after the conversion.
        QVERIFY(expected.startsWith(CSV_BYTE_ORDER_MARK) && expected.endsWith("\r\n"));
        expected = expected.mid(3).replace("\r\n", "\n");
        QVERIFY(!out.contains('\r'));
    }
    QCOMPARE(out, expected);
    QVERIFY2(to_output.err().endsWith(QStringLiteral("\nExported 12 records to standard output.\n")), qPrintable(to_output.err()));
}

// The JSON document parses (Qt's reader) and holds, cell for cell, what the
// CSV file of the same read holds; its meter and columns are the instrument's.
void TestCommandLine::json_equals_csv_data()
{
    // The meter, family and mode are written out for each row so that the JSON header is checked
    // against known numbers and not against another output of the program.
    QTest::addColumn<sim::SimConfig>("instrument");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("meter");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("first_column_en");  // a title in English, whatever the language

    QTest::newRow("family 4, photon flux, names") << sim::make_instrument(4, 1, 30) << "zh" << "23074001" << 3041 << 4 << 1
                                                  << "Test Name";
    QTest::newRow("family 1 in English") << sim::make_instrument(1, 0, 25) << "en" << "23071001" << 3011 << 1 << 0
                                         << "Illuminance";
    QTest::newRow("family 6, probes") << sim::make_instrument(6, 0, 9) << "zh" << "23076001" << 3061 << 6 << 0
                                      << "Test Name";
    // With no records a header and an empty list of rows are still expected. The first title isn't
    // checked in this row.
    QTest::newRow("no records") << sim::make_instrument(2, 0, 0) << "en" << "23072001" << 3021 << 2 << 0 << QString();
}

void TestCommandLine::json_equals_csv()
{
    QFETCH(sim::SimConfig, instrument);
    QFETCH(QString, language);
    QFETCH(QString, serial);
    QFETCH(int, meter);
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(QString, first_column_en);

    QTemporaryDir dir;
    // Each format gets an instrument of its own from the same configuration, so neither run can be
    // affected by what the other asked.
    Run csv_run(instrument);
    QCOMPARE(csv_run({"--export", dir.filePath(QStringLiteral("t.csv")), "--language", language}), int(SUCCESS));
    Run json_run(instrument);
    QCOMPARE(json_run({"--export", dir.filePath(QStringLiteral("t.json")), "--language", language}), int(SUCCESS));

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file_bytes(dir.filePath(QStringLiteral("t.json"))), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject root = document.object();
    const QJsonObject meter_object = root.value(QStringLiteral("meter")).toObject();
    QCOMPARE(meter_object.value(QStringLiteral("serial")).toString(), serial);
    QCOMPARE(meter_object.value(QStringLiteral("meter")).toInt(), meter);
    QCOMPARE(meter_object.value(QStringLiteral("firmware")).toString(), QStringLiteral("1.05"));
    QCOMPARE(meter_object.value(QStringLiteral("family")).toInt(), family);
    QCOMPARE(meter_object.value(QStringLiteral("mode")).toInt(), mode);

    const QList<QStringList> csv = csv_rows(file_bytes(dir.filePath(QStringLiteral("t.csv"))));
    QVERIFY(!csv.isEmpty());
    const QJsonArray columns = root.value(QStringLiteral("columns")).toArray();
    // Must hold before the columns are walked, since the CSV header is read with the same index.
    QCOMPARE(columns.size(), csv[0].size());
    if (!first_column_en.isEmpty())
        QCOMPARE(columns[0].toObject().value(QStringLiteral("en")).toString(), first_column_en);
    for (qsizetype c = 0; c < columns.size(); ++c) {
        // The CSV header is the title in the run's language and " (unit)".
        const QJsonObject column = columns[c].toObject();
        // A column carries its title in both languages whatever the run's language; the one that
        // the CSV header should show is picked here.
        QString header = column.value(language == QLatin1String("zh") ? QStringLiteral("cn") : QStringLiteral("en")).toString();
        const QString unit = column.value(QStringLiteral("unit")).toString();
        if (!unit.isEmpty())
            header += QStringLiteral(" (") + unit + QLatin1Char(')');
        // The two formats spell square metres differently: JSON with m and a raised 2, the CSV
        // header with the single character ㎡. The JSON title is brought to the CSV spelling, so
        // cm² becomes c㎡.
        header.replace(QStringLiteral("cm²"), QStringLiteral("c㎡")).replace(QStringLiteral("m²"), QStringLiteral("㎡"));
        QCOMPARE(header, csv[0][c]);
    }
    const QJsonArray rows = root.value(QStringLiteral("rows")).toArray();
    // The CSV rows include the header, which JSON keeps apart in its columns; record r is
    // therefore row r + 1 in the loop below.
    QCOMPARE(rows.size(), csv.size() - 1);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList cells;
        for (const QJsonValue &cell : rows[r].toObject().value(QStringLiteral("cells")).toArray())
            cells.append(cell.toString());
        QCOMPARE(cells, csv[r + 1]);
    }
}

// Every family's document, in either language, is what the shipped schema
// says (validated by the small validator above), and beyond it: one cell
// and one value per column; a number column's value is the number its cell
// shows (to the cell's decimals) or null where the cell is a marker, with no
// more digits than a 32-bit float holds; a text column's value is its cell;
// the values are the same whatever the language.
void TestCommandLine::json_matches_its_schema_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    // Naming the pair type once, in the first element, is enough for the compiler to take the
    // other braces as pairs as well.
    for (const auto &[family, mode] : {std::pair{1, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {5, 0}, {6, 0}})
        QTest::addRow("family %d, mode %d", family, mode) << family << mode;
}

void TestCommandLine::json_matches_its_schema()
{
    QFETCH(int, family);
    QFETCH(int, mode);

    // Read from the source tree, so the file checked is the one kept with the documentation and
    // not a copy.
    QFile schema_file(QStringLiteral(ORVANTIS_SOURCE_DIR "/docs/records.schema.json"));
    QVERIFY(schema_file.open(QIODevice::ReadOnly));
    const QJsonObject schema = QJsonDocument::fromJson(schema_file.readAll()).object();
    // A schema that failed to parse would be an empty object, and the validator accepts any value
    // against that.
    QVERIFY(!schema.isEmpty());

    // The Chinese document is first and the English one second; the loop over the rows compares
    // their values by these positions.
    QList<QJsonObject> documents;
    for (const char *language : {"zh", "en"}) {
        Run run(sim::make_instrument(family, mode, 40));
        QCOMPARE(run({"--export", "-", "--format", "json", "--quiet", "--language", language}), int(SUCCESS));
        QJsonParseError error;
        documents.append(QJsonDocument::fromJson(run.out().toUtf8(), &error).object());
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QString bad = schema_violation(documents.last(), schema, schema, QStringLiteral("$"));
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
    }
    const QJsonObject &document = documents[0];
    // Families 1 to 5 have spectra and so a list of wavelengths, which ends at 700 nm; family 6
    // has none, and the key must then be missing, not empty.
    QCOMPARE(document.contains(QStringLiteral("wavelengths_nm")), family <= 5);
    if (family <= 5)
        QCOMPARE(document.value(QStringLiteral("wavelengths_nm")).toArray().last().toInt(), 700);
    const QJsonArray columns = document.value(QStringLiteral("columns")).toArray();
    const QJsonArray rows = document.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 40);
    int numbers = 0;
    int nulls = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonObject row = rows[r].toObject();
        QCOMPARE(row.value(QStringLiteral("number")).toInt(), r + 1);
        const QJsonArray cells = row.value(QStringLiteral("cells")).toArray();
        const QJsonArray values = row.value(QStringLiteral("values")).toArray();
        QCOMPARE(cells.size(), columns.size());
        QCOMPARE(values.size(), columns.size());
        // The English document's values are the same.
        QCOMPARE(documents[1].value(QStringLiteral("rows")).toArray()[r].toObject().value(QStringLiteral("values")),
                 QJsonValue(values));
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QString cell = cells[c].toString();
            const QString at = QStringLiteral("row %1 column %2: %3").arg(r).arg(c).arg(cell);
            // The column's declared type decides how its cells are judged, so a text that happens
            // to look like a number isn't held to the rules for numbers.
            if (columns[c].toObject().value(QStringLiteral("type")).toString() == QLatin1String("text")) {
                QVERIFY2(values[c].toString() == cell, qPrintable(at));
                continue;
            }
            // In a number column a cell that can't be read as a number has to be a marker, and its
            // value must be null, not zero or a repeated text.
            bool is_number = false;
            cell.toDouble(&is_number);
            if (!is_number) {  // a marker: "----", "No", "无频闪", ...
                QVERIFY2(values[c].isNull(), qPrintable(at));
                ++nulls;
                continue;
            }
            QVERIFY2(values[c].isDouble(), qPrintable(at));
            ++numbers;
            const qsizetype point = cell.indexOf(QLatin1Char('.'));
            // Decimals shown in the cell: for 12.34 the point is at 2 and the length is 5, so
            // there are 2, and the value may be off by half of 0.01. A cell without a point may be
            // off by one half.
            const int decimals = point < 0 ? 0 : int(cell.size() - point - 1);
            // The cell rounds the same float (a half may go either way).
            QVERIFY2(std::abs(values[c].toDouble() - cell.toDouble()) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-6),
                     qPrintable(at + QStringLiteral(" against %1").arg(values[c].toDouble(), 0, 'g', 17)));
            // No float noise: at most 9 significant digits, as a float has.
            QString digits = QString::number(values[c].toDouble(), 'g', QLocale::FloatingPointShortest).section(u'e', 0, 0);
            digits.remove(u'-').remove(u'.');
            while (digits.startsWith(u'0'))
                digits.remove(0, 1);
            QVERIFY2(digits.size() <= 9, qPrintable(at + QStringLiteral(" written with digits ") + digits));
        }
    }
    // Shows that the checks on numbers really ran; a document of markers alone would otherwise
    // pass.
    QVERIFY(numbers > 0);
    Q_UNUSED(nulls);
}

// A caller's hook adds fields beside each row's cells, row by row.
void TestCommandLine::json_rows_take_extra_fields()
{
    Run run(sim::make_instrument(4, 0, 5));
    // Two levels: the outer function is called with the read's result, the inner one with each
    // row. The inner one takes its own copy of the records, so it doesn't depend on how long the
    // result lives.
    run.json_fields = [](int family, const ReadResult &result) -> JsonRowHook {
        return [family, records = result.records](qsizetype row, QJsonObject &object) {
            object.insert(QStringLiteral("family"), family);
            // The byte is made unsigned first. A plain char may be signed, and 0xFF would then
            // come out as -1 and not 255.
            object.insert(QStringLiteral("first_byte"), int(quint8(records[row][0])));
        };
    };
    QCOMPARE(run({"--export", "-", "--format", "json"}), int(SUCCESS));
    const QJsonObject document = QJsonDocument::fromJson(run.out().toUtf8()).object();
    const QJsonArray rows = document.value(QStringLiteral("rows")).toArray();
    const qsizetype columns = document.value(QStringLiteral("columns")).toArray().size();
    QCOMPARE(rows.size(), 5);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonObject row = rows[r].toObject();
        QCOMPARE(row.value(QStringLiteral("family")).toInt(), 4);
        // The expected byte is taken from the record the simulator makes for the same index, so a
        // hook called with a wrong row number would be noticed.
        QCOMPARE(row.value(QStringLiteral("first_byte")).toInt(), int(quint8(sim::make_record(4, 0, int(r))[0])));
        // The fields are added beside the usual ones and must not push any cell out.
        QCOMPARE(row.value(QStringLiteral("cells")).toArray().size(), columns);
    }
}

// Each row of an export is, byte for byte, what QJsonDocument writes for the
// same row read back (the number first, the other keys in its order): rows
// written straight as text read and compare as the QJsonObject rows did.
// Names with a quote, a backslash, a tab, a control character and Latin-1.
void TestCommandLine::json_rows_as_qjson_writes_them_data()
{
    QTest::addColumn<sim::SimConfig>("config");
    QTest::addColumn<bool>("wire_timing");
    sim::SimConfig named = sim::make_instrument(4, 0, 6);
    // One name for each of the six records. The last is empty, which has to go through as well.
    named.names = {QStringLiteral("A\"1"), QStringLiteral("b\\2"), QStringLiteral("tab\there"),
                   QStringLiteral("caf\u00e9 \u00b5W"), QStringLiteral("\u0001x"), QString()};
    QTest::newRow("family 4, odd names") << named << false;
    // The same contents with the simulator's delays on: the rows' text must not depend on how the
    // blocks arrive in time.
    QTest::newRow("family 4, odd names, wire timing") << named << true;
    QTest::newRow("family 4, photon flux, wire timing") << sim::make_instrument(4, 1, 4) << true;
    QTest::newRow("family 1") << sim::make_instrument(1, 0, 5) << false;
    QTest::newRow("family 6, probes, wire timing") << sim::make_instrument(6, 0, 5) << true;
}

void TestCommandLine::json_rows_as_qjson_writes_them()
{
    QFETCH(sim::SimConfig, config);
    QFETCH(bool, wire_timing);
    const qsizetype records = config.records.size();
    Run run(config);
    run.instrument.set_wire_timing(wire_timing);
    QCOMPARE(run({"--export", "-", "--format", "json"}), int(SUCCESS));
    const QByteArray document = run.out().toUtf8();
    QJsonParseError error;
    // The document as a whole has to parse before single lines are taken from it.
    QJsonDocument::fromJson(document, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    qsizetype rows = 0;
    for (QByteArray line : document.split('\n')) {
        // Picks the rows by their exact indentation and first key. If the layout changed, no line
        // would match and the count at the end would fail, so the test can't pass by skipping
        // everything.
        if (!line.startsWith("        {\"number\":"))
            continue;
        // Without the blanks in front and the comma that parts it from the next row, the line is a
        // JSON object of its own.
        line = line.trimmed();
        if (line.endsWith(','))
            line.chop(1);
        QJsonObject row = QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The number is taken out because QJsonObject keeps its keys sorted and would put "cells"
        // before it. What remains is written by Qt, loses its opening brace, and gets the number
        // back in front: {"number":3, and then the rest.
        const qint64 number = row.take(QStringLiteral("number")).toInteger();
        QCOMPARE(number, rows + 1);
        const QByteArray rest = QJsonDocument(row).toJson(QJsonDocument::Compact);
        QCOMPARE(line, "{\"number\":" + QByteArray::number(number) + "," + rest.mid(1));
        ++rows;
    }
    // Every record must have had its line; the loop itself checks just the lines it finds.
    QCOMPARE(rows, records);
    // The names' escapes, written out by hand.
    if (!config.names.isEmpty() && config.names.first() == QStringLiteral("A\"1")) {
        // Quote, backslash, tab and control character are escaped, while é and µ stay as their two
        // UTF-8 bytes. That entry is an ordinary literal because a raw one wouldn't turn \xc3 into
        // a byte. The bracket in front shows that the name is the first cell.
        for (const char *escaped : {R"(["A\"1",)", R"(["b\\2",)", R"(["tab\there",)", "[\"caf\xc3\xa9 \xc2\xb5W\",",
                                    R"(["\u0001x",)"})
            QVERIFY2(document.contains(escaped), escaped);
    }
}

// Without a hook of its own the command line gives each row of a family with
// spectra its 31 bands and its colour; a family without spectra gets cells only.
// The simulated lamps' CCT column was worked out outside this program: the
// colour's CCT agrees with it.
void TestCommandLine::json_rows_carry_bands_and_colour()
{
    // In alphabetical order, since that is how QJsonObject returns its keys.
    const QStringList keys{"cct",    "complementary", "dominant_nm", "duv", "outside_locus", "peak_nm", "purity",
                           "u",      "u_prime",       "v",           "v_prime", "x",           "y"};
    Run run(sim::make_instrument(4, 0, 6));
    QCOMPARE(run({"--export", "-", "--format", "json"}), int(SUCCESS));
    const QJsonArray rows = QJsonDocument::fromJson(run.out().toUtf8()).object().value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 6);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonObject row = rows[r].toObject();
        const QJsonArray bands = row.value(QStringLiteral("bands")).toArray();
        QCOMPARE(bands.size(), 31);
        // Finds the highest band; of equal ones the first is kept. Its index gives the wavelength:
        // the 31 bands start at 400 nm and are 10 nm apart, so index 30 is 700 nm.
        qsizetype peak = 0;
        for (qsizetype b = 0; b < bands.size(); ++b) {
            QVERIFY(bands[b].isDouble());
            if (bands[b].toDouble() > bands[peak].toDouble())
                peak = b;
        }
        const QJsonObject colour = row.value(QStringLiteral("colour")).toObject();
        QCOMPARE(colour.keys(), keys);
        QCOMPARE(colour.value(QStringLiteral("peak_nm")).toInt(), 400 + 10 * int(peak));
        const double x = colour.value(QStringLiteral("x")).toDouble();
        const double y = colour.value(QStringLiteral("y")).toDouble();
        // Chromaticity coordinates x, y and z add up to 1, so with all three above zero the sum of
        // x and y stays below it.
        QVERIFY2(x > 0 && y > 0 && x + y < 1, qPrintable(QStringLiteral("x %1 y %2").arg(x).arg(y)));
        // The colour temperature stored in the record itself, from the same position in each
        // record; the one computed from the bands has to come within 0.51 K of it.
        const double stored = std::get<double>(record_floats(sim::make_record(4, 0, int(r)), true)[4]);
        const double cct = colour.value(QStringLiteral("cct")).toDouble();
        QVERIFY2(std::abs(cct - stored) <= 0.51, qPrintable(QStringLiteral("%1 K, %2 K stored").arg(cct).arg(stored)));
    }

    Run probes(sim::make_instrument(6, 0, 3));
    QCOMPARE(probes({"--export", "-", "--format", "json"}), int(SUCCESS));
    const QJsonArray plain = QJsonDocument::fromJson(probes.out().toUtf8()).object().value(QStringLiteral("rows")).toArray();
    QCOMPARE(plain.size(), 3);
    // The three keys that each row has: neither bands nor colour may appear, not even empty.
    for (const QJsonValue &value : plain)
        QCOMPARE(value.toObject().keys(), (QStringList{"cells", "number", "values"}));
}

// --from N asks for the blocks of records N.. only, starting at record N's
// address (and its name's), and gives the same rows as a full read.
void TestCommandLine::from_reads_only_its_blocks_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("from");
    // (address, length) of every record and name memory read, worked by hand:
    // record r at 0x80000000 + 196 (r - 1), name r at 0xC0000000 + 16 (r - 1).
    QTest::addColumn<Reads>("reads");

    // Record 5 starts at 4 times 196, or 784, which is 0x310. Eight records are 1568 bytes: six
    // blocks of 256 and one of 32. Their names start at 4 times 16, or 0x40, and take 128 bytes in
    // one block.
    QTest::newRow("family 4, 5 of 12") << 4 << 12 << 5
                                       << Reads{{0x80000310, 256}, {0x80000410, 256},
                                                                         {0x80000510, 256}, {0x80000610, 256},
                                                                         {0x80000710, 256}, {0x80000810, 256},
                                                                         {0x80000910, 32}, {0xC0000040, 128}};
    // Record 7 starts at 6 times 196, or 1176, which is 0x498, and fits in one block. Family 1 has
    // no names, so nothing else is read.
    QTest::newRow("family 1, the last one") << 1 << 7 << 7 << Reads{{0x80000498, 196}};
    // Two records are 392 bytes, one block of 256 and one of 136.
    QTest::newRow("family 2, the first: a full read")
        << 2 << 2 << 1 << Reads{{0x80000000, 256}, {0x80000100, 136}};
    QTest::newRow("beyond the count: nothing") << 6 << 3 << 4 << Reads{};
    // Family 6 labels its ZQ-T4 probes in a cycle that runs on from the
    // records before: the probe codes before record 3 are read, four bytes
    // each, back to the first other probe (record 2 is a ZQ-T4, record 1
    // another probe in this instrument), before the records, whose rows are
    // written as they arrive.
    QTest::newRow("family 6, the ZQ-T4 cycle from before") << 6 << 9 << 3
                                                           << Reads{{0x800000C4, 4}, {0x80000000, 4},
                                                                    {0x80000188, 256}, {0x80000288, 256}, {0x80000388, 256},
                                                                    {0x80000488, 256}, {0x80000588, 256}, {0x80000688, 92},
                                                                    {0xC0000020, 112}};
}

void TestCommandLine::from_reads_only_its_blocks()
{
    QFETCH(int, family);
    QFETCH(int, records);
    QFETCH(int, from);
    QFETCH(Reads, reads);

    QTemporaryDir dir;
    // The full export gives the rows to compare with; only the second instrument's requests are
    // looked at.
    Run full(sim::make_instrument(family, 0, records));
    QCOMPARE(full({"--export", dir.filePath(QStringLiteral("full.csv"))}), int(SUCCESS));
    Run part(sim::make_instrument(family, 0, records));
    QCOMPARE(part({"--export", dir.filePath(QStringLiteral("part.csv")), "--from", QString::number(from)}), int(SUCCESS));

    // Keeps the reads of records and names. Parameters go by the function, and lower memory
    // addresses are dropped too. Names lie above the records, so one limit lets both through.
    Reads asked;
    for (const sim::SimRequest &request : part.instrument.request_log())
        if (request.function != FUNCTION_PARAMETER && request.target >= RECORD_MEMORY)
            asked.append({request.target, int(request.length)});
    // The order counts here: the probe codes have to come before the records and the records
    // before the names.
    QCOMPARE(asked, reads);

    const QList<QStringList> all = csv_rows(file_bytes(dir.filePath(QStringLiteral("full.csv"))));
    const QList<QStringList> some = csv_rows(file_bytes(dir.filePath(QStringLiteral("part.csv"))));
    QCOMPARE(some.value(0), all.value(0));  // the same header, even alone
    // With the header at index 0, record N is at index N, so the full table from index `from` on
    // is what the partial one must hold. The smaller of the two numbers keeps the start within the
    // table: from 4 with 3 records, both sides are empty.
    QCOMPARE(some.mid(1), all.mid(std::min<qsizetype>(from, all.size())));
}

// A read of several batches (written as they arrive) asks for exactly the
// blocks one read would, records then names of each batch, and its rows
// don't depend on where the batches start: --from 7 gives the rows a full
// read gives from record 7 on.
void TestCommandLine::batches_read_as_one_read()
{
    constexpr int RECORDS = 2500;  // three batches from record 1, three others from record 7
    QTemporaryDir dir;
    Run full(sim::make_instrument(4, 0, RECORDS));
    QCOMPARE(full({"--export", dir.filePath(QStringLiteral("full.csv")), "--quiet"}), int(SUCCESS));
    Run part(sim::make_instrument(4, 0, RECORDS));
    // JSON this time, so that the rows' own numbers can be checked along with their cells.
    QCOMPARE(part({"--export", dir.filePath(QStringLiteral("part.json")), "--from", "7", "--quiet"}), int(SUCCESS));

    // Worked by hand: records 7.. from 0x80000000 + 196 * 6, 488,824 bytes in
    // 1,910 blocks (the last of 120 bytes); names from 0xC0000000 + 16 * 6,
    // 39,904 bytes in 156 blocks (the last of 224).
    Reads expected;
    // 2494 records of 196 bytes are 488,824 bytes: 1909 full blocks and 120 bytes. The names are
    // 2494 times 16: 155 full blocks and 224 bytes.
    for (quint32 k = 0; k < 1910; ++k)
        expected.append({0x80000498u + 256 * k, k == 1909 ? 120 : 256});
    for (quint32 k = 0; k < 156; ++k)
        expected.append({0xC0000060u + 256 * k, k == 155 ? 224 : 256});
    Reads asked;
    for (const sim::SimRequest &request : part.instrument.request_log())
        if (request.function != FUNCTION_PARAMETER && request.target >= RECORD_MEMORY)
            asked.append({request.target, int(request.length)});
    // The log alternates between records and names from batch to batch. Sorted by address it is
    // comparable with the expected list, in which the records come first. A block asked for twice
    // would stay in the list twice and fail the comparison.
    std::sort(asked.begin(), asked.end());
    QCOMPARE(asked, expected);

    const QList<QStringList> all = csv_rows(file_bytes(dir.filePath(QStringLiteral("full.csv"))));
    QCOMPARE(all.size(), RECORDS + 1);
    const QJsonArray rows =
        QJsonDocument::fromJson(file_bytes(dir.filePath(QStringLiteral("part.json")))).object().value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), RECORDS - 6);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonObject row = rows[r].toObject();
        QCOMPARE(row.value(QStringLiteral("number")).toInteger(), r + 7);
        QStringList cells;
        for (const QJsonValue &cell : row.value(QStringLiteral("cells")).toArray())
            cells.append(cell.toString());
        // The first JSON row is record 7, and in the full table record 7 is at index 7, behind the
        // header.
        QCOMPARE(cells, all[r + 7]);
    }
}

// Every JSON row carries its record's number in the meter, --from or not.
// --from N on a meter of N - 1 records is the next record to come (no rows,
// success); on one of fewer, records were lost since N was worked out (a
// cleared memory): exit code 8 with the count, no record read, FILE as it was.
void TestCommandLine::record_numbers_and_a_cleared_memory_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("records");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("first");  // the first row's number; rows run on to `records`
    QTest::addColumn<QString>("message");

    QTest::newRow("every record") << 4 << 12 << QStringList{} << int(SUCCESS) << 1 << QString();
    QTest::newRow("from 5") << 4 << 12 << QStringList{"--from", "5"} << int(SUCCESS) << 5 << QString();
    QTest::newRow("family 6 from 3") << 6 << 9 << QStringList{"--from", "3"} << int(SUCCESS) << 3 << QString();
    // Record 13 would be the next on a meter with 12. The expected number of rows is 12 minus 13
    // plus 1, which is 0, and the run still counts as a success.
    QTest::newRow("just past the count: nothing new") << 1 << 12 << QStringList{"--from", "13"} << int(SUCCESS) << 13
                                                      << QString();
    // From 14 on, 13 records should already be there, and the meter has 12. That one missing
    // record is enough for the run to be refused.
    QTest::newRow("one record short: cleared")
        << 1 << 12 << QStringList{"--from", "14", "--language", "en"} << int(FEWER_RECORDS) << 0
        << "The meter holds 12 records, fewer than the 13 before --from 14: its memory was cleared or replaced; "
           "read it again with --from 1.";
    // --quiet doesn't hold this message back, since it is a failure. Without --language it comes
    // in Chinese, the language set at the start of the tests.
    QTest::newRow("the nightly job's third night") << 4 << 10 << QStringList{"--from", "56", "--quiet"}
                                                   << int(FEWER_RECORDS) << 0
                                                   << "仪器只存有 10 条记录，少于 --from 56 所要求的 55 条：它的存储已被清除或更换；"
                                                      "请用 --from 1 从头读取。";
    QTest::newRow("an empty memory") << 2 << 0 << QStringList{"--from", "3", "--language", "en"} << int(FEWER_RECORDS)
                                     << 0
                                     << "The meter holds 0 records, fewer than the 2 before --from 3: its memory was "
                                        "cleared or replaced; read it again with --from 1.";
}

void TestCommandLine::record_numbers_and_a_cleared_memory()
{
    QFETCH(int, family);
    QFETCH(int, records);
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(int, first);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.json"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(OLD_CONTENT);
    old.close();
    Run run(sim::make_instrument(family, 0, records));
    // An old file stands at the path for every row, so a refused run can be seen to leave it
    // alone.
    QCOMPARE(run(QStringList{"--export", path} + arguments), code);
    if (code != int(SUCCESS)) {
        // Exact, so no progress line came before it: the run ended before any record was asked
        // for, which the request log confirms.
        QCOMPARE(run.err(), message + QLatin1Char('\n'));
        QCOMPARE(file_bytes(path), OLD_CONTENT);
        for (const sim::SimRequest &request : run.instrument.request_log())
            QVERIFY(request.function == FUNCTION_PARAMETER || request.target < RECORD_MEMORY);
        return;
    }
    const QByteArray bytes = file_bytes(path);
    const QJsonArray rows = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), records - first + 1);
    for (qsizetype r = 0; r < rows.size(); ++r)
        QCOMPARE(rows[r].toObject().value(QStringLiteral("number")).toInteger(), first + r);
    // Each row's line starts with its number, for tools that read lines.
    const QList<QByteArray> lines = bytes.split('\n');
    qsizetype numbered = 0;
    // The count moves on after a match and so asks for the next number, which means that the lines
    // have to come in rising order. The comma after the number keeps 1 from matching the start of
    // 12.
    for (const QByteArray &line : lines)
        if (line.trimmed().startsWith("{\"number\":" + QByteArray::number(first + numbered) + ','))
            ++numbered;
    QCOMPARE(numbered, rows.size());
}

// Standard output that can't take what --list or --export - writes: exit
// code 5 and the system's reason on standard error.
void TestCommandLine::unwritable_output_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error_number");

    // Every write to this device fails as on a full disk. The last two rows use a stream opened
    // for reading instead, so that writing to it fails as on a closed descriptor.
    QTest::newRow("list, full") << "/dev/full" << "w" << QStringList{"--list"} << ENOSPC;
    QTest::newRow("json, full") << "/dev/full" << "w" << QStringList{"--export", "-", "--format", "json"} << ENOSPC;
    QTest::newRow("list, closed") << "/dev/null" << "r" << QStringList{"--list"} << EBADF;
    QTest::newRow("xls, closed") << "/dev/null" << "r" << QStringList{"--export", "-", "--format", "xls"} << EBADF;
}

void TestCommandLine::unwritable_output()
{
    QFETCH(QString, device);
    QFETCH(QString, mode);
    QFETCH(QStringList, arguments);
    QFETCH(int, error_number);
    if (!QFile::exists(device))
        QSKIP("no such device on this system");

    Run run(sim::make_instrument(1, 0, 4));
    // The temporary file is closed first, as the Run's destructor closes just the stream that is
    // in place at the end.
    std::fclose(run.console.out);
    run.console.out = std::fopen(qPrintable(device), qPrintable(mode));
    QVERIFY(run.console.out);
    QCOMPARE(run(arguments + QStringList{"--language", "en"}), int(NOT_WRITTEN));
    // Asked from the system, as the wording of these errors isn't the same everywhere.
    const QString expected = QStringLiteral("Can't write to standard output: ") + QString::fromLocal8Bit(std::strerror(error_number));
    QVERIFY2(run.err().split(QLatin1Char('\n')).contains(expected), qPrintable(run.err()));
}

// A disk that fills up (here: a file size limit, EFBIG, as the system says
// it) is told in the system's words, and the old file stays.
void TestCommandLine::full_disk_says_why_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "out.csv";
    QTest::newRow("json") << "out.json";
    QTest::newRow("xls") << "out.xls";
    // 245 letters and the suffix make 249 bytes, a length that leaves no room for a temporary name
    // built from it. The failure must be told in the same way when such a file is written.
    QTest::newRow("long name, csv") << QString(249 - 4, QLatin1Char('n')) + QStringLiteral(".csv");
}

void TestCommandLine::full_disk_says_why()
{
#if !FILE_SIZE_LIMIT
    QSKIP("no per-process file size limit to stand in for a full disk here");
#else
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(OLD_CONTENT);
    }
    // 300 records are meant to make a file of more than the 20000 bytes allowed below in each
    // format, so that the limit is reached while writing.
    Run run(sim::make_instrument(4, 0, 300));
    int code = -1;
    {
        // The limit applies to the whole process, so it is held for the run alone and has ended
        // before any check writes its own output.
        const test::FileSizeLimit limit(20000);
        // If the limit couldn't be set, the export would succeed and the failure that followed
        // would be misleading.
        QVERIFY(limit.active());
        code = run({"--export", path, "--quiet", "--language", "en"});
    }
    QCOMPARE(code, int(NOT_WRITTEN));
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    QCOMPARE(run.err(), QStringLiteral("Can't write the file %1: %2\n").arg(QDir::toNativeSeparators(path), reason));
    QCOMPARE(file_bytes(path), OLD_CONTENT);
    // The old file must be the sole entry, hidden ones included: a half-written temporary file may
    // not stay behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
#endif
}

// Names of 249 to 255 bytes leave no room for a temporary name made from
// them; such a file is replaced all the same, and nothing else is left.
void TestCommandLine::longest_names_replaced_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("248, csv") << 248 << ".csv";
    QTest::newRow("249, csv") << 249 << ".csv";
    QTest::newRow("255, csv") << 255 << ".csv";
    QTest::newRow("252, json") << 252 << ".json";
    QTest::newRow("255, xls") << 255 << ".xls";
    // The suffix is 7 bytes here, 3 for the Chinese character and 4 for .csv, so 244 letters come
    // before it. File systems on Unix count bytes, not characters.
    QTest::newRow("251 bytes of Chinese, csv") << 251 << "名.csv";
}

void TestCommandLine::longest_names_replaced()
{
#ifdef Q_OS_WIN
    QSKIP("Windows counts a name's length in UTF-16 units and caps the whole path");
#endif
    QFETCH(int, bytes);
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    // Filled up in front of the suffix to the exact number of bytes; the next line checks the sum.
    const QString name = QString(bytes - int(suffix.toUtf8().size()), QLatin1Char('x')) + suffix;
    QCOMPARE(name.toUtf8().size(), bytes);
    const QString path = dir.filePath(name);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(OLD_CONTENT);
    }
    Run run(sim::make_instrument(1, 0, 6));
    QCOMPARE(run({"--export", path, "--quiet"}), int(SUCCESS));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    const QByteArray now = file_bytes(path);
    // More than a trace of the new export has to be there; for CSV the next check counts the
    // header and all six records.
    QVERIFY(now != OLD_CONTENT && now.size() > 100);
    if (suffix.endsWith(QLatin1String(".csv")))
        QCOMPARE(csv_rows(now).size(), 7);
}

// Two simulated meters at once, one of them with two interfaces.
void TestCommandLine::several_meters_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("err_lines");  // each a line of stderr
    QTest::addColumn<int>("rows");               // rows of FILE; -1: no FILE

    // The expected paths follow from the numbering below: the first meter has the one interface 0,
    // and the second has interfaces 1 and 2 and is known by its last.
    const QString first = QStringLiteral("serial=23071001\nmeter=3011\nfirmware=1.05\nfamily=1\nmode=0\nrecords=5\npath=/dev/hidraw0\n");
    const QString second = QStringLiteral("serial=23074001\nmeter=3041\nfirmware=1.05\nfamily=4\nmode=0\nrecords=7\npath=/dev/hidraw2\n");
    // With more than one meter shown, each block gets a state line in front and an empty line
    // parts the blocks. When --path or --serial picks one, the output is the plain block without a
    // state.
    QTest::newRow("list: a block each, with its state")
        << QStringList{"--list"} << int(SUCCESS) << "state=ok\n" + first + "\nstate=ok\n" + second << QStringList{} << -1;
    QTest::newRow("list: the one at a path") << QStringList{"--list", "--path", "/dev/hidraw2"} << int(SUCCESS) << second
                                             << QStringList{} << -1;
    // Eight rows: the header and the second meter's seven records. The first one has five, so the
    // count also shows that the right meter was read.
    QTest::newRow("export: the one at a path")
        << QStringList{"--export", "%1/out.csv", "--path", "/dev/hidraw2", "--quiet"} << int(SUCCESS) << QString()
        << QStringList{} << 8;
    // This node does exist, as the second meter's first interface, but a meter is addressed by the
    // path under which it is listed.
    QTest::newRow("a path no meter has") << QStringList{"--list", "--path", "/dev/hidraw1", "--language", "en"}
                                         << int(NO_INSTRUMENT) << QString() << QStringList{"No instrument at /dev/hidraw1."}
                                         << -1;
    QTest::newRow("list: the one chosen") << QStringList{"--list", "--serial", "23074001"} << int(SUCCESS) << second
                                          << QStringList{} << -1;
    // An export doesn't guess between two meters: it names each with its serial and path, so the
    // user can choose from the message, and no file is made.
    QTest::newRow("export: none chosen")
        << QStringList{"--export", "%1/out.csv", "--language", "en"} << int(USAGE_ERROR) << QString()
        << QStringList{"several instruments attached; choose one with --serial", "state=ok", "serial=23071001", "path=/dev/hidraw0",
                       "", "serial=23074001", "path=/dev/hidraw2"}
        << -1;
    QTest::newRow("export: the one chosen")
        << QStringList{"--export", "%1/out.csv", "--serial", "23074001", "--quiet"} << int(SUCCESS) << QString()
        << QStringList{} << 8;
}

void TestCommandLine::several_meters()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QStringList, err_lines);
    QFETCH(int, rows);

    QTemporaryDir dir;
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("%1"), dir.path());
    sim::SimInstrument other(sim::make_instrument(1, 0, 5));
    other.set_wire_timing(false);
    other.set_path_prefix("/dev/hidraw", 0);
    sim::SimConfig second = sim::make_instrument(4, 0, 7);
    second.interfaces = 2;
    Run run(second);
    run.instrument.set_path_prefix("/dev/hidraw", 1);
    // The rack and the second instrument are used by reference through the Run's backend, so they
    // have to live until the run is over.
    sim::SimRack rack;
    rack.add(other);
    rack.add(run.instrument);
    run.backend = &rack;

    QCOMPARE(run(arguments), code);
    QCOMPARE(run.out(), out);
    const QStringList err = run.err().split(QLatin1Char('\n'));
    // Each search starts where the last one ended, so the expected lines must be found in their
    // order, with other lines allowed between them.
    qsizetype at = 0;  // in this order
    for (const QString &line : err_lines) {
        at = err.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(line + QStringLiteral(" in ") + run.err()));
    }
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    // Works both ways: a file must be there when rows are expected and must not be there
    // otherwise.
    QCOMPARE(QFile::exists(file), rows >= 0);
    if (rows >= 0) {
        QCOMPARE(csv_rows(file_bytes(file)).size(), rows);
        // The other meter was only identified: none of its records were read.
        for (const sim::SimRequest &request : other.request_log())
            QVERIFY(request.target < RECORD_MEMORY);
    }
}

// Several meters as a script sees them: each one's state in --list (text
// and JSON), --list ok when one meter is; two meters with one serial are
// not guessed between; a full standard output ends --list at the first
// block, told once.
void TestCommandLine::meters_a_script_can_tell_apart_data()
{
    QTest::addColumn<sim::SimConfig>("first");
    QTest::addColumn<sim::SimConfig>("second");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("states");  // --list --format json: each meter's; else empty
    QTest::addColumn<QString>("out");         // stdout contains it
    QTest::addColumn<QString>("err");         // stderr exactly; "*": anything

    const sim::SimConfig good = sim::make_instrument(1, 0, 5);
    const sim::SimConfig low = sim::make_refused_instrument(sim::Refusal::OldFirmware, 3);
    const sim::SimConfig foreign = sim::make_refused_instrument(sim::Refusal::ForeignSoftware, 2);
    // One usable meter is enough for exit code 0; the refused one is still listed with its state
    // and path, and its message goes to standard error.
    QTest::newRow("one ok, one refused: 0, each state")
        << good << low << QStringList{"--list", "--language", "en"} << int(SUCCESS) << QStringList{}
        << "\nstate=refused: low firmware\npath=/dev/hidraw1\n" << "The instrument version is too low!\n";
    QTest::newRow("as JSON") << low << good << QStringList{"--list", "--format", "json", "--language", "en"} << int(SUCCESS)
                             << QStringList{"refused: low firmware", "ok"} << "\"serial\": \"23071001\"" << "*";
    // An empty configuration as the second meter means that there is none. Even then the JSON
    // output is a list, with one entry.
    QTest::newRow("as JSON, one meter") << good << sim::SimConfig() << QStringList{"--list", "--format", "JSON"}
                                        << int(SUCCESS) << QStringList{"ok"} << "\"count\": 5" << QString();
    // Both are refused, and the code is that of the first. This is how a script can tell that none
    // was usable.
    QTest::newRow("none ok: the first one's code") << foreign << low << QStringList{"--list", "--language", "en"}
                                                   << int(REFUSED) << QStringList{} << "state=refused: unknown model" << "*";
    // --serial can't decide here, so the message gives both paths and names --path, which can.
    QTest::newRow("one serial, two meters") << good << good
                                            << QStringList{"--export", "-", "--format", "csv", "--serial", "23071001",
                                                           "--language", "en"}
                                            << int(USAGE_ERROR) << QStringList{} << QString()
                                            << "orvantis: 2 instruments have the serial 23071001: /dev/hidraw0, "
                                               "/dev/hidraw1; choose one with --path\nTry 'orvantis --help'.\n";
    QTest::newRow("--list takes json only") << good << sim::SimConfig() << QStringList{"--list", "--format", "csv", "--language", "en"}
                                            << int(USAGE_ERROR) << QStringList{} << QString()
                                            << "orvantis: --list takes --format json only\nTry 'orvantis --help'.\n";
}

void TestCommandLine::meters_a_script_can_tell_apart()
{
    QFETCH(sim::SimConfig, first);
    QFETCH(sim::SimConfig, second);
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QStringList, states);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // A configuration without a serial number stands for no second meter. The instrument below is
    // still built, from the first configuration, but isn't put in the rack.
    const bool two = second.identity.serial_number != 0;  // SimConfig(): one meter only
    sim::SimInstrument other(two ? second : first);
    other.set_wire_timing(false);
    other.set_path_prefix("/dev/hidraw", 1);
    Run run(first);
    sim::SimRack rack;
    rack.add(run.instrument);
    if (two)
        rack.add(other);
    run.backend = &rack;

    QCOMPARE(run(arguments), code);
    // An empty expectation is contained in any output; such rows rely on the exit code and on the
    // exact text of standard error.
    QVERIFY2(run.out().contains(out), qPrintable(run.out()));
    if (err != QLatin1String("*"))
        QCOMPARE(run.err(), err);
    if (!states.isEmpty()) {
        QJsonParseError error;
        const QJsonArray meters = QJsonDocument::fromJson(run.out().toUtf8(), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QStringList got;
        for (const QJsonValue &meter : meters) {
            got.append(meter.toObject().value(QStringLiteral("state")).toString());
            // Every meter has the same eight keys, refused ones included, so a script can read
            // them without asking which are there. Qt returns them in alphabetical order.
            QCOMPARE(meter.toObject().keys(), (QStringList{"count", "family", "firmware", "mode", "model", "path",
                                                           "serial", "state"}));
        }
        QCOMPARE(got, states);
    }
}

// A full standard output: --list of several meters stops at the first
// block, told once, and opens no meter after it.
void TestCommandLine::list_to_a_full_output_stops()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this system");
    sim::SimInstrument other(sim::make_instrument(4, 0, 7));
    other.set_wire_timing(false);
    other.set_path_prefix("/dev/hidraw", 1);
    Run run(sim::make_instrument(1, 0, 5));
    sim::SimRack rack;
    rack.add(run.instrument);
    rack.add(other);
    run.backend = &rack;
    std::fclose(run.console.out);
    run.console.out = std::fopen("/dev/full", "w");
    QVERIFY(run.console.out);
    QCOMPARE(run({"--list", "--language", "en"}), int(NOT_WRITTEN));
    // The comparison is exact, so the message appears once even though there were two blocks to
    // write.
    QCOMPARE(run.err(), QStringLiteral("Can't write to standard output: ") + QString::fromLocal8Bit(std::strerror(ENOSPC)) +
                            QLatin1Char('\n'));
    // The second meter was listed among the attached, never asked anything.
    QVERIFY(other.request_log().isEmpty());
}

// Which arguments start the command line instead of the window: anything
// that looks like an option the window doesn't take.
void TestCommandLine::window_or_command_line_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("command_line");

    QTest::newRow("nothing: the window") << QStringList{} << false;
    // This option takes a value, so the word after it belongs to it and isn't looked at on its
    // own.
    QTest::newRow("Qt's platform option") << QStringList{"-platform", "offscreen"} << false;
    QTest::newRow("Qt's option with two dashes") << QStringList{"--style", "fusion", "-reverse"} << false;
    QTest::newRow("the window's own options") << QStringList{"--family", "4", "--older", "--records=3"} << false;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << true;
    QTest::newRow("unknown after Qt's") << QStringList{"-platform", "xcb", "-x"} << true;
    // The second word looks like an unknown option but is the value of -style, so the window is
    // still meant.
    QTest::newRow("a value that looks like an option") << QStringList{"-style", "--frobnicate"} << false;
    // An option of the command line is enough to choose it, even when no action is given with it.
    QTest::newRow("--quiet") << QStringList{"--quiet"} << true;
    QTest::newRow("--from=3") << QStringList{"--from=3"} << true;
    QTest::newRow("a plain word") << QStringList{"records"} << false;
}

void TestCommandLine::window_or_command_line()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, command_line);
    // Holds the converted arguments while argv points into them. The list must not change once the
    // pointers have been taken.
    QList<QByteArray> bytes{"orvantis"};
    for (const QString &argument : arguments)
        bytes.append(argument.toLocal8Bit());
    std::vector<const char *> argv;
    for (const QByteArray &argument : bytes)
        argv.push_back(argument.constData());
    // Stands for the options of a program's own window. The first two take a value and the third
    // doesn't, which decides whether the word after one of them is skipped.
    const QList<QCommandLineOption> window{{QStringLiteral("family"), QString(), QStringLiteral("N")},
                                           {QStringLiteral("records"), QString(), QStringLiteral("K")},
                                           {QStringLiteral("older"), QString()}};
    QCOMPARE(command_line_requested(int(argv.size()), argv.data(), window), command_line);
}

// Another program (the window of another user, a second scheduled job)
// holds the instrument's node: asked again once a second within --wait, as
// a meter not yet there is; "Device already opened!" (in the run's
// language) and exit 6 when the time is up, the instrument asked nothing
// and FILE left as it was; read once the other program lets go.
void TestCommandLine::node_held_by_another_program_data()
{
    QTest::addColumn<int>("wait");
    QTest::addColumn<int>("released_after");  // pauses; -1: never
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");

    QTest::newRow("no wait") << 0 << -1 << int(ALREADY_RUNNING) << "Device already opened!\n";
    QTest::newRow("held all the wait") << 3 << -1 << int(ALREADY_RUNNING) << "Device already opened!\n";
    // The wait could last 30 seconds, but the run goes on as soon as the node is free: two pauses
    // and not thirty.
    QTest::newRow("let go within the wait") << 30 << 2 << int(SUCCESS) << QString();
}

void TestCommandLine::node_held_by_another_program()
{
    QFETCH(int, wait);
    QFETCH(int, released_after);
    QFETCH(int, code);
    QFETCH(QString, err);
#ifndef Q_OS_LINUX
    QSKIP("the instrument's node carries a lock on Linux only");
#endif
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.xls"));
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(OLD_CONTENT);
    }
    Run run(sim::make_instrument(4, 0, 5));
    // The nodes are files in the test's own folder, so that a lock can really be put on one of
    // them.
    run.instrument.set_path_prefix(QFile::encodeName(dir.filePath(QStringLiteral("hidraw"))));
    // Held through a pointer so that the hook can destroy it in the middle of the run, which is
    // what lets the node go.
    auto other = std::make_unique<test::NodeHolder>();
    QVERIFY(other->hold(dir.filePath(QStringLiteral("hidraw0"))));
    run.on_pause = [&run, &other, released_after](sim::SimInstrument &) {
        if (run.pauses.size() == released_after)
            other.reset();
    };

    QCOMPARE(run({"--export", file, "--wait", QString::number(wait), "--quiet", "--language", "en"}), code);
    QCOMPARE(run.err(), err);
    // A node that is let go ends the waiting at that pause; one that is held to the end uses up
    // the whole wait, one pause for each second.
    const int asked = released_after >= 0 ? released_after : wait;
    QCOMPARE(run.pauses, QList<std::chrono::milliseconds>(asked, std::chrono::milliseconds(1000)));
    if (code == int(SUCCESS)) {
        QVERIFY(file_bytes(file) != OLD_CONTENT);
        return;
    }
    // Neither an identity nor a count was asked for: a meter in another program's hands isn't
    // disturbed.
    QVERIFY(run.instrument.request_log().isEmpty());
    QCOMPARE(file_bytes(file), OLD_CONTENT);
}

// Without --language, the messages follow the system's language as the C
// library picks it (LC_ALL, then LC_MESSAGES, then LANG): Chinese for zh*,
// English for anything else; --language wins.
void TestCommandLine::language_follows_the_system_data()
{
    QTest::addColumn<QByteArray>("lc_all");
    QTest::addColumn<QByteArray>("lc_messages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");

    const QString en = QStringLiteral("orvantis: --from takes a record number from 1 on: 0");
    const QString zh = QStringLiteral("orvantis：--from 需要从 1 起的记录序号：0");
    // A wrong value for --from is a quick way to get a message with a known text in each language,
    // without reading a meter.
    const QStringList from_0{"--export", "x.csv", "--from", "0"};
    QTest::newRow("LANG English") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8") << from_0 << en;
    QTest::newRow("LANG Chinese") << QByteArray() << QByteArray() << QByteArray("zh_CN.UTF-8") << from_0 << zh;
    QTest::newRow("LANG C") << QByteArray() << QByteArray() << QByteArray("C") << from_0 << en;
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << from_0 << en;
    // LC_ALL alone says English and both others say Chinese, so the row fails if either of them is
    // preferred.
    QTest::newRow("LC_ALL before LANG") << QByteArray("en_GB.UTF-8") << QByteArray("zh_CN.UTF-8") << QByteArray("zh_CN.UTF-8")
                                        << from_0 << en;
    // The mirror image: LC_MESSAGES says Chinese, in its Taiwan form, while LANG says English.
    QTest::newRow("LC_MESSAGES before LANG") << QByteArray() << QByteArray("zh_TW.UTF-8") << QByteArray("en_US.UTF-8")
                                             << from_0 << zh;
    QTest::newRow("--language wins") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8")
                                     << from_0 + QStringList{"--language", "zh"} << zh;
    QTest::newRow("Qt's texts alike") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8")
                                      << QStringList{"--list", "--colour"} << "orvantis: Unknown option 'colour'.";
    QTest::newRow("a read's message alike") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8")
                                            << QStringList{"--list", "--wait", "0", "--serial", "999"}
                                            << "No instrument with serial 999 found within 0 s.";
}

void TestCommandLine::language_follows_the_system()
{
    QFETCH(QByteArray, lc_all);
    QFETCH(QByteArray, lc_messages);
    QFETCH(QByteArray, lang);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);

    // Puts the Chinese settings back after each row, also when the check at the end fails, because
    // the other tests expect them.
    const auto restore = qScopeGuard([] { chinese_system(); });
    // An empty entry means that the variable isn't set at all, not that it is set to nothing.
    for (const auto &[name, value] : {std::pair{"LC_ALL", lc_all}, {"LC_MESSAGES", lc_messages}, {"LANG", lang}})
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    Run run(sim::make_instrument(1, 0, 3));
    // The exit code is left aside: the rows end in different ways, and this test is about the
    // language of the line alone.
    run(arguments);
    QVERIFY2(run.err().split(QLatin1Char('\n')).contains(line), qPrintable(run.err()));
}

// A workbook's bytes never go to a terminal: 64 before the meter is looked
// for. CSV and JSON may (they are text), and so may a workbook to a pipe.
void TestCommandLine::workbook_never_to_a_terminal()
{
    Run terminal(sim::make_instrument(1, 0, 3));
    terminal.console.out_terminal = true;
    QCOMPARE(terminal({"--export", "-", "--format", "xls", "--language", "en"}), int(USAGE_ERROR));
    QVERIFY2(terminal.err().startsWith(QStringLiteral("orvantis: a workbook is binary and is not written to a terminal; "
                                                      "redirect standard output to a file or a pipe\n")),
             qPrintable(terminal.err()));
    // Not a byte of the workbook may have reached the terminal, and the next check shows that the
    // meter wasn't asked anything either.
    QCOMPARE(terminal.out(), QString());
    QVERIFY(terminal.instrument.request_log().isEmpty());

    // The same terminal with a text format: the refusal depends on the format and not on the
    // terminal alone.
    Run text(sim::make_instrument(1, 0, 3));
    text.console.out_terminal = true;
    QCOMPARE(text({"--export", "-", "--format", "csv", "--quiet"}), int(SUCCESS));
    QVERIFY(!text.out().isEmpty());
}

// Several meters, the wanted one held by another program and tried first:
// its state decides (asked again through the wait, then exit 6), not the free
// meter tried after it, whose serial is another.
void TestCommandLine::wanted_meter_held_among_several()
{
#ifndef Q_OS_LINUX
    QSKIP("the instrument's node carries a lock on Linux only");
#endif
    QTemporaryDir dir;
    const QByteArray prefix = QFile::encodeName(dir.filePath(QStringLiteral("hidraw")));
    sim::SimConfig wanted = sim::make_instrument(4, 0, 7);
    // Two interfaces take the nodes 0 and 1, so the other meter's numbering starts at 2 below.
    wanted.interfaces = 2;
    Run run(wanted);
    run.instrument.set_path_prefix(prefix, 0);
    sim::SimInstrument other(sim::make_instrument(1, 0, 5));
    other.set_wire_timing(false);
    other.set_path_prefix(prefix, 2);
    sim::SimRack rack;
    rack.add(run.instrument);
    rack.add(other);
    run.backend = &rack;
    test::NodeHolder holder;
    // Just one of the wanted meter's two nodes is held, and that is enough to make the meter count
    // as taken. The other meter's node stays free.
    QVERIFY(holder.hold(dir.filePath(QStringLiteral("hidraw1"))));  // the wanted meter's data interface

    const QString file = dir.filePath(QStringLiteral("out.csv"));
    QCOMPARE(run({"--export", file, "--serial", "23074001", "--wait", "3", "--language", "en"}), int(ALREADY_RUNNING));
    QCOMPARE(run.err(), QStringLiteral("Device already opened!\n"));
    // The free meter must not cut the waiting short: all three pauses are used before the run
    // gives up.
    QCOMPARE(run.pauses, QList<std::chrono::milliseconds>(3, std::chrono::milliseconds(1000)));
    QVERIFY(run.instrument.request_log().isEmpty());
    QVERIFY(!QFile::exists(file));
}

// Makes the main function with a QCoreApplication, so the tests run without a display. The
// generated code has to be included in this file because the class with Q_OBJECT is defined here
// and not in a header. The definitions that follow it belong to slots declared in the class.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"

// One record per family and mode with texts worked out by hand
// (tests/support/hand_worked_records.h): the CSV file holds the exported
// header and the row exactly (none of these texts needs quoting).
void TestCommandLine::hand_worked_csv_data()
{
    // The row's name is the record's title, so a failure names the family and mode concerned.
    QTest::addColumn<test::HandWorkedRecord>("worked");
    for (const test::HandWorkedRecord &worked : test::hand_worked_records())
        QTest::newRow(worked.title) << worked;
}

void TestCommandLine::hand_worked_csv()
{
    QFETCH(test::HandWorkedRecord, worked);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    Run run(worked.instrument());
    // Run without --language, so the header is the one for the Chinese settings made at the start.
    QCOMPARE(run({QStringLiteral("--export"), path}), int(SUCCESS));

    const QByteArray bytes = file_bytes(path);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    // Takes off the mark's three bytes and the last line end before splitting; otherwise the first
    // title would carry the mark and an empty third line would follow the record.
    const QStringList lines = QString::fromUtf8(bytes.mid(3).chopped(2)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 2);
    // A plain split at commas is enough for these texts and doesn't go through csv_rows, so this
    // test checks the file without relying on that reader.
    QCOMPARE(lines[0].split(QLatin1Char(',')), worked.exported_header);
    QCOMPARE(lines[1].split(QLatin1Char(',')), worked.row);
}
