// The program on the simulated instrument: the same start, the same window,
// with a second small window to plug, unplug and swap the instrument. It
// holds no real device, so it takes no single-instance lock, and it hears
// only the simulated instrument's arrivals and removals.
//
// Option of its own (taken out before the rest goes to Qt):
//   --no-permission   the instrument's node can't be opened (as without the
//                     udev rule), to show what the program tells the user

#include "demo/sim_panel.h"
#include "sim/sim_hotplug.h"
#include "sim/sim_instrument.h"
#include "ui/application.h"
#include "ui/main_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstring>

int main(int argc, char **argv)
{
    bool no_permission = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-permission") == 0)
            no_permission = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;

    orvantis::sim::SimInstrument instrument(orvantis::sim::make_instrument(1, 0, 36));
    // Paths that read like the device nodes a user would see named.
    instrument.set_path_prefix("/dev/hidraw");
    orvantis::AppOptions options;
    options.backend = &instrument;
    options.hotplug = orvantis::sim::hotplug_factory(instrument);
    options.single_instance = false;
    options.hook = [&instrument, no_permission](orvantis::MainWindow &window) {
        // A tool window of the main window: stays above it, closes with it,
        // and never keeps the program alive on its own.
        auto *panel = new orvantis::demo::SimPanel(instrument, &window);
        panel->setWindowFlags(Qt::Tool);
        panel->setAttribute(Qt::WA_QuitOnClose, false);
        if (no_permission)
            panel->set_open_failure(orvantis::sim::SimInstrument::OpenFailure::PermissionDenied);
        // Shown once the main window is up, so that it opens above it.
        QTimer::singleShot(0, panel, [panel] {
            panel->adjustSize();
            if (const QScreen *screen = QGuiApplication::primaryScreen()) {
                const QRect free = screen->availableGeometry();
                panel->move(free.right() - panel->width() - 40, free.top() + 300);
            }
            panel->show();
            panel->raise();
        });
    };
    return orvantis::run_application(argc, argv, options);
}
