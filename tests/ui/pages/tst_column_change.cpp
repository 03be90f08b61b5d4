// A silent re-initialisation may change the column count while the rows
// stay (the user switched the meter's mode): the delete buttons must then
// sit in the new last column and nowhere else.

#include "sim/sim_instrument.h"
#include "ui/pages/records_page.h"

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

        // More rows than carry buttons, scrolled to the middle.
        const int rows = 3 * RecordsPage::BUTTON_MARGIN;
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

        int with_button = 0;
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < last; ++col)
                QVERIFY2(!page.table->cellWidget(row, col), qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(col)));
            if (page.table->cellWidget(row, last))
                ++with_button;
        }
        const int visible = page.table->rowAt(0);
        QVERIFY(visible >= 0);
        auto *button = qobject_cast<QPushButton *>(page.table->cellWidget(visible, last));
        QVERIFY(button);
        QVERIFY(with_button > 0 && with_button < rows);

        // The button still deletes its own row.
        const QString second = page.table->item(visible + 1, 0)->text();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(page.table->rowCount(), rows - 1);
        QCOMPARE(page.table->item(visible, 0)->text(), second);
    }
};

QTEST_MAIN(TestColumnChange)
#include "tst_column_change.moc"
