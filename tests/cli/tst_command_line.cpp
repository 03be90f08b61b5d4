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
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

using namespace orvantis;
using namespace orvantis::cli;

namespace {

constexpr quint32 UNIT_SELECTOR = 0x0061;
constexpr quint32 COUNT_SELECTOR = 0x000F;
constexpr quint32 MODE_ADDRESS_FAMILY_4 = 0x40;
const QByteArray OLD_CONTENT("what was there before\n");

// Arms faults or changes the instrument before a run.
using Setup = std::function<void(sim::SimInstrument &)>;

Setup fault(sim::FaultKind kind, sim::FaultMatch when, int times = 1)
{
    return [kind, when, times](sim::SimInstrument &instrument) {
        for (int i = 0; i < times; ++i)
            instrument.arm({kind, when});
    };
}

// A run of the command line with its two streams captured in files.
struct Run {
    explicit Run(sim::SimConfig config) : instrument(std::move(config))
    {
        instrument.set_wire_timing(false);
        instrument.set_path_prefix("/dev/hidraw");
        console.out = std::tmpfile();
        console.err = std::tmpfile();
        // Time passes only in the pauses: attempts take none.
        console.clock = [this] { return std::chrono::steady_clock::time_point() + elapsed; };
        console.pause = [this](std::chrono::milliseconds wait) {
            pauses.append(wait);
            elapsed += wait;
            if (on_pause)
                on_pause(instrument);
        };
    }
    ~Run()
    {
        std::fclose(console.out);
        std::fclose(console.err);
    }

    int operator()(const QStringList &arguments)
    {
        Target target;
        target.program = QStringLiteral("orvantis");
        target.single_instance = false;
        target.backend = [this](const QCommandLineParser &) -> HidBackend & {
            return backend ? *backend : static_cast<HidBackend &>(instrument);
        };
        target.json_fields = json_fields;
        return run_command(QStringList{QStringLiteral("orvantis")} + arguments, target, console);
    }

    static QString text_of(std::FILE *file)
    {
        QByteArray bytes;
        std::rewind(file);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, qsizetype(n));
        return QString::fromUtf8(bytes);
    }
    QString out() const { return text_of(console.out); }
    QString err() const { return text_of(console.err); }

    sim::SimInstrument instrument;
    Console console;
    QList<std::chrono::milliseconds> pauses;
    std::chrono::milliseconds elapsed{0};
    Setup on_pause;
    HidBackend *backend = nullptr;  // instead of `instrument` (several meters)
    std::function<JsonRowHook(int, const ReadResult &)> json_fields;
};

// RFC 4180 rows of a CSV file as save_csv writes it (byte-order mark, CRLF).
QList<QStringList> csv_rows(const QByteArray &bytes)
{
    QList<QStringList> rows;
    const QString text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row.append(std::exchange(field, QString()));
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
            row.append(std::exchange(field, QString()));
            rows.append(std::exchange(row, QStringList()));
        } else {
            field += c;
        }
    }
    return rows;
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(orvantis::sim::SimConfig)
using Reads = QList<std::pair<quint32, int>>;
Q_DECLARE_METATYPE(orvantis::test::HandWorkedRecord)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void exit_codes_data();
    void exit_codes();
    void configuration_error_as_at_start();
    void attempts_one_second_apart_data();
    void attempts_one_second_apart();
    void progress_data();
    void progress();
    void time_left_data();
    void time_left();
    void quiet_prints_nothing_but_failures();
    void standard_output_data();
    void standard_output();
    void json_equals_csv_data();
    void json_equals_csv();
    void json_rows_take_extra_fields();
    void json_rows_carry_bands_and_colour();
    void from_reads_only_its_blocks_data();
    void from_reads_only_its_blocks();
    void unwritable_output_data();
    void unwritable_output();
    void full_disk_says_why_data();
    void full_disk_says_why();
    void longest_names_replaced_data();
    void longest_names_replaced();
    void several_meters_data();
    void several_meters();
    void window_or_command_line_data();
    void window_or_command_line();
    void node_held_by_another_program();
    void wanted_meter_held_among_several();
    void hand_worked_csv_data();
    void hand_worked_csv();
};

