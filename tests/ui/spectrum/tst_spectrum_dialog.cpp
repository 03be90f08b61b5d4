// The spectrum dialog over the simulated instrument: header row, curves from
// loaded records, showing, hiding, deleting, clearing, renaming, its reads
// and its export (read back with FreeXL).

#include "records/colour.h"
#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "support/workbook_reader.h"
#include "ui/pages/records_page.h"
#include "ui/read/read_host.h"
#include "ui/spectrum/spectrum_dialog.h"
#include "ui/spectrum/spectrum_model.h"
#include "ui/spectrum/spectrum_table.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/frozen_panes.h"

#include "../pages/painted_buttons.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <cstring>
#include <limits>
#include <memory>

using namespace orvantis;
using Kind = test::ScriptedPrompt::Kind;

namespace {

Identity identity_for(int family, quint32 serial = 20240001)
{
    Identity id;
    id.serial_number = serial;
    id.meter_number = 9999;
    id.firmware = 105;
    id.function_code = quint8(family - 1);
    id.software_category = SOFTWARE_CATEGORY;
    return id;
}

// Slot k holds k + 0.25.
QByteArray ramp_record()
{
    QByteArray raw(RECORD_SIZE, '\0');
    for (int k = 0; k < RECORD_SLOTS; ++k) {
        const float value = float(k) + 0.25f;
        std::memcpy(raw.data() + 4 * k, &value, 4);
    }
    return raw;
}

void put_float(QByteArray &raw, int slot, float value) { std::memcpy(raw.data() + 4 * slot, &value, 4); }

// A page that accepted the simulated instrument, and a dialog opened from it.
struct Rig {
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
    bool ready = true;
    RecordsPage page;
    std::unique_ptr<SpectrumDialog> dialog;

    Rig(int family, int mode, int records, bool chinese = true)
        : instrument(sim::make_instrument(family, mode, records)), link(instrument), device(link),
          page(device, [this] { return ready; })
    {
        instrument.set_wire_timing(false);
        link.open();
        page.initialize(identity_for(family), {});
        dialog = std::make_unique<SpectrumDialog>(device, page.connected, page.ui_index, page.mode, page.unit_numbers,
                                                  page.units, chinese, &page);
    }

    // Loads records as a finished read would.
    void load(const QList<QByteArray> &records, const QStringList &names = {})
    {
        ReadResult result;
        result.unit_numbers = page.unit_numbers;
        result.mode = page.mode;
        result.records = records;
        result.names = names;
        dialog->_records_loaded(result);
    }

    QStringList row(int r) const
    {
        QStringList texts;
        for (int c = 0; c < dialog->table->columnCount(); ++c)
            texts.append(dialog->table->text(r, c));
        return texts;
    }
    QModelIndex box_index(int r) const { return dialog->model->index(r, dialog->table->columnCount() - 2); }
    Qt::CheckState box(int r) const { return Qt::CheckState(box_index(r).data(Qt::CheckStateRole).toInt()); }
    // As the user's click on the box (or Space) sets it.
    void set_box(int r, Qt::CheckState state) { dialog->model->setData(box_index(r), state, Qt::CheckStateRole); }
    // A real click on the painted delete button of row r, the dialog shown.
    bool click_delete(int r)
    {
        if (!dialog->isVisible()) {
            dialog->resize(1200, 700);
            dialog->show();
            if (!QTest::qWaitForWindowExposed(dialog.get()))
                return false;
        }
        return test::click_button(dialog->table, r);
    }
    QStringList numbers() const
    {
        QStringList out;
        for (int r = 1; r < dialog->table->rowCount(); ++r)
            out.append(dialog->table->text(r, 0));
        return out;
    }
};

QStringList bands()
{
    QStringList out;
    for (int nm = 400; nm <= 700; nm += 10)
        out.append(QString::number(nm) + QLatin1String("nm"));
    return out;
}

}  // namespace

