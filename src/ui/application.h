#pragma once
// The start of the program, shared by the real program and the demo: the
// Qt application, font and stylesheet, the single-instance check, the main
// window shown as the user left it (maximised the first time), the event loop.

#include "comm/hid_backend.h"
#include "comm/hotplug_source.h"
#include "config/config.h"

#include <QString>

#include <functional>

namespace orvantis {

class MainWindow;

// Called with the main window after it is built and before it is shown,
// e.g. for the demo to add its own tool window.
using WindowHook = std::function<void(MainWindow &)>;

// What the program runs on; the real program and the demo differ only here.
struct AppOptions {
    HidBackend *backend = nullptr;  // required; outlives the run
    HotplugFactory hotplug;         // arrival/removal notifications; empty: the polls alone
    // Refuse to start while another instance runs. The demo, which holds no
    // real device, doesn't ask.
    bool single_instance = true;
    WindowHook hook;  // called with the window before it is shown
    // The INI file that keeps the window's size and place, its column widths
    // and the last folder saved in (user_memory_file()); empty: nothing is
    // kept. A lost or garbled file is the same as none.
    QString memory_file;
};

// Runs the program and returns the process's exit code: the event loop's
// result (0 once the window is closed), 0 after the "already running" notice
// ("Warn" / "Device already opened!": a box, or a line on stderr where the
// platform is offscreen or minimal), CONFIGURATION_FAILURE after reporting a
// ConfigError (stderr and, unless the platform is offscreen or minimal, a
// critical box). The arguments go to QApplication unchanged.
int run_application(int &argc, char **argv, const AppOptions &options);

// The title of the box that reports a configuration failure (its text is
// configuration_error_text, config/config.h).
QString configuration_error_title();

}  // namespace orvantis
