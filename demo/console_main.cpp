// orvantis-demo-cli.exe, Windows only: the demo's command line (--list,
// --export with --family, --records, ...) as a console program, so that cmd
// and PowerShell wait for it, show what it prints and get its exit code. The
// demo's window is orvantis-demo.exe.

#include "cli/command_line.h"
#include "cli/console.h"
#include "report/pdf_report.h"
#include "demo/demo_options.h"
#include "sim/sim_instrument.h"

#include <memory>

int main(int argc, char **argv)
{
    using namespace orvantis;
    cli::keep_standard_output_closed();
    std::unique_ptr<sim::SimInstrument> instrument;
    cli::Target target;
    target.program = QStringLiteral("orvantis-demo-cli");
    target.window_program = QStringLiteral("orvantis-demo.exe");
    target.single_instance = false;
    target.extra_options = demo::demo_options;
    target.backend = [&instrument](const QCommandLineParser &parser) -> HidBackend & {
        instrument = demo::make_demo_instrument(demo::demo_choice(parser));
        return *instrument;
    };
    target.report = write_pdf_report;
    target.report_application = report_application;
    return cli::run_command_line(argc, argv, target);
}
