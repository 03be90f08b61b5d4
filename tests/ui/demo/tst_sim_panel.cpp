// The demo's instrument window builds the instrument its controls describe
// and swaps meters the way a user would, told to the program as removal and
// arrival notifications.

#include "cli/command_line.h"
#include "demo/demo_options.h"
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

#include <vector>

using namespace orvantis;

// Drives the demo's SimPanel against a SimInstrument and checks both directions: controls set by
// the test must show up in the instrument's configuration, and choices made on the command line
// must show up in the controls. Clicks on the panel's buttons change the instrument at once, while
// the removal and arrival notifications are waited for with the event loop running. One test puts
// a real MainWindow behind those notifications. The last one needs neither window nor instrument,
// since place_beside() works on plain rectangles.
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
        // The mode control is set to 1 here as well, but the configuration must come out with mode
        // 0 instead of failing.
        QTest::newRow("mode ignored for family 2") << 2 << 1 << false << 0 << 0 << true << 3021u;
        QTest::newRow("older model has no key-info block") << 1 << 0 << true << 0 << 0 << false << 3011u;
        // The refusal choice replaces the meter number: family 1 gives 3011 in the row above and
        // 3999 here.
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
        // Combo box indexes start at 0 and families at 1, so family 4 is index 3.
        panel.family->setCurrentIndex(family - 1);
        panel.mode->setCurrentIndex(mode);
        panel.records->setValue(7);
        panel.older->setChecked(older);
        panel.refusal->setCurrentIndex(refusal);

        // Apply isn't clicked: the configuration is worked out from the controls as they stand.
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
        // Created before the first click so that no event is missed. The lambda holds a reference
        // to heard, which is declared earlier and so outlives the source.
        sim::SimHotplugSource source(instrument, [&heard](const QString &event) { heard.append(event); });
        const QList<HidDeviceInfo> before = instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID);
        demo::SimPanel panel(instrument);
        panel.family->setCurrentIndex(5);
        QTest::mouseClick(panel.apply_btn, Qt::LeftButton);
        // Checked straight after the click, with no waiting: the new instrument must be in place
        // before the notifications are heard.
        QVERIFY(instrument.plugged());
        QCOMPARE(instrument.config().family, 6);
        const QList<HidDeviceInfo> after = instrument.enumerate(LinkerUSB::VID, LinkerUSB::PID);
        // The path alone can't tell the two devices apart, so the instance has to differ.
        QCOMPARE(after.last().path, before.last().path);
        QVERIFY(after.last().instance != before.last().instance);
        QTRY_COMPARE_WITH_TIMEOUT(heard, (QStringList{QStringLiteral("removal"), QStringLiteral("arrival")}), 15000);

        // The comparison below is with the exact list, so events left from the swap would make it
        // fail.
        heard.clear();
        QTest::mouseClick(panel.plug_btn, Qt::LeftButton);
        QVERIFY(!instrument.plugged());
        QTest::mouseClick(panel.plug_btn, Qt::LeftButton);
        QVERIFY(instrument.plugged());
        // Both clicks are over before this wait begins, so the two events must also arrive in the
        // order they happened.
        QTRY_COMPARE_WITH_TIMEOUT(heard, (QStringList{QStringLiteral("removal"), QStringLiteral("arrival")}), 15000);
    }

    void access_choice_makes_the_open_fail()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        instrument.set_path_prefix("/dev/hidraw");
        demo::SimPanel panel(instrument);
        // Setting the failure through the panel must also move the access control, which the next
        // line checks.
        panel.set_open_failure(sim::SimInstrument::OpenFailure::PermissionDenied);
        QCOMPARE(panel.access->currentIndex(), 1);
        try {
            instrument.open_path("/dev/hidraw0");
            QFAIL("opened");
        } catch (const HidError &e) {
            QVERIFY(e.permission_denied());
            QCOMPARE(e.path(), QByteArray("/dev/hidraw0"));
        }
        // Changing the control is enough to lift the failure; no button is clicked before the
        // instrument is opened again.
        panel.access->setCurrentIndex(0);
        QVERIFY(instrument.open_path("/dev/hidraw0"));
    }

    // The demo's options choose the instrument the window starts with: they
    // are taken out of the arguments (Qt's stay), and the panel shows them.
    void options_choose_the_first_instrument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("left");  // for Qt
        // With 0 the test ends in the catch block, so the remaining columns of such a row are not
        // looked at.
        QTest::addColumn<int>("family");        // 0: a usage error
        QTest::addColumn<int>("refusal");       // the panel's choice
        QTest::addColumn<bool>("older");
        QTest::addColumn<int>("records");

        QTest::newRow("none: family 1, 36 records") << QStringList{"-platform", "offscreen"}
                                                    << QStringList{"-platform", "offscreen"} << 1 << 0 << false << 36;
        // Mixes both spellings of a value, "--family 4" and "--mode=1", with Qt's own options
        // standing in between.
        QTest::newRow("among Qt's options")
            << QStringList{"--family", "4", "-platform", "offscreen", "--mode=1", "--older", "--records", "7"}
            << QStringList{"-platform", "offscreen"} << 4 << 0 << true << 7;
        QTest::newRow("refused, no permission") << QStringList{"--refused=unknown-model", "--no-permission", "-reverse"}
                                                << QStringList{"-reverse"} << 1 << 1 << false << 36;
        // Stricter than the panel, which ignores a mode that doesn't apply: on the command line it
        // is a usage error.
        QTest::newRow("a mode the family lacks") << QStringList{"--family", "3", "--mode", "1"} << QStringList{} << 0
                                                 << 0 << false << 0;
        QTest::newRow("value missing") << QStringList{"--records"} << QStringList{} << 0 << 0 << false << 0;
    }
    void options_choose_the_first_instrument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, left);
        QFETCH(int, family);
        QFETCH(int, refusal);
        QFETCH(bool, older);
        QFETCH(int, records);

        // Owns the bytes that argv points into, so it has to be filled completely before the
        // pointers are taken and left alone afterwards. The first entry takes the place of the
        // program name.
        std::vector<QByteArray> storage{"orvantis-demo"};
        for (const QString &argument : arguments)
            storage.push_back(argument.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &argument : storage)
            argv.push_back(argument.data());
        // A program's argv ends in a null pointer that argc doesn't count, which is why argc is
        // taken from storage and not from argv.
        argv.push_back(nullptr);
        int argc = int(storage.size());

        demo::DemoChoice choice;
        try {
            choice = demo::take_demo_choice(argc, argv.data());
            // Reaching this line means the options were accepted, which is wrong for a row that
            // expects a usage error.
            QVERIFY(family != 0);
        } catch (const cli::UsageError &) {
            QCOMPARE(family, 0);
            return;
        }
        QStringList rest;
        for (int i = 1; i < argc; ++i)
            rest.append(QString::fromLocal8Bit(argv[size_t(i)]));
        QCOMPARE(rest, left);
        // The null pointer must move up with the shortened list. In the row "among Qt's options"
        // argc starts at 9 and ends at 3, so argv[3] has to be null.
        QCOMPARE(argv[size_t(argc)], nullptr);

        sim::SimInstrument instrument(demo::config_for(choice));
        demo::SimPanel panel(instrument);
        panel.set_choice(choice);
        QCOMPARE(panel.family->currentIndex(), family - 1);
        QCOMPARE(panel.refusal->currentIndex(), refusal);
        QCOMPARE(panel.older->isChecked(), older);
        QCOMPARE(panel.records->value(), records);
        QCOMPARE(panel.access->currentIndex(), choice.no_permission ? 1 : 0);
        // The round trip through the controls also covers the mode, which has no column of its
        // own.
        QCOMPARE(panel.choice(), choice);
        // What the panel would swap in keeps what was chosen.
        const sim::SimConfig swapped = panel.chosen_config();
        QCOMPARE(swapped.family, instrument.config().family);
        QCOMPARE(swapped.mode, instrument.config().mode);
        QCOMPARE(swapped.records.size(), instrument.config().records.size());
        // Would differ if the refusal were lost on the way, since that choice changes the meter
        // number.
        QCOMPARE(swapped.identity.meter_number, instrument.config().identity.meter_number);
    }

    // In the demo's window a swap is seen at once: with the periodic poll
    // stopped, the arrival's own poll brings the new meter in.
    void swap_reaches_the_window_without_a_periodic_poll()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 3));
        instrument.set_wire_timing(false);
        MainWindow window(instrument, sim::hotplug_factory(instrument));
        // A periodic poll could find the new meter by itself and hide an arrival that was never
        // acted on. The first meter is therefore fetched by calling poll() directly.
        window.timer->stop();
        window.poll();
        QVERIFY(window.ready());
        // Gives the table something to lose; otherwise the check for 0 rows after the swap would
        // prove nothing.
        window.page->append_records(instrument.config().records, {});
        const QString old_serial = window.page->sn->text();

        demo::SimPanel panel(instrument, &window);
        panel.family->setCurrentIndex(3);
        QTest::mouseClick(panel.apply_btn, Qt::LeftButton);
        const QString new_serial = QString::number(instrument.config().identity.serial_number);
        // The arrival is handled in the event loop, so this wait must come before the checks on
        // the page below.
        QTRY_COMPARE_WITH_TIMEOUT(window.page->sn->text(), new_serial, 15000);
        QCOMPARE(window.page->ui_index, 4);
        QCOMPARE(window.page->table->rowCount(), 0);
        QVERIFY(window.ready());
    }

    // Beside the main window, never over it: right where the screen has
    // room, else left, else the window makes room on its right. Worked out
    // on a 1366x768 screen whose free area starts below a 28 px top bar.
    void panel_opens_beside_the_window_data()
    {
        QTest::addColumn<QRect>("window");
        // Decides between docking beside and below. Beside a docked panel a maximised window keeps
        // 1366 - 300 - 8 = 1058 px, which a minimum of 1125 rules out. The panel then goes to the
        // bottom and the window's height shrinks to 348 - 8 - 28 = 312, still above the minimum of
        // 250.
        QTest::addColumn<QSize>("window_min");
        QTest::addColumn<QRect>("panel");
        QTest::addColumn<QRect>("window_after");
        const QSize size(300, 420);
        const QSize small(600, 250);
        // The gap is 8 px: the window ends at 900, the panel starts at 908 and ends at 1208,
        // within 1366.
        QTest::newRow("room on the right")
            << QRect(0, 28, 900, 600) << small << QRect(QPoint(908, 28), size) << QRect(0, 28, 900, 600);
        // On the right the panel would end at 1308 + 300 = 1608, past the edge; on the left it
        // starts at 400 - 8 - 300 = 92.
        QTest::newRow("room on the left only")
            << QRect(400, 100, 900, 600) << small << QRect(QPoint(92, 100), size) << QRect(400, 100, 900, 600);
        QTest::newRow("maximised: docked on the right")
            << QRect(0, 28, 1366, 740) << small << QRect(QPoint(1066, 28), size) << QRect(0, 28, 1058, 740);
        // The left side would need x = 200 - 308 = -108. The window keeps its position and is cut
        // to 1066 - 8 - 200 = 858 px.
        QTest::newRow("too wide, placed right of centre: docked")
            << QRect(200, 60, 1100, 650) << small << QRect(QPoint(1066, 60), size) << QRect(200, 60, 858, 650);
        // From y = 500 the panel would end at 920, below the screen's 768, so it moves up to 768 -
        // 420 = 348. The window stays as it was.
        QTest::newRow("too low for the panel: raised to fit")
            << QRect(0, 500, 900, 268) << small << QRect(QPoint(908, 348), size) << QRect(0, 500, 900, 268);
        // The window can't be narrower than 1125 px: the panel goes below it.
        QTest::newRow("maximised, too wide to dock beside: docked below")
            << QRect(0, 28, 1366, 740) << QSize(1125, 250) << QRect(QPoint(1066, 348), size)
            << QRect(0, 28, 1366, 312);
    }
    void panel_opens_beside_the_window()
    {
        QFETCH(QRect, window);
        QFETCH(QSize, window_min);
        QFETCH(QRect, panel);
        QFETCH(QRect, window_after);
        const QRect free(0, 28, 1366, 740);
        const demo::PanelPlace place = demo::place_beside(window, QSize(300, 420), free, window_min);
        QCOMPARE(place.panel, panel);
        QCOMPARE(place.window, window_after);
        QVERIFY(!place.panel.intersects(place.window));
        QVERIFY(free.contains(place.panel));
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestSimPanel)
#include "tst_sim_panel.moc"
