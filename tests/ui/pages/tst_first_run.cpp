// The first run without a meter: one centred line in the empty records
// table tells what to do, in the page's language (the permission line when
// the node may not be opened), and the buttons that need an instrument look
// disabled until one is ready, in the main window and the spectrum dialog.
// Their slots keep their own checks.

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"
#include "ui/read/read_host.h"
#include "ui/spectrum/spectrum_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace orvantis;
using OpenFailure = sim::SimInstrument::OpenFailure;

namespace {

const QString CONNECT_CN = QStringLiteral("请用 USB 线连接仪器");
const QString CONNECT_EN = QStringLiteral("Connect the instrument with a USB cable");

// The four action buttons of the page: enabled or not, in the order
// Read Records, Clear Data, Export Excel, Spectral Data.
QList<bool> page_buttons(const RecordsPage &page)
{
    return {page.read_btn->isEnabled(), page.clear_btn->isEnabled(), page.export_btn->isEnabled(),
            page.spectral_btn->isEnabled()};
}

// A main window over a family-1 meter with three records, shown at the size
// of a small laptop screen; polled by hand.
struct Shown {
    std::unique_ptr<sim::SimInstrument> instrument;
    std::unique_ptr<MainWindow> window;

    explicit Shown(OpenFailure failure = OpenFailure::None, bool plugged = true)
        : instrument(std::make_unique<sim::SimInstrument>(sim::make_instrument(1, 0, 3)))
    {
        instrument->set_wire_timing(false);
        instrument->set_path_prefix("/dev/hidraw");
        instrument->set_open_failure(failure);
        if (!plugged)
            instrument->unplug();
        window = std::make_unique<MainWindow>(*instrument);
        window->timer->stop();
        window->resize(1366, 768);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    RecordsPage *page() const { return window->page; }
    void poll() const { window->poll(); }
};

}  // namespace

class TestFirstRun : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    void line_in_the_empty_table_data()
    {
        QTest::addColumn<bool>("permission");
        QTest::addColumn<QString>("cn");
        QTest::addColumn<QString>("en");
        QTest::newRow("no meter") << false << CONNECT_CN << CONNECT_EN;
        QTest::newRow("meter whose node may not be opened")
            << true << QStringLiteral("无权限打开仪器（/dev/hidraw0）：请安装 udev 规则，详见 README。")
            << QStringLiteral("No permission to open the instrument (/dev/hidraw0): install the udev rule, see the README.");
    }
    // One centred line over the whole viewport, not a row, in the page's
    // language; a screen reader hears it as the table's description.
    void line_in_the_empty_table()
    {
        QFETCH(bool, permission);
        QFETCH(QString, cn);
        QFETCH(QString, en);
        Shown shown(permission ? OpenFailure::PermissionDenied : OpenFailure::None, permission);
        shown.poll();
        QVERIFY(!shown.window->ready());
        RecordsPage *page = shown.page();
        RecordsView *table = page->table;

        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(page->hint->parentWidget(), table->viewport());
        QVERIFY(page->hint->isVisible());
        QCOMPARE(page->hint->text(), cn);
        QCOMPARE(page->hint->alignment(), Qt::AlignCenter);
        QCOMPARE(page->hint->geometry(), table->viewport()->rect());
        QCOMPARE(table->accessibleDescription(), cn);

        QTest::mouseClick(shown.window->en, Qt::LeftButton);
        QCOMPARE(page->hint->text(), en);
        QCOMPARE(table->accessibleDescription(), en);
        QCOMPARE(table->rowCount(), 0);
        QTest::mouseClick(shown.window->zh, Qt::LeftButton);
        QCOMPARE(page->hint->text(), cn);
    }