// Each way a run ends, with the message on stderr (a line of its own). A run
// that writes FILE must replace it; every other run leaves it as it was.
void TestCommandLine::exit_codes_data()
{
    QTest::addColumn<sim::SimConfig>("instrument");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("arguments");  // FILE is "%1/<name>"
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");  // a line of stderr; empty: nothing but progress
    QTest::addColumn<QString>("output");   // stdout exactly

    const sim::SimConfig family_1 = sim::make_instrument(1, 0, 12);
    const sim::SimConfig family_4 = sim::make_instrument(4, 1, 12);
    const Setup none;
    const QString xls = QStringLiteral("%1/out.xls");
    const QString csv = QStringLiteral("%1/out.CSV");

    QTest::newRow("list")
        << family_4 << none << QStringList{"--list", "--wait", "0"} << int(SUCCESS) << QString()
        << "serial=23074001\nmeter=3041\nfirmware=1.05\nfamily=4\nmode=1\nrecords=12\npath=/dev/hidraw0\n";
    QTest::newRow("list, English keys alike")
        << sim::make_older_instrument(2, 0, 3) << none << QStringList{"--list", "--language", "en"} << int(SUCCESS)
        << QString() << "serial=23072001\nmeter=3021\nfirmware=1.05\nfamily=2\nmode=0\nrecords=3\npath=/dev/hidraw0\n";
    QTest::newRow("list: the last interface of the meter") << [] {
        sim::SimConfig config = sim::make_instrument(3, 0, 1);
        config.interfaces = 3;
        return config;
    }() << none << QStringList{"--list"} << int(SUCCESS) << QString()
      << "serial=23073001\nmeter=3031\nfirmware=1.05\nfamily=3\nmode=0\nrecords=1\npath=/dev/hidraw2\n";
    QTest::newRow("list, serial asked for and attached")
        << family_4 << none << QStringList{"--list", "--serial", "23074001"} << int(SUCCESS) << QString()
        << "serial=23074001\nmeter=3041\nfirmware=1.05\nfamily=4\nmode=1\nrecords=12\npath=/dev/hidraw0\n";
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
    QTest::newRow("enumeration fails: absent")
        << family_1 << Setup([](sim::SimInstrument &i) { i.set_enumeration_fails(true); })
        << QStringList{"--list", "--wait=0", "--language=en"} << int(NO_INSTRUMENT)
        << "No instrument found within 0 s." << QString();

    QTest::newRow("refused: firmware too low")
        << sim::make_refused_instrument(sim::Refusal::OldFirmware, 3) << none << QStringList{"--export", xls}
        << int(REFUSED) << "仪器版本过低!" << QString();
    QTest::newRow("refused: another software's model")
        << sim::make_refused_instrument(sim::Refusal::ForeignSoftware, 1) << none
        << QStringList{"--list", "--language", "en"} << int(REFUSED)
        << "The instrument does not match the current software!" << QString();

    QTest::newRow("units stage") << family_4 << fault(sim::FaultKind::CorruptCrc, {1, FUNCTION_PARAMETER, UNIT_SELECTOR})
                                 << QStringList{"--export", xls, "--language", "en"} << int(READ_FAILED)
                                 << "Failed to read unit no!" << QString();
    QTest::newRow("mode stage") << family_4
                                << fault(sim::FaultKind::CorruptCrc, {1, FUNCTION_MEMORY_ALT, MODE_ADDRESS_FAMILY_4})
                                << QStringList{"--export", xls} << int(READ_FAILED) << "读取模式失败!" << QString();
    QTest::newRow("count stage") << family_4 << fault(sim::FaultKind::CorruptCrc, {0, FUNCTION_PARAMETER, COUNT_SELECTOR})
                                 << QStringList{"--export", csv, "--language", "en"} << int(READ_FAILED)
                                 << "Failed to Read Record Number！" << QString();
    QTest::newRow("count for --list") << family_1 << fault(sim::FaultKind::WrongSize, {0, FUNCTION_PARAMETER, COUNT_SELECTOR})
                                      << QStringList{"--list"} << int(READ_FAILED) << "读取记录数量失败!" << QString();
    // A memory block is asked three times before the read fails; the line
    // under the message names the block.
    const Setup record_block_fails = fault(sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY, RECORD_MEMORY + 512}, 3);
    const Setup name_block_fails = fault(sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY_ALT, NAME_MEMORY}, 3);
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

    QTest::newRow("folder of FILE missing")
        << family_1 << none << QStringList{"--export", "%1/missing/out.xls", "--language", "en"} << int(NOT_WRITTEN)
        << QString() << QString();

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

    QTest::newRow("suffix neither .xls nor .csv")
        << family_1 << none << QStringList{"--export", "%1/out.xlsx", "--language", "en"} << int(USAGE_ERROR)
        << "orvantis: FILE must end in .xls, .csv or .json: %1/out.xlsx" << QString();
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
    QTest::newRow("wait not a whole number") << family_1 << none << QStringList{"--list", "--wait", "1.5", "--language", "en"}
                                             << int(USAGE_ERROR)
                                             << "orvantis: --wait takes a whole number of seconds from 0 to 604800: 1.5"
                                             << QString();
    QTest::newRow("wait negative") << family_1 << none << QStringList{"--list", "--wait=-1"} << int(USAGE_ERROR)
                                   << "请运行 orvantis --help 查看用法。" << QString();
    QTest::newRow("language unknown: said in both")
        << family_1 << none << QStringList{"--list", "--language", "de"} << int(USAGE_ERROR)
        << "orvantis: --language must be zh or en: de" << QString();
    QTest::newRow("unknown option") << family_1 << none << QStringList{"--list", "--colour", "--language", "en"}
                                    << int(USAGE_ERROR) << "orvantis: Unknown option 'colour'." << QString();
    QTest::newRow("unknown option beside --help: the usage line")
        << family_1 << none << QStringList{"--help", "--frobnicate", "--language", "en"} << int(USAGE_ERROR)
        << "Usage: orvantis --export FILE|- [--format csv|json|xls] [--from N] [--serial SN] [--quiet]" << QString();
    QTest::newRow("unknown option beside --version") << family_1 << none << QStringList{"--frobnicate", "--version"}
                                                     << int(USAGE_ERROR) << "orvantis：未知选项“frobnicate”。"
                                                     << QString();
    QTest::newRow("argument left over") << family_1 << none << QStringList{"--export", xls, "extra"} << int(USAGE_ERROR)
                                        << "orvantis：多余的参数：extra" << QString();
    QTest::newRow("value missing") << family_1 << none << QStringList{"--export"} << int(USAGE_ERROR)
                                   << "orvantis：“--export”之后缺少值。" << QString();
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
    QString file;
    for (int i = 0; i < arguments.size(); ++i) {
        arguments[i] = arguments[i].replace(QStringLiteral("%1"), dir.path());
        if (i > 0 && arguments[i - 1] == QLatin1String("--export") && !arguments[i].startsWith(QLatin1Char('-')))
            file = arguments[i];
    }
    // Files the program opens are named with the system's separators; a usage
    // error repeats the argument as given.
    const QString folder = code == USAGE_ERROR ? dir.path() : QDir::toNativeSeparators(dir.path());
    const QChar separator = code == USAGE_ERROR ? QLatin1Char('/') : QDir::separator();
    message.replace(QStringLiteral("%1/"), folder + separator).replace(QStringLiteral("%1"), folder);
    if (!file.isEmpty() && QDir(dir.path()).exists(QFileInfo(file).dir().path())) {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(OLD_CONTENT);
    }

    Run run(instrument);
    if (setup)
        setup(run.instrument);
    QCOMPARE(run(arguments), code);

    const QStringList err = run.err().split(QLatin1Char('\n'));
    if (!message.isEmpty())
        QVERIFY2(err.contains(message), qPrintable(run.err()));
    QCOMPARE(run.out(), output);
    if (code == int(NOT_WRITTEN))
        QVERIFY2(run.err().startsWith(QStringLiteral("Reading records: ")) &&
                     run.err().contains(QStringLiteral("\nCan't write the file ")),
                 qPrintable(run.err()));
    if (code == int(NOT_WRITTEN))  // named once, not again inside the reason
        QCOMPARE(run.err().count(QDir::toNativeSeparators(file)), 1);
    if (!file.isEmpty() && code == int(SUCCESS))
        QVERIFY(file_bytes(file) != OLD_CONTENT && file_bytes(file).size() > 0);
    else if (!file.isEmpty())
        QCOMPARE(file_bytes(file), QFileInfo::exists(file) ? OLD_CONTENT : QByteArray());
    // The instrument is only read from: nothing but reads was asked of it.
    for (const sim::SimRequest &request : run.instrument.request_log())
        QVERIFY(request.function == FUNCTION_PARAMETER || request.function == FUNCTION_MEMORY ||
                request.function == FUNCTION_MEMORY_ALT);
}

