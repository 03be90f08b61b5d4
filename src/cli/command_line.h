#pragma once
// The program's command line: `--export FILE` reads every record of the
// attached instrument into a workbook or CSV file, `--list` shows what the
// instrument is; `--language`, `--wait`, `--help`, `--version` go with them.
// Options in Qt's convention (QCommandLineParser). It runs on a
// QCoreApplication: no window, no box, no display needed (SSH, cron).
//
// Started without any of these options, the program opens its window
// instead, with every argument handed to Qt unchanged; the entry point asks
// command_line_requested before it creates any application object.

#include "cli/console.h"
#include "comm/hid_backend.h"
#include "records/json_export.h"
#include "records/message.h"
#include "records/read_worker.h"
#include "report/report_data.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class QCoreApplication;

namespace orvantis::cli {

// Options that don't describe something the program can do.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(Message message);
    const Message &message() const { return _message; }

private:
    Message _message;
};

// What the command line runs on; the real program and the demo differ here.
struct Target {
    QString program;              // its name in help and messages: "orvantis"
    // The program that opens the window, where it is another one (Windows'
    // console programs: "orvantis.exe"); empty: this one, without options.
    QString window_program;
    // On Windows, --list and --export claim the window's one-copy lock (a
    // meter's node has no lock of its own there); elsewhere they take only
    // the node lock of the meter they open.
    bool single_instance = true;
    // Options of this program besides the shared ones (the demo's), with
    // their descriptions in the language asked for; empty: none.
    std::function<QList<QCommandLineOption>(bool chinese)> extra_options;
    // The instrument, once the options are parsed (and only for --list or
    // --export). Throws UsageError when the extra options describe none.
    // The backend outlives the run.
    std::function<HidBackend &(const QCommandLineParser &parser)> backend;
    // For a JSON export: fields beside each row's cells, made for each batch
    // of records as it is read (the hook's row counts within the batch);
    // empty: the bands and colour of families with spectra.
    std::function<JsonRowHook(int family, const ReadResult &result)> json_fields;
    // For --report: draws the PDF (report/pdf_report.h; the command line
    // links no painting), and makes the application object it needs in
    // place of the plain QCoreApplication (a QGuiApplication that needs no
    // display). Empty: --report is refused.
    ReportWriter report;
    std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)> report_application;
};

// True when argv (argv[0] excluded) holds an option of the command line
// (--export, --report, --list, --language, --wait, --format, --from, --serial, --page, each
// also as --name=value; --quiet, -h, --help, -?, -v, --version) or any
// option the window doesn't take: Qt's own (-platform, -style, ..., with one
// or two dashes) and `window_options` (the demo's), so that an unknown
// option is refused as a usage error and never reaches the window.
bool command_line_requested(int argc, const char *const *argv,
                            const QList<QCommandLineOption> &window_options = {});

// True when argv (argv[0] excluded) asks for --report (also --report=FILE).
bool report_requested(int argc, const char *const *argv);

// Where the window can't be shown (Linux and other X11/Wayland systems:
// no DISPLAY, no WAYLAND_DISPLAY and no platform chosen): says so in one
// line on stderr, "无法打开显示，可用 --export 或 --list" or, where the
// system's language is not Chinese, "No display to open the window on; use
// --export or --list", and returns USAGE_ERROR. A display that is named but
// can't be reached gets "Can't reach the display :1; use --export or
// --list" ("无法连接显示 :1，可用 --export 或 --list") and USAGE_ERROR too.
// Otherwise returns -1 and the window may start.
int refuse_without_display(int argc, const char *const *argv);

// Whether the system's language (LC_ALL, LC_MESSAGES, LANG, the first one
// set; on Windows, where none is set, the user's language of the system's
// texts) is Chinese (zh*): the command line's language without --language.
bool system_language_chinese();

// A window program (orvantis.exe, orvantis-demo.exe on Windows) started with
// options of the command line: what sends the user to its console program
// (orvantis-cli.exe), which prints, waits and gives its exit code in cmd.
Message console_program_message(const QString &window_program, const QString &console_program);
// Shows that message in the system's language (a message box on Windows,
// standard error elsewhere) and returns USAGE_ERROR.
int send_to_console_program(const QString &window_program, const QString &console_program);

// Another program or copy holds the instrument: "Device already opened!",
// "仪器已被另一个程序打开！" in Chinese.
QString already_opened_text(bool chinese);

// Runs the whole command line over `arguments` (the program's name first) and
// returns the exit code (cli/exit_codes.h). Works with or without an
// application object.
int run_command(const QStringList &arguments, const Target &target, const Console &console);

// The entry point's call: a QCoreApplication over argc/argv, then
// run_command with the standard console.
int run_command_line(int &argc, char **argv, const Target &target);

// Reports a usage error on the console's error stream, in the language asked
// for, with the `usage` lines (may be none) and where to find help.
void tell_usage_error(const Console &console, const QString &program, const UsageError &error, bool chinese,
                      const QStringList &usage = {});

}  // namespace orvantis::cli
