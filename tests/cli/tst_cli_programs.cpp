// The built programs' command line, run as a user's script runs them: each
// run a process with a cleaned environment (no DISPLAY, no WAYLAND_DISPLAY,
// no QT_QPA_PLATFORM) and its own runtime and lock folder, so parallel test
// runs never refuse each other. The demo's files must hold exactly the texts the records
// page shows for the same instrument after Read Records; workbooks are read
// back with FreeXL.

#include "config/config.h"
#include "core/device.h"
#include "demo/demo_options.h"
#include "records/access_denied.h"
#include "records/read_worker.h"
#include "records/row_texts.h"
#include "records/table_export.h"
#include "sim/sim_instrument.h"
#include "tests/support/workbook_reader.h"
#include "ui/pages/records_page.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace orvantis;

namespace {

using Rows = QList<QStringList>;
// Put at the output path before a run that must fail or be interrupted. Finding these same bytes
// afterwards shows that the run left the user's file alone.
const QByteArray OLD_CONTENT("what was there before\n");

// The code stays -1, with both texts empty, when the program didn't start, ran out of time or
// crashed. No test expects -1, so such a run fails its test.
struct Finished {
    int code = -1;
    QString out;
    QString err;
};

// One run of `program` in a cleaned environment whose runtime folder is
// `runtime`: a Chinese system (LANG=zh_CN.UTF-8) unless `settings`
// (NAME=VALUE) says otherwise.
Finished run(const QString &program, const QStringList &arguments, const QString &runtime,
             const QStringList &settings = {})
{
    QDir().mkpath(runtime);
    // The XDG rules want the runtime folder open to its owner only. Qt can complain on stderr
    // about other permissions, and real_program_needs_no_display compares stderr as a whole.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Starts empty instead of as a copy of this process's environment: an LC_ALL or DISPLAY on the
    // machine running the tests would otherwise change the language or let a window open.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("ORVANTIS_LOCK_DIR"), runtime);  // the one-copy lock's folder
    environment.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    // Inserted after the defaults, so a setting replaces the default of the same name:
    // "LANG=en_US.UTF-8" turns the Chinese system into an English one. Only the first "=" divides
    // name from value; later ones stay in the value.
    for (const QString &setting : settings)
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    // The sanitizer builds' settings, nothing about displays.
    const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS")})
        if (here.contains(name))
            environment.insert(name, here.value(name));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished finished;
    // QProcess goes on collecting both output channels while it waits, so a program that writes a
    // lot isn't blocked by a full pipe. The limit is four minutes, since some runs are paced like
    // a real USB link.
    if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        process.waitForFinished();
        return finished;
    }
    finished.code = process.exitCode();
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

// The build passes both paths in as macros, so the tests run the programs just built and not
// installed ones.
const QString DEMO = QStringLiteral(ORVANTIS_DEMO_EXECUTABLE);
const QString REAL = QStringLiteral(ORVANTIS_EXECUTABLE);
// Their names in help and messages: orvantis-cli and orvantis-demo-cli on Windows.
const QString REAL_NAME = QStringLiteral(ORVANTIS_NAME);
const QString DEMO_NAME = QStringLiteral(ORVANTIS_DEMO_NAME);

// What pdfinfo says of a PDF, and the page count in it.
QString pdfinfo(const QString &pdf)
{
    // The caller makes sure first that pdfinfo is installed. When it can't read the file the text
    // stays empty, and pages_of then gives -1.
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {pdf});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pages_of(const QString &info)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    // "Pages:          4" gives 4. The -1 for a missing line equals no page count a test expects.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// What the records page shows for the demo's instrument after Read Records,
// as Export Excel writes it.
TableTexts page_texts(const demo::DemoChoice &choice, bool chinese)
{
    // The instrument is simulated inside this process from the same choice the program gets as
    // options, so both sides start from the same records. Without wire timing the read doesn't
    // wait; the texts are expected to be the same either way, which the row paced like USB checks.
    sim::SimInstrument instrument(demo::config_for(choice));
    instrument.set_wire_timing(false);
    // The link refers to the instrument, the device to the link and the page to the device.
    // Declared in this order they are destroyed in reverse, so none outlives what it uses.
    LinkerUSB link(instrument);
    link.open();
    SpectralDevice device(link);
    RecordsPage page(device, [] { return true; });
    page.set_language(chinese);
    page.initialize(device.identity(), load_models());
    // The read is made right here and its result handed straight to the page, so no thread or
    // event loop is involved and the page is filled when the call returns.
    page._records_loaded(read_records_from(device, page.ui_index, {}, {}));
    return page.export_texts();
}

// RFC 4180 fields of a file written with CRLF line ends; "" where it is not one.
QString csv_rows(const QByteArray &bytes, Rows &rows)
{
    // The byte-order mark is required, not merely skipped: a file without it fails the test.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("no byte-order mark");
    const QString text = QString::fromUtf8(bytes.mid(3));
    QStringList row;
    QString field;
    bool quoted = false;
    // A small state machine over the characters. The line "a ""b""",c followed by CRLF gives one
    // row of two fields: a "b" and c. Inside quotes, commas and line ends are part of the field;
    // outside they end it. Rows completed before an error stay in `rows`.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the single one, or the first of the pair
            // would end the quoted part. Here ++i steps over the second.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            // exchange hands over the field and leaves an empty one for the next, so two commas in
            // a row give an empty field.
            row.append(std::exchange(field, QString()));
        } else if (c == u'\r') {
            if (i + 1 >= text.size() || text[i + 1] != u'\n')
                return QStringLiteral("CR without LF");
            // Steps over the LF already checked, so that it isn't met on the next pass and
            // reported as an LF without CR.
            ++i;
            row.append(std::exchange(field, QString()));
            rows.append(std::exchange(row, QStringList()));
        } else if (c == u'\n') {
            return QStringLiteral("LF without CR");
        } else {
            field += c;
        }
    }
    // After a final CRLF both are empty. Text left over means that the last line end is missing,
    // or that a quote left open took the line ends after it into its field.
    return row.isEmpty() && field.isEmpty() ? QString() : QStringLiteral("last row without CRLF");
}

