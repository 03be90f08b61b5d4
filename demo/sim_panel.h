#pragma once
// The demo's "Simulated instrument" window: plug and unplug the simulated
// instrument and choose what it is (family, mode, stored records, an older
// model without the key-info block, or one this software must refuse) and
// whether it can be opened. Plugging, unplugging and swapping reach the
// program the way a real instrument's do: as arrival and removal
// notifications of the simulated instrument's hot-plug source.

#include "demo/demo_options.h"
#include "sim/sim_instrument.h"

#include <QRect>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace orvantis::demo {

// Where the panel goes beside the main window, all rectangles being frames
// (title bar and border included): right of the window when the free area
// of its screen has room, else left of it, else docked: the window (no
// smaller than `window_min`) gives up its right-hand side to the panel, or
// on a screen too narrow for both side by side its lower part, the panel
// then below it at the right. Inside `free`; never over the window.
struct PanelPlace {
    QRect panel;
    QRect window;  // the window's frame afterwards (changed only when docked)
};
PanelPlace place_beside(const QRect &window, const QSize &panel, const QRect &free, const QSize &window_min = {});

// Moves `panel` (shown) beside `window` (shown) by place_beside, on the
// window's screen; a docked window is restored from maximised first.
void show_beside(QWidget *panel, QWidget *window);

class SimPanel : public QWidget {
    Q_OBJECT

public:
    // The instrument outlives the panel.
    explicit SimPanel(sim::SimInstrument &instrument, QWidget *parent = nullptr);

    // What the controls describe, as the instrument would be built from them.
    sim::SimConfig chosen_config() const;
    // The controls' choice, and setting them to one (the instrument the demo
    // started with); set_choice swaps nothing, but sets the access at once.
    DemoChoice choice() const;
    void set_choice(const DemoChoice &choice);

    // Swaps the instrument for the one the controls describe, in one step:
    // another meter on the same node (see SimInstrument::swap).
    void apply();
    void set_plugged(bool plugged);
    // How opening the instrument fails from the next attempt on (the
    // `access` choices in order: none, permission denied, another error).
    void set_open_failure(sim::SimInstrument::OpenFailure failure);

    QComboBox *family = nullptr;
    QComboBox *mode = nullptr;
    QSpinBox *records = nullptr;
    QCheckBox *older = nullptr;
    QComboBox *refusal = nullptr;
    QComboBox *access = nullptr;
    QPushButton *apply_btn = nullptr;
    QPushButton *plug_btn = nullptr;
    QLabel *state = nullptr;

private:
    void _show_state();

    sim::SimInstrument &_instrument;
    quint32 _seed = 1;
};

}  // namespace orvantis::demo