    // The line goes once the instrument is ready, even before any read,
    // and comes back (the plain one) when the meter is pulled out.
    void line_follows_the_instrument()
    {
        Shown shown(OpenFailure::PermissionDenied);
        RecordsPage *page = shown.page();
        shown.poll();
        QVERIFY(page->hint->text().startsWith(QStringLiteral("无权限打开仪器")));

        shown.instrument->set_open_failure(OpenFailure::None);  // the rule is installed
        shown.poll();
        QVERIFY(shown.window->ready());
        QVERIFY(page->hint->isHidden());
        QCOMPARE(page->table->accessibleDescription(), QString());
        page->append_records(shown.instrument->config().records, {});
        QVERIFY(page->hint->isHidden());

        shown.instrument->unplug();
        shown.poll();
        QCOMPARE(page->table->rowCount(), 0);
        QVERIFY(page->hint->isVisible());
        QCOMPARE(page->hint->text(), CONNECT_CN);
    }

    // Read Records and Spectral Data need the instrument; Clear Data and
    // Export Excel need it or rows. Clicking a disabled one does nothing,
    // and the slots, called directly, still check for themselves.
    void buttons_need_an_instrument()
    {
        Shown shown(OpenFailure::None, false);
        RecordsPage *page = shown.page();
        shown.poll();
        QCOMPARE(page_buttons(*page), (QList<bool>{false, false, false, false}));
        QTest::mouseClick(page->read_btn, Qt::LeftButton);
        QTest::mouseClick(page->export_btn, Qt::LeftButton);
        QVERIFY(!page->read_host->running());
        QVERIFY(_prompt->asked.isEmpty());
        page->read_records();  // its own check: not ready, nothing happens
        QVERIFY(!page->read_host->running());
        QVERIFY(_prompt->asked.isEmpty());

        shown.instrument->plug();
        shown.poll();
        QVERIFY(shown.window->ready());
        QCOMPARE(page_buttons(*page), (QList<bool>{true, true, true, true}));

        // A read: every button off while it runs, back after it.
        QTest::mouseClick(page->read_btn, Qt::LeftButton);
        QVERIFY(page->read_host->running());
        QCOMPARE(page_buttons(*page), (QList<bool>{false, false, false, false}));
        QTRY_VERIFY(!page->read_host->running());
        QCOMPARE(page->table->rowCount(), 3);
        QCOMPARE(page_buttons(*page), (QList<bool>{true, true, true, true}));

        shown.instrument->unplug();
        shown.poll();
        QCOMPARE(page_buttons(*page), (QList<bool>{false, false, false, false}));
    }

    // The dialog: Read Records only while its instrument is the ready one;
    // Clear Data and Export Excel also while it shows curves.
    void spectrum_dialog_buttons_need_an_instrument()
    {
        Shown shown;
        shown.poll();
        QVERIFY(shown.window->ready());
        RecordsPage *page = shown.page();
        bool ready = true;
        SpectrumDialog dialog(page->device, [&ready] { return ready; }, 1, 0, page->unit_numbers, page->units, true);
        const auto buttons = [&dialog] {
            return QList<bool>{dialog.read_btn->isEnabled(), dialog.clear_btn->isEnabled(),
                               dialog.export_btn->isEnabled()};
        };
        QCOMPARE(buttons(), (QList<bool>{true, true, true}));

        ready = false;  // the page tells the dialog through update_actions
        dialog.update_actions();
        QCOMPARE(buttons(), (QList<bool>{false, false, false}));
        dialog.read_records();  // its own check
        QVERIFY(!dialog.read_host->running());

        ReadResult result;
        result.unit_numbers = page->unit_numbers;
        result.records = shown.instrument->config().records;
        dialog._records_loaded(result);
        QCOMPARE(buttons(), (QList<bool>{false, true, true}));
        dialog.clear_data();  // asked, answered No: the curves stay
        QCOMPARE(dialog.curves.size(), 3);
        _prompt->answers.enqueue(true);
        dialog.clear_data();
        QCOMPARE(buttons(), (QList<bool>{false, false, false}));

        ready = true;
        dialog.update_actions();
        QCOMPARE(buttons(), (QList<bool>{true, true, true}));
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