QByteArray file_bytes(const QString &path)
{
    // A file that can't be opened reads as empty. That matches neither OLD_CONTENT nor a CSV with
    // its byte-order mark, so a missing file fails the checks too.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// QtTest calls a test once for each row its _data function adds, and a failing row doesn't keep
// the next from running. The tests share no state: each call makes its own temporary folder, which
// is removed when the call returns.
class TestCliPrograms : public QObject {
    Q_OBJECT

private slots:
    void same_texts_as_the_page_data();
    void same_texts_as_the_page();
    void exit_codes_data();
    void exit_codes();
    void real_program_needs_no_display();
    void more_than_a_sheet_goes_on_to_sheet2();
    // --report: over SSH (no display), paced like USB and not; its usage errors.
    void report_data();
    void report();
    void report_usage_errors_data();
    void report_usage_errors();
    // Ctrl+C in the middle of a report's drawing or of a read: the old file
    // stays, nothing is left beside it, exit code 130.
    void interrupted_data();
    void interrupted();
};

// Families 1–6 in their modes: the .csv and the .xls of two runs hold the
// texts the page shows and exports, headers rewritten as the export does.
void TestCliPrograms::same_texts_as_the_page_data()
{
    // `options` tells the program what family, mode, older and chinese tell the page. The two must
    // agree in each row, or the test compares two different instruments.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("older");
    QTest::addColumn<bool>("chinese");

    const QStringList fast{"--no-wire-delay"};
    // With no options at all, this row also checks the defaults: family 1, mode 0, and Chinese
    // taken from the LANG that run() sets.
    QTest::newRow("family 1, illuminance, paced like USB") << QStringList{} << 1 << 0 << false << true;
    QTest::newRow("family 1, photon flux") << fast + QStringList{"--family", "1", "--mode", "1"} << 1 << 1 << false << true;
    QTest::newRow("family 1 in English") << fast + QStringList{"--language", "en"} << 1 << 0 << false << false;
    // The one row here that joins option and value with "="; the others give the value as an
    // argument of its own.
    QTest::newRow("family 2") << fast + QStringList{"--family=2"} << 2 << 0 << false << true;
    QTest::newRow("family 3") << fast + QStringList{"--family", "3"} << 3 << 0 << false << true;
    QTest::newRow("family 4, illuminance") << fast + QStringList{"--family", "4"} << 4 << 0 << false << true;
    QTest::newRow("family 4, photon flux, English")
        << fast + QStringList{"--family", "4", "--mode", "1", "--language", "en"} << 4 << 1 << false << false;
    QTest::newRow("family 5, older model") << fast + QStringList{"--family", "5", "--older"} << 5 << 0 << true << true;
    QTest::newRow("family 6") << fast + QStringList{"--family", "6"} << 6 << 0 << false << true;
    QTest::newRow("family 6 in English") << fast + QStringList{"--family", "6", "--language", "en"} << 6 << 0 << false
                                         << false;
}

void TestCliPrograms::same_texts_as_the_page()
{
    QFETCH(QStringList, options);
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(bool, older);
    QFETCH(bool, chinese);

    demo::DemoChoice choice;
    choice.family = family;
    choice.mode = mode;
    choice.older = older;
    const TableTexts page = page_texts(choice, chinese);
    // Checked first because two empty tables would compare as equal below.
    QCOMPARE(page.rows.size(), 36);  // the demo's default
    Rows expected{page.header};
    expected += page.rows;

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("records.csv"));
    const QString xls = dir.filePath(QStringLiteral("records.xls"));
    // The options stand before --export here and after it in the next run, so both orders are
    // covered. Each run has its own runtime folder and with it its own lock.
    const Finished by_csv = run(DEMO, options + QStringList{"--export", csv}, dir.filePath(QStringLiteral("run1")));
    QVERIFY2(by_csv.code == 0, qPrintable(by_csv.err));
    const Finished by_xls = run(DEMO, QStringList{"--export", xls} + options, dir.filePath(QStringLiteral("run2")));
    QVERIFY2(by_xls.code == 0, qPrintable(by_xls.err));

    Rows from_csv;
    // An empty text means the file was well formed. A fault in its form is reported by name here,
    // before any texts are compared.
    QCOMPARE(csv_rows(file_bytes(csv), from_csv), QString());
    QCOMPARE(from_csv, expected);

    const test::ReadWorkbook book = test::read_with_freexl(xls);
    QCOMPARE(book.error, QString());
    QCOMPARE(book.sheets.size(), 1);
    QCOMPARE(book.sheets[0].name, QStringLiteral("Sheet1"));
    // Measured values have to be stored as text cells as well: a number cell would be shown in the
    // reader's own format, not as the page shows it.
    QCOMPARE(book.non_text_cells, 0);
    QCOMPARE(test::sheet_difference(book.sheets[0], expected), QString());
}

