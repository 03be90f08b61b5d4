// orvantis-demo-cli.exe, Windows only: the demo's command line (--list,
// --export with --family, --records, ...) as a console program, so that cmd
// and PowerShell wait for it, show what it prints and get its exit code. The
// demo's window is orvantis-demo.exe.

#include "cli/console.h"
#include "demo/demo_command_line.h"

int main(int argc, char **argv)
{
    orvantis::cli::keep_standard_output_closed();
    return orvantis::demo::run_demo_command_line(argc, argv, QStringLiteral("orvantis-demo-cli"),
                                                 QStringLiteral("orvantis-demo.exe"));
}
