// A meter pulled out or swapped while the pre-import question is open. The
// question runs the event loop, so the supervisor notices the change behind
// it; after the answer the records page and the spectrum dialog check again
// what they checked before asking, and a read starts only for the instrument
// they still hold. The change is made inside the question, as its event loop
// would deliver it: the instrument changed, then what the supervisor does
// about it (the removal notification, its polls).

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"
#include "ui/read/read_host.h"
#include "ui/spectrum/spectrum_dialog.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace orvantis;
using Kind = test::ScriptedPrompt::Kind;

namespace {

const QString IMPORT_CN = QStringLiteral("导入数据会先清空列表，是否保存数据？");
constexpr quint32 FIRST_SERIAL = 20240001;
constexpr quint32 OTHER_SERIAL = 20249999;

sim::SimConfig meter(int family, int records, quint32 serial)
{
    sim::SimConfig config = sim::make_instrument(family, 0, records);
    config.identity.serial_number = serial;
    return config;
}

// What happens behind the question.
enum class Change {
    Unplugged,        // pulled out; the removal notification arrives
    Swapped,          // another meter in the socket; a poll notices it
    SwappedAccepted,  // the same, and the next poll has accepted the new one
};

void change(sim::SimInstrument &instrument, MainWindow &window, Change what, const sim::SimConfig &other)
{
    if (what == Change::Unplugged) {
        instrument.unplug();
        window._usb_hotplug(QStringLiteral("removal"));
        return;
    }
    instrument.swap(other);
    window.poll();  // the open node is another device's now: removal, then arrival
    if (what == Change::SwappedAccepted)
        window.poll();  // the arrival's poll
}

// Requests that read record memory (from 0x80000000 on).
int record_reads(const sim::SimInstrument &instrument)
{
    int reads = 0;
    for (const sim::SimRequest &request : instrument.request_log())
        reads += request.target >= RECORD_MEMORY ? 1 : 0;
    return reads;
}

}  // namespace

class TestImportQuestion : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    // The page: unplugged or swapped behind the question, no read starts and
    // nothing is shown; a Yes has still saved the rows. Once the supervisor
    // has accepted the new meter, the read is that meter's.
    void records_page_data()
    {
        QTest::addColumn<Change>("what");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("reads");
        QTest::newRow("unplugged, No") << Change::Unplugged << false << false;
        QTest::newRow("unplugged, Yes") << Change::Unplugged << true << false;
        QTest::newRow("swapped for family 1, No") << Change::Swapped << false << false;
        QTest::newRow("swapped for family 1 and accepted, No") << Change::SwappedAccepted << false << true;
    }
    void records_page()
    {
        QFETCH(Change, what);
        QFETCH(bool, save);
        QFETCH(bool, reads);
        const sim::SimConfig first = meter(4, 6, FIRST_SERIAL);
        const sim::SimConfig other = meter(1, 9, OTHER_SERIAL);
        sim::SimInstrument instrument(first);
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        QTRY_VERIFY_WITH_TIMEOUT(window.ready(), 15000);
        RecordsPage *page = window.page;
        page->append_records(first.records, first.names);

        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("before.xls"));
        _prompt->answers.enqueue(save);
        _prompt->paths.enqueue(saved);
        _prompt->on_ask = [&](const test::ScriptedPrompt::Asked &asked) {
            if (asked.text != IMPORT_CN)
                return;
            change(instrument, window, what, other);
            instrument.reset_log();
        };

        page->read_btn->click();
        QVERIFY(QTest::qWaitFor([&] { return !page->read_host->running(); }, 20000));

        QCOMPARE(_prompt->of_kind(Kind::Question).size(), 1);
        QCOMPARE(QFile::exists(saved), save);
        const auto shown = _prompt->of_kind(Kind::Information);
        if (!reads) {
            QVERIFY2(shown.size() == int(save), qPrintable(shown.value(int(save)).text));
            QCOMPARE(instrument.request_log().size(), 0);
            QCOMPARE(page->table->rowCount(), 0);
            // Nothing is left running: Read Records is back as far as an
            // instrument is there to read.
            QCOMPARE(page->read_btn->isEnabled(), window.ready());
        } else {
            QCOMPARE(shown.size(), 0);
            QCOMPARE(page->ui_index, 1);
            QCOMPARE(page->sn->text(), QString::number(OTHER_SERIAL));
            QCOMPARE(page->table->rowCount(), other.records.size());
            for (const sim::SimRequest &request : instrument.request_log())
                if (request.target >= RECORD_MEMORY)
                    QCOMPARE(request.function, FUNCTION_MEMORY);  // family 1's, not family 4's
        }
    }

    // The spectrum dialog reads only the meter it was opened for: another
    // serial of its family, another family, or none at all behind the
    // question, and no read starts and nothing is shown; its curves stay
    // those of its own meter (none, after the question's No).
    void spectrum_dialog_data()
    {
        QTest::addColumn<Change>("what");
        QTest::addColumn<int>("family");  // of the other meter
        QTest::newRow("unplugged") << Change::Unplugged << 4;
        QTest::newRow("another serial of the family") << Change::SwappedAccepted << 4;
        QTest::newRow("family 1 swapped in") << Change::SwappedAccepted << 1;
        QTest::newRow("swapped, not yet accepted") << Change::Swapped << 1;
    }
    void spectrum_dialog()
    {
        QFETCH(Change, what);
        QFETCH(int, family);
        const sim::SimConfig first = meter(4, 5, FIRST_SERIAL);
        const sim::SimConfig other = meter(family, 8, OTHER_SERIAL);
        sim::SimInstrument instrument(first);
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        QTRY_VERIFY_WITH_TIMEOUT(window.ready(), 15000);
        RecordsPage *page = window.page;

        bool opened = false, first_read = false, running_after = true;
        qsizetype curves_before = -1, curves_after = -1;
        int rows_after = -1, requests_after = -1, memory_reads_after = -1;
        QTimer::singleShot(0, page, [&] {
            auto *dialog = page->findChild<SpectrumDialog *>();
            if (!dialog)
                return;
            opened = true;
            // Its own meter's curves first.
            dialog->read_btn->click();
            first_read = QTest::qWaitFor([&] { return !dialog->read_host->running(); }, 20000);
            curves_before = dialog->curves.size();

            _prompt->answers.enqueue(false);
            _prompt->on_ask = [&](const test::ScriptedPrompt::Asked &asked) {
                if (asked.text != IMPORT_CN)
                    return;
                change(instrument, window, what, other);
                instrument.reset_log();
            };
            dialog->read_btn->click();
            running_after = !QTest::qWaitFor([&] { return !dialog->read_host->running(); }, 20000);
            curves_after = dialog->curves.size();
            rows_after = dialog->table->rowCount();
            requests_after = int(instrument.request_log().size());
            memory_reads_after = record_reads(instrument);
            dialog->reject();
        });
        page->open_spectrum();

        QVERIFY(opened);
        QVERIFY(first_read);
        QCOMPARE(curves_before, first.records.size());
        QVERIFY(!running_after);
        QCOMPARE(_prompt->of_kind(Kind::Question).size(), 1);
        QVERIFY2(_prompt->of_kind(Kind::Information).isEmpty(),
                 qPrintable(_prompt->of_kind(Kind::Information).value(0).text));
        QCOMPARE(memory_reads_after, 0);
        QCOMPARE(requests_after, 0);
        QCOMPARE(curves_after, 0);
        QCOMPARE(rows_after, 1);  // the header row
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestImportQuestion)
#include "tst_import_question.moc"