// Exit codes that need the programs themselves: the lock another copy
// holds, the demo's own options.
void TestCliPrograms::exit_codes_data()
{
    // In these rows 64 goes with wrong usage or a missing display, 1 with no instrument found, 3
    // with an instrument refused, 5 with output that can't be written, 6 with a program already
    // running and 7 with missing permission. A row that names a file under %1 expects a failure,
    // since exit_codes() then checks that the old file is untouched.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");  // %1: a folder of the test's; NAME=VALUE first: the environment's
    QTest::addColumn<bool>("locked");            // another copy holds the lock
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");  // a line of stderr; empty: none expected
    QTest::addColumn<QString>("out");  // how stdout starts

#ifdef Q_OS_WIN  // no lock on a meter's node there: the window's claim keeps the command line off
    QTest::newRow("list while another copy runs") << REAL << QStringList{"--list"} << true << 6
                                                  << "仪器已被另一个程序打开！" << QString();
    QTest::newRow("list while another copy runs, an English system")
        << REAL << QStringList{"LANG=en_US.UTF-8", "--list"} << true << 6 << "Device already opened!" << QString();
    QTest::newRow("export while another copy runs")
        << REAL << QStringList{"--export", "%1/out.xls", "--language", "en"} << true << 6 << "Device already opened!"
        << QString();
#else  // only the node lock of the meter read counts: a window holding another meter doesn't stop a script
    // The lock is held and the run still gets as far as looking for an instrument: code 1, not 6.
    // With --wait 0 it gives up at once.
    QTest::newRow("list while a window runs") << REAL << QStringList{"LANG=en_US.UTF-8", "--list", "--wait", "0"} << true
                                              << 1 << "No instrument found within 0 s." << QString();
    QTest::newRow("export while a window runs")
        << REAL << QStringList{"--export", "%1/out.xls", "--wait", "0"} << true << 1 << "0 秒内未找到仪器。" << QString();
#endif
    // run() leaves LANG at Chinese here, so English help shows that LC_ALL won.
    QTest::newRow("help in the system's language: LC_ALL before LANG")
        << REAL << QStringList{"LC_ALL=en_GB.UTF-8", "--help"} << true << 0 << QString() << "Usage: " + REAL_NAME + " --export";
    // LANG is English in this row, so Chinese help can only come from LC_MESSAGES. It also shows
    // that zh_TW gets the same Chinese text as zh_CN.
    QTest::newRow("help in the system's language: LC_MESSAGES before LANG")
        << REAL << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=zh_TW.UTF-8", "--help"} << true << 0 << QString()
        << "用法：" + REAL_NAME + " --export";
    QTest::newRow("an English system: Qt's texts in English too")
        << DEMO << QStringList{"LANG=en_US.UTF-8", "--frobnicate"} << false << 64 << DEMO_NAME + ": Unknown option 'frobnicate'."
        << QString();
    // The lock is held and the code is still 0, so asking for help isn't stopped by a running
    // copy.
    QTest::newRow("help takes no lock") << REAL << QStringList{"--help"} << true << 0 << QString() << "用法：" + REAL_NAME + " --export";
    QTest::newRow("help in English") << REAL << QStringList{"-h", "--language", "en"} << true << 0 << QString()
                                     << "Usage: " + REAL_NAME + " --export";
    QTest::newRow("version takes no lock") << REAL << QStringList{"--version"} << true << 0 << QString() << REAL_NAME + " 1.";
    QTest::newRow("demo takes no lock: it holds no real device")
        << DEMO << QStringList{"--list", "--no-wire-delay"} << true << 0 << QString() << "serial=23071001\n";
    QTest::newRow("demo: a mode the family lacks")
        << DEMO << QStringList{"--list", "--family", "2", "--mode", "1"} << false << 64
        << DEMO_NAME + "：--mode 1 仅适用于系列 1 和 4" << QString();
    // One more than the largest number allowed.
    QTest::newRow("demo: records out of range")
        << DEMO << QStringList{"--list", "--records", "200001", "--language", "en"} << false << 64
        << DEMO_NAME + ": --records takes a whole number from 0 to 200000: 200001" << QString();
    QTest::newRow("demo: firmware too low")
        << DEMO << QStringList{"--export", "%1/out.csv", "--refused", "low-firmware", "--language", "en"} << false << 3
        << "The instrument version is too low!" << QString();
    QTest::newRow("demo: unknown model")
        << DEMO << QStringList{"--list", "--refused", "unknown-model"} << false << 3 << "仪器与当前软件不匹配！" << QString();
    QTest::newRow("unknown option: never the window") << REAL << QStringList{"--frobnicate"} << false << 64
                                                      << REAL_NAME + "：未知选项“frobnicate”。" << QString();
#ifndef Q_OS_WIN  // a display is a Unix desktop's; Windows always has one
    // run() sets no display variable, so without --export or --list the program has nowhere to
    // open its window. It must say so and exit.
    QTest::newRow("the window without a display") << REAL << QStringList{"LANG=en_US.UTF-8"} << false << 64
                                                  << "No display to open the window on; use --export or --list" << QString();
    QTest::newRow("the window without a display, a Chinese system") << REAL << QStringList{} << false << 64
                                                                    << "无法打开显示，可用 --export 或 --list" << QString();
    // Where Qt would abort (134) with its own text.
    QTest::newRow("the window with a display no server serves")
        << REAL << QStringList{"LANG=en_US.UTF-8", "DISPLAY=:97"} << false << 64
        << "Can't reach the display :97; use --export or --list" << QString();
    QTest::newRow("demo's window with a Wayland display not there")
        << DEMO << QStringList{"WAYLAND_DISPLAY=wayland-97"} << false << 64
        << "无法连接显示 wayland-97，可用 --export 或 --list" << QString();
    // The C locale counts as not Chinese, so the message is in English.
    QTest::newRow("demo's window without a display") << DEMO << QStringList{"LANG=C", "--family", "4"} << false << 64
                                                     << "No display to open the window on; use --export or --list"
                                                     << QString();
#endif
    // The word after --export is itself an option. Taken as a file name, it would leave a file
    // called "--family" behind and the family unset.
    QTest::newRow("demo: --export before another option")
        << DEMO << QStringList{"--export", "--family", "4", "%1/x.xls", "--language", "en"} << false << 64
        << DEMO_NAME + ": --export needs a file name (or - for standard output): --family" << QString();
    // The records go to standard output and the closing message to stderr, so a script can pipe
    // the JSON on without that line in it.
    QTest::newRow("demo: JSON to standard output")
        << DEMO << QStringList{"--export", "-", "--format", "json", "--no-wire-delay", "--records", "3"} << false << 0
        << "已导出 3 条记录到 标准输出。" << "{\n    \"meter\": {\"family\":1";
#ifndef Q_OS_WIN  // through a POSIX shell, and its /dev/full
    // After -c and its script, the shell takes the next argument as $0 and the rest as "$@", so
    // DEMO is the program run and what follows are its arguments. exec puts the demo in the
    // shell's place, which makes the exit code its own. >&- closes standard output, so a write
    // fails with EBADF.
    QTest::newRow("demo: --list to a closed standard output")
        << QStringLiteral("/bin/sh")
        << QStringList{"-c", "exec \"$0\" \"$@\" >&-", DEMO, "--list", "--no-wire-delay", "--language", "en"} << false
        << 5 << "Can't write to standard output: " + QString::fromLocal8Bit(std::strerror(EBADF)) << QString();
    // Opening /dev/full works and writing to it fails with ENOSPC, as on a full disk. The error
    // may come only when buffered output is flushed, and the program still has to report it.
    QTest::newRow("demo: --list to a full standard output")
        << QStringLiteral("/bin/sh") << QStringList{"-c", "exec \"$0\" \"$@\" > /dev/full", DEMO, "--list", "--no-wire-delay"}
        << false << 5 << "无法写入标准输出：" + QString::fromLocal8Bit(std::strerror(ENOSPC)) << QString();
#endif
    QTest::newRow("demo: no permission")
        << DEMO << QStringList{"--export", "%1/out.csv", "--no-permission", "--wait", "0", "--language", "en"} << false << 7
        << no_permission_text(false, QStringLiteral("/dev/hidraw0")) << QString();
}

