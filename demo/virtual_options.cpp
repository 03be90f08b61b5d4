/*
 * Turns the command line's text into a VirtualChoice and rejects bad values with a cli::UsageError
 * in Chinese and English. virtual_options declares what the parser accepts, and virtual_choice
 * later reads the parsed result back through the same option names. It settles the instrument
 * first, because parse_fault needs the family to build each fault's trigger. The FAULTS table
 * serves both the help text and the lookup, so a new entry there is listed and accepted at once.
 */
#include "demo/virtual_options.h"

#include "cli/command_line.h"
#include "sim/firmware.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>

namespace orvantis::demo {

namespace {

const QString FAULT = QStringLiteral("fault");
const QString INTERFACES = QStringLiteral("interfaces");

constexpr int DEFAULT_STALL_MS = 1000;
constexpr int MAX_AMOUNT = 600000;
// The largest block gives an offset of 1048576 * 256 = 268435456 bytes, which still fits the
// quint32 arithmetic in parse_fault.
constexpr int MAX_BLOCK = 1 << 20;

using sim::FaultKind;

// The faults a virtual device can make, by their option names.
constexpr std::array<std::pair<const char *, FaultKind>, 9> FAULTS{{
    {"no-reply", FaultKind::NoReply},
    {"corrupt-crc", FaultKind::CorruptCrc},
    {"wrong-size", FaultKind::WrongSize},
    {"invalid-before", FaultKind::InvalidBefore},
    {"invalid-inside", FaultKind::InvalidInside},
    {"leading-garbage", FaultKind::LeadingGarbage},
    {"trailing-bytes", FaultKind::TrailingBytes},
    {"stall", FaultKind::Stall},
    {"unplug", FaultKind::Unplug},
}};

// The simulator's faults of the host's handle.
const QStringList HANDLE_FAULTS{QStringLiteral("read-failure"), QStringLiteral("write-failure"),
                                QStringLiteral("write-refused")};

// Both texts need a %1, which takes the rejected input; they are decoded as UTF-8 because the
// Chinese one is not ASCII.
cli::UsageError usage(const char *cn, const char *en, const QString &written)
{
    return cli::UsageError({QString::fromUtf8(cn).arg(written), QString::fromUtf8(en).arg(written)});
}

}  // namespace

QStringList fault_names()
{
    QStringList names;
    for (const auto &[name, kind] : FAULTS)
        names.append(QString::fromLatin1(name));
    return names;
}

QList<QCommandLineOption> virtual_options(bool chinese)
{
    QList<QCommandLineOption> options = instrument_options(chinese);
    const QString names = fault_names().join(QLatin1Char('|'));
    options.append(
        {FAULT,
         chinese ? QStringLiteral("为读取记录存储的第 BLOCK 块（从 0 起，默认 0）设置一次故障：%1；AMOUNT 为 stall 的毫秒数（默认 1000）、"
                                  "wrong-size 的数据字节数，或无效报告数、多余字节数。可重复。")
                       .arg(names)
                 : QStringLiteral("Arm a fault, once, for the read of record block BLOCK (from 0, default 0): %1; "
                                  "AMOUNT is the stall in ms (default 1000), the data bytes of wrong-size, or the "
                                  "invalid reports or extra bytes. Repeatable.")
                       .arg(names),
         QStringLiteral("NAME[:AMOUNT][@BLOCK]")});
    options.append({INTERFACES,
                    chinese ? QStringLiteral("匹配的接口数 1–%1，只有最后一个应答，默认 1。").arg(MAX_INTERFACES)
                            : QStringLiteral("Matching interfaces, 1–%1; only the last one answers (default 1).")
                                  .arg(MAX_INTERFACES),
                    QStringLiteral("N")});
    return options;
}

sim::Fault parse_fault(const QString &written, int family)
{
    // AMOUNT and BLOCK are each optional but keep this order: "stall:50@2" and "stall@2" match,
    // "stall@2:50" doesn't. A minus sign can't match either, so only upper bounds are checked
    // below.
    static const QRegularExpression pattern(QStringLiteral("^([a-z-]+)(?::(\\d+))?(?:@(\\d+))?$"));
    const QRegularExpressionMatch match = pattern.match(written);
    if (!match.hasMatch())
        throw usage("--fault 须为 NAME[:AMOUNT][@BLOCK]：%1", "--fault takes NAME[:AMOUNT][@BLOCK]: %1", written);
    const QString name = match.captured(1);
    // Tested before the table lookup, which would otherwise report these names as merely unknown.
    if (HANDLE_FAULTS.contains(name))
        throw usage("%1 是主机句柄的故障，虚拟设备无法制造（可用 unplug）",
                          "%1 is a fault of the host's handle, which a virtual device can't make (unplug can)", name);
    const auto *found = std::find_if(FAULTS.begin(), FAULTS.end(),
                                     [&name](const auto &entry) { return name == QLatin1String(entry.first); });
    if (found == FAULTS.end())
        throw usage("未知的故障：%1", "Unknown fault: %1", name);

    sim::Fault fault;
    fault.kind = found->second;
    bool ok = true;
    // An explicit amount wins even when it is 0: "stall:0" stays 0, while plain "stall" gets 1000.
    // Other kinds without an amount keep the default of sim::Fault.
    if (match.hasCaptured(2))
        fault.amount = match.captured(2).toInt(&ok);
    else if (fault.kind == FaultKind::Stall)
        fault.amount = DEFAULT_STALL_MS;
    // Digits too long for an int make toInt return 0 with ok false, so the limit alone would let
    // them through.
    if (!ok || fault.amount > MAX_AMOUNT)
        throw usage("故障的 AMOUNT 过大：%1", "The fault's AMOUNT is too large: %1", written);
    // Without @BLOCK, ok is still true from the check above and block 0 is used.
    const int block = match.hasCaptured(3) ? match.captured(3).toInt(&ok) : 0;
    if (!ok || block > MAX_BLOCK)
        throw usage("故障的 BLOCK 过大：%1", "The fault's BLOCK is too large: %1", written);

    // The trigger pairs a function code with an address, and families 4 and 6 take a different
    // code, so the same text can yield different triggers.
    fault.when.function = (family == 4 || family == 6) ? FUNCTION_MEMORY_ALT : FUNCTION_MEMORY;
    // With 256-byte blocks, "@2" targets RECORD_AREA + 512.
    fault.when.target = sim::firmware::RECORD_AREA + quint32(block) * quint32(sim::READ_BLOCK_SIZE);
    return fault;
}

VirtualChoice virtual_choice(const QCommandLineParser &parser)
{
    VirtualChoice choice;
    choice.instrument = instrument_choice(parser);
    if (parser.isSet(INTERFACES)) {
        bool ok = false;
        const QString text = parser.value(INTERFACES);
        choice.interfaces = text.toInt(&ok);
        if (!ok || choice.interfaces < 1 || choice.interfaces > MAX_INTERFACES)
            throw usage("--interfaces 须为 1 到 4 之间的整数：%1", "--interfaces takes a whole number from 1 to 4: %1",
                              text);
    }
    // Repeated options are kept in the order given, duplicates included; the first bad one throws
    // and no choice is returned.
    for (const QString &written : parser.values(FAULT))
        choice.faults.append(parse_fault(written, choice.instrument.family));
    return choice;
}

}  // namespace orvantis::demo
