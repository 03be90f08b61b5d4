/*
 * Turns command-line options into a DemoChoice, and a DemoChoice into a simulated instrument. The
 * option lists declare what a parser accepts; instrument_choice and demo_choice read the parsed
 * values back and check them, and make_demo_instrument builds from the result by way of
 * config_for. take_demo_choice runs the parsing half on a raw argv after sorting out its own
 * arguments. Bad input leaves as a cli::UsageError with a Chinese and an English text.
 */
#include "demo/demo_options.h"

#include "cli/command_line.h"

#include <QStringList>

#include <cstring>

namespace orvantis::demo {

namespace {

const QString FAMILY = QStringLiteral("family");
const QString MODE = QStringLiteral("mode");
const QString RECORDS = QStringLiteral("records");
const QString OLDER = QStringLiteral("older");
const QString REFUSED = QStringLiteral("refused");
const QString NO_WIRE_DELAY = QStringLiteral("no-wire-delay");
const QString NO_PERMISSION = QStringLiteral("no-permission");

QString pick(bool chinese, const char *cn, const char *en) { return QString::fromUtf8(chinese ? cn : en); }

cli::UsageError usage(const char *cn, const char *en, const QString &detail)
{
    return cli::UsageError({QString::fromUtf8(cn).arg(detail), QString::fromUtf8(en).arg(detail)});
}

// An option that isn't set gives `fallback` unchecked; a set one must be a whole number from `low`
// to `high`, both included. toInt fails on empty text, on "3x" and on overflow, so these end in
// the same error as --family 7.
int number(const QCommandLineParser &parser, const QString &name, int fallback, int low, int high)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const QString text = parser.value(name);
    const int value = text.toInt(&ok);
    // The typed text is filled in last, so a "%1" inside it isn't taken for a placeholder.
    if (!ok || value < low || value > high)
        throw cli::UsageError({QStringLiteral("--%1 须为 %2 到 %3 之间的整数：%4").arg(name).arg(low).arg(high).arg(text),
                               QStringLiteral("--%1 takes a whole number from %2 to %3: %4")
                                   .arg(name)
                                   .arg(low)
                                   .arg(high)
                                   .arg(text)});
    return value;
}

}  // namespace

sim::SimConfig config_for(const DemoChoice &choice, quint32 seed)
{
    // Tested first because a refused instrument is built without mode and older: --refused
    // low-firmware --older gives the same meter as --refused low-firmware alone.
    if (choice.refusal)
        return sim::make_refused_instrument(*choice.refusal, choice.family, choice.records, seed);
    return choice.older ? sim::make_older_instrument(choice.family, choice.mode, choice.records, seed)
                        : sim::make_instrument(choice.family, choice.mode, choice.records, seed);
}

std::unique_ptr<sim::SimInstrument> make_demo_instrument(const DemoChoice &choice)
{
    auto instrument = std::make_unique<sim::SimInstrument>(config_for(choice));
    // Paths that read like the device nodes a user would see named.
    instrument->set_path_prefix("/dev/hidraw");
    // config_for leaves out pace and access, so they are set on the finished instrument.
    instrument->set_wire_timing(choice.wire_delay);
    if (choice.no_permission)
        instrument->set_open_failure(sim::SimInstrument::OpenFailure::PermissionDenied);
    return instrument;
}

QList<QCommandLineOption> instrument_options(bool chinese)
{
    // An option with a value name takes a value, one without is a plain flag; take_demo_choice
    // goes by this too. The defaults and ranges here are only text and must match those in
    // instrument_choice.
    return {
        {FAMILY, pick(chinese, "模拟仪器的系列 1–6，默认 1。", "Family of the simulated instrument, 1–6 (default 1)."),
         QStringLiteral("N")},
        {MODE, pick(chinese, "测量模式 0 或 1（1 仅限系列 1 和 4），默认 0。", "Mode 0 or 1 (1 for families 1 and 4 only; default 0)."),
         QStringLiteral("M")},
        {RECORDS, pick(chinese, "存储的记录数 0–200000，默认 36。", "Stored records, 0–200000 (default 36)."),
         QStringLiteral("K")},
        {OLDER, pick(chinese, "没有关键信息块的旧型号。", "An older model without the key-info block.")},
        {REFUSED,
         pick(chinese, "本软件必须拒绝的仪器：版本过低或型号未知。", "A meter this software must refuse: firmware too low or an unknown model."),
         QStringLiteral("low-firmware|unknown-model")},
        {NO_WIRE_DELAY, pick(chinese, "立即应答，不按 USB 节奏。", "Answer at once, not paced like USB.")},
    };
}

