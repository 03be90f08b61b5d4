#include "demo/sim_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvantis::demo {

namespace {

const char *const FAMILY_NAMES[] = {
    "1 – illuminance, colour, flicker",
    "2 – UV and illuminance",
    "3 – luminance",
    "4 – named records",
    "5 – colour rendering",
    "6 – UV probes",
};

}  // namespace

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
    records->setRange(0, 20000);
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
    update_mode();
    connect(access, &QComboBox::currentIndexChanged, this,
            [this](int index) { _instrument.set_open_failure(sim::SimInstrument::OpenFailure(index)); });
    connect(apply_btn, &QPushButton::clicked, this, &SimPanel::apply);
    connect(plug_btn, &QPushButton::clicked, this, [this] { set_plugged(!_instrument.plugged()); });
    _show_state();
}

sim::SimConfig SimPanel::chosen_config() const
{
    const int fam = family->currentIndex() + 1;
    const int md = mode->isEnabled() ? mode->currentIndex() : 0;
    const int count = records->value();
    sim::SimConfig config;
    switch (refusal->currentIndex()) {
    case 1:
        config = sim::make_refused_instrument(sim::Refusal::ForeignSoftware, fam, count, _seed);
        break;
    case 2:
        config = sim::make_refused_instrument(sim::Refusal::OldFirmware, fam, count, _seed);
        break;
    default:
        config = older->isChecked() ? sim::make_older_instrument(fam, md, count, _seed)
                                    : sim::make_instrument(fam, md, count, _seed);
        break;
    }
    return config;
}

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
