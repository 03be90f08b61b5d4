// The simulated instrument as the host sees it: device instances that change
// with every plugging in while the paths stay, open failures with their
// reason, the notifications of plugging, and how the transport tells a
// device swapped in on its open path.

#include "comm/linker_usb.h"
#include "protocol/spectral_protocol.h"
#include "sim/sim_hotplug.h"
#include "sim/sim_instrument.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <thread>

using namespace orvantis;
using OpenFailure = sim::SimInstrument::OpenFailure;

class TestSimPlugging : public QObject {
    Q_OBJECT

private slots:
    void replug_keeps_paths_and_changes_instances()
    {
        sim::SimConfig config = sim::make_instrument(1, 0, 0);
        config.interfaces = 2;
        sim::SimInstrument instrument(config);
        const QList<HidDeviceInfo> first = instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID);
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0].path, QByteArray("sim:0"));
        QCOMPARE(first[1].path, QByteArray("sim:1"));
        QCOMPARE(first[0].instance, QByteArray("0003:2047:0301.0001"));
        QCOMPARE(first[1].instance, QByteArray("0003:2047:0301.0002"));

        instrument.plug();  // already in: nothing changes
        QCOMPARE(instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID)[1].instance, first[1].instance);

        instrument.unplug();
        instrument.plug();
        const QList<HidDeviceInfo> second = instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID);
        QCOMPARE(second[1].path, first[1].path);
        QCOMPARE(second[1].instance, QByteArray("0003:2047:0301.0004"));

        instrument.swap(sim::make_instrument(4, 0, 2));
        const QList<HidDeviceInfo> third = instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID);
        QCOMPARE(third.size(), 1);
        QCOMPARE(third[0].path, QByteArray("sim:0"));
        QCOMPARE(third[0].instance, QByteArray("0003:2047:0301.0005"));
        QCOMPARE(instrument.config().family, 4);

        instrument.set_path_prefix("/dev/hidraw");
        QCOMPARE(instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID)[0].path, QByteArray("/dev/hidraw0"));
        QVERIFY(instrument.open_path("/dev/hidraw0"));
    }

    void open_failures_carry_their_reason_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("error_number");
        QTest::addColumn<bool>("permission");
        QTest::newRow("permission denied") << int(OpenFailure::PermissionDenied) << EACCES << true;
        QTest::newRow("another error") << int(OpenFailure::Other) << EIO << false;
    }
    void open_failures_carry_their_reason()
    {
        QFETCH(int, failure);
        QFETCH(int, error_number);
        QFETCH(bool, permission);
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        instrument.set_wire_timing(false);
        instrument.set_open_failure(OpenFailure(failure));
        LinkerUSB link(instrument);
        QVERIFY(link.device_present());  // found, but it won't open
        try {
            link.open();
            QFAIL("opened");
        } catch (const CommunicationError &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("HID 2047:0301 open failed"));
            try {
                std::rethrow_exception(e.cause());
            } catch (const HidError &hid) {
                QCOMPARE(hid.error_number(), error_number);
                QCOMPARE(hid.permission_denied(), permission);
                QCOMPARE(hid.path(), QByteArray("sim:0"));
            }
        }
        QVERIFY(!link.connected());
        QCOMPARE(instrument.open_handles(), 0);

        instrument.set_open_failure(OpenFailure::None);
        link.open();
        QVERIFY(link.connected());
    }

    // The transport compares the device behind its open path with what is
    // enumerated now; nothing goes to the instrument for it.
    void presence_tells_a_swapped_device()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        instrument.set_wire_timing(false);
        LinkerUSB link(instrument);
        using Presence = LinkerUSB::Presence;
        QCOMPARE(link.presence(), Presence::Present);  // closed: nothing to compare
        link.open();
        QCOMPARE(link.presence(), Presence::Present);

        instrument.swap(sim::make_instrument(2, 0, 0));
        QCOMPARE(link.presence(), Presence::Replaced);
        QVERIFY(link.connected());  // the handle doesn't know yet
        QVERIFY(instrument.request_log().isEmpty());

        link.close();
        link.open();
        QCOMPARE(link.presence(), Presence::Present);
        instrument.unplug();
        QCOMPARE(link.presence(), Presence::Absent);
        instrument.set_enumeration_fails(true);
        QVERIFY_THROWS_EXCEPTION(CommunicationError, link.presence());
    }

    // Watchers hear every interface, removals before arrivals, and only real
    // changes; a source delivers them on its own thread, also when the
    // plugging happens on another one, and nothing once closed.
    void plugging_is_told_to_watchers()
    {
        sim::SimConfig config = sim::make_instrument(1, 0, 0);
        config.interfaces = 2;
        sim::SimInstrument instrument(config);
        QStringList heard;
        const int id = instrument.watch([&heard](const QString &event) { heard.append(event); });
        instrument.unplug();
        instrument.unplug();
        instrument.plug();
        instrument.plug();
        QCOMPARE(heard, (QStringList{"removal", "removal", "arrival", "arrival"}));
        heard.clear();
        instrument.swap(config);
        QCOMPARE(heard, (QStringList{"removal", "removal", "arrival", "arrival"}));
        instrument.unwatch(id);

        QStringList delivered;
        sim::SimHotplugSource source(instrument, [&delivered](const QString &event) { delivered.append(event); });
        std::thread([&instrument] { instrument.unplug(); }).join();
        QVERIFY(delivered.isEmpty());  // never inline
        QTRY_COMPARE_WITH_TIMEOUT(delivered, (QStringList{"removal", "removal"}), 15000);
        instrument.plug();
        source.close();
        source.close();
        QCoreApplication::processEvents();
        QCOMPARE(delivered.size(), 2);
    }

    // An Unplug fault pulls the instrument out mid-exchange: watchers hear it.
    void unplug_fault_is_told()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        instrument.set_wire_timing(false);
        QStringList heard;
        instrument.watch([&heard](const QString &event) { heard.append(event); });
        LinkerUSB link(instrument);
        link.open();
        instrument.arm({sim::FaultKind::Unplug, {}, 0});
        QVERIFY_THROWS_EXCEPTION(CommunicationError,
                                 link.exchange(unit_command(), UNIT_REPLY_SIZE, 200, FUNCTION_PARAMETER));
        QCOMPARE(heard, QStringList{"removal"});
    }
};

QTEST_GUILESS_MAIN(TestSimPlugging)
#include "tst_sim_plugging.moc"