void TestCliPrograms::exit_codes()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, locked);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(QString, out);

    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QStringList settings;
    // Takes the leading NAME=VALUE words off the arguments and stops at the first word of another
    // form: "LANG=en_US.UTF-8", "--list" leaves only "--list" for the program.
    while (!arguments.isEmpty() && QRegularExpression(QStringLiteral("^[A-Z_]+=")).match(arguments.constFirst()).hasMatch())
        settings.append(arguments.takeFirst());
    QString file;
    for (QString &argument : arguments) {
        argument.replace(QStringLiteral("%1"), dir.path());
        // Only an argument that starts with the test's folder is an output file; "--list" or "-"
        // leaves `file` empty, and the checks of the old content are skipped.
        if (argument.startsWith(dir.path()))
            file = argument;
    }
    // The old file is closed at the end of this block, so its bytes are on the disk before the
    // program starts.
    if (!file.isEmpty()) {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(OLD_CONTENT);
    }
#ifdef Q_OS_WIN
    // Another copy on Windows: the session's named mutex, held by this process.
    HANDLE mutex = nullptr;
    if (locked) {
        mutex = CreateMutexW(nullptr, FALSE, L"Quenmark_Orvantis_V1_03");
        // GetLastError has to be read right after CreateMutexW. If the name already exists, a real
        // copy is running and the test couldn't tell whose claim stopped the program.
        QVERIFY(mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS);
    }
    // QVERIFY2 returns from the function when it fails, so the handle is closed by a guard and not
    // by a line at the end.
    const auto release = qScopeGuard([mutex] {
        if (mutex)
            CloseHandle(mutex);
    });
