#pragma once
// The demo's command line (--export, --report, --list, ... with the options
// that choose the simulated instrument), shared by orvantis-demo and, on
// Windows, the console program orvantis-demo-cli.exe.

#include "cli/command_line.h"
#include "demo/demo_options.h"
#include "report/pdf_report.h"
#include "sim/sim_instrument.h"

#include <QString>

#include <memory>

namespace orvantis::demo {

// `program`: the name in help and messages; `window_program`: the program
// that opens the window where it is another one (empty: this one).
inline int run_demo_command_line(int &argc, char **argv, const QString &program, const QString &window_program = {})
{
    std::unique_ptr<sim::SimInstrument> instrument;
    cli::Target target;
    target.program = program;
    target.window_program = window_program;
    target.single_instance = false;
    target.extra_options = demo_options;
    target.backend = [&instrument](const QCommandLineParser &parser) -> HidBackend & {
        instrument = make_demo_instrument(demo_choice(parser));
        return *instrument;
    };
    target.report = write_pdf_report;
    target.report_application = report_application;
    return cli::run_command_line(argc, argv, target);
}

}  // namespace orvantis::demo
