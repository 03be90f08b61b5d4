// The records page offscreen, over the simulated instrument.

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "records/initialization_error.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"
#include "painted_buttons.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <cstring>
#include <memory>

using namespace orvantis;
using test::ScriptedPrompt;

namespace {

// An instrument on an open link, and a page over it.
struct Rig {
    // Declaration order is construction order: the link takes the instrument, the device the link
    // and the page the device. Destruction runs in reverse, so the page goes before what it refers
    // to. Keep the four in this order.
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
    RecordsPage page;

    explicit Rig(sim::SimConfig config)
        : instrument(std::move(config)), link(instrument), device(link), page(device, [] { return true; })
    {
        instrument.set_wire_timing(false);
        link.open();
    }
};

// Unknown to any model table; classified by category 3 and its function code.
Identity identity_for(int family, quint16 firmware = 105)
{
    // Fields not set here keep their defaults. With an empty model table the family comes from the
    // category and function code alone, so the serial and meter numbers are just filler.
    Identity id;
    id.serial_number = 20240001;
    id.meter_number = 9999;
    id.firmware = firmware;
    // Classification adds one to the function code, so this takes one off: family 6 is sent as 5,
    // family 1 as 0.
    id.function_code = quint8(family - 1);
    id.software_category = SOFTWARE_CATEGORY;
    return id;
}

// A page that has accepted an instrument of this family and mode.
std::unique_ptr<Rig> accepted(int family, int mode = 0, int records = 0)
{
    // Held by pointer because a widget can't be copied or moved. The simulator and the identity
    // are given the same family, so the settings the page reads fit the layout it picks. A refusal
    // would throw out of here and fail the calling test.
    auto rig = std::make_unique<Rig>(sim::make_instrument(family, mode, records));
    rig->page.initialize(identity_for(family), {});
    return rig;
}

// Slot k holds k + 0.25: exact in a float, and each decimals count shows it differently.
QByteArray ramp_record()
{
    QByteArray raw(RECORD_SIZE, '\0');
    for (int k = 0; k < RECORD_SLOTS; ++k) {
        // With 0, 1, 2 and 3 decimals, slot 32 reads 32, 32.2, 32.25 and 32.250, so a cell's text
        // gives away both its slot and its decimals.
        const float value = float(k) + 0.25f;
        std::memcpy(raw.data() + 4 * k, &value, 4);
    }
    return raw;
}

// Overwrites one slot in place and leaves the rest of the record alone; slot 7 is bytes 28 to 31.
// Nothing checks the slot, so it has to lie inside the record.
void put_marker(QByteArray &raw, int slot, const std::array<quint8, 4> &marker)
{
    std::memcpy(raw.data() + 4 * slot, marker.data(), 4);
}

// A family-6 record whose slot 0 holds this probe code, little-endian.
QByteArray probe_record(quint32 code)
{
    // The other slots keep their ramp values, so the record stays full size and only the probe
    // code sets it apart.
    QByteArray raw = ramp_record();
    // Shifting fixes the byte order whatever the host's is: 0x5A510004 is stored as 04 00 51 5A.
    for (int i = 0; i < 4; ++i)
        raw[i] = char((code >> (8 * i)) & 0xFF);
    return raw;
}

// Every cell of a row: its texts, and the button's text in the last column.
QStringList row_texts(const RecordsView *table, int row)
{
    QStringList texts;
    // Stops one short of the last column, whose button is painted and has no cell text to read;
    // the helper below fetches its caption.
    for (int col = 0; col + 1 < table->columnCount(); ++col)
        texts.append(table->text(row, col));
    // The brackets mark the button's caption, so it can't be mistaken for an ordinary cell with
    // the same text in a comparison.
    texts.append(QLatin1String("[") + test::button_text(table, row) + QLatin1String("]"));
    return texts;
}

// Gives the whole table as plain values, so two tables, or one table before and after a change,
// can be compared in one step.
QList<QStringList> all_rows(const RecordsView *table)
{
    QList<QStringList> rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows.append(row_texts(table, row));
    return rows;
}

// Unlike the row texts, this covers the last column like the others, so its size equals the column
// count.
QStringList header_texts(const RecordsView *table)
{
    QStringList labels;
    for (int col = 0; col < table->columnCount(); ++col)
        labels.append(table->header_text(col));
    return labels;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot ending in _data fills a table first, and its namesake then runs once for each row. Each
// test builds its own rig, so no rows, language or probe cycle carry over from one to the next.
class TestRecordsPage : public QObject {
    Q_OBJECT

private slots:
    void built_empty_in_chinese();
    void initialize_decides_data();
    void initialize_decides();
    void instrument_settings_fallbacks_data();
    void instrument_settings_fallbacks();
    void spectral_button_follows_family();
    void clear_device_forgets_instrument();
    void row_cells_follow_layout_and_units();
    void failing_record_adds_no_row();
    void probe_names_and_zq_t4_cycle();
    void batch_equals_single_appends_data();
    void batch_equals_single_appends();
    void delete_finds_row_by_button();
    void rows_scrolled_near_get_their_buttons();
    void clear_asks_first_data();
    void clear_asks_first();
    void language_switch_both_ways();
    void cells_keep_what_they_were_made_with();
    void double_click_edits_only_names_data();
    void double_click_edits_only_names();
};

// Nothing calls initialize here, so these are the constructor's own results: Chinese texts, family
// 0, the unit and probe tables already loaded, and no columns yet.
void TestRecordsPage::built_empty_in_chinese()
{
    Rig rig(sim::make_instrument(1, 0, 0));
    RecordsPage &page = rig.page;
    QVERIFY(page.chinese);
    QCOMPARE(page.ui_index, 0);
    QVERIFY(!page.units.isEmpty());
    // Probes are keyed by the code as eight upper-case hex digits, the text form of the number
    // that probe_record takes.
    QVERIFY(page.probes.contains(QStringLiteral("5A510004")));
    QCOMPARE(page.info_box->title(), QStringLiteral("仪器信息"));
    QCOMPARE(page.sn_label->text(), QStringLiteral("SN号："));
    QCOMPARE(page.ver_label->text(), QStringLiteral("版本号："));
    QCOMPARE(page.read_btn->text(), QStringLiteral("读取测量记录"));
    QCOMPARE(page.clear_btn->text(), QStringLiteral("清除数据"));
    QCOMPARE(page.export_btn->text(), QStringLiteral("导出Excel"));
    QCOMPARE(page.spectral_btn->text(), QStringLiteral("光谱数据"));
    for (QPushButton *button : {page.read_btn, page.clear_btn, page.export_btn, page.spectral_btn})
        QCOMPARE(button->minimumSize(), QSize(200, 35));
    for (QLineEdit *edit : {page.sn, page.ver}) {
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->alignment(), Qt::AlignCenter);
    }
    QCOMPARE(page.table->columnCount(), 0);
    QCOMPARE(page.table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(page.table->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestRecordsPage::initialize_decides_data()
{
    QTest::addColumn<quint32>("meter");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("function_code");  // -1: absent
    QTest::addColumn<int>("category");       // -1: absent
    QTest::addColumn<int>("family");         // 0: refused
    QTest::addColumn<QString>("refusal");    // English text of the refusal
    QTest::addColumn<QString>("version");

    const QString mismatch = QStringLiteral("The instrument does not match the current software!");
    const QString too_low = QStringLiteral("The instrument version is too low!");
    // Model table: 4242 -> family 2 from firmware 0; 4343 -> family 1 from 1.00.
    QTest::newRow("model table hit ignores missing identity fields") << 4242u << 5 << -1 << -1 << 2 << "" << "0.05";
    // Category 2 gets an unknown meter refused further down. Here the meter is in the table, so
    // the entry decides and the identity's own fields don't count.
    QTest::newRow("model table hit ignores a foreign category") << 4242u << 5 << 9 << 2 << 2 << "" << "0.05";
    // Family is function code plus one, 5 giving 6. Firmware counts in hundredths, so 104 is shown
    // as 1.04.
    QTest::newRow("unknown meter category 3 function 5 is family 6") << 9999u << 104 << 5 << 3 << 6 << "" << "1.04";
    // Firmware 0 passes here, while the same function and category with meter 4343 fail at 99: the
    // minimum comes from the model table entry.
    QTest::newRow("unknown meter category 3 function 0 is family 1") << 9999u << 0 << 0 << 3 << 1 << "" << "0.00";
    // Function 5 is accepted above as family 6, so 6 is the first code past the top.
    QTest::newRow("unknown meter function 6 refused") << 9999u << 104 << 6 << 3 << 0 << mismatch << "";
    // Function 1 would mean family 2, so the category alone causes this refusal.
    QTest::newRow("unknown meter category 2 refused") << 9999u << 104 << 1 << 2 << 0 << mismatch << "";
    QTest::newRow("unknown meter without function refused") << 9999u << 104 << -1 << 3 << 0 << mismatch << "";
    QTest::newRow("unknown meter without both fields refused") << 9999u << 104 << -1 << -1 << 0 << mismatch << "";
    // Function 0 with category 3 would pass as family 1 for an unknown meter. The refusal shows
    // that a table hit with low firmware doesn't fall back to that route.
    QTest::newRow("firmware 99 below minimum 100 refused") << 4343u << 99 << 0 << 3 << 0 << too_low << "";
    // The minimum itself is allowed. Both identity fields are absent, so the acceptance can come
    // only from the table.
    QTest::newRow("firmware at the minimum accepted") << 4343u << 100 << -1 << -1 << 1 << "" << "1.00";
}

void TestRecordsPage::initialize_decides()
{
    QFETCH(quint32, meter);
    QFETCH(int, firmware);
    QFETCH(int, function_code);
    QFETCH(int, category);
    QFETCH(int, family);
    QFETCH(QString, refusal);
    QFETCH(QString, version);

    Identity id;
    // Larger than 2147483647, the top of a signed 32-bit integer, so the serial number has to be
    // kept and shown as unsigned to read back as 3000123456.
    id.serial_number = 3000123456u;
    id.meter_number = meter;
    id.firmware = quint16(firmware);
    // A negative value in the data row leaves the field unset, which is a different case from a
    // code of 0.
    if (function_code >= 0)
        id.function_code = quint8(function_code);
    if (category >= 0)
        id.software_category = quint8(category);
    const ModelTable models{{4242, {2, 0}}, {4343, {1, 100}}};

    // The simulator stays a family 1 instrument in every row; only the identity changes. That is
    // why the unit numbers are compared with those of family 1 even where the page settles on
    // family 2 or 6.
    Rig rig(sim::make_instrument(1, 0, 0));
    RecordsPage &page = rig.page;
    if (family == 0) {
        // QFAIL returns from the test and isn't an exception, so the catch below can't swallow it.
        // An exception of another type passes through and fails the test as well.
        try {
            page.initialize(id, models);
            QFAIL("the instrument was accepted");
        } catch (const InitializationError &e) {
            QCOMPARE(e.en(), refusal);
            QCOMPARE(e.cn(), refusal == QLatin1String("The instrument version is too low!")
                                 ? QStringLiteral("仪器版本过低!")
                                 : QStringLiteral("仪器与当前软件不匹配！"));
            QVERIFY(!e.retryable());
        }
        // A refusal has to leave the page as it was built: no family, no serial number, no
        // columns.
        QCOMPARE(page.ui_index, 0);
        QVERIFY(page.sn->text().isEmpty());
        QCOMPARE(page.table->columnCount(), 0);
        QCOMPARE(rig.instrument.stats().requests, 0);  // refused before asking anything
        return;
    }
    page.initialize(id, models);
    QCOMPARE(page.ui_index, family);
    QCOMPARE(page.sn->text(), QStringLiteral("3000123456"));
    QCOMPARE(page.ver->text(), version);
    QCOMPARE(page.unit_numbers, sim::unit_numbers_for(1));
    QCOMPARE(page.spectral_btn->isHidden(), family == 6);
    // A family missing from this map yields 0 columns, so a data row for another accepted family
    // needs an entry here too.
    const QMap<int, int> columns{{1, 14}, {2, 6}, {6, 10}};
    QCOMPARE(page.table->columnCount(), columns.value(family));
}

void TestRecordsPage::instrument_settings_fallbacks_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("instrument_mode");
    QTest::addColumn<int>("broken_target");  // request answered with a wrong-size reply; -1: none
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("units_zero");
    QTest::addColumn<int>("columns");

    QTest::newRow("family 4 mode read: photon flux layout") << 4 << 1 << -1 << 1 << false << 14;
    // Mode 1 drops one column in both families that have a mode: 14 become 13 in family 1, and 15
    // become 14 in family 4.
    QTest::newRow("family 1 mode read") << 1 << 1 << -1 << 1 << false << 13;
    // The instrument is really in mode 1, so a result of 0 can only be the fallback, and the 15
    // columns are the mode 0 layout.
    QTest::newRow("mode unreadable falls back to 0") << 4 << 1 << 0x40 << 0 << false << 15;
    QTest::newRow("units unreadable fall back to unit 0") << 1 << 0 << 0x61 << 0 << true << 14;
    // The instrument reports mode 1 here as well, but the page keeps 0 because it doesn't send
    // this family the question.
    QTest::newRow("family 2 asks no mode") << 2 << 1 << -1 << 0 << false << 6;
}

void TestRecordsPage::instrument_settings_fallbacks()
{
    QFETCH(int, family);
    QFETCH(int, instrument_mode);
    QFETCH(int, broken_target);
    QFETCH(int, mode);
    QFETCH(bool, units_zero);
    QFETCH(int, columns);

    Rig rig(sim::make_instrument(family, instrument_mode, 0));
    // The fault must be armed before initialize, which is when the page reads mode and units. The
    // check also keeps -1 from being turned into a huge unsigned target.
    if (broken_target >= 0)
        rig.instrument.arm({sim::FaultKind::WrongSize, {0, std::nullopt, quint32(broken_target)}, 1});
    rig.page.initialize(identity_for(family), {});

    QCOMPARE(rig.page.mode, mode);
    QCOMPARE(rig.page.table->columnCount(), columns);
    if (units_zero) {
        // The fallback is a full list of zeros and not an empty one, so each unit setting still
        // has an entry to look up.
        QCOMPARE(rig.page.unit_numbers, QList<quint16>(UNIT_COUNT, 0));
        // Unit 0 of the shipped table has no name: bare titles everywhere.
        QCOMPARE(header_texts(rig.page.table).first(), QStringLiteral("照度"));
        // A named unit stands in parentheses under its title, as in "Illuminance\n(lx)", so a
        // header without any "(" shows no unit.
        QVERIFY(!header_texts(rig.page.table).join(QString()).contains(QLatin1Char('(')));
    } else {
        QCOMPARE(rig.page.unit_numbers, sim::unit_numbers_for(family));
    }
    bool mode_asked = false;
    // The mode can be asked at either of two addresses, depending on the family, and a match at
    // one is enough. A request whose reply was broken is logged too, so the row with the
    // unreadable mode still counts as asked.
    for (const sim::SimRequest &request : rig.instrument.request_log())
        mode_asked |= (request.function == FUNCTION_MEMORY && request.target == 0x38)
                      || (request.function == FUNCTION_MEMORY_ALT && request.target == 0x40);
    QCOMPARE(mode_asked, family == 1 || family == 4);
}

void TestRecordsPage::spectral_button_follows_family()
{
    Rig rig(sim::make_instrument(6, 0, 0));
    rig.page.initialize(identity_for(6), {});
    // isHidden reads the button's own flag. The page isn't shown in this test, so isVisible would
    // be false for both families and prove nothing.
    QVERIFY(rig.page.spectral_btn->isHidden());
    rig.page.clear_device();
    QVERIFY(rig.page.spectral_btn->isHidden());  // no instrument: visibility kept
    // The same page now meets a family 1 instrument, so initialize has to bring the button back as
    // well as hide it.
    rig.instrument.set_config(sim::make_instrument(1, 0, 0));
    rig.page.initialize(identity_for(1), {});
    QVERIFY(!rig.page.spectral_btn->isHidden());
}

void TestRecordsPage::clear_device_forgets_instrument()
{
    auto rig = accepted(4, 0);
    RecordsPage &page = rig->page;
    page.append_record(ramp_record(), QStringLiteral("Desk"));
    // Taken before clearing, because the columns are meant to outlive the instrument although the
    // rows don't.
    const QStringList labels = header_texts(page.table);

    page.clear_device();
    QCOMPARE(page.ui_index, 0);
    QCOMPARE(page.mode, 0);
    QVERIFY(page.unit_numbers.isEmpty());
    QVERIFY(page.sn->text().isEmpty());
    QVERIFY(page.ver->text().isEmpty());
    QCOMPARE(page.table->rowCount(), 0);
    QCOMPARE(header_texts(page.table), labels);

    // Without an instrument the last layout's labels follow the language.
    page.set_language(false);
    const QStringList english = header_texts(page.table);
    // The family is already 0 here, so the relabelling has to work from the layout the table last
    // had, with the same number of columns.
    QCOMPARE(english.size(), labels.size());
    QCOMPARE(english.first(), QStringLiteral("Test Name"));
    QCOMPARE(english.last(), QStringLiteral("Operation"));
    QCOMPARE(page.read_btn->text(), QStringLiteral("Read Records"));
    page.set_language(true);
    QCOMPARE(header_texts(page.table), labels);
}

void TestRecordsPage::row_cells_follow_layout_and_units()
{
    // Family 4, photon flux: slots 31..42 take unit settings 48..57, 11, 12.
    // Unit setting k uses unit k, with k % 4 decimals.
    auto rig = accepted(4, 1);
    RecordsPage &page = rig->page;
    UnitTable units;
    // Slot 32 takes setting 49, and 49 % 4 is 1 decimal: "32.2". Slot 41 takes setting 11, which
    // has 3 decimals: "41.250". A wrong setting for a slot usually shows up as a wrong number of
    // decimals.
    for (int n = 0; n < UNIT_COUNT; ++n)
        units.append({n, QStringLiteral("u%1").arg(n), n % 4});
    page.units = units;
    page.unit_numbers.clear();
    for (int k = 0; k < UNIT_COUNT; ++k)
        page.unit_numbers.append(quint16(k));
    // The units were replaced directly in the page's fields, so the headers have to be rebuilt by
    // hand to match them.
    page.update_headers();

    // Thirty rows are more than a page 300 pixels high can show, which the scrolling check at the
    // end relies on. Only the first has a name.
    for (int i = 0; i < 30; ++i)
        page.append_record(ramp_record(), i == 0 ? QStringLiteral("Greenhouse 3") : QString());

    QCOMPARE(page.table->rowCount(), 30);
    QCOMPARE(row_texts(page.table, 0),
             (QStringList{"Greenhouse 3", "31", "32.2", "33.25", "34.250", "35", "36.2", "37.25", "38.250", "39",
                          "40.2", "41.250", "42", "[删除]"}));
    QCOMPARE(page.table->text(1, 0), QString());  // the name item exists even when empty
    const QAbstractItemModel *model = page.table->model();
    // The name cell keeps the default alignment of a plain table item, while value cells are
    // centred.
    QCOMPARE(model->index(0, 0).data(Qt::TextAlignmentRole).toInt(), QTableWidgetItem().textAlignment());
    QCOMPARE(model->index(0, 5).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // The buttons are painted: no widget per row.
    QVERIFY(!page.table->findChild<QPushButton *>());
    for (int col = 0; col < page.table->columnCount(); ++col)
        QCOMPARE(page.table->horizontalHeader()->sectionResizeMode(col), QHeaderView::Stretch);

    page.resize(800, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.append_record(ramp_record());
    // Guards the next check: with nothing to scroll, value and maximum would both be 0 and the
    // comparison would pass without showing anything.
    QVERIFY(page.table->verticalScrollBar()->maximum() > 0);
    QCOMPARE(page.table->verticalScrollBar()->value(), page.table->verticalScrollBar()->maximum());
}

void TestRecordsPage::failing_record_adds_no_row()
{
    Rig rig(sim::make_instrument(1, 0, 0));
    RecordsPage &page = rig.page;
    // The record is well formed, so the missing layout is the only thing that can make this throw.
    QVERIFY_THROWS_EXCEPTION(LayoutError, page.append_record(ramp_record()));  // no instrument
    page.initialize(identity_for(1), {});
    QVERIFY_THROWS_EXCEPTION(ProtocolError, page.append_record(ramp_record().left(195)));
    QCOMPARE(page.table->rowCount(), 0);

    // In a batch the records before the failure become rows, nothing after it.
    QByteArray second = ramp_record();
    // Slot 0 of the second record becomes 7 instead of 0.25. Family 1 shows that slot in its first
    // column, so the two surviving rows can be told apart and their order checked.
    const float seven = 7.0f;
    std::memcpy(second.data(), &seven, 4);
    // The third record is one byte too long. The fourth is good, but it comes after the failure
    // and must not turn into a row.
    QVERIFY_THROWS_EXCEPTION(ProtocolError,
                             page.append_records({ramp_record(), second, ramp_record() + "x", ramp_record()}, {}));
    QCOMPARE(page.table->rowCount(), 2);
    QCOMPARE(test::button_text(page.table, 1), QStringLiteral("删除"));
    QVERIFY(page.table->text(0, 0).startsWith(QLatin1String("0.")));
    QVERIFY(page.table->text(1, 0).startsWith(QLatin1String("7")));
}

void TestRecordsPage::probe_names_and_zq_t4_cycle()
{
    // Shipped probe table: 5A510001 ZQ-A1, 5A510004 ZQ-T4; 12345678 is unknown.
    auto rig = accepted(6);
    RecordsPage &page = rig->page;
    // Consecutive ZQ-T4 records step through UVC, UVB and UVA and then start again at UVC. Any
    // other code, known or not, restarts the cycle, so the ones after ZQ-A1 and after 12345678
    // read UVC.
    const QList<quint32> codes{0x5A510004, 0x5A510004, 0x5A510004, 0x5A510004, 0x5A510001,
                               0x5A510004, 0x12345678, 0x5A510004, 0x5A510004};
    for (quint32 code : codes)
        page.append_record(probe_record(code), QStringLiteral("n"));
    QStringList probes;
    for (int row = 0; row < page.table->rowCount(); ++row)
        probes.append(page.table->text(row, 1));
    QCOMPARE(probes, (QStringList{"ZQ-T4（UVC）", "ZQ-T4（UVB）", "ZQ-T4（UVA）", "ZQ-T4（UVC）", "ZQ-A1",
                                  "ZQ-T4（UVC）", "", "ZQ-T4（UVC）", "ZQ-T4（UVB）"}));

    // Deleting rows doesn't restart the cycle; a failing record doesn't advance it.
    page.delete_row(0);
    QVERIFY_THROWS_EXCEPTION(ProtocolError, page.append_record(QByteArray(4, '\x04')));
    // The last ZQ-T4 row was UVB, so UVA comes next. Had the deletion or the failed record
    // restarted the cycle, this would read UVC.
    page.append_record(probe_record(0x5A510004));
    QCOMPARE(page.table->text(page.table->rowCount() - 1, 1), QStringLiteral("ZQ-T4（UVA）"));
}

void TestRecordsPage::batch_equals_single_appends_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::newRow("family 4 with names") << 4 << 0;
    QTest::newRow("family 6 probes") << 6 << 0;
    QTest::newRow("family 1 photon flux") << 1 << 1;
}

void TestRecordsPage::batch_equals_single_appends()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    const sim::SimConfig config = sim::make_instrument(family, mode, 40);
    QVERIFY(config.records.size() == 40);

    auto single = accepted(family, mode);
    // value gives an empty name where the list has none, while indexing past its end would not be
    // allowed.
    for (qsizetype i = 0; i < config.records.size(); ++i)
        single->page.append_record(config.records[i], config.names.value(i));
    auto batch = accepted(family, mode);
    // Split into 25 and 15 so that the second batch lands on a table that already has rows, and
    // any probe cycle has to carry on across the join.
    batch->page.append_records(config.records.mid(0, 25), config.names.mid(0, 25));
    batch->page.append_records(config.records.mid(25), config.names.mid(25));

    QCOMPARE(batch->page.table->rowCount(), 40);
    QCOMPARE(all_rows(batch->page.table), all_rows(single->page.table));
}

void TestRecordsPage::delete_finds_row_by_button()
{
    auto rig = accepted(4);
    RecordsPage &page = rig->page;
    for (const char *name : {"r0", "r1", "r2", "r3", "r4"})
        page.append_record(ramp_record(), QString::fromLatin1(name));
    // Removing r1 and then r0 leaves r2, r3 and r4. The button in row 1 must now delete r3, its
    // present row, although r3 was the fourth row made.
    page.delete_row(1);
    page.delete_row(0);
    page.resize(900, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(test::click_button(page.table, 1));  // r3, now in row 1

    QStringList names;
    for (int row = 0; row < page.table->rowCount(); ++row)
        names.append(page.table->text(row, 0));
    QCOMPARE(names, (QStringList{"r2", "r4"}));

    // Rows that aren't there, and a click beside a button, delete nothing.
    page.delete_row(-1);
    // Two rows are left, so 2 is the first index past the end.
    page.delete_row(2);
    const QRect button = page.table->button_rect(0);
    const QRect cell = page.table->visualRect(page.table->model()->index(0, page.table->columnCount() - 1));
    // Makes sure there is a strip of cell above the button; without it the click at the cell's top
    // edge would hit the button.
    QVERIFY(button.top() > cell.top());
    QTest::mouseClick(page.table->viewport(), Qt::LeftButton, {}, QPoint(button.center().x(), cell.top()));
    QTest::mouseClick(page.table->viewport(), Qt::LeftButton, {},
                      page.table->visualRect(page.table->model()->index(0, 1)).center());
    QCOMPARE(page.table->rowCount(), 2);
}

void TestRecordsPage::rows_scrolled_near_get_their_buttons()
{
    // Far more rows than the view shows: every row has its button, none a widget.
    const int rows = 400;
    auto rig = accepted(4);
    RecordsPage &page = rig->page;
    // The page is shown before the batch arrives, so the 400 rows go into a live view and not one
    // that is laid out later.
    page.resize(900, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QList<QByteArray> raws;
    QStringList names;
    for (int i = 0; i < rows; ++i) {
        raws.append(ramp_record());
        names.append(QStringLiteral("r%1").arg(i));
    }
    page.append_records(raws, names);
    QCOMPARE(test::button_text(page.table, rows - 1), QStringLiteral("删除"));
    QVERIFY(!page.table->findChild<QPushButton *>());

    page.set_language(false);
    page.table->scrollToTop();
    QCOMPARE(test::button_text(page.table, 0), QStringLiteral("Delete"));
    QVERIFY(test::click_button(page.table, 0));
    QCOMPARE(page.table->rowCount(), rows - 1);
    QCOMPARE(page.table->text(0, 0), QStringLiteral("r1"));
    // After the first deletion r1 to r399 fill rows 0 to 398, so row 398 holds r399. Once that is
    // gone, 398 rows remain and the last one, row 397, holds r398.
    QVERIFY(test::click_button(page.table, rows - 2));
    QCOMPARE(page.table->rowCount(), rows - 2);
    QCOMPARE(page.table->text(rows - 3, 0), QStringLiteral("r%1").arg(rows - 2));
}

void TestRecordsPage::clear_asks_first_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("rows_after");

    // Yes is queued here too, but the table would be empty either way; what counts is that no
    // question was recorded.
    QTest::newRow("empty table asks nothing") << 0 << true << true << 0;
    QTest::newRow("no keeps the rows") << 3 << true << false << 3;
    QTest::newRow("yes clears") << 3 << true << true << 0;
    QTest::newRow("yes clears, english") << 2 << false << true << 0;
}

void TestRecordsPage::clear_asks_first()
{
    QFETCH(int, rows);
    QFETCH(bool, chinese);
    QFETCH(bool, answer);
    QFETCH(int, rows_after);

    auto rig = accepted(1);
    RecordsPage &page = rig->page;
    page.set_language(chinese);
    for (int i = 0; i < rows; ++i)
        page.append_record(ramp_record());
    ScriptedPrompt prompt;
    // The click runs the handler before it returns, so the answer has to be waiting before the
    // button is pressed.
    prompt.answers.enqueue(answer);

    page.clear_btn->click();

    QCOMPARE(page.table->rowCount(), rows_after);
    if (rows == 0) {
        QVERIFY(prompt.asked.isEmpty());
        // With no question asked, reading the first recorded one below would be out of range.
        return;
    }
    QCOMPARE(prompt.asked.size(), 1);
    QCOMPARE(prompt.asked[0].kind, ScriptedPrompt::Kind::Question);
    QCOMPARE(prompt.asked[0].title, chinese ? QStringLiteral("提示") : QStringLiteral("Tip"));
    QCOMPARE(prompt.asked[0].text, chinese ? QStringLiteral("清除数据将会清除所有的记录，是否确认清除?")
                                           : QStringLiteral("Clear data will clear all records. Are you sure you "
                                                            "want to clear it?"));
}

void TestRecordsPage::language_switch_both_ways()
{
    auto rig = accepted(4);
    RecordsPage &page = rig->page;
    QByteArray flicker_free = ramp_record();
    put_marker(flicker_free, 7, NO_FLASH);  // the "Percent" column
    put_marker(flicker_free, 6, NO_DATA);
    page.append_record(flicker_free, QStringLiteral("No"));
    page.append_record(ramp_record(), QStringLiteral("Desk"));
    const QStringList chinese_headers = header_texts(page.table);
    const QList<QStringList> chinese_rows = all_rows(page.table);
    // The name takes column 0, so slot k sits in column k + 1: slots 6 and 7 show up in columns 7
    // and 8.
    QCOMPARE(chinese_rows[0].mid(7, 2), (QStringList{"----", "无频闪"}));

    page.set_language(false);
    QCOMPARE(page.info_box->title(), QStringLiteral("Device information"));
    QCOMPARE(page.sn_label->text(), QStringLiteral("SN:"));
    QCOMPARE(page.ver_label->text(), QStringLiteral("Firmware Version:"));
    QCOMPARE(page.clear_btn->text(), QStringLiteral("Clear Data"));
    QCOMPARE(page.export_btn->text(), QStringLiteral("Export Excel"));
    QCOMPARE(page.spectral_btn->text(), QStringLiteral("Spectral Data"));
    const QStringList english_headers = header_texts(page.table);
    QCOMPARE(english_headers.size(), chinese_headers.size());
    QCOMPARE(english_headers.first(), QStringLiteral("Test Name"));
    // The unit follows the title on a line of its own, inside the same header text.
    QCOMPARE(english_headers[1], QStringLiteral("Illuminance\n(lx)"));
    QCOMPARE(english_headers.last(), QStringLiteral("Operation"));
    QCOMPARE(row_texts(page.table, 0).mid(7, 2), (QStringList{"----", "No"}));
    QCOMPARE(row_texts(page.table, 0).last(), QStringLiteral("[Delete]"));
    QCOMPARE(row_texts(page.table, 1).last(), QStringLiteral("[Delete]"));

    page.set_language(true);
    QCOMPARE(header_texts(page.table), chinese_headers);
    // The name "No" lies outside the last column, so it follows the language too.
    QList<QStringList> expected = chinese_rows;
    // In English "No" is also the text of a flicker-free cell. The switch back goes by the text,
    // so this name turns Chinese while "Desk" and the numbers return unchanged.
    expected[0][0] = QStringLiteral("无频闪");
    QCOMPARE(all_rows(page.table), expected);
}

// A row keeps the texts it was made with: the language rewrite reaches a
// name only at a switch after it was typed, and a column that went takes its
// cells for good, as a table of items would.
void TestRecordsPage::cells_keep_what_they_were_made_with()
{
    auto rig = accepted(4);
    RecordsPage &page = rig->page;
    page.set_language(false);
    QByteArray flicker_free = ramp_record();
    put_marker(flicker_free, 7, NO_FLASH);
    page.append_record(flicker_free, QStringLiteral("Desk"));
    QCOMPARE(page.table->text(0, 8), QStringLiteral("No"));

    QVERIFY(page.model->setData(page.model->index(0, 0), QStringLiteral("无频闪")));
    QCOMPARE(page.table->text(0, 0), QStringLiteral("无频闪"));  // no switch since it was typed
    // The page is already in English, yet the call still rewrites the cells; setting the same
    // language again is not skipped.
    page.set_language(false);
    QCOMPARE(page.table->text(0, 0), QStringLiteral("No"));
    QCOMPARE(page.table->text(0, 8), QStringLiteral("No"));
    page.set_language(true);
    QCOMPARE(page.table->text(0, 0), QStringLiteral("无频闪"));
    QCOMPARE(page.table->text(0, 8), QStringLiteral("无频闪"));
    QVERIFY(!page.model->setData(page.model->index(0, 3), QStringLiteral("x")));  // only names

    const QStringList labels = page.model->labels();
    const QStringList before = all_rows(page.table)[0];
    // With five labels, column 4 becomes the buttons' column and those after it go. Restoring the
    // labels brings the columns back but not their texts.
    page.model->set_labels(labels.mid(0, 5));
    page.model->set_labels(labels);
    QStringList after = before.mid(0, 5);  // columns 0..4 stayed (4 under the buttons meanwhile)
    // Family 4 has 15 labels in this mode: five cells kept, nine blank, then the button, which is
    // painted for the row and so isn't lost.
    while (after.size() < labels.size() - 1)
        after.append(QString());
    after.append(QStringLiteral("[删除]"));
    QCOMPARE(all_rows(page.table)[0], after);
    // Rows read after it have all their cells.
    page.append_record(ramp_record(), QStringLiteral("Next"));
    // The last column before the buttons, one of those left blank in the older row.
    QCOMPARE(page.table->text(1, labels.size() - 2).isEmpty(), false);

    // The export's writer hands one list back for row after row (a short
    // row after a full one, a full one after a short one): each time it
    // holds what the table shows, the buttons' column left out.
    const TableSource source = page.export_source();
    QVERIFY(source.fill);
    // Starts too long and full of stale text: 18 entries where a row needs 14. The fill has to cut
    // the list to size as well as overwrite it.
    QStringList cells(labels.size() + 3, QStringLiteral("left over"));
    // Row 1 is full and row 0 mostly blank, so alternating them would reveal texts left behind
    // from the row before.
    for (const int row : {1, 0, 1, 0}) {
        source.fill(row, cells);
        QCOMPARE(cells, all_rows(page.table)[row].mid(0, labels.size() - 1));
    }
}

void TestRecordsPage::double_click_edits_only_names_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("editor");

    QTest::newRow("family 4 name cell") << 4 << 0 << true;
    QTest::newRow("family 6 name cell") << 6 << 0 << true;
    QTest::newRow("family 4 value cell") << 4 << 2 << false;
    QTest::newRow("family 6 probe cell") << 6 << 1 << false;
    // Family 1 has no name column; its first cell is a measured value, so being in column 0 isn't
    // enough to be editable.
    QTest::newRow("family 1 first cell") << 1 << 0 << false;
    QTest::newRow("family 5 value cell") << 5 << 3 << false;
}

void TestRecordsPage::double_click_edits_only_names()
{
    QFETCH(int, family);
    QFETCH(int, column);
    QFETCH(bool, editor);

    auto rig = accepted(family);
    RecordsPage &page = rig->page;
    // One record serves all families here: they share the record size, and family 6 finds a known
    // probe code in slot 0.
    page.append_record(probe_record(0x5A510001), QStringLiteral("Bench"));
    page.resize(1000, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    const QRect cell = page.table->visualRect(page.table->model()->index(0, column));
    // An item view takes a double click only on the cell its press selected.
    QTest::mouseClick(page.table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(page.table->viewport(), Qt::LeftButton, {}, cell.center());
    // The only line edit in the viewport is an open cell editor.
    auto *line = page.table->viewport()->findChild<QLineEdit *>();
    QCOMPARE(line != nullptr, editor);
    if (editor) {
        line->setText(QStringLiteral("Renamed"));
        QTest::keyClick(line, Qt::Key_Return);
        // Qt's item delegate commits on Return through a queued call, so the new name arrives only
        // after events have run; a plain comparison could be too early.
        QTRY_COMPARE(page.table->text(0, 0), QStringLiteral("Renamed"));
    }
}

// Creates the application object that widgets need and runs the tests. The generated moc code is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRecordsPage)
#include "tst_records_page.moc"
