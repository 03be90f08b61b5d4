// Copying rows for a spreadsheet, and the keyboard's way into the records
// table: Ctrl+C puts the selected rows (all when none is) on the clipboard
// as tab-separated lines under the header line, numbers as shown and the
// buttons' column left out; Ctrl+A selects every row; Tab into the table
// makes the first row in view current, so that F2 and Down start there.

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_model.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"
#include "ui/widgets/copy_rows.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace orvantis;

namespace {

// Three lamps: a header with a unit on its second line, a name holding a
// tab, and a last column of buttons.
struct Fixture {
    Fixture() : model(3, 4)
    {
        model.setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("照度\n(lx)"), QStringLiteral("色温\n(K)"),
                                         QStringLiteral("操作")});
        const char *rows[3][4] = {{"Desk", "512.0", "4000", "删除"},
                                  {"Hall\tlamp", "0.127", "----", "删除"},
                                  {"Shelf", "1234.5", "2700", "删除"}};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                model.setItem(row, col, new QStandardItem(QString::fromUtf8(rows[row][col])));
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    QStandardItemModel model;
    QTableView view;
};

// A shown main window over a family-2 meter with every unit number 0 (bare
// titles), its rows on the page.
struct Shown {
    sim::SimInstrument instrument;
    MainWindow window{instrument};

    Shown(int records, bool wire_timing) : instrument(config(records))
    {
        instrument.set_wire_timing(wire_timing);
        window.timer->stop();
        window.resize(1366, 768);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.poll();
        QVERIFY(window.ready());
        window.page->append_records(instrument.config().records, instrument.config().names);
    }
    static sim::SimConfig config(int records)
    {
        sim::SimConfig config = sim::make_instrument(2, 0, records);
        config.units = QList<quint16>(60, 0);
        return config;
    }
    RecordsView *table() const { return window.page->table; }
};

// Line `row` of the table as the workbook gets it (the export's own reading
// of the rows), tab-separated.
QString exported_line(const RecordsPage &page, int row)
{
    return page.export_texts().rows.at(row).join(QLatin1Char('\t')) + QLatin1Char('\n');
}

}  // namespace

class TestCopyRows : public QObject {
    Q_OBJECT

private slots:
    void rows_as_text_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("expected");
        const QString header = QStringLiteral("名称\t照度 (lx)\t色温 (K)\n");
        const QString desk = QStringLiteral("Desk\t512.0\t4000\n");
        const QString hall = QStringLiteral("Hall lamp\t0.127\t----\n");
        const QString shelf = QStringLiteral("Shelf\t1234.5\t2700\n");
        QTest::newRow("nothing selected: every row") << QList<int>{} << header + desk + hall + shelf;
        QTest::newRow("one row") << QList<int>{1} << header + hall;
        QTest::newRow("rows in table order, whatever the order chosen") << QList<int>{2, 0} << header + desk + shelf;
    }
    void rows_as_text()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QString, expected);
        Fixture fixture;
        for (const int row : selected)
            fixture.view.selectionModel()->select(fixture.model.index(row, 1),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(copy_rows(fixture.view, {3}), expected);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    // Moved and hidden columns: what the view shows, in its order.
    void columns_as_shown()
    {
        Fixture fixture;
        fixture.view.horizontalHeader()->moveSection(2, 0);
        fixture.view.setColumnHidden(0, true);
        fixture.view.selectionModel()->select(fixture.model.index(0, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(copy_rows(fixture.view, {3}), QStringLiteral("色温 (K)\t照度 (lx)\n4000\t512.0\n"));
    }

    void ctrl_c_copies_rows_data()
    {
        QTest::addColumn<bool>("wire_timing");
        QTest::newRow("instant replies") << false;
        QTest::newRow("wire timing") << true;
    }
    void ctrl_c_copies_rows()
    {
        QFETCH(bool, wire_timing);
        Shown shown(4, wire_timing);
        RecordsView *table = shown.table();
        const RecordsPage &page = *shown.window.page;
        const QString header = QStringLiteral("照度\t照度最大值\t紫外功率\t紫外功率最大值\t色温\n");
        table->setFocus();

        table->selectionModel()->clearSelection();
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QString all = header;
        for (int row = 0; row < 4; ++row)
            all += exported_line(page, row);
        QCOMPARE(QGuiApplication::clipboard()->text(), all);

        table->setCurrentCell(1, 2);
        table->setCurrentCell(3, 2, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), header + exported_line(page, 1) + exported_line(page, 3));

        // English headers after the switch.
        QTest::mouseClick(shown.window.en, Qt::LeftButton);
        table->setFocus();
        table->setCurrentCell(0, 0);
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("Illuminance\tIlluminance MAX\tPower\tPower MAX\tCCT\n") + exported_line(page, 0));

        // Ctrl+A: every row selected, every row copied.
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(table->selectionModel()->selectedRows().size(), 4);
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 5);
    }

    // The table scrolled to its end (as a read leaves it): Tab from the
    // button before it makes the first row in view current and selected.
    void tab_into_the_table_starts_in_view()
    {
        Shown shown(300, false);
        RecordsView *table = shown.table();
        QVERIFY(table->rowAt(0) > 0);  // scrolled: row 0 is out of view
        QVERIFY(!table->currentIndex().isValid());
        shown.window.page->spectral_btn->setFocus();
        QTest::keyClick(shown.window.page->spectral_btn, Qt::Key_Tab);
        QTRY_VERIFY(table->hasFocus());
        const int first = table->rowAt(0);
        QCOMPARE(table->currentRow(), first);
        QCOMPARE(table->currentColumn(), 0);
        QVERIFY(table->viewport()->rect().intersects(table->visualRect(table->currentIndex())));
        QVERIFY(table->selectionModel()->isRowSelected(first, {}));
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentRow(), first + 1);

        // Back in with Tab: a current cell in view stays.
        table->setCurrentCell(first + 3, 2);
        shown.window.page->spectral_btn->setFocus();
        QTest::keyClick(shown.window.page->spectral_btn, Qt::Key_Tab);
        QTRY_VERIFY(table->hasFocus());
        QCOMPARE(table->currentRow(), first + 3);
        QCOMPARE(table->currentColumn(), 2);
    }
};

QTEST_MAIN(TestCopyRows)
#include "tst_copy_rows.moc"
