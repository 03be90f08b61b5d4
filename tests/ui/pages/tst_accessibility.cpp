// What a screen reader and a keyboard user get: accessible names in the
// current language, rows named by their buttons and boxes, and the keyboard
// reaching every row's action, in the records page, the spectrum dialog and
// the main window's lamp.

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"
#include "painted_buttons.h"
#include "ui/spectrum/spectrum_dialog.h"
#include "ui/spectrum/spectrum_model.h"
#include "ui/spectrum/spectrum_table.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace orvantis;

namespace {

QString accessible_name(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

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

struct Rig {
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
    RecordsPage page;

    Rig(int family, int records)
        : instrument(sim::make_instrument(family, 0, records)), link(instrument), device(link),
          page(device, [] { return true; })
    {
        instrument.set_wire_timing(false);
        link.open();
        page.initialize(identity_for(family), {});
        page.append_records(instrument.config().records, instrument.config().names);
        page.resize(1200, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
    // What a screen reader hears for the delete button of `row`.
    QString button(int row) { return test::button_name(page.table, row); }
};

void press(QWidget *target, Qt::Key key) { QTest::keyClick(target, key); }

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    // The fields carry their labels' names, the table its own; both follow
    // the language buttons.
    void page_names_follow_the_language()
    {
        Rig rig(4, 3);
        QCOMPARE(rig.page.sn_label->buddy(), rig.page.sn);
        QCOMPARE(rig.page.ver_label->buddy(), rig.page.ver);
        QVERIFY(accessible_name(rig.page.sn).startsWith(QStringLiteral("SN号")));
        QVERIFY(accessible_name(rig.page.ver).startsWith(QStringLiteral("版本号")));
        QCOMPARE(accessible_name(rig.page.table), QStringLiteral("测量记录"));
        QCOMPARE(rig.button(1), QStringLiteral("删除第2行"));

        rig.page.set_language(false);
        QVERIFY(accessible_name(rig.page.sn).startsWith(QStringLiteral("SN")));
        QVERIFY(accessible_name(rig.page.ver).startsWith(QStringLiteral("Firmware Version")));
        QCOMPARE(accessible_name(rig.page.table), QStringLiteral("Records"));
        QCOMPARE(rig.button(1), QStringLiteral("Delete row 2"));
    }

    // A button names the row it sits in now, also after a row above it went.
    void delete_buttons_name_their_row_after_a_delete()
    {
        Rig rig(1, 5);
        rig.page.set_language(false);
        const QString third = rig.page.table->text(2, 0);
        QVERIFY(test::click_button(rig.page.table, 0));
        QCOMPARE(rig.page.table->text(1, 0), third);
        QTRY_COMPARE(rig.button(1), QStringLiteral("Delete row 2"));
        QCOMPARE(rig.button(3), QStringLiteral("Delete row 4"));
    }

    // Delete removes the current row only, even with more selected; F2 opens
    // the name editor where a double click would.
    void keyboard_delete_and_rename_on_the_page()
    {
        Rig rig(4, 5);
        const QString kept = rig.page.table->text(3, 0);
        rig.page.table->setFocus();
        rig.page.table->setCurrentCell(2, 0);
        rig.page.table->selectRow(1);
        rig.page.table->setCurrentCell(2, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        press(rig.page.table, Qt::Key_Delete);
        QCOMPARE(rig.page.table->rowCount(), 4);
        QCOMPARE(rig.page.table->text(2, 0), kept);

        rig.page.table->setCurrentCell(0, 3);
        press(rig.page.table, Qt::Key_F2);
        QVERIFY(!rig.page.table->viewport()->findChild<QLineEdit *>());
        rig.page.table->setCurrentCell(0, 0);
        press(rig.page.table, Qt::Key_F2);
        auto *editor = rig.page.table->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("By keyboard"));
        press(editor, Qt::Key_Return);
        QTRY_COMPARE(rig.page.table->text(0, 0), QStringLiteral("By keyboard"));
        QVERIFY(_prompt->asked.isEmpty());  // Return pressed no button
    }

    // The dialog: the chart says how many curves are shown, boxes and
    // buttons name their curve, the keyboard hides, deletes and renames.
    void spectrum_dialog_names_and_keys()
    {
        Rig rig(4, 0);
        SpectrumDialog dialog(rig.device, [] { return true; }, 4, 0, rig.page.unit_numbers, rig.page.units, false);
        dialog.resize(1200, 700);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ReadResult result;
        result.unit_numbers = rig.page.unit_numbers;
        for (int i = 0; i < 3; ++i)
            result.records.append(sim::make_record(4, 0, i));
        result.names = {"a", "b", "c"};
        dialog._records_loaded(result);

        QCOMPARE(accessible_name(dialog.chart), QStringLiteral("Spectrum chart"));
        QCOMPARE(dialog.chart->accessibleDescription(), QStringLiteral("3 of 3 curves shown"));
        const int box = dialog.table->columnCount() - 2;
        QCOMPARE(dialog.model->index(2, box).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Curve 2"));
        QCOMPARE(test::button_text(dialog.table, 3), QStringLiteral("Delete"));
        QCOMPARE(test::button_name(dialog.table, 3), QStringLiteral("Delete curve 3"));

        // Space on a row's box hides that curve.
        dialog.table->setFocus();
        dialog.table->setCurrentCell(2, box);
        press(dialog.table, Qt::Key_Space);
        QCOMPARE(dialog.model->index(2, box).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!dialog.curves[1].visible);
        // The current row is selected: the chart names its curve.
        QCOMPARE(dialog.chart->accessibleDescription(), QStringLiteral("2 of 3 curves shown; selected: curve 2"));

        // Delete on the header row does nothing; on a data row, that curve goes.
        dialog.table->setCurrentCell(0, 0);
        press(dialog.table, Qt::Key_Delete);
        QCOMPARE(dialog.curves.size(), 3);
        dialog.table->setCurrentCell(1, 0);
        press(dialog.table, Qt::Key_Delete);
        QCOMPARE(dialog.curves.size(), 2);
        QCOMPARE(dialog.table->text(1, 0), QStringLiteral("2"));

        dialog.table->setCurrentCell(1, 1);
        press(dialog.table, Qt::Key_F2);
        QVERIFY(dialog.table->findChild<QLineEdit *>());  // in the table or the pane over the name column
    }

    // The lamp's name says the link's state in the page's language.
    void lamp_names_its_state()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        QCOMPARE(accessible_name(window.status), QStringLiteral("未连接仪器"));
        window.poll();
        QVERIFY(window.ready());
        QCOMPARE(accessible_name(window.status), QStringLiteral("仪器已连接"));
        window.en->click();
        QCOMPARE(accessible_name(window.status), QStringLiteral("Instrument connected"));
        instrument.unplug();
        window.poll();
        QCOMPARE(accessible_name(window.status), QStringLiteral("No instrument connected"));
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
