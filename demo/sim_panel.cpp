/*
 * Places the demo's panel beside the main window and runs its controls. place_beside only computes
 * rectangles; show_beside measures the two widgets and moves them accordingly. In SimPanel most
 * controls reach the instrument only when apply swaps it, while access and plugging act at once.
 * Combo box indexes stand for families, modes, refusals and OpenFailure values, so the order of
 * their items is part of the logic.
 */
#include "demo/sim_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace orvantis::demo {

namespace {

// The index plus 1 is the family number, which choice, set_choice and the mode rule count on.
const char *const FAMILY_NAMES[] = {
    "1 – illuminance, colour, flicker",
    "2 – UV and illuminance",
    "3 – luminance",
    "4 – named records",
    "5 – colour rendering",
    "6 – UV probes",
};

constexpr int GAP = 8;  // px between the window and the panel

}  // namespace

PanelPlace place_beside(const QRect &window, const QSize &panel, const QRect &free, const QSize &window_min)
{
    const auto top_at = [&](int top) {
        // The upper limit keeps the panel's bottom on the screen: free rows 0 to 1079 and a panel
        // 400 high allow a top of at most 680. The inner max is for a panel taller than the
        // screen, since std::clamp needs its limits in order.
        return std::clamp(top, free.top(), std::max(free.top(), free.bottom() + 1 - panel.height()));
    };
    // QRect::right() is the last column inside, hence the + 1 terms. With the window ending at
    // column 1099 and a panel 300 wide, the panel takes 1108 to 1407, leaving 8 columns between.
    if (window.right() + GAP + panel.width() <= free.right())
        return {QRect(QPoint(window.right() + 1 + GAP, top_at(window.top())), panel), window};
    if (window.left() - GAP - panel.width() >= free.left())
        return {QRect(QPoint(window.left() - GAP - panel.width(), top_at(window.top())), panel), window};
    QRect docked = window.intersected(free);
    if (docked.isEmpty())
        docked = free;
    // Docked on the right: the window keeps its left edge (unless that
    // leaves it less than half the screen) and ends where the panel begins.
    const int panel_left = free.right() + 1 - panel.width();
    if (free.width() - panel.width() - GAP >= window_min.width()) {
        // With free columns 0 to 999, a panel 300 wide and the window starting at 250, the window
        // would keep 692 - 250 = 442, less than 500, so it moves to column 0 and gets 692.
        if (panel_left - GAP - docked.left() < std::max(free.width() / 2, window_min.width()))
            docked.setLeft(free.left());
        docked.setRight(panel_left - GAP - 1);
        return {QRect(QPoint(panel_left, top_at(docked.top())), panel), docked};
    }
    // Too narrow a screen for both side by side: the panel below the
    // window, at the right, the window ending above it.
    const int panel_top = free.bottom() + 1 - panel.height();
    // With free rows 0 to 599 and a panel 200 high, the window ends at row 391 and the panel
    // starts at 400. If the window's minimum height reaches further down, the panel starts below
    // that instead, so they don't overlap.
    docked.setBottom(std::max(panel_top - GAP - 1, docked.top() + window_min.height() - 1));
    return {QRect(QPoint(panel_left, std::max(panel_top, docked.bottom() + 1 + GAP)), panel), docked};
}

void show_beside(QWidget *panel, QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // A maximised window counts as filling the free area, so neither side has room and
    // place_beside docks.
    const QRect frame = window->isMaximized() ? free : window->frameGeometry();
    // Its frame, or its size hint with the frame's border while the
    // window system hasn't framed it yet.
    const QSize border = panel->frameGeometry().size() - panel->geometry().size();
    const QSize size = panel->frameGeometry().size().expandedTo(panel->sizeHint() + border);
    // Added to the minimum size because place_beside counts frames, and taken off again for
    // resize, which sets the size without the frame.
    const QSize window_border = window->frameGeometry().size() - window->geometry().size();
    const PanelPlace place = place_beside(frame, size, free, window->minimumSizeHint().expandedTo(window->minimumSize()) + window_border);
    if (place.window != frame) {
        window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
        window->move(place.window.topLeft());  // a top-level's move places its frame
        window->resize(place.window.size() - window_border);
    }
    panel->move(place.panel.topLeft());
}

