// The demo's instrument window builds the instrument its controls describe
// and swaps meters the way a user would, told to the program as removal and
// arrival notifications.

#include "demo/sim_panel.h"
#include "sim/sim_hotplug.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace orvantis;

class TestSimPanel : public QObject {
    Q_OBJECT

private slots:
    void controls_describe_the_instrument_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("older");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("expected_mode");
        QTest::addColumn<bool>("key_info");
        QTest::addColumn<quint32>("meter");
        QTest::newRow("family 4 in photon-flux mode") << 4 << 1 << false << 0 << 1 << true << 3041u;
        QTest::newRow("mode ignored for family 2") << 2 << 1 << false << 0 << 0 << true << 3021u;
        QTest::newRow("older model has no key-info block") << 1 << 0 << true << 0 << 0 << false << 3011u;
        QTest::newRow("foreign software") << 1 << 0 << false << 1 << 0 << true << 3999u;
    }
    void controls_describe_the_instrument()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(bool, older);
        QFETCH(int, refusal);
        QFETCH(int, expected_mode);
        QFETCH(bool, key_info);
        QFETCH(quint32, meter);

        sim::SimInstrument instrument(sim::make_instrument(1, 0, 36));
        demo::SimPanel panel(instrument);
        panel.family->setCurrentIndex(family - 1);
        panel.mode->setCurrentIndex(mode);
        panel.records->setValue(7);
        panel.older->setChecked(older);
        panel.refusal->setCurrentIndex(refusal);

        const sim::SimConfig config = panel.chosen_config();
        QCOMPARE(config.family, family);
        QCOMPARE(int(config.mode), expected_mode);
        QCOMPARE(config.records.size(), 7);
        QCOMPARE(config.has_key_info, key_info);
        QCOMPARE(config.identity.meter_number, meter);
    }

    // Swapping and plugging reach the program as notifications: a listener
    // hears removal then arrival, and the instrument is back at once with a
    // new device on the same path.
    void swap_and_plug_are_notified()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 36));
        QStringList heard;
        sim::SimHotplugSource source(instrument, [&heard](const QString &event) { heard.append(event); });
        const QList<HidDeviceInfo> before = instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID);
        demo::SimPanel panel(instrument);
        panel.family->setCurrentIndex(5);
        QTest::mouseClick(panel.apply_btn, Qt::LeftButton);
        QVERIFY(instrument.plugged());
        QCOMPARE(instrument.config().family, 6);
        const QList<HidDeviceInfo> after = instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID);
        QCOMPARE(after.last().path, before.last().path);
        QVERIFY(after.last().instance != before.last().instance);
        QTRY_COMPARE_WITH_TIMEOUT(heard, (QStringList{QStringLiteral("removal"), QStringLiteral("arrival")}), 2000);

        heard.clear();
        QTest::mouseClick(panel.plug_btn, Qt::LeftButton);
        QVERIFY(!instrument.plugged());
        QTest::mouseClick(panel.plug_btn, Qt::LeftButton);
        QVERIFY(instrument.plugged());
        QTRY_COMPARE_WITH_TIMEOUT(heard, (QStringList{QStringLiteral("removal"), QStringLiteral("arrival")}), 2000);
    }

    void access_choice_makes_the_open_fail()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        instrument.set_path_prefix("/dev/hidraw");
        demo::SimPanel panel(instrument);
        panel.set_open_failure(sim::SimInstrument::OpenFailure::PermissionDenied);
        QCOMPARE(panel.access->currentIndex(), 1);
        try {
            instrument.open_path("/dev/hidraw0");
            QFAIL("opened");
        } catch (const HidError &e) {
            QVERIFY(e.permission_denied());
            QCOMPARE(e.path(), QByteArray("/dev/hidraw0"));
        }
        panel.access->setCurrentIndex(0);
        QVERIFY(instrument.open_path("/dev/hidraw0"));
    }

    // In the demo's window a swap is seen at once: with the periodic poll
    // stopped, the arrival's own poll brings the new meter in.
    void swap_reaches_the_window_without_a_periodic_poll()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 3));
        instrument.set_wire_timing(false);
        MainWindow window(instrument, sim::hotplug_factory(instrument));
        window.timer->stop();
        window.poll();
        QVERIFY(window.ready());
        window.page->append_records(instrument.config().records, {});
        const QString old_serial = window.page->sn->text();

        demo::SimPanel panel(instrument, &window);
        panel.family->setCurrentIndex(3);
        QTest::mouseClick(panel.apply_btn, Qt::LeftButton);
        const QString new_serial = QString::number(instrument.config().identity.serial_number);
        QTRY_COMPARE_WITH_TIMEOUT(window.page->sn->text(), new_serial, 3000);
        QCOMPARE(window.page->ui_index, 4);
        QCOMPARE(window.page->table->rowCount(), 0);
        QVERIFY(window.ready());
    }
};

QTEST_MAIN(TestSimPanel)
#include "tst_sim_panel.moc"
