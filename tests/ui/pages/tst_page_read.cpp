// Read Records on the records page: the progress dialog, Cancel, the stage
// messages and the rows of a finished read, over the simulated instrument.

#include "records/row_texts.h"
#include "sim/sim_instrument.h"
#include "support/hand_worked_records.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"
#include "ui/read/read_host.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace orvantis;
using Kind = test::ScriptedPrompt::Kind;

namespace {

constexpr quint32 UNIT_SELECTOR = 0x0061;
constexpr quint32 COUNT_SELECTOR = 0x000F;
constexpr quint32 MODE_ADDRESS_FAMILY_4 = 0x40;

Identity identity_for(int family)
{
    Identity id;
    id.serial_number = 20240001;
    id.meter_number = 9999;
    id.firmware = 105;
    id.function_code = quint8(family - 1);
    id.software_category = SOFTWARE_CATEGORY;
    return id;
}

// A page that has accepted the simulated instrument; `ready` is its ready predicate.
struct Rig {
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
    bool ready = true;
    RecordsPage page;
    QList<QPair<int, int>> bar;  // (value, maximum) each time the progress bar moved
    int blocks_at_cancel = -1;

    Rig(int family, int mode, int records) : Rig(sim::make_instrument(family, mode, records)) {}
    explicit Rig(const sim::SimConfig &config)
        : instrument(config), link(instrument), device(link), page(device, [this] { return ready; })
    {
        const int family = config.identity.function_code.value_or(0) + 1;
        instrument.set_wire_timing(false);
        link.open();
        page.initialize(identity_for(family), {});
        instrument.reset_log();
    }

    int memory_blocks() const
    {
        int blocks = 0;
        for (const sim::SimRequest &r : instrument.request_log())
            blocks += r.target >= RECORD_MEMORY ? 1 : 0;
        return blocks;
    }

    // Presses Read Records; when cancel_at > 0, presses Cancel in the progress
    // dialog once the bar reaches it. Returns when the read has ended.
    bool read(int cancel_at = 0)
    {
        page.read_btn->click();
        if (QProgressDialog *dialog = page.read_host->_read_progress) {
            auto *progress_bar = dialog->findChild<QProgressBar *>();
            QObject::connect(progress_bar, &QProgressBar::valueChanged, dialog, [=, this](int value) {
                if (value < 1)
                    return;
                bar.append({value, progress_bar->maximum()});
                if (value == cancel_at)
                    press_cancel();
            });
        }
        return QTest::qWaitFor([this] { return !page.read_host->running(); }, 30000);
    }

    void press_cancel()
    {
        blocks_at_cancel = memory_blocks();
        page.read_host->_read_progress->findChild<QPushButton *>()->click();
    }

    bool buttons_enabled() const
    {
        for (const QPushButton *b : {page.read_btn, page.clear_btn, page.export_btn, page.spectral_btn})
            if (!b->isEnabled())
                return false;
        return true;
    }

    // The rows a read of the instrument's records must give.
    QList<QStringList> expected_rows(int first = 0) const
    {
        const sim::SimConfig config = instrument.config();
        const RowContext context{page.ui_index, page.mode, page.unit_numbers, page.units, page.probes, page.chinese};
        int group = 0;
        QList<QStringList> rows;
        for (qsizetype i = first; i < config.records.size(); ++i)
            rows.append(table_cells(page.ui_index, row_texts(context, config.records[i], config.names.value(i), group)));
        return rows;
    }
};

QList<QStringList> shown_rows(const RecordsView *table)
{
    QList<QStringList> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col + 1 < table->columnCount(); ++col)
            cells.append(table->text(row, col));
        rows.append(cells);
    }
    return rows;
}

QStringList headers(const RecordsView *table)
{
    QStringList labels;
    for (int col = 0; col < table->columnCount(); ++col)
        labels.append(table->header_text(col));
    return labels;
}

}  // namespace

Q_DECLARE_METATYPE(orvantis::test::HandWorkedRecord)