#else
    // The folder is the one run() passes as ORVANTIS_LOCK_DIR, so the program meets this very
    // lock. The object lives until the function returns and holds the lock for the whole run.
    QLockFile lock(QDir(runtime).filePath(QStringLiteral("orvantis.lock")));
    if (locked)
        QVERIFY(lock.tryLock(0));
#endif

    const Finished finished = run(program, arguments, runtime, settings);
    QVERIFY2(finished.code == code, qPrintable(QStringLiteral("%1\n%2").arg(finished.code).arg(finished.err)));
    // Compared with whole lines, so extra words around the message fail the test, while other
    // lines such as progress are allowed.
    if (!err.isEmpty())
        QVERIFY2(finished.err.split(QLatin1Char('\n')).contains(err), qPrintable(finished.err));
    // An empty `out` is the start of any text, so those rows check nothing about standard output.
    QVERIFY2(finished.out.startsWith(out), qPrintable(finished.out));
    if (!file.isEmpty())
        QCOMPARE(file_bytes(file), OLD_CONTENT);
}

// The real program over hidapi, without a display: it reports whether an
// instrument is there instead of failing to reach a window system. (On a
// machine with a meter plugged in it lists the meter or says why it can't.)
void TestCliPrograms::real_program_needs_no_display()
{
    QTemporaryDir dir;
    const Finished finished = run(REAL, {"--list", "--wait", "0", "--language", "en"}, dir.filePath(QStringLiteral("runtime")));
    // What is plugged into the machine isn't known, so three results are allowed: an instrument
    // listed, none found, or one found without permission to open it.
    QVERIFY2(finished.code == 0 || finished.code == 1 || finished.code == 7, qPrintable(finished.err));
    // The whole of stderr is compared, so a warning about a missing display would fail the test as
    // well.
    if (finished.code == 1)
        QCOMPARE(finished.err, QStringLiteral("No instrument found within 0 s.\n"));
    if (finished.code == 0)
        QVERIFY(finished.out.startsWith(QStringLiteral("serial=")));
}