QList<QCommandLineOption> demo_options(bool chinese)
{
    QList<QCommandLineOption> options = instrument_options(chinese);
    options.append({NO_PERMISSION, pick(chinese, "仪器的设备节点无权限打开。", "The instrument's node can't be opened (no permission).")});
    return options;
}

DemoChoice instrument_choice(const QCommandLineParser &parser)
{
    DemoChoice choice;
    choice.family = number(parser, FAMILY, 1, 1, 6);
    choice.mode = number(parser, MODE, 0, 0, 1);
    // Both values can be in range and the pair still wrong: --family 2 --mode 1 passes both number
    // calls and is stopped here.
    if (choice.mode != 0 && choice.family != 1 && choice.family != 4)
        throw usage("--mode %1 仅适用于系列 1 和 4", "--mode %1 is for families 1 and 4 only", QString::number(choice.mode));
    choice.records = number(parser, RECORDS, 36, 0, MAX_RECORDS);
    choice.older = parser.isSet(OLDER);
    if (parser.isSet(REFUSED)) {
        const QString why = parser.value(REFUSED);
        if (why == QLatin1String("low-firmware"))
            choice.refusal = sim::Refusal::OldFirmware;
        else if (why == QLatin1String("unknown-model"))
            choice.refusal = sim::Refusal::ForeignSoftware;
        else
            throw usage("--refused 须为 low-firmware 或 unknown-model：%1",
                        "--refused takes low-firmware or unknown-model: %1", why);
    }
    choice.wire_delay = !parser.isSet(NO_WIRE_DELAY);
    return choice;
}

DemoChoice demo_choice(const QCommandLineParser &parser)
{
    DemoChoice choice = instrument_choice(parser);
    choice.no_permission = parser.isSet(NO_PERMISSION);
    return choice;
}

// Given demo --family 3 -style fusion, the parser gets demo --family 3, and argv shrinks to demo
// -style fusion with argc 3.
DemoChoice take_demo_choice(int &argc, char **argv)
{
    QCommandLineParser parser;
    const QList<QCommandLineOption> options = demo_options(false);
    parser.addOptions(options);

    QStringList taken{argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString()};
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QCommandLineOption *match = nullptr;
        for (const QCommandLineOption &option : options) {
            const QString name = QStringLiteral("--") + option.names().constFirst();
            const bool valued = !option.valueName().isEmpty();
            // "--family" and "--family=3" match, "--families" doesn't; "--older=1" stays for Qt
            // because a flag takes no value.
            if (arg == name || (valued && arg.startsWith(name + QLatin1Char('='))))
                match = &option;
        }
        if (!match) {
            // `kept` never exceeds `i`, so this overwrites only slots already read.
            argv[kept++] = argv[i];
            continue;
        }
        taken.append(arg);
        // "--family 3": the value is the next argument.
        if (!match->valueName().isEmpty() && !arg.contains(QLatin1Char('=')) && i + 1 < argc)
            taken.append(QString::fromLocal8Bit(argv[++i]));
    }
    argc = kept;
    argv[argc] = nullptr;

    // parse reports failure by its result, where process would end the program itself. A last
    // --family without its value fails here.
    if (!parser.parse(taken))
        throw cli::UsageError({parser.errorText(), parser.errorText()});
    return demo_choice(parser);
}

}  // namespace orvantis::demo
