// orvantis-cli.exe, Windows only: the program's command line (--list,
// --export, --report, --help, ...) as a console program, so that cmd and PowerShell
// wait for it, show what it prints and get its exit code. The window is
// orvantis.exe. Without any option it says what to give, as a usage error.

#include "cli/command_line.h"
#include "cli/console.h"
#include "report/pdf_report.h"
#include "comm/hidapi_backend.h"

int main(int argc, char **argv)
{
    orvantis::cli::keep_standard_output_closed();
    orvantis::HidapiBackend backend;
    orvantis::cli::Target target;
    target.program = QStringLiteral("orvantis-cli");
    target.window_program = QStringLiteral("orvantis.exe");
    target.backend = [&backend](const QCommandLineParser &) -> orvantis::HidBackend & { return backend; };
    target.report = orvantis::write_pdf_report;
    target.report_application = orvantis::report_application;
    return orvantis::cli::run_command_line(argc, argv, target);
}