// A table that can't be used stops the run as it stops the window's start:
// the same text on stderr, exit code 2, before the instrument is touched.
void TestCommandLine::configuration_error_as_at_start()
{
    QTemporaryDir dir;
    QFile meterno(dir.filePath(QStringLiteral("meterno")));
    QVERIFY(meterno.open(QIODevice::WriteOnly));
    meterno.write("[m]\nMeterNo = 3011\nUIIndex = one\nVersion = 100\n");
    meterno.close();

    QString expected;
    {
        const ApplicationDirForTesting app_dir(dir.path());
        try {
            load_models();
        } catch (const ConfigError &error) {
            expected = configuration_error_text(error);
        }
    }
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

    QTest::newRow("plugged in during the wait") << 3 << 2 << int(SUCCESS) << 2;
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
    run.on_pause = [&run, plugged_at](sim::SimInstrument &instrument) {
        if (run.pauses.size() == plugged_at)
            instrument.plug();
    };
    QCOMPARE(run({"--list", "--wait", QString::number(wait)}), code);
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
    for (int decile = 1; decile < 10; ++decile)
        plain.append(QStringLiteral("Reading records: %1\\d% \\(\\d+/100\\), \\d+ records/s").arg(decile));
    // However fast the read, the rate at its end is not 0.
    plain << "Reading records: 100% \\(100/100\\), [1-9]\\d* records/s"
          << "Exported 100 records to .*";
    QTest::newRow("plain lines") << false << "en" << plain;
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
    run.console.terminal = terminal;
    QCOMPARE(run({"--export", dir.filePath(QStringLiteral("out.csv")), "--language", language}), int(SUCCESS));

    QStringList lines = run.err().split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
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

    QTest::newRow("below 2 %") << qint64(500) << 1 << 51 << QString();
    QTest::newRow("2 %: 1 s for 1 of 50 blocks") << qint64(1000) << 1 << 50 << "  0:49 left";
    QTest::newRow("a tenth in 10 s") << qint64(10000) << 10 << 100 << "  1:30 left";
    QTest::newRow("rounded up") << qint64(2500) << 50 << 100 << "  0:03 left";
    QTest::newRow("over an hour") << qint64(80000) << 4 << 200 << "  65:20 left";
    QTest::newRow("the end") << qint64(9000) << 100 << 100 << QString();
}

