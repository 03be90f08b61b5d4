// Return typed in the records table or in a name editor stays there: the
// main window is a dialog, which would press its default button, and none of
// its buttons (top bar, page, delete buttons) may be one.

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace orvantis;

class TestReturnKey : public QObject {
    Q_OBJECT

private:
    // A window showing a named-records instrument's rows, with every button
    // click counted.
    struct Shown {
        sim::SimInstrument instrument{sim::make_instrument(4, 0, 5)};
        MainWindow window{instrument};
        int clicks = 0;

        bool start()
        {
            instrument.set_wire_timing(false);
            window.timer->stop();
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                return false;
            window.poll();
            window.page->append_records(instrument.config().records, instrument.config().names);
            for (QPushButton *button : window.findChildren<QPushButton *>())
                QObject::connect(button, &QPushButton::clicked, &window, [this] { ++clicks; });
            return window.ready() && window.page->table->rowCount() == 5;
        }
    };

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    void no_button_is_a_default_button()
    {
        Shown shown;
        QVERIFY(shown.start());
        const QList<QPushButton *> buttons = shown.window.findChildren<QPushButton *>();
        // Top bar and page; the delete buttons are painted, not widgets (Return
        // in the table presses none of them: return_in_the_table).
        QVERIFY(buttons.size() >= 6);
        for (QPushButton *button : buttons) {
            QVERIFY2(!button->autoDefault(), qPrintable(button->text()));
            QVERIFY2(!button->isDefault(), qPrintable(button->text()));
        }
    }

    void return_in_the_table_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void return_in_the_table()
    {
        QFETCH(int, key);
        Shown shown;
        QVERIFY(shown.start());
        RecordsView *table = shown.window.page->table;
        table->setFocus();
        table->setCurrentCell(2, 1);
        QTRY_VERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key(key));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(shown.clicks, 0);
        QVERIFY(_prompt->asked.isEmpty());
        QVERIFY(shown.window.isVisible());
        QCOMPARE(table->rowCount(), 5);
        QVERIFY(shown.window.page->chinese);  // the English button was not pressed
    }

    void return_in_a_name_editor()
    {
        Shown shown;
        QVERIFY(shown.start());
        RecordsView *table = shown.window.page->table;
        shown.window.activateWindow();
        table->setFocus();
        shown.window.page->edit_name(1, 0);
        auto *editor = table->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTRY_VERIFY(editor->hasFocus());
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Lobby"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(table->text(1, 0), QStringLiteral("Lobby"));  // committed from the event loop
        // Return again, now in the table the editor handed focus back to.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(shown.clicks, 0);
        QVERIFY(_prompt->asked.isEmpty());
        QCOMPARE(table->rowCount(), 5);
        QVERIFY(shown.window.page->chinese);
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestReturnKey)
#include "tst_return_key.moc"
