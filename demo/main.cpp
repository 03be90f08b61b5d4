// The program on the simulated instrument: the same start, the same window,
// with a second small window to plug, unplug and swap the instrument. It
// holds no real device, so it takes no single-instance lock (neither does
// its command line), and it hears only the simulated instrument's arrivals
// and removals.
//
// Its own options (demo/demo_options.h) choose the simulated instrument, for
// the window and for the command line (--export, --list, ...) alike; they are
// taken out before the rest goes to Qt.
//
// On Windows it is a window program (no console window opens beside it from
// the Start menu); its command line is orvantis-demo-cli.exe
// (console_main.cpp), and options of the command line given here get a
// message box naming that program.

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "demo/demo_command_line.h"
#include "demo/demo_options.h"
#include "demo/sim_panel.h"
#include "sim/sim_hotplug.h"
#include "sim/sim_instrument.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/widgets/window_memory.h"

#include <QGuiApplication>
#include <QTimer>

#include <memory>

int main(int argc, char **argv)
{
    using namespace orvantis;
    cli::keep_standard_output_closed();
    const QString program = QStringLiteral("orvantis-demo");

    if (cli::command_line_requested(argc, argv, demo::demo_options(false))) {
#ifdef Q_OS_WIN
        return cli::send_to_console_program(QStringLiteral("orvantis-demo.exe"), QStringLiteral("orvantis-demo-cli.exe"));
#endif
        return demo::run_demo_command_line(argc, argv, program);
    }

    demo::DemoChoice choice;
    try {
        choice = demo::take_demo_choice(argc, argv);
    } catch (const cli::UsageError &error) {
        cli::tell_usage_error(cli::Console::standard(), program, error, true);
        return cli::USAGE_ERROR;
    }
    if (const int refused = cli::refuse_without_display(argc, argv); refused >= 0)
        return refused;
    const std::unique_ptr<sim::SimInstrument> instrument = demo::make_demo_instrument(choice);
    AppOptions options;
    options.backend = instrument.get();
    options.hotplug = sim::hotplug_factory(*instrument);
    options.single_instance = false;
    options.memory_file = user_memory_file(program);
    options.hook = [&instrument, choice](MainWindow &window) {
        // A tool window of the main window: stays above it, closes with it,
        // and never keeps the program alive on its own.
        auto *panel = new demo::SimPanel(*instrument, &window);
        panel->setWindowFlags(Qt::Tool);
        panel->setAttribute(Qt::WA_QuitOnClose, false);
        panel->set_choice(choice);
        // Shown once the main window is up, beside it: never over the table
        // and the line that says what to do.
        QTimer::singleShot(0, panel, [panel, &window] {
            // The stylesheet's font and padding count in its size.
            panel->ensurePolished();
            panel->adjustSize();
            panel->show();
            show_beside(panel, &window);
            panel->raise();
        });
    };
    return run_application(argc, argv, options);
}