void TestCommandLine::time_left()
{
    QFETCH(qint64, elapsed_ms);
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(QString, bar);
    const qint64 left = ReadProgress::seconds_left(elapsed_ms * 1'000'000, done, total);
    const QString text = ReadProgress::bar_text(false, 1, 2, 50, 7, left);
    QCOMPARE(text.mid(text.indexOf(QStringLiteral("records/s")) + 9), bar);
}

// --quiet: a successful export says nothing at all, a failure still does.
void TestCommandLine::quiet_prints_nothing_but_failures()
{
    QTemporaryDir dir;
    Run run(sim::make_instrument(1, 0, 40));
    run.console.terminal = true;
    QCOMPARE(run({"--export", dir.filePath(QStringLiteral("out.csv")), "--quiet"}), int(SUCCESS));
    QCOMPARE(run.err(), QString());
    QCOMPARE(csv_rows(file_bytes(dir.filePath(QStringLiteral("out.csv")))).size(), 41);

    Run failing(sim::make_instrument(1, 0, 40));
    for (int tries = 0; tries < 3; ++tries)  // the block is asked three times
        failing.instrument.arm({sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY, RECORD_MEMORY}});
    QCOMPARE(failing({"--export", dir.filePath(QStringLiteral("out.csv")), "--quiet", "--language", "en"}),
             int(READ_FAILED));
    QVERIFY2(failing.err().startsWith(QStringLiteral("Failed to Read Record Data！\n")), qPrintable(failing.err()));
}

