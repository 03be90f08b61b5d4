// A silent re-initialisation may change the column count while the rows
// stay (the user switched the meter's mode): the delete buttons must then
// sit in the new last column and nowhere else.

#include "sim/sim_instrument.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"
#include "painted_buttons.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

using namespace orvantis;

namespace {

Identity identity_for(int family)
{
    Identity id;
    id.serial_number = 20240001;
    id.meter_number = 9999;  // in no model table: classified by category and function code
    id.firmware = 105;
    id.function_code = quint8(family - 1);
    id.software_category = SOFTWARE_CATEGORY;
    return id;
}

}  // namespace

class TestColumnChange : public QObject {
    Q_OBJECT

private slots:
    void buttons_follow_the_last_column_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("from_mode");
        QTest::addColumn<int>("to_mode");
        QTest::newRow("family 1, illuminance to photon flux") << 1 << 0 << 1;
        QTest::newRow("family 1, photon flux to illuminance") << 1 << 1 << 0;
        QTest::newRow("family 4, illuminance to photon flux") << 4 << 0 << 1;
        QTest::newRow("family 4, photon flux to illuminance") << 4 << 1 << 0;
    }
    void buttons_follow_the_last_column()
    {
        QFETCH(int, family);
        QFETCH(int, from_mode);
        QFETCH(int, to_mode);

        sim::SimInstrument instrument(sim::make_instrument(family, from_mode, 0));
        instrument.set_wire_timing(false);
        LinkerUSB link(instrument);
        link.open();
        SpectralDevice device(link);
        RecordsPage page(device, [] { return true; });
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.initialize(identity_for(family), {});
        const int old_columns = page.table->columnCount();

        // Many more rows than the view shows, scrolled to the middle.
        const int rows = 300;
        QList<QByteArray> raws;
        for (int i = 0; i < rows; ++i)
            raws.append(sim::make_record(family, from_mode, i));
        page.append_records(raws, {});
        page.table->verticalScrollBar()->setValue(page.table->verticalScrollBar()->maximum() / 2);

        instrument.set_config(sim::make_instrument(family, to_mode, 0));
        page.initialize(identity_for(family), {});
        const int last = page.table->columnCount() - 1;
        QVERIFY(last + 1 != old_columns);  // else this case shows nothing
        QCOMPARE(page.table->rowCount(), rows);

        // Every row's button is in the new last column, and only there.
        for (int row = 0; row < rows; ++row) {
            QCOMPARE(test::button_text(page.table, row), QStringLiteral("删除"));
            QCOMPARE(test::button_name(page.table, row), QStringLiteral("删除第%1行").arg(row + 1));
            for (int col = 0; col < last; ++col)
                QVERIFY2(page.table->model()->index(row, col).data(Qt::AccessibleTextRole).isNull(),
                         qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(col)));
        }
        QVERIFY(!page.table->findChild<QPushButton *>());
        const int visible = page.table->rowAt(0);
        QVERIFY(visible >= 0);

        // The button still deletes its own row.
        const QString second = page.table->text(visible + 1, 0);
        QVERIFY(test::click_button(page.table, visible));
        QCOMPARE(page.table->rowCount(), rows - 1);
        QCOMPARE(page.table->text(visible, 0), second);
    }
};

QTEST_MAIN(TestColumnChange)
#include "tst_column_change.moc"
