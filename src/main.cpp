// The real program: the main flow over the hidapi backend, with the host's
// arrival/removal notifications and the single-instance check. Started with
// an option of the command line (--export, --list, --help, ...), it runs
// that instead and opens no window. On Windows it is a window program, which
// cmd doesn't wait for: there such options get a message box naming
// orvantis-cli.exe (console_main.cpp), the same command line as a console
// program.

#include "cli/command_line.h"
#include "cli/console.h"
#include "comm/hidapi_backend.h"
#include "comm/host_hotplug.h"
#include "report/pdf_report.h"
#include "ui/application.h"
#include "ui/widgets/window_memory.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    orvantis::cli::keep_standard_output_closed();
    orvantis::HidapiBackend backend;
    if (orvantis::cli::command_line_requested(argc, argv)) {
#ifdef Q_OS_WIN
        return orvantis::cli::send_to_console_program(QStringLiteral("orvantis.exe"), QStringLiteral("orvantis-cli.exe"));
#endif
        orvantis::cli::Target target;
        target.program = QStringLiteral("orvantis");
        target.backend = [&backend](const QCommandLineParser &) -> orvantis::HidBackend & { return backend; };
        target.report = orvantis::write_pdf_report;
        target.report_application = orvantis::report_application;
        return orvantis::cli::run_command_line(argc, argv, target);
    }
    if (const int refused = orvantis::cli::refuse_without_display(argc, argv); refused >= 0)
        return refused;
    // The desktop entry the window belongs to (its Wayland app id), so that
    // the desktop shows the entry's name and icon for it.
    QGuiApplication::setDesktopFileName(QStringLiteral(ORVANTIS_APP_ID));
    orvantis::AppOptions options;
    options.backend = &backend;
    options.hotplug = orvantis::host_hotplug();
    options.memory_file = orvantis::user_memory_file();
    return orvantis::run_application(argc, argv, options);
}