// 65,600 records: the workbook's "Sheet1" holds the header and 65,535 rows,
// "Sheet2" the header again and the last 65.
void TestCliPrograms::more_than_a_sheet_goes_on_to_sheet2()
{
    // An .xls sheet holds at most 65,536 rows, and the header takes one of them. The number is
    // just large enough to need a second sheet.
    constexpr int RECORDS = 65600;
    QTemporaryDir dir;
    const QString xls = dir.filePath(QStringLiteral("many.xls"));
    const Finished finished =
        run(DEMO, {"--export", xls, "--family", "6", "--records", QString::number(RECORDS), "--no-wire-delay", "--language", "en"},
            dir.filePath(QStringLiteral("runtime")));
    QVERIFY2(finished.code == 0, qPrintable(finished.err));
    // The last progress line must reach the full count; stopping short of it would mean records
    // were left out of the reading or its report.
    QVERIFY2(finished.err.contains(QStringLiteral("Reading records: 100% (65600/65600)")), qPrintable(finished.err));

    // The rows as the page's functions make them for the same records.
    demo::DemoChoice choice;
    // The program made its records in another process. The comparison relies on config_for giving
    // the same records again for the same choice.
    choice.family = 6;
    choice.records = RECORDS;
    const sim::SimConfig config = demo::config_for(choice);
    const UnitTable units = load_units();
    const ProbeTable probes = load_probes();
    // These values have to describe the same run as the options above, family 6 in English; with
    // others the texts wouldn't match the workbook.
    const RowContext context{6, 0, config.units, units, probes, false};
    int zq_t4_group = 0;
    const RowBatch batch = rows_texts(context, config.records, config.names, zq_t4_group);
    // Checked before the rows are indexed below, since a failed batch may not hold all of them.
    QVERIFY(!batch.failure);
    const QStringList header = exported_headers(*header_labels(6, 0, config.units, units, false));

    const test::ReadWorkbook book = test::read_with_freexl(xls);
    QCOMPARE(book.error, QString());
    QCOMPARE(book.sheets.size(), 2);
    QCOMPARE(book.sheets[0].name, QStringLiteral("Sheet1"));
    QCOMPARE(book.sheets[1].name, QStringLiteral("Sheet2"));
    QCOMPARE(book.sheets[0].rows.size(), 65536);
    QCOMPARE(book.sheets[0].rows.constFirst(), header);
    // The header is row 0 of the sheet, so record i stands in row i + 1: record 65534 is in row
    // 65535, the last of the 65,536. The first sheet is checked only by its size and its two ends,
    // the second cell by cell.
    QCOMPARE(book.sheets[0].rows.constLast(), table_cells(6, batch.rows[65534]));
    Rows second{header};
    // Records 65535 to 65599, 65 of them, after a second copy of the header.
    for (qsizetype i = 65535; i < RECORDS; ++i)
        second.append(table_cells(6, batch.rows[i]));
    QCOMPARE(test::sheet_difference(book.sheets[1], second), QString());
}

