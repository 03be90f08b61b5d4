// The demo's instrument window builds the instrument its controls describe
// and swaps meters the way a user would: out long enough to be noticed.

#include "demo/sim_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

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

    void swap_leaves_the_instrument_out_for_a_while()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 36));
        demo::SimPanel panel(instrument);
        panel.family->setCurrentIndex(5);
        QTest::mouseClick(panel.apply_btn, Qt::LeftButton);
        QVERIFY(!instrument.plugged());
        QCOMPARE(instrument.config().family, 6);
        QVERIFY(!panel.apply_btn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(instrument.plugged(), demo::SimPanel::SWAP_MS * 3);
        QVERIFY(panel.apply_btn->isEnabled());

        QTest::mouseClick(panel.plug_btn, Qt::LeftButton);
        QVERIFY(!instrument.plugged());
        QTest::mouseClick(panel.plug_btn, Qt::LeftButton);
        QVERIFY(instrument.plugged());
    }
};

QTEST_MAIN(TestSimPanel)
#include "tst_sim_panel.moc"
