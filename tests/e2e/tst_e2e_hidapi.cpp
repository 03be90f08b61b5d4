// The instrument's operations over the real HID path: the hidapi backend,
// the kernel's hidraw and uhid drivers, and orvantis-virtual-instrument
// answering with the simulated firmware. It needs the right to create HID
// devices (/dev/uhid): scripts/e2e-vm.sh runs it as root in a throw-away
// virtual machine. Where /dev/uhid can't be used it fails, never skips.

#include "comm/hidapi_backend.h"
#include "comm/udev_monitor.h"
#include "demo/virtual_options.h"
#include "records/access_denied.h"
#include "records/read_worker.h"
#include "support/virtual_instrument.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using namespace orvantis;
using test::VirtualInstrument;

namespace {

// hidapi, remembering what it enumerated and which path it was asked to open.
class WatchedBackend : public HidBackend {
public:
    QList<HidDeviceInfo> enumerate(quint16 vid, quint16 pid) override
    {
        QList<HidDeviceInfo> found = _real.enumerate(vid, pid);
        enumerated = found;
        return found;
    }
    std::unique_ptr<HidDevice> open_path(const QByteArray &path) override
    {
        opened = path;
        return _real.open_path(path);
    }
    QList<HidDeviceInfo> enumerated;
    QByteArray opened;

private:
    HidapiBackend _real;
};

// What the virtual instrument started with `arguments` holds: its own
// options read by its own parser.
sim::SimConfig held_by(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOptions(demo::virtual_options(false));
    if (!parser.parse(QStringList{VirtualInstrument::program()} + arguments))
        qFatal("%s", qPrintable(parser.errorText()));
    return demo::config_for(demo::virtual_choice(parser).instrument);
}

// A link over hidapi to a virtual instrument started with `arguments`.
struct Rig {
    explicit Rig(const QStringList &arguments) : arguments(arguments), config(held_by(arguments)) {}

    bool start()
    {
        // The previous test's device must be gone first.
        if (!QTest::qWaitFor([this] { return !link.device_present(); }, 20000))
            return false;
        return instrument.start(arguments);
    }

    ReadResult read(int *blocks = nullptr)
    {
        return read_records_from(
            device, config.family, [] { return false; },
            [blocks](int, int) {
                if (blocks)
                    ++*blocks;
            });
    }

    QStringList arguments;
    sim::SimConfig config;
    VirtualInstrument instrument;
    WatchedBackend backend;
    LinkerUSB link{backend};
    SpectralDevice device{link};
};

// The failure's own text: a stage's cause, or the failure itself.
QString failure_text(const std::exception_ptr &failure)
{
    std::exception_ptr current = failure;
    try {
        std::rethrow_exception(current);
    } catch (const ReadStageError &error) {
        current = error.cause();
    } catch (...) {
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

void compare_records(const ReadResult &result, const sim::SimConfig &config)
{
    QCOMPARE(result.records.size(), config.records.size());
    for (qsizetype i = 0; i < config.records.size(); ++i)
        QVERIFY2(result.records[i] == config.records[i], qPrintable(QStringLiteral("record %1 differs").arg(i)));
    QCOMPARE(result.names, config.names);
    QCOMPARE(result.unit_numbers, config.units);
    QCOMPARE(result.mode, int(config.mode));
}

}  // namespace

class TestE2eHidapi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(::access("/dev/uhid", W_OK) == 0, "virtual HID devices can't be made here (/dev/uhid)");
        QVERIFY2(QFileInfo(VirtualInstrument::program()).isExecutable(), qPrintable(VirtualInstrument::program()));
    }