void TestCliPrograms::report_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("paper");    // how pdfinfo's page size ends
    QTest::addColumn<QString>("told");     // a line of stderr
    QTest::addColumn<bool>("replacing");   // a file of mode 0640 is at the path first

    // The page counts follow one rule: a summary page and then one page for each record, so 3
    // records make 4 pages and 5 make 6. Family 6 has the summary alone.
    QTest::newRow("family 4, paced like USB")
        << QStringList{"--family", "4", "--records", "3", "--page", "a4"} << 4 << "(A4)"
        << "已将 3 条记录的报告写入" << false;
    // Starting at record 2 of 3 leaves two records: 3 pages, and the message counts 2.
    QTest::newRow("family 4 from record 2, English, Letter, paced like USB")
        << QStringList{"--family", "4", "--records", "3", "--from", "2", "--language", "en", "--page", "letter"} << 3
        << "(letter)" << "Wrote the report of 2 records to" << false;
    QTest::newRow("family 6: the summary alone, paced like USB")
        << QStringList{"--family", "6", "--records", "3", "--page=a4"} << 1 << "(A4)" << "已将 3 条记录的报告写入"
        << false;
    // The paper's name is in capitals here and in small letters in the other rows; both must work.
    QTest::newRow("family 1 over an existing file, no wire delay")
        << QStringList{"--family", "1", "--records", "5", "--no-wire-delay", "--page", "A4"} << 6 << "(A4)"
        << "已将 5 条记录的报告写入" << true;
}

void TestCliPrograms::report()
{
    QFETCH(QStringList, options);
    QFETCH(int, pages);
    QFETCH(QString, paper);
    QFETCH(QString, told);
    QFETCH(bool, replacing);
    // Skipped rather than failed: without pdfinfo the pages can't be counted, which says nothing
    // about the program.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QSKIP("pdfinfo (poppler-utils) is not installed: the report can't be read back");

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    if (replacing) {
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(OLD_CONTENT);
        old.close();
        // Mode 0640, unlike what a new file usually gets, so a replacement that forgets to carry
        // the mode over is noticed.
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    }
    const Finished finished = run(DEMO, QStringList{"--report", pdf} + options, dir.filePath(QStringLiteral("run")));
    QVERIFY2(finished.code == 0, qPrintable(finished.err));
    QVERIFY2(finished.err.contains(told), qPrintable(finished.err));
    const QString info = pdfinfo(pdf);
    QCOMPARE(pages_of(info), pages);
    // The size in points comes before the paper's name on this line. The name is escaped because
    // its brackets would otherwise form a group in the pattern.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:[^\\n]*") + QRegularExpression::escape(paper))),
             qPrintable(info));
    // QFile reports the current user's own rights as extra User bits beside the Owner bits. They
    // are masked out, leaving just the mode that was set.
    if (replacing)  // replaced the way every file is: the user's mode kept
        QCOMPARE(QFile::permissions(pdf) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // Nothing else is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
}

void TestCliPrograms::interrupted_data()
{
    // Here %1 becomes the whole path of `file`, not the folder as in the other tests.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("progress");  // a line of stderr showing the run is under way

    // 3000 records keep the program busy well past 10%, so the signal arrives in the middle of the
    // work. The wire delay is off because this row is about the drawing; the other two rows need
    // it to make the reading last.
    QTest::newRow("a report, while its pages are drawn")
        << "report.pdf" << QStringList{"--report", "%1", "--family", "4", "--records", "3000", "--no-wire-delay"}
        << "正在绘制报告：10%";
    QTest::newRow("a CSV export, while the records are read, paced like USB")
        << "records.csv" << QStringList{"--export", "%1", "--family", "4", "--records", "3000"} << "正在读取记录：10%";
    QTest::newRow("a workbook, while the records are read, paced like USB")
        << "records.xls" << QStringList{"--export", "%1", "--family", "1", "--records", "3000"} << "正在读取记录：10%";
}