class TestSpectrumDialog : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    void header_row_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QStringList>("header");
        const QStringList b = bands();
        QTest::newRow("family 1, Chinese") << 1 << true << (QStringList{"序号"} + b + QStringList{"曲线", "操作"});
        QTest::newRow("family 4, English")
            << 4 << false << (QStringList{"NO", "Test Name"} + b + QStringList{"Curve", "Operation"});
        QTest::newRow("family 5, English") << 5 << false << (QStringList{"NO"} + b + QStringList{"Curve", "Operation"});
    }
    void header_row()
    {
        QFETCH(int, family);
        QFETCH(bool, chinese);
        QFETCH(QStringList, header);
        Rig rig(family, 0, 0, chinese);
        QCOMPARE(rig.dialog->table->rowCount(), 1);
        QCOMPARE(rig.row(0), header);
        QCOMPARE(rig.dialog->windowTitle(), chinese ? QStringLiteral("光谱数据") : QStringLiteral("Spectral Data"));
        QCOMPARE(rig.dialog->read_btn->text(), chinese ? QStringLiteral("读取测量记录") : QStringLiteral("Read Records"));
        QCOMPARE(rig.box(0), Qt::Checked);
        QCOMPARE(rig.dialog->model->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QCOMPARE(rig.dialog->chart->chinese, chinese);
        // No button is the dialog's default: Return never presses one.
        for (QPushButton *b : rig.dialog->findChildren<QPushButton *>())
            QVERIFY(!b->autoDefault() && !b->isDefault());
    }

    // Family 1 in mode 1 draws slots 0..30, everything else 15..45; a marker
    // counts as 0 and is shown with its band's decimals.
    void curve_slots_and_markers_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("start");
        QTest::newRow("family 1 mode 1") << 1 << 1 << 0;
        QTest::newRow("family 4 mode 1") << 4 << 1 << 0;
        QTest::newRow("family 1 mode 0") << 1 << 0 << 15;
        QTest::newRow("family 2 mode 1") << 2 << 1 << 15;
        QTest::newRow("family 3") << 3 << 0 << 15;
    }
    void curve_slots_and_markers()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(int, start);
        Rig rig(family, mode, 0);
        QByteArray raw = ramp_record();
        std::memcpy(raw.data() + 4 * (start + 3), NO_DATA.data(), 4);
        rig.load({raw, ramp_record()}, {QStringLiteral("first"), QStringLiteral("second")});

        QCOMPARE(rig.dialog->curves.size(), 2);
        const Curve &curve = rig.dialog->curves[0];
        QCOMPARE(curve.values.size(), 31);
        QCOMPARE(curve.values[0], start + 0.25);
        QCOMPARE(curve.values[30], start + 30.25);
        QCOMPARE(curve.values[3], 0.0);
        QCOMPARE(curve.name, QStringLiteral("first"));

        const int band = family == 4 ? 2 : 1;
        const int decimals = rig.page.units[rig.page.unit_numbers[15 + 3]].decimals;
        QCOMPARE(rig.row(1)[band + 3], formatted(0.0, decimals));
        QCOMPARE(rig.row(1)[0], QStringLiteral("1"));
        QCOMPARE(rig.row(2)[0], QStringLiteral("2"));
        QCOMPARE(rig.row(1).size(), family == 4 ? 35 : 34);
        if (family == 4)
            QCOMPARE(rig.row(2)[1], QStringLiteral("second"));
        QVERIFY(_prompt->asked.isEmpty());
    }

    // Band decimals come from unit positions 15..45 even for slots 0..30.
    void band_decimals_follow_unit_positions_15_to_45()
    {
        Rig rig(1, 1, 0);
        rig.page.unit_numbers[15] = 14;   // s: 0 decimals
        rig.page.unit_numbers[16] = 23;   // µW/cm²/nm: 4 decimals
        rig.page.unit_numbers[0] = 9;     // W/m²: 3, must not matter
        rig.load({ramp_record()});
        QCOMPARE(rig.row(1)[1], QStringLiteral("0"));
        QCOMPARE(rig.row(1)[2], QStringLiteral("1.2500"));
    }

    void non_finite_band_values()
    {
        Rig rig(3, 0, 0);
        QByteArray raw = ramp_record();
        put_float(raw, 15, std::numeric_limits<float>::quiet_NaN());
        put_float(raw, 16, std::numeric_limits<float>::infinity());
        rig.load({raw});
        QCOMPARE(rig.row(1)[1], QStringLiteral("----"));
        QCOMPARE(rig.row(1)[2], QStringLiteral("∞"));
        QCOMPARE(SpectrumChart::scale_maximum(rig.dialog->curves), 1.2 * 45.25);
        rig.dialog->chart->resize(600, 300);
        QVERIFY(!rig.dialog->chart->grab().isNull());
    }

    // Unchecking the header box hides all; a row's box then shows that curve
    // alone, and the header box stays as it was.
    void header_box_against_row_boxes()
    {
        Rig rig(2, 0, 0);
        rig.load({ramp_record(), ramp_record(), ramp_record()});
        rig.set_box(0, Qt::Unchecked);
        for (int r = 1; r <= 3; ++r) {
            QCOMPARE(rig.box(r), Qt::Unchecked);
            QVERIFY(!rig.dialog->curves[r - 1].visible);
        }
        rig.set_box(2, Qt::Checked);
        QVERIFY(rig.dialog->curves[1].visible);
        QVERIFY(!rig.dialog->curves[0].visible && !rig.dialog->curves[2].visible);
        QCOMPARE(rig.box(0), Qt::Unchecked);

        rig.set_box(0, Qt::Checked);
        for (const Curve &c : rig.dialog->curves)
            QVERIFY(c.visible);
    }

    // Deleting leaves the other numbers as they were; curves after it move up.
    void delete_keeps_numbers()
    {
        Rig rig(1, 0, 0);
        QList<QByteArray> records;
        for (int i = 0; i < 4; ++i) {
            QByteArray raw = ramp_record();
            put_float(raw, 15, float(i));
            records.append(raw);
        }
        rig.load(records);
        QVERIFY(rig.click_delete(2));
        QCOMPARE(rig.numbers(), (QStringList{"1", "3", "4"}));
        QCOMPARE(rig.dialog->curves.size(), 3);
        QCOMPARE(rig.dialog->curves[1].values[0], 2.0);  // drawn now in the colour of index 1
        QVERIFY(_prompt->asked.isEmpty());
        rig.dialog->delete_curve(0);  // the header row has no button
        QCOMPARE(rig.dialog->curves.size(), 3);
    }

    void clear_data_data()
    {
        QTest::addColumn<int>("curves");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("left");
        QTest::newRow("yes") << 3 << true << 1 << 0;
        QTest::newRow("no") << 3 << false << 1 << 3;
        QTest::newRow("empty") << 0 << true << 0 << 0;
    }
    void clear_data()
    {
        QFETCH(int, curves);
        QFETCH(bool, answer);
        QFETCH(int, questions);
        QFETCH(int, left);
        Rig rig(5, 0, 0);
        rig.load(QList<QByteArray>(curves, ramp_record()));
        _prompt->answers.enqueue(answer);
        rig.dialog->clear_btn->click();
        QCOMPARE(_prompt->of_kind(Kind::Question).size(), questions);
        QCOMPARE(rig.dialog->curves.size(), left);
        QCOMPARE(rig.dialog->table->rowCount(), left + 1);
    }

    // Only family 4's name cells in data rows open an editor.
    void rename_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("opens");
        QTest::newRow("family 4 name") << 4 << 1 << 1 << true;
        QTest::newRow("family 4 header row") << 4 << 0 << 1 << false;
        QTest::newRow("family 4 number") << 4 << 1 << 0 << false;
        QTest::newRow("family 4 band") << 4 << 1 << 2 << false;
        QTest::newRow("family 1 column 1") << 1 << 1 << 1 << false;
    }
    void rename()
    {
        QFETCH(int, family);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, opens);
        Rig rig(family, 0, 0);
        rig.load({ramp_record()}, {QStringLiteral("n")});
        rig.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dialog.get()));
        rig.dialog->edit_name(row, column);
        // The only line edit in the table is an open cell editor: in the
        // table's viewport, or in the frozen pane over the name column.
        auto *line = rig.dialog->table->findChild<QLineEdit *>();
        QCOMPARE(line != nullptr, opens);
        if (opens) {
            line->setText(QStringLiteral("Renamed"));
            QTest::keyClick(line, Qt::Key_Return);
            QTRY_COMPARE(rig.dialog->table->text(1, 1), QStringLiteral("Renamed"));
            QCOMPARE(rig.dialog->curves[0].name, QStringLiteral("n"));  // the curve keeps its loaded name
        }
    }

    // The export writes the header row unchanged and the data rows without
    // the box and button columns; the numbers keep their gaps.
    void export_matches_the_table()
    {
        Rig rig(4, 0, 0, false);
        rig.load({ramp_record(), ramp_record(), ramp_record()}, {"a", "b", "c"});
        rig.dialog->delete_curve(0);
        QVERIFY(rig.click_delete(2));
        // The rows as shown, less the box and button columns: 1, 3 with their names.
        QList<QStringList> expected{QStringList{"NO", "Test Name"} + bands()};
        for (int r : {1, 2})
            expected.append(rig.row(r).mid(0, 33));
        QCOMPARE(expected[1].mid(0, 2), (QStringList{"1", "a"}));
        QCOMPARE(expected[2].mid(0, 2), (QStringList{"3", "c"}));
        QTemporaryDir dir;
        _prompt->paths.enqueue(dir.filePath(QStringLiteral("spectra")));
        QVERIFY(rig.dialog->export_excel());

        const test::ReadWorkbook book = test::read_with_freexl(dir.filePath(QStringLiteral("spectra.xls")));
        QCOMPARE(book.error, QString());
        QCOMPARE(book.sheets.size(), 1);
        QCOMPARE(book.sheets[0].name, QStringLiteral("Sheet1"));
        QCOMPARE(book.sheets[0].rows, expected);
        QCOMPARE(book.non_text_cells, 0);
        // Cleared: header row only, no curves.
        QCOMPARE(rig.dialog->table->rowCount(), 1);
        QVERIFY(rig.dialog->curves.isEmpty());
        QCOMPARE(_prompt->of_kind(Kind::Information)[0].text, QStringLiteral("Exporting data success!"));
    }

    // The dialog's export asks the same replace question as the page's, with
    // No the default: No shows the save dialog again and keeps the file.
    void export_asks_before_replacing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("replace");
        QTest::newRow("without the suffix, yes") << "old" << "old.xls" << true;
        QTest::newRow("without the suffix, no") << "old" << "old.xls" << false;
        QTest::newRow("suffix in capitals, yes") << "old.XLS" << "old.XLS" << true;
        QTest::newRow("suffix in capitals, no") << "old.XLS" << "old.XLS" << false;
    }
    void export_asks_before_replacing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        QFETCH(bool, replace);
        Rig rig(4, 0, 0, false);
        rig.load({ramp_record(), ramp_record()}, {"a", "b"});
        QTemporaryDir dir;
        {
            QFile old(dir.filePath(existing));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        _prompt->paths.enqueue(dir.filePath(typed));
        _prompt->answers.enqueue(replace);
        _prompt->answers.enqueue(false);  // the failure prompt after the dialog cancelled

        QCOMPARE(rig.dialog->export_excel(), replace);
        const auto questions = _prompt->of_kind(Kind::Question);
        QVERIFY(!questions.isEmpty());
        QCOMPARE(questions[0].text, existing + QStringLiteral("\nThe file already exists. Replace it?"));
        QVERIFY(questions[0].no_by_default);
        QCOMPARE(_prompt->of_kind(Kind::SaveFile).size(), replace ? 1 : 2);
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        if (replace)
            QCOMPARE(test::read_with_freexl(dir.filePath(existing)).error, QString());
        else
            QCOMPARE(now, QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{existing});
    }

    // Read Records in the dialog reads the instrument itself.
    void reads_the_instrument()
    {
        Rig rig(4, 1, 12);
        rig.dialog->read_btn->click();
        QVERIFY(rig.dialog->read_host->running());
        QVERIFY(!rig.dialog->export_btn->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !rig.dialog->read_host->running(); }, 20000));
        QCOMPARE(rig.dialog->curves.size(), 12);
        QCOMPARE(rig.dialog->curves[5].name, rig.instrument.config().names[5]);
        QCOMPARE(rig.dialog->mode, 1);
        QVERIFY(rig.dialog->export_btn->isEnabled());
        QVERIFY(_prompt->asked.isEmpty());
    }

    // The dialog's read brings each record's colour along, worked out on the
    // read's thread: the curves hold them as their rows appear, each the
    // colour of its own record's bands (mode 1: slots 0 to 30), and the GUI
    // thread has worked out none.
    void read_brings_the_colours_data()
    {
        QTest::addColumn<bool>("wire_timing");
        QTest::newRow("no delays") << false;
        QTest::newRow("wire timing") << true;
    }
    void read_brings_the_colours()
    {
        QFETCH(bool, wire_timing);
        Rig rig(4, 1, 12);
        rig.instrument.set_wire_timing(wire_timing);
        const qint64 gui_before = colours_worked_on_gui_thread();
        int rows_without = -1;
        connect(rig.dialog->model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            rows_without = 0;
            for (int r = first; r <= last; ++r)
                rows_without += rig.dialog->curves[r - 1].colour_point() ? 0 : 1;
        });
        rig.dialog->read_btn->click();
        QVERIFY(QTest::qWaitFor([&] { return !rig.dialog->read_host->running(); }, 60000));
        QCOMPARE(rows_without, 0);
        QCOMPARE(rig.dialog->curves.size(), 12);
        for (int i = 0; i < 12; ++i) {
            const QList<SlotValue> decoded = record_floats(rig.instrument.config().records[i], false);
            QList<double> bands;
            for (int j = 0; j < COLOUR_BANDS; ++j)
                bands.append(std::get<double>(decoded[j]));
            const ColourPoint expected = colour_of(bands);
            const ColourPoint *got = rig.dialog->curves[i].colour_point();
            QVERIFY(got && got->x && expected.x);
            QCOMPARE(*got->x, *expected.x);
            QCOMPARE(*got->y, *expected.y);
            QCOMPARE(got->cct, expected.cct);
        }
        QCOMPARE(colours_worked_on_gui_thread(), gui_before);
    }

    // Opened from the page: a dialog for the page's instrument; once the
    // page holds another instrument, or none, its Read Records does nothing.
    void open_from_page_and_instrument_swapped()
    {
        Rig rig(2, 0, 3);
        rig.dialog.reset();
        rig.page.set_language(false);
        QString title;
        int family = 0;
        bool connected_at_open = false, connected_after_swap = true, connected_after_unplug = true;
        bool connected_after_family_swap = true, connected_when_back = false;
        // The page tells the open dialog: Read Records follows its instrument.
        bool read_enabled_at_open = false, read_enabled_after_swap = true, read_enabled_when_back = false;
        int requests = -1;
        QTimer::singleShot(0, &rig.page, [&] {
            auto *dialog = rig.page.findChild<SpectrumDialog *>();
            if (dialog) {
                title = dialog->windowTitle();
                family = dialog->ui_index;
                connected_at_open = dialog->connected();
                read_enabled_at_open = dialog->read_btn->isEnabled();
                rig.page.clear_device();
                rig.page.initialize(identity_for(2, 20249999), {});  // another instrument of the same family
                connected_after_swap = dialog->connected();
                read_enabled_after_swap = dialog->read_btn->isEnabled();
                rig.instrument.reset_log();
                dialog->read_btn->click();
                requests = int(rig.instrument.request_log().size());
                rig.page.clear_device();
                connected_after_unplug = dialog->connected();
                rig.page.initialize(identity_for(3), {});  // the same serial, another family
                connected_after_family_swap = dialog->connected();
                rig.page.clear_device();
                rig.page.initialize(identity_for(2), {});  // the first instrument plugged back
                connected_when_back = dialog->connected();
                read_enabled_when_back = dialog->read_btn->isEnabled();
                dialog->reject();
            }
        });
        rig.page.open_spectrum();
        QCOMPARE(title, QStringLiteral("Spectral Data"));
        QCOMPARE(family, 2);
        QVERIFY(connected_at_open);
        QVERIFY(!connected_after_swap);
        QVERIFY(!connected_after_unplug);
        QVERIFY(!connected_after_family_swap);
        QVERIFY(connected_when_back);
        QVERIFY(read_enabled_at_open);
        QVERIFY(!read_enabled_after_swap);
        QVERIFY(read_enabled_when_back);
        QCOMPARE(requests, 0);
        QVERIFY(_prompt->asked.isEmpty());
        QVERIFY(!rig.page.findChild<SpectrumDialog *>());
    }

    void not_opened_without_an_instrument()
    {
        Rig rig(1, 0, 0);
        rig.dialog.reset();
        rig.ready = false;
        rig.page.open_spectrum();  // returns at once: nothing to close
        rig.ready = true;
        rig.page.clear_device();
        rig.page.open_spectrum();
        QVERIFY(!rig.page.findChild<SpectrumDialog *>());
    }

    // Every number cell shows its curve's colour, also after a deletion
    // moved the later curves up.
    void swatches_follow_the_chart_colours()
    {
        Rig rig(1, 0, 0);
        rig.load(QList<QByteArray>(4, ramp_record()));
        QVERIFY(rig.click_delete(2));
        QCOMPARE(rig.numbers(), (QStringList{"1", "3", "4"}));
        for (int r = 1; r <= 3; ++r)
            QCOMPARE(rig.dialog->model->index(r, 0).data(Qt::DecorationRole).value<QColor>(),
                     SpectrumChart::curve_colour(r - 1));
        QVERIFY(!rig.dialog->model->index(0, 0).data(Qt::DecorationRole).isValid());
    }

    // Selected rows are the chart's selected curves and its description
    // names them; a click on a curve selects its row; hovering reads the
    // row as the table shows it.
    void selection_click_and_hover()
    {
        Rig rig(4, 0, 0, false);
        QList<QByteArray> records;
        for (int i = 0; i < 3; ++i) {
            QByteArray raw = ramp_record();
            for (int j = 0; j < 31; ++j)
                put_float(raw, 15 + j, float(i + 1));  // flat curves at 1, 2 and 3
            records.append(raw);
        }
        rig.load(records, {"a", "b", "c"});
        SpectrumDialog &d = *rig.dialog;
        d.resize(1000, 700);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.chart->accessibleDescription(), QStringLiteral("3 of 3 curves shown"));

        d.table->selectRow(2);
        QCOMPARE(d.chart->selected, QList<qsizetype>{1});
        QCOMPARE(d.chart->accessibleDescription(),
                 QStringLiteral("3 of 3 curves shown; selected: curve 2; the others faded"));

        // Curve 3 (value 3 of a maximum 3.6) at band 15.
        const QPointF on_curve = d.chart->point(15, 3.0, SpectrumChart::scale_maximum(d.curves));
        QTest::mouseClick(d.chart, Qt::LeftButton, {}, on_curve.toPoint());
        QCOMPARE(d.table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(d.table->selectionModel()->selectedRows()[0].row(), 3);
        QCOMPARE(d.chart->accessibleDescription(),
                 QStringLiteral("3 of 3 curves shown; selected: curve 3; the others faded"));
        // The selected curve alone: nothing else is drawn, so nothing fades.
        d.selected_only_box->click();
        QCOMPARE(d.chart->accessibleDescription(), QStringLiteral("3 of 3 curves shown; selected: curve 3"));
        d.selected_only_box->click();

        const int band = d.table->columnCount() - 2 - 31 + 15;
        QVERIFY(d.model->setData(d.model->index(3, 1), QStringLiteral("renamed")));
        QCOMPARE(d.chart->hover_text(on_curve),
                 QStringLiteral("NO: 3\nTest Name: renamed\n550nm: ") + d.table->text(3, band));
        QCOMPARE(d.table->text(3, band), formatted(3.0, rig.page.units[rig.page.unit_numbers[30]].decimals));
    }

    // A narrow dialog with many curves scrolls both ways; the header row and
    // the number and name columns stay in view, and the current cell never
    // hides under them.
    void header_row_and_names_stay_in_view()
    {
        Rig rig(4, 0, 0, false);
        rig.load(QList<QByteArray>(120, ramp_record()), QStringList(120, QStringLiteral("name")));
        SpectrumDialog &d = *rig.dialog;
        d.resize(900, 600);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.column_fit->fit();
        QTest::qWait(20);
        QVERIFY(!d.column_fit->stretched());
        QTRY_COMPARE(d.frozen->shown_panes().size(), 3);
        QScrollBar *across = d.table->horizontalScrollBar();
        QScrollBar *down = d.table->verticalScrollBar();
        QVERIFY(across->maximum() > 0 && down->maximum() > 0);

        across->setValue(across->maximum());
        down->setValue(down->maximum());
        const QRect port = d.table->viewport()->geometry();
        const QList<QTableView *> panes = d.frozen->shown_panes();
        for (QTableView *pane : panes) {
            QCOMPARE(pane->geometry().topLeft(), port.topLeft());
            QVERIFY(pane->isVisible());
        }
        // The row pane: row 0 at its top, its columns where the table's are.
        QTableView *row_pane = panes[0];
        QCOMPARE(row_pane->rowAt(0), 0);
        QCOMPARE(row_pane->columnAt(port.width() - 1), d.table->columnAt(port.width() - 1));
        QCOMPARE(row_pane->height(), d.table->rowHeight(0));
        // The column pane: number and name, the rows where the table's are.
        QTableView *column_pane = panes[1];
        QCOMPARE(column_pane->columnAt(0), 0);
        QCOMPARE(column_pane->width(), d.table->columnWidth(0) + d.table->columnWidth(1));
        QCOMPARE(column_pane->rowAt(port.height() - 1), d.table->rowAt(port.height() - 1));
        // The header row's box still works from the pane.
        const int box = d.table->columnCount() - 2;
        row_pane->model()->setData(row_pane->model()->index(0, box), Qt::Unchecked, Qt::CheckStateRole);
        QVERIFY(!d.curves[5].visible);

        // Moving to a cell under the panes scrolls it out from under them.
        d.table->setCurrentCell(40, 5);
        const QRect cell = d.table->visualRect(d.table->model()->index(40, 5));
        QVERIFY2(cell.top() >= d.table->rowHeight(0), qPrintable(QString::number(cell.top())));
        QVERIFY2(cell.left() >= column_pane->width(), qPrintable(QString::number(cell.left())));

        // A click on a curve (all lie on one line: the one drawn last, on
        // top) selects its row and scrolls it into view below the header row.
        down->setValue(0);
        d.table->clearSelection();  // else the selected row 40 is on top
        d.all_curves(true);
        const QPointF on_line = d.chart->point(7, d.curves[0].values[7], SpectrumChart::scale_maximum(d.curves));
        QTest::mouseClick(d.chart, Qt::LeftButton, {}, on_line.toPoint());
        QCOMPARE(d.table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(d.table->selectionModel()->selectedRows()[0].row(), 120);
        const QRect clicked = d.table->visualRect(d.table->model()->index(120, 0));
        QVERIFY(clicked.top() >= d.table->rowHeight(0) && clicked.bottom() <= port.height());
        QCOMPARE(d.chart->selected, QList<qsizetype>{119});

        // Everything fits again: the columns stretch, the panes go.
        _prompt->answers.enqueue(true);
        d.clear_data();
        QCOMPARE(d.table->rowCount(), 1);
        d.resize(3000, 600);
        QTRY_VERIFY(d.column_fit->stretched());
        QTRY_VERIFY(d.frozen->shown_panes().isEmpty());
    }

    // A name too long for its column (which takes at most 40 % of the view)
    // is cut, and shows whole as a tooltip, over the table and over the
    // frozen pane alike; a text that fits shows none.
    void cut_text_shows_as_a_tooltip()
    {
        Rig rig(4, 0, 0, false);
        const QString long_name = QStringLiteral("A very long record name ").repeated(12);
        rig.load({ramp_record(), ramp_record()}, {long_name, QStringLiteral("short")});
        SpectrumDialog &d = *rig.dialog;
        d.resize(900, 600);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.column_fit->fit();
        QTest::qWait(20);
        QVERIFY(d.table->columnWidth(1) <= int(0.4 * d.table->viewport()->width()));

        const auto tip_at = [](QAbstractItemView *view, const QModelIndex &index) {
            QToolTip::hideText();  // goes after a short delay
            if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
                return QStringLiteral("a tooltip stays");
            const QPoint pos = view->visualRect(index).center();
            QHelpEvent help(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
            QCoreApplication::sendEvent(view->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tip_at(d.table, d.table->model()->index(1, 1)), long_name);
        QCOMPARE(tip_at(d.table, d.table->model()->index(2, 1)), QString());
        QCOMPARE(tip_at(d.table, d.table->model()->index(1, 3)), QString());
        QTRY_VERIFY(!d.frozen->shown_panes().isEmpty());
        QTableView *pane = d.frozen->shown_panes().constLast();  // the column pane or the corner
        QCOMPARE(tip_at(pane, pane->model()->index(1, 1)), long_name);
    }

    // The table is a model over the curves: a known record's cells, worked
    // by hand from its floats and its bands' decimals, are what the table
    // shows and what the export writes.
    void cells_of_a_known_record()
    {
        Rig rig(4, 0, 0);
        for (int k = 15; k <= 45; ++k)
            rig.page.unit_numbers[k] = 23;  // µW/cm²/nm: 4 decimals
        rig.page.unit_numbers[17] = 14;     // s: 0 decimals
        rig.page.unit_numbers[18] = 14;
        QByteArray raw = ramp_record();
        put_float(raw, 15, 1.23456f);
        put_float(raw, 16, -0.00004f);  // rounds to a zero without a sign
        put_float(raw, 17, 2.5f);       // ties to even
        put_float(raw, 18, 3.5f);
        put_float(raw, 19, std::numeric_limits<float>::quiet_NaN());
        std::memcpy(raw.data() + 4 * 20, NO_DATA.data(), 4);  // a marker counts as 0
        rig.load({raw}, {QStringLiteral("Kühlraum 7")});

        QStringList expected{"1", "Kühlraum 7", "1.2346", "0.0000", "2", "4", "----", "0.0000"};
        for (int slot = 21; slot <= 45; ++slot)
            expected.append(QStringLiteral("%1.2500").arg(slot));  // the ramp: slot + 0.25
        QCOMPARE(rig.row(1), expected + QStringList(2, QString()));
        const QAbstractItemModel *model = rig.dialog->table->model();
        QCOMPARE(model->index(1, 34).data().toString(), QStringLiteral("删除"));
        QCOMPARE(model->index(1, 34).data(Qt::AccessibleTextRole).toString(), QStringLiteral("删除曲线1"));
        QCOMPARE(model->index(1, 33).data(Qt::AccessibleTextRole).toString(), QStringLiteral("曲线1"));
        QCOMPARE(model->index(1, 33).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(!(model->flags(model->index(1, 2)) & Qt::ItemIsEditable));
        QVERIFY(model->flags(model->index(1, 1)) & Qt::ItemIsEditable);
        // Numbers centred as in the records table, the name at the left.
        QCOMPARE(model->index(1, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QCOMPARE(model->index(1, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QVERIFY(!model->index(1, 1).data(Qt::TextAlignmentRole).isValid());

        const TableSource source = rig.dialog->export_source();
        QCOMPARE(source.header, rig.row(0).mid(0, 33));
        QCOMPARE(source.rows, 1);
        QCOMPARE(source.row(0), expected);

        // The crosshair's readout: number, name, band, the value as shown, the unit.
        QCOMPARE(rig.dialog->curve_readout(0, 0), QStringLiteral("1 Kühlraum 7  400nm: 1.2346 µW/cm²/nm"));
        QCOMPARE(rig.dialog->curve_readout(0, 4), QStringLiteral("1 Kühlraum 7  440nm: ---- µW/cm²/nm"));
    }

    // Ctrl+C copies the selected data rows (all when none is) as the export
    // writes them: the header row's titles first, tab-separated, without the
    // boxes and the buttons; the header row itself is never a copied row.
    void copy_rows_as_the_export_writes_them()
    {
        Rig rig(4, 0, 0);
        QList<QByteArray> records;
        for (int i = 0; i < 3; ++i) {
            QByteArray raw = ramp_record();
            put_float(raw, 15, float(i) + 0.5f);
            records.append(raw);
        }
        rig.load(records, {"a", "b", "c"});
        const TableSource source = rig.dialog->export_source();
        const auto line = [](const QStringList &cells) { return cells.join(QLatin1Char('\t')) + QLatin1Char('\n'); };
        QCOMPARE(source.header.size(), 33);

        QTest::keyClick(rig.dialog->table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 line(source.header) + line(source.row(0)) + line(source.row(1)) + line(source.row(2)));

        rig.dialog->table->selectRow(0);  // the header row alone: as no selection
        QTest::keyClick(rig.dialog->table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 4);

        rig.dialog->table->clearSelection();
        rig.dialog->table->selectionModel()->select(rig.dialog->model->index(1, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        rig.dialog->table->selectionModel()->select(rig.dialog->model->index(3, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(rig.dialog->table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), line(source.header) + line(source.row(0)) + line(source.row(2)));
    }

    // One record selected: its dominant wavelength and purity against E; two:
    // how far apart their colours are. A lone 600 nm band lies on the
    // spectral locus: dominant wavelength 600 nm, purity 1.
    void colour_comparison_of_the_selection()
    {
        Rig rig(4, 0, 0);
        QByteArray lone = ramp_record();
        for (int slot = 15; slot <= 45; ++slot)
            put_float(lone, slot, slot == 35 ? 1.0f : 0.0f);
        const QByteArray ramp = ramp_record();
        rig.load({lone, ramp}, {"a", "b"});
        QCOMPARE(rig.dialog->colour_comparison(), QString());
        QTRY_VERIFY(rig.dialog->colours_ready());  // worked out off the GUI thread

        rig.dialog->table->selectRow(1);
        QCOMPARE(rig.dialog->colour_comparison(),
                 QStringLiteral("曲线1：主波长 600.0 nm，色纯度 1.000（相对等能白点E）"));
        QCOMPARE(rig.dialog->colour_line->text(), rig.dialog->colour_comparison());

        rig.dialog->table->selectionModel()->select(rig.dialog->model->index(2, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const ColourPoint a = colour_of(rig.dialog->curves[0].values);
        const ColourPoint b = colour_of(rig.dialog->curves[1].values);
        QVERIFY(a.u && b.u && a.cct && b.cct && a.duv && b.duv);
        const double distance = std::hypot(*b.u - *a.u, *b.v - *a.v);
        QCOMPARE(rig.dialog->colour_comparison(), QStringLiteral("曲线1与曲线2：Δu′v′ %1，ΔCCT %2 K，ΔDuv %3")
                                                      .arg(distance, 0, 'f', 4)
                                                      .arg(*b.cct - *a.cct, 0, 'f', 0)
                                                      .arg(*b.duv - *a.duv, 0, 'f', 4));

        // The same in English.
        Rig english(4, 0, 0, false);
        english.load({lone, ramp}, {"a", "b"});
        QTRY_VERIFY(english.dialog->colours_ready());
        english.dialog->table->selectRow(1);
        english.dialog->table->selectionModel()->select(english.dialog->model->index(2, 0),
                                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(english.dialog->colour_line->text().startsWith(QStringLiteral("Curve 1 and curve 2: Δu′v′ ")));
    }

    // Room for the pictures: on a 1366x768 screen the chart starts at least
    // 300 px high under the split, and F11 shows the views alone and back.
    void chart_has_room_and_can_be_alone()
    {
        Rig rig(4, 0, 0);
        rig.dialog->resize(SpectrumDialog::size_for(QRect(0, 0, 1366, 728)));
        rig.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dialog.get()));
        QVERIFY2(rig.dialog->chart->height() >= 300, qPrintable(QString::number(rig.dialog->chart->height())));
        const int shared = rig.dialog->chart->height();

        QTest::keyClick(rig.dialog.get(), Qt::Key_F11);
        QVERIFY(rig.dialog->alone_btn->isChecked());
        QTRY_VERIFY(!rig.dialog->table->isVisible());
        QTRY_VERIFY(rig.dialog->chart->height() > shared + 150);

        QTest::keyClick(rig.dialog.get(), Qt::Key_F11);
        QTRY_VERIFY(rig.dialog->table->isVisible());
        QTRY_COMPARE(rig.dialog->chart->height(), shared);

        // The boxes beside the views set the chart's ways of drawing.
        QVERIFY(rig.dialog->chart->crosshair && rig.dialog->chart->fade);
        rig.dialog->selected_only_box->click();
        rig.dialog->normalised_box->click();
        QVERIFY(rig.dialog->chart->selected_only && rig.dialog->chart->normalised);
        rig.dialog->normalised_box->click();
        QVERIFY(!rig.dialog->chart->normalised);
    }

    // The export's rows are the rows as shown (renamed, numbers with their
    // gaps), taken when it starts: rows cleared behind it still reach it.
    void export_rows_are_the_shown_rows()
    {
        Rig rig(4, 1, 0, false);
        QList<QByteArray> records;
        for (int i = 0; i < 5; ++i) {
            QByteArray raw = ramp_record();
            put_float(raw, 3, float(i) * 1000.5f);
            records.append(raw);
        }
        rig.load(records, {"a", "b", "c", "d", "e"});
        QVERIFY(rig.dialog->model->setData(rig.dialog->model->index(1, 1), QStringLiteral("renamed")));
        rig.dialog->delete_curve(3);
        const QList<QStringList> shown{rig.row(1), rig.row(2), rig.row(3), rig.row(4)};
        QCOMPARE(shown[0].mid(0, 2), (QStringList{"1", "renamed"}));
        QCOMPARE(shown[2].mid(0, 2), (QStringList{"4", "d"}));

        const TableSource source = rig.dialog->export_source();
        _prompt->answers.enqueue(true);
        rig.dialog->clear_data();
        QCOMPARE(rig.dialog->table->rowCount(), 1);
        QCOMPARE(source.rows, 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(source.row(i), shown[i].mid(0, 33));
    }

    // No widget per row: the delete buttons are painted. A row's button
    // says "Delete", is named after its curve's number and deletes its row.
    void painted_delete_buttons()
    {
        Rig rig(1, 0, 0, false);
        rig.dialog->resize(1200, 700);
        rig.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dialog.get()));
        const auto widgets = [&rig] { return rig.dialog->table->findChildren<QWidget *>().size(); };
        const qsizetype empty = widgets();
        rig.load(QList<QByteArray>(2000, ramp_record()));
        QApplication::processEvents();
        QCOMPARE(widgets(), empty);
        QVERIFY(rig.dialog->table->findChildren<QPushButton *>().isEmpty());

        QVERIFY(rig.click_delete(1000));
        QCOMPARE(rig.dialog->curves.size(), 1999);
        QCOMPARE(rig.dialog->table->text(1000, 0), QStringLiteral("1001"));
        QCOMPARE(test::button_text(rig.dialog->table, 1000), QStringLiteral("Delete"));
        QCOMPARE(test::button_name(rig.dialog->table, 1000), QStringLiteral("Delete curve 1001"));
        // The header row holds the column's title, no button.
        QCOMPARE(rig.dialog->table->button_rect(0), QRect());
        QCOMPARE(rig.dialog->table->text(0, rig.dialog->table->columnCount() - 1), QStringLiteral("Operation"));
    }

    // The column fit measures the rows the model names for a column: the
    // header row and the rows of its longest texts, whichever row they are in.
    void column_fit_candidates()
    {
        Rig rig(1, 0, 0);
        QList<QByteArray> records(300, ramp_record());
        put_float(records[150], 20, 98765.5f);
        rig.load(records);
        const QAbstractItemModel *model = rig.dialog->table->model();
        const auto candidates = [model](int col) {
            return model->headerData(col, Qt::Horizontal, ColumnFit::CANDIDATE_ROWS_ROLE).value<QList<int>>();
        };
        const QList<int> band5 = candidates(1 + 5);
        QVERIFY(band5.contains(0));
        QVERIFY(band5.contains(151));
        QVERIFY(band5.size() <= SpectrumModel::CANDIDATES + 1);
        rig.dialog->delete_curve(100);
        QVERIFY(candidates(1 + 5).contains(150));  // moved up with its row
        QCOMPARE(candidates(rig.dialog->table->columnCount() - 1), (QList<int>{0, 1}));
    }

    void size_follows_the_screen()
    {
        QCOMPARE(SpectrumDialog::size_for(QRect(0, 0, 1920, 1040)), QSize(1920, 940));
        QCOMPARE(SpectrumDialog::size_for(QRect(0, 0, 1024, 560)), QSize(1024, 500));
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestSpectrumDialog)
#include "tst_spectrum_dialog.moc"