// `--export -` writes exactly the bytes the same export writes to a file,
// and nothing else, to standard output; the messages go to standard error.
void TestCommandLine::standard_output_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("csv") << "csv" << ".csv";
    QTest::newRow("json") << "JSON" << ".json";
    QTest::newRow("xls") << "xls" << ".XLS";
}

void TestCommandLine::standard_output()
{
    QFETCH(QString, format);
    QFETCH(QString, suffix);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out") + suffix);
    Run to_file(sim::make_instrument(4, 1, 12));
    QCOMPARE(to_file({"--export", path, "--format", format.toLower(), "--language", "en"}), int(SUCCESS));
    Run to_output(sim::make_instrument(4, 1, 12));
    QCOMPARE(to_output({"--export", "-", "--format", format, "--language", "en"}), int(SUCCESS));

    std::rewind(to_output.console.out);
    QByteArray out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, to_output.console.out)) > 0;)
        out.append(buffer, qsizetype(n));
    QVERIFY(!out.isEmpty());
    QCOMPARE(out, file_bytes(path));
    QVERIFY2(to_output.err().endsWith(QStringLiteral("\nExported 12 records to standard output.\n")), qPrintable(to_output.err()));
}

// The JSON document parses (Qt's reader) and holds, cell for cell, what the
// CSV file of the same read holds; its meter and columns are the instrument's.
void TestCommandLine::json_equals_csv_data()
{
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
    QCOMPARE(columns.size(), csv[0].size());
    if (!first_column_en.isEmpty())
        QCOMPARE(columns[0].toObject().value(QStringLiteral("en")).toString(), first_column_en);
    for (qsizetype c = 0; c < columns.size(); ++c) {
        // The CSV header is the title in the run's language and " (unit)".
        const QJsonObject column = columns[c].toObject();
        QString header = column.value(language == QLatin1String("zh") ? QStringLiteral("cn") : QStringLiteral("en")).toString();
        const QString unit = column.value(QStringLiteral("unit")).toString();
        if (!unit.isEmpty())
            header += QStringLiteral(" (") + unit + QLatin1Char(')');
        header.replace(QStringLiteral("cm²"), QStringLiteral("c㎡")).replace(QStringLiteral("m²"), QStringLiteral("㎡"));
        QCOMPARE(header, csv[0][c]);
    }
    const QJsonArray rows = root.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), csv.size() - 1);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList cells;
        for (const QJsonValue &cell : rows[r].toObject().value(QStringLiteral("cells")).toArray())
            cells.append(cell.toString());
        QCOMPARE(cells, csv[r + 1]);
    }
}