    // Presence, the last of two matching interfaces opened (only it
    // answers), identity of either kind, unit numbers, count and mode.
    void identity_and_settings_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("key-info block, two interfaces")
            << QStringList{"--family", "4", "--mode", "1", "--records", "7", "--interfaces", "2"};
        QTest::newRow("older model") << QStringList{"--family", "1", "--records", "3", "--older"};
    }
    void identity_and_settings()
    {
        QFETCH(QStringList, arguments);
        Rig rig(arguments);
        QVERIFY2(rig.start(), qPrintable(rig.instrument.log()));
        const int interfaces = arguments.contains("--interfaces") ? 2 : 1;

        QVERIFY(rig.link.device_present());
        rig.link.open();
        QCOMPARE(rig.backend.enumerated.size(), interfaces);
        QCOMPARE(rig.backend.opened, rig.backend.enumerated.last().path);
        QCOMPARE(QString::fromLocal8Bit(rig.backend.opened), rig.instrument.nodes().last());
        QVERIFY(rig.backend.enumerated.last().instance.startsWith("0003:2047:0301."));

        const Identity identity = rig.device.identity();
        QCOMPARE(identity, rig.config.identity);
        QCOMPARE(identity.function_code.has_value(), rig.config.has_key_info);
        QCOMPARE(rig.device.units(), rig.config.units);
        QCOMPARE(rig.device.count(), quint32(rig.config.records.size()));
        if (rig.config.family == 1 || rig.config.family == 4)
            QCOMPARE(rig.device.mode(rig.config.family), rig.config.mode);

        rig.link.close();
        QVERIFY(!rig.link.connected());
        QVERIFY_THROWS_EXCEPTION(CommunicationError, rig.device.count());
    }

    // Whole reads, the way the records page reads, record by record against
    // what the instrument holds; the wire paced like a real meter.
    void records_compared_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("count");
        QTest::newRow("family 1") << 1 << 40;
        QTest::newRow("family 4, names") << 4 << 25;
        QTest::newRow("family 6, names") << 6 << 30;
    }
    void records_compared()
    {
        QFETCH(int, family);
        QFETCH(int, count);
        Rig rig({"--family", QString::number(family), "--records", QString::number(count)});
        QVERIFY2(rig.start(), qPrintable(rig.instrument.log()));
        const LinkerUSB::Session session(rig.link);

        int blocks = 0;
        const ReadResult result = rig.read(&blocks);
        compare_records(result, rig.config);
        const int named = family == 4 || family == 6 ? (16 * count + 255) / 256 : 0;
        QCOMPARE(blocks, (196 * count + 255) / 256 + named);
        qInfo("family %d: %lld records and %lld names compared, %d blocks", family,
              qlonglong(result.records.size()), qlonglong(result.names.size()), blocks);
    }

    // A block whose reply is corrupt on each of its three tries fails its
    // read and leaves the link usable; a stalled reply is waited for.
    void faults_survived()
    {
        Rig rig({"--family", "1", "--records", "20", "--fault", "corrupt-crc@2", "--fault", "corrupt-crc@2", "--fault",
                 "corrupt-crc@2", "--fault", "stall:400@4"});
        QVERIFY2(rig.start(), qPrintable(rig.instrument.log()));
        const LinkerUSB::Session session(rig.link);

        try {
            rig.read();
            QFAIL("a read with a corrupt reply succeeded");
        } catch (...) {
            const ReadFailure failure = ReadFailure::from(std::current_exception());
            QCOMPARE(failure.stage, QStringLiteral("records"));
            QCOMPARE(failure_text(failure.error), QStringLiteral("block at 0x80000200: CRC mismatch, 3 tries"));
        }
        QVERIFY(rig.link.connected());

        QElapsedTimer clock;
        clock.start();
        compare_records(rig.read(), rig.config);
        QVERIFY(clock.elapsed() >= 400);
        qInfo("corrupt CRC thrice: read failed with \"CRC mismatch\", link kept; "
              "stall of 400 ms: read complete in %lld ms",
              clock.elapsed());
    }

    // The instrument leaves the bus in the middle of a read: the read fails
    // at its records stage, the link is failed, the instrument is gone.
    void unplug_during_a_read()
    {
        Rig rig({"--family", "4", "--records", "60", "--fault", "unplug@5"});
        QVERIFY2(rig.start(), qPrintable(rig.instrument.log()));
        rig.link.open();

        int blocks = 0;
        try {
            rig.read(&blocks);
            QFAIL("a read survived the unplug");
        } catch (...) {
            const ReadFailure failure = ReadFailure::from(std::current_exception());
            QCOMPARE(failure.stage, QStringLiteral("records"));
            qInfo("unplugged after %d blocks: \"%s\"", blocks, qPrintable(failure_text(failure.error)));
        }
        QCOMPARE(blocks, 5);
        QVERIFY(!rig.link.connected());
        QCOMPARE(rig.instrument.wait_for_exit(20000), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link.device_present(), 20000);
        rig.link.close();
        QVERIFY_THROWS_EXCEPTION(CommunicationError, rig.link.open());
    }

    // The node of an open link is locked: a second link, as another program
    // would, is refused as "in use" without opening the interface, while
    // the first reads on; once the first has closed, the second opens.
    void node_locked_while_open()
    {
        Rig rig({"--family", "1", "--records", "3"});
        QVERIFY2(rig.start(), qPrintable(rig.instrument.log()));
        rig.link.open();

        WatchedBackend other_backend;
        LinkerUSB other(other_backend);
        bool in_use = false;
        try {
            other.open();
        } catch (const CommunicationError &) {
            in_use = node_in_use(std::current_exception());
        }
        QVERIFY(in_use);
        QVERIFY(other_backend.opened.isEmpty());
        compare_records(rig.read(), rig.config);

        rig.link.close();
        other.open();
        QVERIFY(other.connected());
        QCOMPARE(SpectralDevice(other).identity(), rig.config.identity);
        other.close();
    }

    // The udev monitor hears the instrument come and go. Without a udev
    // daemon (as here) it listens to the kernel's own events.
    void hotplug_monitor()
    {
        QStringList heard;
        const std::unique_ptr<UdevMonitor> monitor =
            UdevMonitor::start([&heard](const QString &event) { heard.append(event); });
        QVERIFY(monitor);
        qInfo("udev monitor listening to the \"%s\" source", monitor->source().constData());

        Rig rig({"--family", "2", "--records", "1"});
        QVERIFY2(rig.start(), qPrintable(rig.instrument.log()));
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{QStringLiteral("arrival")}, 20000);
        rig.instrument.stop();
        QTRY_COMPARE_WITH_TIMEOUT(heard, (QStringList{QStringLiteral("arrival"), QStringLiteral("removal")}), 20000);
    }
};

QTEST_GUILESS_MAIN(TestE2eHidapi)
#include "tst_e2e_hidapi.moc"
