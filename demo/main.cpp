// The program on the simulated instrument: the same start, the same window,
// with a second small window to plug, unplug and swap the instrument.

#include "demo/sim_panel.h"
#include "sim/sim_instrument.h"
#include "ui/application.h"
#include "ui/main_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

int main(int argc, char **argv)
{
    orvantis::sim::SimInstrument instrument(orvantis::sim::make_instrument(1, 0, 36));
    return orvantis::run_application(argc, argv, instrument, [&instrument](orvantis::MainWindow &window) {
        // A tool window of the main window: stays above it, closes with it,
        // and never keeps the program alive on its own.
        auto *panel = new orvantis::demo::SimPanel(instrument, &window);
        panel->setWindowFlags(Qt::Tool);
        panel->setAttribute(Qt::WA_QuitOnClose, false);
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
    });
}