void TestCliPrograms::interrupted()
{
#ifdef Q_OS_WIN
    QSKIP("a console's Ctrl+C can't be sent to one child process from here: the Linux run covers the code");
#else
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(QString, progress);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    {
        // The block closes the file, and so writes it out, before the program starts.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(OLD_CONTENT);
    }
    options.replaceInStrings(QStringLiteral("%1"), path);
    // The runtime and lock folder apart from the file's.
    QTemporaryDir runtime;
    // run() returns only when the program has ended, and this test has to act while it is running,
    // so it starts the process itself with the same clean environment.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), runtime.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("ORVANTIS_LOCK_DIR"), runtime.path());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(DEMO, options);
    QVERIFY(process.waitForStarted());
    QByteArray told;
    QDeadlineTimer deadline(std::chrono::minutes(4));
    // Ends when the progress line shows, when the program exits early or after four minutes; the
    // check below tells the first from the others. All the bytes are decoded again on each pass,
    // because one read can end in the middle of a Chinese character.
    while (!QString::fromUtf8(told).contains(progress) && process.state() == QProcess::Running && !deadline.hasExpired()) {
        // The result isn't used: the wait is for standard output, while stderr is gathered
        // meanwhile. A pass can therefore last the whole second, and the run must be long enough
        // to still be going after it.
        process.waitForReadyRead(1000);
        told += process.readAllStandardError();
    }
    QVERIFY2(QString::fromUtf8(told).contains(progress), told.constData());
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    // The message about the interruption is written after the signal, so it is among what is read
    // here and not in the loop.
    told += process.readAllStandardError();
    // A process killed by SIGINT itself would count as crashed. A normal exit shows that the
    // program caught the signal and ended by its own path, with 130 as a shell would report it:
    // 128 plus signal number 2.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QVERIFY2(QString::fromUtf8(told).contains(QStringLiteral("已中断：")), told.constData());
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), OLD_CONTENT);
    // With the runtime folder elsewhere, a half-written temporary file would be the only other
    // entry, hidden or not.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{file});
#endif
}

void TestCliPrograms::report_usage_errors_data()
{
    // %1 is the test's folder again. `err` is only part of the message, as the program puts its
    // name before it.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");

    QTest::newRow("not a .pdf") << QStringList{"--report", "%1/out.xls"} << "the report FILE must end in .pdf";
    // Both files are named correctly here, so it is the pair of options that is refused. Neither
    // file may appear.
    QTest::newRow("with --export") << QStringList{"--report", "%1/out.pdf", "--export", "%1/out.csv"}
                                   << "--export and --report can't be used together";
    QTest::newRow("with --format") << QStringList{"--report", "%1/out.pdf", "--format", "csv"}
                                   << "--format doesn't go with --report";
    QTest::newRow("an unknown paper") << QStringList{"--report", "%1/out.pdf", "--page", "a5"}
                                      << "--page must be a4 or letter: a5";
    QTest::newRow("--page without --report") << QStringList{"--export", "%1/out.csv", "--page", "a4"}
                                             << "--page goes with --report";
    // --export accepts "-" for standard output, while a report has to have a real file.
    QTest::newRow("standard output") << QStringList{"--report", "-"} << "--report needs a value, not -";
}

void TestCliPrograms::report_usage_errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QTemporaryDir dir;
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("%1"), dir.path());
    // The language is added here for all rows, so the English texts above match although the
    // environment is Chinese.
    const Finished finished =
        run(DEMO, arguments + QStringList{"--language", "en", "--no-wire-delay"}, dir.filePath(QStringLiteral("run")));
    QCOMPARE(finished.code, 64);
    QVERIFY2(finished.err.contains(err), qPrintable(finished.err));
    // Wrong usage has to be found before an output file is created, so the folder holds no files
    // at all. The "run" folder is a directory and doesn't count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// Creates the application object that the records page in page_texts needs. The programs under
// test run as processes of their own and don't share it.
QTEST_MAIN(TestCliPrograms)
#include "tst_cli_programs.moc"
