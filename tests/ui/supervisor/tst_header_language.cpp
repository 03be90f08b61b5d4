// The records table's headers follow the language buttons whatever the
// meter is doing: attached, pulled out (the table keeps the last layout's
// columns) or refused (the layout of the meter accepted before it).

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"

#include <QPushButton>
#include <QTest>

using namespace orvantis;

namespace {

// Family 2 with every unit number 0 (a unit without a name): the bare titles
// of its layout, then the buttons' column.
const QStringList FAMILY_2_CN = {QStringLiteral("照度"), QStringLiteral("照度最大值"), QStringLiteral("紫外功率"),
                                 QStringLiteral("紫外功率最大值"), QStringLiteral("色温"), QStringLiteral("操作")};
const QStringList FAMILY_2_EN = {QStringLiteral("Illuminance"), QStringLiteral("Illuminance MAX"),
                                 QStringLiteral("Power"),       QStringLiteral("Power MAX"),
                                 QStringLiteral("CCT"),         QStringLiteral("Operation")};

// The expected lists hold bare titles, so a unit number left with a name could make the
// comparisons fail.
sim::SimConfig family_2()
{
    sim::SimConfig config = sim::make_instrument(2, 0, 2);
    config.units = QList<quint16>(60, 0);
    return config;
}

// Reads the live table column by column, so comparing the result checks the number and order of
// columns as well as their text. A table without columns gives an empty list, as the "never
// attached" row expects.
QStringList headers(const MainWindow &window)
{
    QStringList labels;
    for (int col = 0; col < window.page->table->columnCount(); ++col)
        labels.append(window.page->table->header_text(col));
    return labels;
}

// Goes through the test data as an int and is cast back in the test, so the enum needs no metatype
// declaration.
enum class Meter { Attached, Unplugged, Refused, NeverSeen };

}  // namespace

class TestHeaderLanguage : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row, so a notice from one row is not counted in the next; the refused
    // case relies on finding exactly one.
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    void headers_follow_the_language_data()
    {
        QTest::addColumn<int>("meter");
        QTest::addColumn<bool>("wire_timing");
        QTest::addColumn<QStringList>("chinese");
        QTest::addColumn<QStringList>("english");
        // Three meter states times two timings give six rows; the suffix keeps their names
        // distinct.
        for (const bool timing : {false, true}) {
            const char *suffix = timing ? ", wire timing" : "";
            QTest::addRow("attached%s", suffix) << int(Meter::Attached) << timing << FAMILY_2_CN << FAMILY_2_EN;
            QTest::addRow("unplugged%s", suffix) << int(Meter::Unplugged) << timing << FAMILY_2_CN << FAMILY_2_EN;
            QTest::addRow("refused after one accepted%s", suffix)
                << int(Meter::Refused) << timing << FAMILY_2_CN << FAMILY_2_EN;
        }
        // No layout shown yet: the empty table has no columns in either language.
        QTest::addRow("never attached") << int(Meter::NeverSeen) << false << QStringList() << QStringList();
    }
    void headers_follow_the_language()
    {
        QFETCH(int, meter);
        QFETCH(bool, wire_timing);
        QFETCH(QStringList, chinese);
        QFETCH(QStringList, english);

        sim::SimInstrument instrument(family_2());
        instrument.set_wire_timing(wire_timing);
        // Must come before the window is built, so that no attempt can find the meter.
        if (Meter(meter) == Meter::NeverSeen)
            instrument.unplug();
        MainWindow window(instrument);
        // With the periodic timer stopped, the state at each check comes from the steps made here.
        window.timer->stop();
        window.poll();
        switch (Meter(meter)) {
        case Meter::Attached:
            QVERIFY(window.ready());
            break;
        case Meter::Unplugged:
            QVERIFY(window.ready());
            instrument.unplug();
            window.poll();
            QCOMPARE(window.page->ui_index, 0);
            break;
        case Meter::Refused:
            QVERIFY(window.ready());
            // The removal is reported before the poll on purpose. Without it the poll would find a
            // new device behind the open path, take that as removal then arrival, and leave the
            // attempt, and so the refusal, to a later poll.
            instrument.swap(sim::make_refused_instrument(sim::Refusal::OldFirmware, 1, 0));
            window._usb_hotplug(QStringLiteral("removal"));
            window.poll();
            QVERIFY(!window.ready());
            QCOMPARE(_prompt->of_kind(test::ScriptedPrompt::Kind::Information).size(), 1);  // the refusal
            break;
        case Meter::NeverSeen:
            QVERIFY(!window.ready());
            break;
        }

        // The window starts in Chinese. Switching to English and back also catches headers that
        // change in one direction only.
        QCOMPARE(headers(window), chinese);
        QTest::mouseClick(window.en, Qt::LeftButton);
        QCOMPARE(headers(window), english);
        QTest::mouseClick(window.zh, Qt::LeftButton);
        QCOMPARE(headers(window), chinese);
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestHeaderLanguage)
#include "tst_header_language.moc"
