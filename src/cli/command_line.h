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
#include "records/message.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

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
    bool single_instance = true;  // --list and --export claim the one-copy lock
    // Options of this program besides the shared ones (the demo's), with
    // their descriptions in the language asked for; empty: none.
    std::function<QList<QCommandLineOption>(bool chinese)> extra_options;
    // The instrument, once the options are parsed (and only for --list or
    // --export). Throws UsageError when the extra options describe none.
    // The backend outlives the run.
    std::function<HidBackend &(const QCommandLineParser &parser)> backend;
};

// True when argv (argv[0] excluded) holds an option of the command line:
// --export, --list, --language, --wait (each also as --name=value), -h,
// --help, -?, -v, --version.
bool command_line_requested(int argc, const char *const *argv);

// Runs the whole command line over `arguments` (the program's name first) and
// returns the exit code (cli/exit_codes.h). Works with or without an
// application object.
int run_command(const QStringList &arguments, const Target &target, const Console &console);

// The entry point's call: a QCoreApplication over argc/argv, then
// run_command with the standard console.
int run_command_line(int &argc, char **argv, const Target &target);

// Reports a usage error on the console's error stream, in the language asked
// for, with where to find help.
void tell_usage_error(const Console &console, const QString &program, const UsageError &error, bool chinese);

}  // namespace orvantis::cli
