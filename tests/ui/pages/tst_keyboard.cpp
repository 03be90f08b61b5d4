// The windows for a keyboard user: Tab leaves the tables, Return and Enter
// press the focused button and only it, Ctrl+R / Ctrl+S / Ctrl+G click their
// buttons exactly as the mouse would (nothing while disabled or hidden) and
// the tooltips name them, and the stylesheet draws a focus ring a user can
// see on buttons and on the current cell.

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"
#include "ui/spectrum/spectrum_dialog.h"
#include "ui/style.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace orvantis;

namespace {

// A shown, active main window over a meter of `family` showing its rows.
struct Shown {
    // Declared before the window, which keeps a reference to it: members are built in this order
    // and destroyed in reverse, so the window goes first.
    sim::SimInstrument instrument;
    MainWindow window{instrument};

    explicit Shown(int family = 4) : instrument(sim::make_instrument(family, 0, 5))
    {
        instrument.set_wire_timing(false);
        // With the timer stopped, the window notices a change of the instrument only when a test
        // calls poll() itself.
        window.timer->stop();
        window.resize(1366, 768);
        window.show();
        window.activateWindow();
        // Keyboard focus and shortcuts count only in the active window, so being merely exposed
        // would not be enough for these tests.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.poll();
        QVERIFY(window.ready());
        // The rows come straight from the simulator's configuration, so five of them are in the
        // table without a read having run.
        window.page->append_records(instrument.config().records, instrument.config().names);
    }
};

// A spectrum dialog with three curves, shown and active.
struct ShownDialog {
    // Declared before the dialog, so the dialog is deleted first and takes itself out of the
    // page's children; the page, its parent, then has nothing left to delete twice.
    Shown shown;
    std::unique_ptr<SpectrumDialog> dialog;

    ShownDialog()
    {
        RecordsPage *page = shown.window.page;
        // The dialog gets a callback rather than a value for readiness, so it can ask the page
        // again whenever it needs to know.
        dialog = std::make_unique<SpectrumDialog>(page->device, [page] { return page->connected(); }, page->ui_index,
                                                  page->mode, page->unit_numbers, page->units, page->chinese, page);
        dialog->resize(1200, 700);
        dialog->show();
        dialog->activateWindow();
        // Its parent window counts as active too: wait for the dialog itself.
        QTRY_COMPARE(QApplication::activeWindow(), dialog.get());
        ReadResult result;
        result.unit_numbers = page->unit_numbers;
        // Three of the five records are handed over as if a read had just finished, which fills
        // the table and gives Export Excel something to export.
        result.records = shown.instrument.config().records.mid(0, 3);
        dialog->_records_loaded(result);
    }
};

// Counts the clicks of a button in place of its action.
struct ClickCount {
    int clicks = 0;
    explicit ClickCount(QPushButton *button)
    {
        // Drops every slot connected to the signal, the page's or dialog's own included, so that a
        // counted click starts no read, export or modal window that would hold up the test. The
        // new connection captures this object's address, so the counter must stay where it is for
        // as long as the button can be clicked.
        QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
        QObject::connect(button, &QPushButton::clicked, button, [this] { ++clicks; });
    }
};

// Renders the widget afresh, so the current focus state is in the picture. The point is used as an
// image pixel, which equals the widget's own coordinate at a device pixel ratio of 1.
QColor pixel(QWidget *widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

}  // namespace

// Each test builds its own windows, so focus, language and rows never carry over from one to the
// next; only the application's stylesheet is shared.
class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    // Set on the application before the first window is built; focus_ring_is_drawn compares pixels
    // with this stylesheet's colours.
    void initTestCase() { qApp->setStyleSheet(original_style()); }
    // Runs before every data row as well as every plain test, so recorded questions and queued
    // answers start out empty each time.
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    // Tab and Shift+Tab move from the table to the controls around it;
    // the arrows still move inside.
    void tab_leaves_the_records_table()
    {
        Shown shown;
        RecordsPage *page = shown.window.page;
        RecordsView *table = page->table;
        table->setFocus();
        table->setCurrentCell(1, 2);
        QTRY_VERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentRow(), 2);
        QCOMPARE(table->currentColumn(), 2);

