// orvantis-virtual-instrument (Linux): the demo's simulated instrument as a
// real HID device, made through the kernel's uhid driver. The unmodified
// program, or anything else that speaks hidapi, finds it on the USB bus like
// a meter and reads it through its hidraw node.
//
// Creating devices needs write access to /dev/uhid: root, or a rule that
// grants it. Once the kernel has made the nodes it prints one line on
// standard output,
//     ready /dev/hidraw3
// (the nodes of its interfaces in order, the last one answering), and it runs
// until SIGINT, SIGTERM or SIGHUP, or an unplug fault; either way its devices
// are destroyed, as if the meter was pulled out.
//
// Exit codes: 0 after a stop or an unplug; 1 when the devices can't be made
// or the driver closes the channel; 64 for options that describe no
// instrument.

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "demo/virtual_options.h"
#include "sim/uhid_instrument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

using namespace orvantis;

const char *const PROGRAM = "orvantis-virtual-instrument";
constexpr int NODE_WAIT_MS = 10000;

void say(std::FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s: %s\n", PROGRAM, text.toLocal8Bit().constData());
    std::fflush(stream);
}

// The hidraw node of the HID device whose uevent names `phys`, or nothing.
QString hidraw_node(const QByteArray &phys)
{
    const QDir classes(QStringLiteral("/sys/class/hidraw"));
    const QByteArray line = "HID_PHYS=" + phys;
    for (const QString &node : classes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile uevent(classes.filePath(node + QStringLiteral("/device/uevent")));
        if (!uevent.open(QIODevice::ReadOnly))
            continue;
        if (uevent.readAll().split('\n').contains(line)) {
            const QString path = QStringLiteral("/dev/") + node;
            return QFileInfo::exists(path) ? path : QString();
        }
    }
    return {};
}

// The nodes of every interface, waiting a little for the kernel to make them.
QStringList hidraw_nodes(const sim::UhidInstrument &instrument)
{
    QStringList nodes;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < instrument.interfaces(); ++i) {
        QString node;
        while ((node = hidraw_node(instrument.phys(i))).isEmpty() && clock.elapsed() < NODE_WAIT_MS)
            QThread::msleep(5);
        if (node.isEmpty())
            return {};
        nodes.append(node);
    }
    return nodes;
}

QString describe(const demo::VirtualChoice &choice, const sim::SimConfig &config)
{
    QString text = QStringLiteral("meter %1, serial %2, firmware %3, family %4, mode %5, %6 records")
                       .arg(config.identity.meter_number)
                       .arg(config.identity.serial_number)
                       .arg(config.identity.firmware)
                       .arg(config.family)
                       .arg(config.mode)
                       .arg(config.records.size());
    if (!config.has_key_info)
        text += QStringLiteral(", no key-info block");
    if (choice.interfaces > 1)
        text += QStringLiteral(", %1 interfaces").arg(choice.interfaces);
    if (!choice.instrument.wire_delay)
        text += QStringLiteral(", no wire delay");
    if (!choice.faults.isEmpty())
        text += QStringLiteral(", %1 fault(s) armed").arg(choice.faults.size());
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(PROGRAM));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The simulated instrument as a real HID device (USB 2047:0301) through /dev/uhid; needs write access to "
        "/dev/uhid. Prints \"ready\" and its hidraw nodes, then runs until stopped by a signal or an unplug fault."));
    parser.addHelpOption();
    parser.addOptions(demo::virtual_options(false));
    demo::VirtualChoice choice;
    try {
        if (!parser.parse(QCoreApplication::arguments()))
            throw cli::UsageError({parser.errorText(), parser.errorText()});
        if (parser.isSet(QStringLiteral("help"))) {
            std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
            return cli::SUCCESS;
        }
        if (!parser.positionalArguments().isEmpty())
            throw cli::UsageError({QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(' ')),
                                   QStringLiteral("Unexpected arguments: %1").arg(parser.positionalArguments().join(' '))});
        choice = demo::virtual_choice(parser);
    } catch (const cli::UsageError &error) {
        say(stderr, error.message().en + QStringLiteral(" (see --help)"));
        return cli::USAGE_ERROR;
    }

    sim::SimConfig config = demo::config_for(choice.instrument);
    config.interfaces = choice.interfaces;

    // The signals that stop it come through a descriptor the device loop watches.
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int stop = signalfd(-1, &stops, SFD_CLOEXEC);
    if (stop < 0) {
        say(stderr, QStringLiteral("signalfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }

    try {
        const QByteArray phys = QByteArray(PROGRAM) + '/' + QByteArray::number(::getpid());
        sim::UhidInstrument instrument(config, sim::UhidInstrument::open_channels(choice.interfaces), phys);
        instrument.endpoint().set_wire_timing(choice.instrument.wire_delay);
        for (const sim::Fault &fault : choice.faults)
            instrument.endpoint().arm(fault);
        say(stderr, describe(choice, config));

        const sim::UhidInstrument::End end = instrument.serve(stop, [&instrument] {
            const QStringList nodes = hidraw_nodes(instrument);
            if (nodes.isEmpty())
                say(stderr, QStringLiteral("no hidraw node appeared (is the hidraw driver there?)"));
            std::printf("ready%s%s\n", nodes.isEmpty() ? "" : " ", nodes.join(' ').toLocal8Bit().constData());
            std::fflush(stdout);
        });
        switch (end) {
        case sim::UhidInstrument::End::Stopped:
            say(stderr, QStringLiteral("stopped, device removed"));
            return cli::SUCCESS;
        case sim::UhidInstrument::End::Unplugged:
            say(stderr, QStringLiteral("unplugged by the armed fault"));
            return cli::SUCCESS;
        case sim::UhidInstrument::End::ChannelClosed:
            say(stderr, QStringLiteral("the uhid driver closed the channel"));
            return 1;
        }
    } catch (const sim::UhidError &error) {
        say(stderr, QString::fromLocal8Bit(error.what()));
        if (error.error_number() == EACCES || error.error_number() == EPERM)
            say(stderr, QStringLiteral("creating HID devices needs write access to /dev/uhid: run it as root (see the README)"));
        else if (error.error_number() == ENOENT)
            say(stderr, QStringLiteral("the kernel has no uhid driver here (modprobe uhid)"));
        return 1;
    }
    return 1;
}