SimPanel::SimPanel(sim::SimInstrument &instrument, QWidget *parent) : QWidget(parent), _instrument(instrument)
{
    setWindowTitle(QStringLiteral("Simulated instrument"));

    family = new QComboBox(this);
    for (const char *name : FAMILY_NAMES)
        family->addItem(QString::fromUtf8(name));
    mode = new QComboBox(this);
    mode->addItem(QStringLiteral("0 – illuminance"));
    mode->addItem(QStringLiteral("1 – photon flux (PPFD)"));
    records = new QSpinBox(this);
    // Set before the value: a spin box starts with a range of 0 to 99 and cuts larger values down
    // to it.
    records->setRange(0, MAX_RECORDS);
    records->setValue(36);
    older = new QCheckBox(QStringLiteral("Older model (no key-info block)"), this);
    refusal = new QComboBox(this);
    refusal->addItem(QStringLiteral("Accepted"));
    refusal->addItem(QStringLiteral("Refused: unknown model of another software"));
    refusal->addItem(QStringLiteral("Refused: firmware too old"));
    access = new QComboBox(this);
    access->addItem(QStringLiteral("Opens normally"));
    access->addItem(QStringLiteral("Permission denied (no udev rule)"));
    access->addItem(QStringLiteral("Open fails (another error)"));
    access->setToolTip(QStringLiteral("Takes effect at the next attempt to open it: unplug and plug in, or swap."));
    apply_btn = new QPushButton(QStringLiteral("Swap instrument"), this);
    plug_btn = new QPushButton(this);
    state = new QLabel(this);
    state->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Family"), family);
    form->addRow(QStringLiteral("Mode"), mode);
    form->addRow(QStringLiteral("Stored records"), records);
    form->addRow(QString(), older);
    form->addRow(QStringLiteral("Identity"), refusal);
    form->addRow(QStringLiteral("Access"), access);

    auto *root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(apply_btn);
    root->addWidget(plug_btn);
    root->addWidget(state);
    root->addStretch(1);

    // Only families 1 and 4 have a second measurement mode.
    auto update_mode = [this] { mode->setEnabled(family->currentIndex() == 0 || family->currentIndex() == 3); };
    connect(family, &QComboBox::currentIndexChanged, this, update_mode);
    // No signal comes for the family already selected, so the first state is set by hand.
    update_mode();
    // Needs no swap. The index is cast, so the items must stay in the order of OpenFailure.
    connect(access, &QComboBox::currentIndexChanged, this,
            [this](int index) { _instrument.set_open_failure(sim::SimInstrument::OpenFailure(index)); });
    connect(apply_btn, &QPushButton::clicked, this, &SimPanel::apply);
    connect(plug_btn, &QPushButton::clicked, this, [this] { set_plugged(!_instrument.plugged()); });
    _show_state();
}

DemoChoice SimPanel::choice() const
{
    DemoChoice chosen;
    chosen.family = family->currentIndex() + 1;
    // A disabled mode box keeps its index: mode 1 chosen for family 1 counts as 0 under family 2
    // and is back under family 4.
    chosen.mode = mode->isEnabled() ? mode->currentIndex() : 0;
    chosen.records = records->value();
    chosen.older = older->isChecked();
    if (refusal->currentIndex() == 1)
        chosen.refusal = sim::Refusal::ForeignSoftware;
    else if (refusal->currentIndex() == 2)
        chosen.refusal = sim::Refusal::OldFirmware;
    // The panel has no control for the pace, so it comes from the instrument.
    chosen.wire_delay = _instrument.wire_timing();
    chosen.no_permission = access->currentIndex() == int(sim::SimInstrument::OpenFailure::PermissionDenied);
    return chosen;
}

void SimPanel::set_choice(const DemoChoice &chosen)
{
    family->setCurrentIndex(chosen.family - 1);
    mode->setCurrentIndex(chosen.mode);
    records->setValue(chosen.records);
    older->setChecked(chosen.older);
    refusal->setCurrentIndex(!chosen.refusal                                   ? 0
                             : *chosen.refusal == sim::Refusal::ForeignSoftware ? 1
                                                                                : 2);
    if (chosen.no_permission)
        set_open_failure(sim::SimInstrument::OpenFailure::PermissionDenied);
}

// Until the first swap the seed is 1, the same as config_for's default, which make_demo_instrument
// uses.
sim::SimConfig SimPanel::chosen_config() const { return config_for(choice(), _seed); }

// The seed is raised before chosen_config reads it, so the first swap uses 2, and a second one
// with unchanged controls uses 3.
void SimPanel::apply()
{
    ++_seed;  // another meter holds other measurements
    _instrument.swap(chosen_config());
    _show_state();
}

void SimPanel::set_open_failure(sim::SimInstrument::OpenFailure failure)
{
    access->setCurrentIndex(int(failure));  // the combo box tells the instrument
}

void SimPanel::set_plugged(bool plugged)
{
    if (plugged)
        _instrument.plug();
    else
        _instrument.unplug();
    _show_state();
}

void SimPanel::_show_state()
{
    // Read from the instrument, not the controls, so the label keeps describing the present meter
    // while a new one is being chosen. Firmware is shown divided by 100: 215 reads 2.15.
    const sim::SimConfig config = _instrument.config();
    plug_btn->setText(_instrument.plugged() ? QStringLiteral("Unplug") : QStringLiteral("Plug in"));
    state->setText(QStringLiteral("%1\nMeter %2, serial %3, firmware %4\nFamily %5, mode %6, %7 records")
                       .arg(_instrument.plugged() ? QStringLiteral("Plugged in") : QStringLiteral("Unplugged"))
                       .arg(config.identity.meter_number)
                       .arg(config.identity.serial_number)
                       .arg(config.identity.firmware / 100.0, 0, 'f', 2)
                       .arg(config.family)
                       .arg(config.mode)
                       .arg(config.records.size()));
}

}  // namespace orvantis::demo