        // Backtab is the key Qt reports for Shift+Tab.
        QTest::keyClick(table, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), page->spectral_btn);
        // keyClick delivers to the widget it is given, wherever the focus is, so the widget that
        // really has the focus is passed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), table);
        QTest::keyClick(table, Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        // The ancestor check rules out a focus that only moved to some widget inside the table,
        // which would still trap the user there.
        QVERIFY(next && next != table && !table->isAncestorOf(next));
        QCOMPARE(table->currentRow(), 2);
    }

    void tab_leaves_the_spectrum_table()
    {
        ShownDialog shown;
        SpectrumDialog *dialog = shown.dialog.get();
        dialog->table->setFocus();
        // Row 0 holds the header, so the walk starts at row 1 and Down must reach row 2.
        dialog->table->setCurrentCell(1, 0);
        QTRY_VERIFY(dialog->table->hasFocus());
        QTest::keyClick(dialog->table, Qt::Key_Down);
        QCOMPARE(dialog->table->currentRow(), 2);
        QTest::keyClick(dialog->table, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), dialog->report_btn);  // the last of the buttons above the table
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->table);
        QTest::keyClick(dialog->table, Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        QVERIFY(next && next != dialog->table && !dialog->table->isAncestorOf(next));
    }

    void return_presses_the_focused_button_data()
    {
        // Key and modifier travel through the data table as ints and are cast back to their Qt
        // types in the test.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    // Return on the focused English button switches the language, on Clear
    // Data asks its question; no other button is pressed.
    void return_presses_the_focused_button()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Shown shown;
        int clicks = 0;
        // These connections are added beside the buttons' own slots, unlike ClickCount, so the
        // real actions still run. Since all the window's buttons share one counter, a second
        // button pressed by the same key would show as 2 instead of 1.
        for (QPushButton *button : shown.window.findChildren<QPushButton *>())
            connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });

        shown.window.en->setFocus();
        QTRY_VERIFY(shown.window.en->hasFocus());
        QTest::keyClick(shown.window.en, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicks, 1);
        QVERIFY(!shown.window.page->chinese);
        QVERIFY(shown.window.isVisible());

        RecordsPage *page = shown.window.page;
        page->clear_btn->setFocus();
        QTRY_VERIFY(page->clear_btn->hasFocus());
        QTest::keyClick(page->clear_btn, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The counter runs on from the English button: one click there, one here. The question
        // below is expected in English because that first click switched the language, so the two
        // halves can't change places.
        QCOMPARE(clicks, 2);
        QCOMPARE(_prompt->asked.size(), 1);
        QCOMPARE(_prompt->asked[0].text, QStringLiteral("Clear data will clear all records. Are you sure you want to clear it?"));
        QCOMPARE(page->table->rowCount(), 5);  // answered No
    }

    void shortcuts_click_like_the_mouse_data()
    {
        // The text is also parsed by the test: exactly "dialog" opens the spectrum dialog, while
        // the endings "family 6" and "read disabled" change the main window's set-up.
        QTest::addColumn<QString>("where");  // "main" or "dialog": the active window
        QTest::addColumn<QString>("button");  // which button's clicks are counted
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Ctrl+R: Read Records") << "main" << "read" << int(Qt::Key_R) << 1;
        QTest::newRow("Ctrl+S: Export Excel") << "main" << "export" << int(Qt::Key_S) << 1;
        QTest::newRow("Ctrl+G: Spectral Data") << "main" << "spectral" << int(Qt::Key_G) << 1;
        QTest::newRow("Ctrl+R disabled: nothing") << "main, read disabled" << "read" << int(Qt::Key_R) << 0;
        QTest::newRow("Ctrl+G hidden (family 6): nothing") << "main, family 6" << "spectral" << int(Qt::Key_G) << 0;
        QTest::newRow("dialog Ctrl+R: its Read Records") << "dialog" << "dialog read" << int(Qt::Key_R) << 1;
        QTest::newRow("dialog Ctrl+S: its Export Excel") << "dialog" << "dialog export" << int(Qt::Key_S) << 1;
        QTest::newRow("dialog Ctrl+R: not the main window's") << "dialog" << "read" << int(Qt::Key_R) << 0;
        QTest::newRow("dialog Ctrl+G: nothing") << "dialog" << "spectral" << int(Qt::Key_G) << 0;
    }
    void shortcuts_click_like_the_mouse()
    {
        QFETCH(QString, where);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, clicks);
        std::unique_ptr<ShownDialog> shown_dialog;
        std::unique_ptr<Shown> shown_main;
        if (where == QLatin1String("dialog"))
            shown_dialog = std::make_unique<ShownDialog>();
        else
            shown_main = std::make_unique<Shown>(where.endsWith(QLatin1String("family 6")) ? 6 : 4);
        // In both cases this is the main window's fixture; with a dialog it is the one lying
        // behind it, whose buttons must not react.
        Shown &shown = shown_dialog ? shown_dialog->shown : *shown_main;
        RecordsPage *page = shown.window.page;
        if (where.endsWith(QLatin1String("read disabled"))) {
            shown.instrument.unplug();
            // Pulling the meter out does nothing to the buttons until this poll notices it.
            shown.window.poll();
            QVERIFY(!page->read_btn->isEnabled());
        }
        // The dialog entries are null when only the main window exists; the data rows name them
        // only together with "dialog", so ClickCount never receives a null button.
        const QHash<QString, QPushButton *> buttons{
            {QStringLiteral("read"), page->read_btn},
            {QStringLiteral("export"), page->export_btn},
            {QStringLiteral("spectral"), page->spectral_btn},
            {QStringLiteral("dialog read"), shown_dialog ? shown_dialog->dialog->read_btn : nullptr},
            {QStringLiteral("dialog export"), shown_dialog ? shown_dialog->dialog->export_btn : nullptr},
        };
        ClickCount count(buttons.value(button));
        QWidget *active = shown_dialog ? static_cast<QWidget *>(shown_dialog->dialog.get()) : &shown.window;
        active->activateWindow();
        // Shortcuts are matched against the active window, so a key sent before the activation has
        // arrived could be lost or reach the other window.
        QTRY_COMPARE(QApplication::activeWindow(), active);
        QTest::keyClick(active, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(count.clicks, clicks);
    }

    void tooltips_name_the_shortcuts()
    {
        ShownDialog shown;
        RecordsPage *page = shown.shown.window.page;
        QCOMPARE(page->read_btn->toolTip(), QStringLiteral("读取测量记录（Ctrl+R）"));
        QCOMPARE(page->export_btn->toolTip(), QStringLiteral("导出Excel（Ctrl+S）"));
        QCOMPARE(page->spectral_btn->toolTip(), QStringLiteral("光谱数据（Ctrl+G）"));
        QCOMPARE(page->clear_btn->toolTip(), QString());  // no shortcut: it destroys rows
        QCOMPARE(shown.dialog->read_btn->toolTip(), QStringLiteral("读取测量记录（Ctrl+R）"));
        QCOMPARE(shown.dialog->export_btn->toolTip(), QStringLiteral("导出Excel（Ctrl+S）"));
        QCOMPARE(shown.dialog->clear_btn->toolTip(), QString());
        // The tooltips were checked in Chinese, the page's starting language; switching the same
        // page shows that they are rewritten and not just set once.
        page->set_language(false);
        QCOMPARE(page->read_btn->toolTip(), QStringLiteral("Read Records (Ctrl+R)"));
        QCOMPARE(page->export_btn->toolTip(), QStringLiteral("Export Excel (Ctrl+S)"));
        QCOMPARE(page->spectral_btn->toolTip(), QStringLiteral("Spectral Data (Ctrl+G)"));
    }

    // The ring is the stylesheet's dark text colour, 3 pixels wide, where an
    // unfocused button shows its blue face; the current cell of the focused
    // table gets a dark blue frame.
    void focus_ring_is_drawn()
    {
        Shown shown;
        RecordsPage *page = shown.window.page;
        QPushButton *read = page->read_btn;
        // One pixel in from the left edge and halfway down, inside the ring's width and away from
        // the corners.
        const QPoint edge(1, read->height() / 2);
        // Focus is parked on another button first, so that Read Records is known to be drawn
        // unfocused.
        page->export_btn->setFocus();
        QTRY_VERIFY(page->export_btn->hasFocus());
        QCOMPARE(pixel(read, edge), QColor(0x2f, 0x6f, 0xb3));
        read->setFocus();
        QTRY_VERIFY(read->hasFocus());
        QCOMPARE(pixel(read, edge), QColor(0x1e, 0x2b, 0x3a));
        // Counting from 0, x = 2 is the third pixel, the innermost one of a ring 3 pixels wide.
        QCOMPARE(pixel(read, {2, read->height() / 2}), QColor(0x1e, 0x2b, 0x3a));

        RecordsView *table = page->table;
        table->setFocus();
        table->setCurrentCell(1, 3);
        QTRY_VERIFY(table->hasFocus());
        // visualRect answers in viewport coordinates, which is why the viewport is grabbed below
        // and not the table with its headers.
        const QRect cell = table->visualRect(table->model()->index(1, 3));
        QCOMPARE(pixel(table->viewport(), cell.topLeft() + QPoint(1, cell.height() / 2)), QColor(0x1c, 0x4a, 0x80));
        const QRect other = table->visualRect(table->model()->index(1, 4));
        // The neighbour in the same row must lack the colour, which shows that the frame marks the
        // current cell and not its whole row.
        QVERIFY(pixel(table->viewport(), other.topLeft() + QPoint(1, other.height() / 2)) != QColor(0x1c, 0x4a, 0x80));
    }

private:
    // Emptied by cleanup before init builds the next one, so two scripted prompts never exist at
    // once.
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

// Creates the QApplication before the test object runs, which initTestCase relies on when it uses
// qApp.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