// A caller's hook adds fields beside each row's cells, row by row.
void TestCommandLine::json_rows_take_extra_fields()
{
    Run run(sim::make_instrument(4, 0, 5));
    run.json_fields = [](int family, const ReadResult &result) -> JsonRowHook {
        return [family, records = result.records](qsizetype row, QJsonObject &object) {
            object.insert(QStringLiteral("family"), family);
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
        QCOMPARE(row.value(QStringLiteral("first_byte")).toInt(), int(quint8(sim::make_record(4, 0, int(r))[0])));
        QCOMPARE(row.value(QStringLiteral("cells")).toArray().size(), columns);
    }
}

// Without a hook of its own the command line gives each row of a family with
// spectra its 31 bands and its colour; a family without spectra gets cells only.
void TestCommandLine::json_rows_carry_bands_and_colour()
{
    const QStringList keys{"cct", "duv", "peak_nm", "u", "v", "x", "y"};
    Run run(sim::make_instrument(4, 0, 6));
    QCOMPARE(run({"--export", "-", "--format", "json"}), int(SUCCESS));
    const QJsonArray rows = QJsonDocument::fromJson(run.out().toUtf8()).object().value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 6);
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QJsonArray bands = row.value(QStringLiteral("bands")).toArray();
        QCOMPARE(bands.size(), 31);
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
        QVERIFY2(x > 0 && y > 0 && x + y < 1, qPrintable(QStringLiteral("x %1 y %2").arg(x).arg(y)));
    }

    Run probes(sim::make_instrument(6, 0, 3));
    QCOMPARE(probes({"--export", "-", "--format", "json"}), int(SUCCESS));
    const QJsonArray plain = QJsonDocument::fromJson(probes.out().toUtf8()).object().value(QStringLiteral("rows")).toArray();
    QCOMPARE(plain.size(), 3);
    for (const QJsonValue &value : plain)
        QCOMPARE(value.toObject().keys(), QStringList{QStringLiteral("cells")});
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

    QTest::newRow("family 4, 5 of 12") << 4 << 12 << 5
                                       << Reads{{0x80000310, 256}, {0x80000410, 256},
                                                                         {0x80000510, 256}, {0x80000610, 256},
                                                                         {0x80000710, 256}, {0x80000810, 256},
                                                                         {0x80000910, 32}, {0xC0000040, 128}};
    QTest::newRow("family 1, the last one") << 1 << 7 << 7 << Reads{{0x80000498, 196}};
    QTest::newRow("family 2, the first: a full read")
        << 2 << 2 << 1 << Reads{{0x80000000, 256}, {0x80000100, 136}};
    QTest::newRow("beyond the count: nothing") << 6 << 3 << 4 << Reads{};
    // Family 6 labels its ZQ-T4 probes in a cycle that runs on from the
    // records before: the probe codes before record 3 are read, four bytes
    // each, after the records, back to the first other probe (record 2 is a
    // ZQ-T4, record 1 another probe in this instrument).
    QTest::newRow("family 6, the ZQ-T4 cycle from before") << 6 << 9 << 3
                                                           << Reads{{0x80000188, 256}, {0x80000288, 256}, {0x80000388, 256},
                                                                    {0x80000488, 256}, {0x80000588, 256}, {0x80000688, 92},
                                                                    {0xC0000020, 112}, {0x800000C4, 4}, {0x80000000, 4}};
}