class TestPageRead : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    void family_4_rows_names_and_progress()
    {
        Rig rig(4, 0, 10);
        QVERIFY(rig.read());

        // 8 blocks of records and one of names: the bar runs 1..9 of 9.
        QList<QPair<int, int>> expected;
        for (int i = 1; i <= 9; ++i)
            expected.append({i, 9});
        QCOMPARE(rig.bar, expected);
        QCOMPARE(shown_rows(rig.page.table), rig.expected_rows());
        QCOMPARE(rig.page.table->text(3, 0), rig.instrument.config().names[3]);
        QVERIFY(_prompt->asked.isEmpty());
        QVERIFY(rig.buttons_enabled());
        QVERIFY(!rig.page.read_host->_read_progress);
    }

    // An empty instrument: headers follow the mode it reports now, no row,
    // no progress, no message.
    void empty_instrument_with_a_changed_mode()
    {
        Rig rig(1, 0, 0);
        QCOMPARE(rig.page.table->columnCount(), 14);
        sim::SimConfig config = rig.instrument.config();
        config.mode = 1;
        rig.instrument.set_config(config);

        QVERIFY(rig.read());
        QCOMPARE(rig.page.mode, 1);
        QCOMPARE(rig.page.table->columnCount(), 13);
        QCOMPARE(rig.page.table->header_text(0), QStringLiteral("PPFD\n(µmol/m²/s)"));
        QCOMPARE(rig.page.table->rowCount(), 0);
        QVERIFY(rig.bar.isEmpty());
        QVERIFY(_prompt->asked.isEmpty());
        QCOMPARE(rig.memory_blocks(), 0);
    }

    // Each stage's failure shows its own message; the table stays as the
    // pre-import step left it and the page keeps its settings.
    void stage_failure_messages_data()
    {
        QTest::addColumn<quint8>("function");
        QTest::addColumn<quint32>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("units") << FUNCTION_PARAMETER << UNIT_SELECTOR << "读取单位编号失败!";
        QTest::newRow("mode") << FUNCTION_MEMORY_ALT << MODE_ADDRESS_FAMILY_4 << "读取模式失败!";
        QTest::newRow("count") << FUNCTION_PARAMETER << COUNT_SELECTOR << "读取记录数量失败!";
        QTest::newRow("record block") << FUNCTION_MEMORY_ALT << RECORD_MEMORY << "读取记录数据失败!";
        QTest::newRow("name block") << FUNCTION_MEMORY_ALT << NAME_MEMORY << "读取记录名称失败!";
    }
    void stage_failure_messages()
    {
        QFETCH(quint8, function);
        QFETCH(quint32, target);
        QFETCH(QString, message);

        Rig rig(4, 0, 10);
        // A memory block fails only on its third try.
        for (int tries = target >= RECORD_MEMORY ? 3 : 1; tries > 0; --tries)
            rig.instrument.arm({sim::FaultKind::CorruptCrc, {0, function, target}});
        QVERIFY(rig.read());

        const auto shown = _prompt->of_kind(Kind::Information);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("提示"));
        QCOMPARE(shown[0].text, message);
        QCOMPARE(shown[0].parent, &rig.page);
        QCOMPARE(rig.page.table->rowCount(), 0);
        QVERIFY(rig.buttons_enabled());
    }

    // The instrument reports more records than its record memory holds: the
    // count is refused before any memory is read.
    void count_beyond_record_memory()
    {
        Rig rig(1, 0, 2);
        sim::SimConfig config = rig.instrument.config();
        config.reported_count = MAX_RECORD_COUNT + 1;
        rig.instrument.set_config(config);
        rig.page.set_language(false);

        QVERIFY(rig.read());
        QCOMPARE(_prompt->of_kind(Kind::Information).size(), 1);
        QCOMPARE(_prompt->of_kind(Kind::Information)[0].text, QStringLiteral("Failed to Read Record Number！"));
        QCOMPARE(rig.memory_blocks(), 0);
    }

    // Settings that no layout or unit serves: one message, no half-built
    // table, and the page keeps what it had.
    void unusable_settings_in_the_result()
    {
        Rig rig(1, 0, 5);
        const QStringList before = headers(rig.page.table);
        const QList<quint16> units_before = rig.page.unit_numbers;
        sim::SimConfig config = rig.instrument.config();
        config.units[3] = 99;  // the unit table has no unit 99
        rig.instrument.set_config(config);

        QVERIFY(rig.read());
        QCOMPARE(_prompt->of_kind(Kind::Information).size(), 1);
        QCOMPARE(_prompt->of_kind(Kind::Information)[0].text, QStringLiteral("读取记录数据失败!"));
        QCOMPARE(rig.page.table->rowCount(), 0);
        QCOMPARE(headers(rig.page.table), before);
        QCOMPARE(rig.page.unit_numbers, units_before);
        QCOMPARE(rig.page.mode, 0);
    }

    // Cancel during the records stage: at most the block on its way is read
    // after the press; no message; buttons back; table empty.
    void cancel_during_records()
    {
        Rig rig(1, 0, 300);  // 230 blocks
        // Blocks 1..4 come at once, the fifth only after a second: the read
        // is still running when Cancel is pressed at the first report.
        rig.instrument.arm({sim::FaultKind::Stall, {0, FUNCTION_MEMORY, RECORD_MEMORY + 4 * 256}, 1000});
        QVERIFY(rig.read(1));

        QVERIFY(rig.blocks_at_cancel >= 1);
        QVERIFY2(rig.memory_blocks() <= rig.blocks_at_cancel + 1,
                 qPrintable(QStringLiteral("%1 blocks after %2").arg(rig.memory_blocks()).arg(rig.blocks_at_cancel)));
        QVERIFY(_prompt->asked.isEmpty());
        QVERIFY(rig.buttons_enabled());
        QCOMPARE(rig.page.table->rowCount(), 0);
        QVERIFY(!rig.page.read_host->_read_progress);
    }

    // Cancel while an empty instrument's count is read: the read comes back
    // without records, and still nothing is shown.
    void cancel_during_count_of_empty_instrument()
    {
        Rig rig(2, 0, 0);
        rig.instrument.arm({sim::FaultKind::Stall, {0, FUNCTION_PARAMETER, COUNT_SELECTOR}, 300});
        rig.page.read_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument.request_log().size() == 2, 10000);
        rig.press_cancel();
        QVERIFY(QTest::qWaitFor([&] { return !rig.page.read_host->running(); }, 20000));
        QVERIFY(_prompt->asked.isEmpty());
        QVERIFY(rig.buttons_enabled());
    }

    // Cancel while the units or the mode are on their way: the read stops
    // between the mode and the count, so the count is never asked, no memory
    // is read and nothing is shown.
    void cancel_before_count_data()
    {
        QTest::addColumn<quint8>("function");
        QTest::addColumn<quint32>("target");
        QTest::newRow("during units") << FUNCTION_PARAMETER << UNIT_SELECTOR;
        QTest::newRow("during mode") << FUNCTION_MEMORY_ALT << MODE_ADDRESS_FAMILY_4;
    }
    void cancel_before_count()
    {
        QFETCH(quint8, function);
        QFETCH(quint32, target);
        Rig rig(4, 0, 10);
        rig.instrument.arm({sim::FaultKind::Stall, {0, function, target}, 300});
        rig.page.read_btn->click();
        const auto asked = [&rig](quint32 t) {
            const QList<sim::SimRequest> log = rig.instrument.request_log();
            return std::any_of(log.begin(), log.end(), [t](const sim::SimRequest &r) { return r.target == t; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(asked(target), 10000);
        rig.press_cancel();
        QVERIFY(QTest::qWaitFor([&] { return !rig.page.read_host->running(); }, 20000));

        QVERIFY(asked(MODE_ADDRESS_FAMILY_4));  // no checkpoint between units and mode
        QVERIFY(!asked(COUNT_SELECTOR));
        QCOMPARE(rig.memory_blocks(), 0);
        QVERIFY(_prompt->asked.isEmpty());
        QVERIFY(rig.buttons_enabled());
        QCOMPARE(rig.page.table->rowCount(), 0);
        QVERIFY(!rig.page.read_host->_read_progress);
    }

    // One record per family and mode whose texts are worked out by hand
    // (tests/support/hand_worked_records.h): the page's headers and its row
    // must be exactly these.
    void hand_worked_rows_data()
    {
        QTest::addColumn<test::HandWorkedRecord>("worked");
        for (const test::HandWorkedRecord &worked : test::hand_worked_records())
            QTest::newRow(worked.title) << worked;
    }
    void hand_worked_rows()
    {
        QFETCH(test::HandWorkedRecord, worked);
        Rig rig(worked.instrument());
        QVERIFY(rig.read());

        QVERIFY(_prompt->asked.isEmpty());
        QCOMPARE(headers(rig.page.table), worked.header + QStringList{"操作"});
        QCOMPARE(shown_rows(rig.page.table), QList<QStringList>{worked.row});
    }

    // Not ready: nothing at all, not even the pre-import question.
    void not_ready_does_nothing()
    {
        Rig rig(1, 0, 3);
        rig.page.append_records(rig.instrument.config().records, {});
        rig.ready = false;
        rig.page.read_btn->click();
        QVERIFY(!rig.page.read_host->running());
        QVERIFY(_prompt->asked.isEmpty());
        QCOMPARE(rig.page.table->rowCount(), 3);
        QVERIFY(rig.instrument.request_log().isEmpty());
    }

    // Rows already shown: the pre-import question comes first; No empties the
    // table and the read fills it anew.
    void pre_import_no_then_read()
    {
        Rig rig(5, 0, 4);
        rig.page.append_records(rig.instrument.config().records.mid(0, 2), {});
        _prompt->answers.enqueue(false);
        QVERIFY(rig.read());
        const auto questions = _prompt->of_kind(Kind::Question);
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].text, QStringLiteral("导入数据会先清空列表，是否保存数据？"));
        QCOMPARE(shown_rows(rig.page.table), rig.expected_rows());
    }

    // A finished read whose fourth record is damaged: three rows, one message.
    void failing_record_keeps_the_rows_before_it()
    {
        Rig rig(6, 0, 6);
        ReadResult result;
        result.unit_numbers = rig.page.unit_numbers;
        result.records = rig.instrument.config().records;
        result.records[3].chop(1);
        result.names = rig.instrument.config().names;
        rig.page._records_loaded(result);

        QCOMPARE(shown_rows(rig.page.table), rig.expected_rows().mid(0, 3));
        QCOMPARE(_prompt->of_kind(Kind::Information).size(), 1);
        QCOMPARE(_prompt->of_kind(Kind::Information)[0].text, QStringLiteral("读取记录数据失败!"));
    }

    // A result that arrives after the instrument was forgotten finds no layout.
    void result_after_the_page_was_cleared()
    {
        Rig rig(3, 0, 4);
        ReadResult result;
        result.unit_numbers = rig.page.unit_numbers;
        result.records = rig.instrument.config().records;
        rig.page.clear_device();
        rig.page._records_loaded(result);
        QCOMPARE(rig.page.table->rowCount(), 0);
        QCOMPARE(_prompt->of_kind(Kind::Information).size(), 1);
        QCOMPARE(_prompt->of_kind(Kind::Information)[0].text, QStringLiteral("读取记录数据失败!"));
    }

    // Unplugged during a read: the supervisor tears the link down (waiting for
    // the exchange in progress) and empties the page; the read then fails
    // with its stage's message. Nothing hangs.
    void unplugged_during_a_read()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 300));
        instrument.set_wire_timing(false);
        instrument.arm({sim::FaultKind::Stall, {0, FUNCTION_MEMORY, RECORD_MEMORY + 4 * 256}, 500});
        MainWindow window(instrument);
        QTRY_VERIFY_WITH_TIMEOUT(window.ready(), 15000);
        RecordsPage *page = window.page;
        instrument.reset_log();

        page->read_btn->click();
        QVERIFY(page->read_host->running());
        // Blocks 1..4 are read; the fifth is on its way.
        QTRY_VERIFY_WITH_TIMEOUT(instrument.request_log().size() >= 3 + 5, 10000);
        instrument.unplug();
        window._usb_hotplug(QStringLiteral("removal"));
        QVERIFY(!window.ready());
        QVERIFY(QTest::qWaitFor([&] { return !page->read_host->running(); }, 20000));

        const auto shown = _prompt->of_kind(Kind::Information);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("读取记录数据失败!"));
        QCOMPARE(page->table->rowCount(), 0);
        QCOMPARE(page->ui_index, 0);
        // The buttons are back, but without an instrument and rows there is nothing to do.
        QVERIFY(!page->read_host->running());
        QVERIFY(!page->read_btn->isEnabled());
        QVERIFY(!page->export_btn->isEnabled());
        QVERIFY(!page->clear_btn->isEnabled());
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestPageRead)
#include "tst_page_read.moc"
