// The command line in this process over the simulated instrument (no wire
// delays): every exit code with its message, the attempts of --wait, the
// progress lines, and FILE left as it was whenever nothing new is written.

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "comm/linker_usb.h"
#include "config/config.h"
#include "core/device.h"
#include "records/access_denied.h"
#include "sim/sim_instrument.h"
#include "tests/support/hand_worked_records.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace orvantis;
using namespace orvantis::cli;

namespace {

constexpr quint32 UNIT_SELECTOR = 0x0061;
constexpr quint32 COUNT_SELECTOR = 0x000F;
constexpr quint32 MODE_ADDRESS_FAMILY_4 = 0x40;
const QByteArray OLD_CONTENT("what was there before\n");

// Arms faults or changes the instrument before a run.
using Setup = std::function<void(sim::SimInstrument &)>;

Setup fault(sim::FaultKind kind, sim::FaultMatch when)
{
    return [kind, when](sim::SimInstrument &instrument) { instrument.arm({kind, when}); };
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
        target.backend = [this](const QCommandLineParser &) -> HidBackend & { return instrument; };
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
};

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(orvantis::sim::SimConfig)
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
        << "serial=23074001\nmeter=3041\nfirmware=1.05\nfamily=4\nmode=1\nrecords=12\n";
    QTest::newRow("list, English keys alike")
        << sim::make_older_instrument(2, 0, 3) << none << QStringList{"--list", "--language", "en"} << int(SUCCESS)
        << QString() << "serial=23072001\nmeter=3021\nfirmware=1.05\nfamily=2\nmode=0\nrecords=3\n";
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
    QTest::newRow("record block") << family_1 << fault(sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY, RECORD_MEMORY + 512})
                                  << QStringList{"--export", xls} << int(READ_FAILED) << "读取记录数据失败!" << QString();
    QTest::newRow("name block") << family_4 << fault(sim::FaultKind::CorruptCrc, {0, FUNCTION_MEMORY_ALT, NAME_MEMORY})
                                << QStringList{"--export", csv, "--language", "en"} << int(READ_FAILED)
                                << "Failed to Read Record Name！" << QString();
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
        << "orvantis: FILE must end in .xls or .csv: %1/out.xlsx" << QString();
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
    QTest::newRow("argument left over") << family_1 << none << QStringList{"--export", xls, "extra"} << int(USAGE_ERROR)
                                        << "orvantis：多余的参数：extra" << QString();
    QTest::newRow("value missing") << family_1 << none << QStringList{"--export"} << int(USAGE_ERROR)
                                   << "orvantis：Missing value after '--export'." << QString();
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
        if (i > 0 && arguments[i - 1] == QLatin1String("--export"))
            file = arguments[i];
    }
    message.replace(QStringLiteral("%1"), QDir::toNativeSeparators(dir.path()));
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
                         << QStringList{"(\\r\\[[#-]{30}\\] +\\d+%  \\d+/100 条记录  \\d+ 条/秒 *)*"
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