void TestCommandLine::from_reads_only_its_blocks()
{
    QFETCH(int, family);
    QFETCH(int, records);
    QFETCH(int, from);
    QFETCH(Reads, reads);

    QTemporaryDir dir;
    Run full(sim::make_instrument(family, 0, records));
    QCOMPARE(full({"--export", dir.filePath(QStringLiteral("full.csv"))}), int(SUCCESS));
    Run part(sim::make_instrument(family, 0, records));
    QCOMPARE(part({"--export", dir.filePath(QStringLiteral("part.csv")), "--from", QString::number(from)}), int(SUCCESS));

    Reads asked;
    for (const sim::SimRequest &request : part.instrument.request_log())
        if (request.function != FUNCTION_PARAMETER && request.target >= RECORD_MEMORY)
            asked.append({request.target, int(request.length)});
    QCOMPARE(asked, reads);

    const QList<QStringList> all = csv_rows(file_bytes(dir.filePath(QStringLiteral("full.csv"))));
    const QList<QStringList> some = csv_rows(file_bytes(dir.filePath(QStringLiteral("part.csv"))));
    QCOMPARE(some.value(0), all.value(0));  // the same header, even alone
    QCOMPARE(some.mid(1), all.mid(std::min<qsizetype>(from, all.size())));
}

// Standard output that can't take what --list or --export - writes: exit
// code 5 and the system's reason on standard error.
void TestCommandLine::unwritable_output_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error_number");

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
    std::fclose(run.console.out);
    run.console.out = std::fopen(qPrintable(device), qPrintable(mode));
    QVERIFY(run.console.out);
    QCOMPARE(run(arguments + QStringList{"--language", "en"}), int(NOT_WRITTEN));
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
    Run run(sim::make_instrument(4, 0, 300));
    int code = -1;
    {
        const test::FileSizeLimit limit(20000);
        QVERIFY(limit.active());
        code = run({"--export", path, "--quiet", "--language", "en"});
    }
    QCOMPARE(code, int(NOT_WRITTEN));
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    QCOMPARE(run.err(), QStringLiteral("Can't write the file %1: %2\n").arg(QDir::toNativeSeparators(path), reason));
    QCOMPARE(file_bytes(path), OLD_CONTENT);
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

    const QString first = QStringLiteral("serial=23071001\nmeter=3011\nfirmware=1.05\nfamily=1\nmode=0\nrecords=5\npath=/dev/hidraw0\n");
    const QString second = QStringLiteral("serial=23074001\nmeter=3041\nfirmware=1.05\nfamily=4\nmode=0\nrecords=7\npath=/dev/hidraw2\n");
    QTest::newRow("list: a block each") << QStringList{"--list"} << int(SUCCESS) << first + "\n" + second << QStringList{} << -1;
    QTest::newRow("list: the one chosen") << QStringList{"--list", "--serial", "23074001"} << int(SUCCESS) << second
                                          << QStringList{} << -1;
    QTest::newRow("export: none chosen")
        << QStringList{"--export", "%1/out.csv", "--language", "en"} << int(USAGE_ERROR) << QString()
        << QStringList{"several instruments attached; choose one with --serial", "serial=23071001", "path=/dev/hidraw0",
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
    sim::SimRack rack;
    rack.add(other);
    rack.add(run.instrument);
    run.backend = &rack;

    QCOMPARE(run(arguments), code);
    QCOMPARE(run.out(), out);
    const QStringList err = run.err().split(QLatin1Char('\n'));
    qsizetype at = 0;  // in this order
    for (const QString &line : err_lines) {
        at = err.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(line + QStringLiteral(" in ") + run.err()));
    }
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    QCOMPARE(QFile::exists(file), rows >= 0);
    if (rows >= 0) {
        QCOMPARE(csv_rows(file_bytes(file)).size(), rows);
        // The other meter was only identified: none of its records were read.
        for (const sim::SimRequest &request : other.request_log())
            QVERIFY(request.target < RECORD_MEMORY);
    }
}

// Which arguments start the command line instead of the window: anything
// that looks like an option the window doesn't take.
void TestCommandLine::window_or_command_line_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("command_line");

    QTest::newRow("nothing: the window") << QStringList{} << false;
    QTest::newRow("Qt's platform option") << QStringList{"-platform", "offscreen"} << false;
    QTest::newRow("Qt's option with two dashes") << QStringList{"--style", "fusion", "-reverse"} << false;
    QTest::newRow("the window's own options") << QStringList{"--family", "4", "--older", "--records=3"} << false;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << true;
    QTest::newRow("unknown after Qt's") << QStringList{"-platform", "xcb", "-x"} << true;
    QTest::newRow("a value that looks like an option") << QStringList{"-style", "--frobnicate"} << false;
    QTest::newRow("--quiet") << QStringList{"--quiet"} << true;
    QTest::newRow("--from=3") << QStringList{"--from=3"} << true;
    QTest::newRow("a plain word") << QStringList{"records"} << false;
}

void TestCommandLine::window_or_command_line()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, command_line);
    QList<QByteArray> bytes{"orvantis"};
    for (const QString &argument : arguments)
        bytes.append(argument.toLocal8Bit());
    std::vector<const char *> argv;
    for (const QByteArray &argument : bytes)
        argv.push_back(argument.constData());
    const QList<QCommandLineOption> window{{QStringLiteral("family"), QString(), QStringLiteral("N")},
                                           {QStringLiteral("records"), QString(), QStringLiteral("K")},
                                           {QStringLiteral("older"), QString()}};
    QCOMPARE(command_line_requested(int(argv.size()), argv.data(), window), command_line);
}

// Another program (the window of another user, a second scheduled job)
// holds the instrument's node: "Device already opened!" and exit 6 at once,
// with --wait too, the instrument asked nothing and FILE left as it was.
void TestCommandLine::node_held_by_another_program()
{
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
    run.instrument.set_path_prefix(QFile::encodeName(dir.filePath(QStringLiteral("hidraw"))));
    test::NodeHolder other;
    QVERIFY(other.hold(dir.filePath(QStringLiteral("hidraw0"))));

    QCOMPARE(run({"--export", file, "--wait", "30"}), int(ALREADY_RUNNING));
    QCOMPARE(run.err(), QStringLiteral("Device already opened!\n"));
    QVERIFY(run.pauses.isEmpty());
    QVERIFY(run.instrument.request_log().isEmpty());
    QCOMPARE(file_bytes(file), OLD_CONTENT);
}

// Several meters, the wanted one held by another program and tried first:
// its state decides (exit 6 at once), not the free meter tried after it,
// whose serial is another.
void TestCommandLine::wanted_meter_held_among_several()
{
#ifndef Q_OS_LINUX
    QSKIP("the instrument's node carries a lock on Linux only");
#endif
    QTemporaryDir dir;
    const QByteArray prefix = QFile::encodeName(dir.filePath(QStringLiteral("hidraw")));
    sim::SimConfig wanted = sim::make_instrument(4, 0, 7);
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
    QVERIFY(holder.hold(dir.filePath(QStringLiteral("hidraw1"))));  // the wanted meter's data interface

    const QString file = dir.filePath(QStringLiteral("out.csv"));
    QCOMPARE(run({"--export", file, "--serial", "23074001", "--wait", "30"}), int(ALREADY_RUNNING));
    QCOMPARE(run.err(), QStringLiteral("Device already opened!\n"));
    QVERIFY(run.pauses.isEmpty());
    QVERIFY(run.instrument.request_log().isEmpty());
    QVERIFY(!QFile::exists(file));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"

// One record per family and mode with texts worked out by hand
// (tests/support/hand_worked_records.h): the CSV file holds the exported
// header and the row exactly (none of these texts needs quoting).
void TestCommandLine::hand_worked_csv_data()
{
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
    QCOMPARE(run({QStringLiteral("--export"), path}), int(SUCCESS));

    const QByteArray bytes = file_bytes(path);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3).chopped(2)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].split(QLatin1Char(',')), worked.exported_header);
    QCOMPARE(lines[1].split(QLatin1Char(',')), worked.row);
}
