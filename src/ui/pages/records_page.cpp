#include "ui/pages/records_page.h"

#include "records/acceptance.h"
#include "records/access_denied.h"
#include "records/initialization_error.h"
#include "records/colour.h"
#include "records/row_texts.h"
#include "ui/export/excel_export.h"
#include "ui/export/report_export.h"
#include "ui/pages/records_model.h"
#include "ui/pages/records_view.h"
#include "ui/prompt.h"
#include "ui/read/read_host.h"
#include "ui/spectrum/spectrum_dialog.h"
#include "ui/widgets/keys.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/window_memory.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace orvantis {

namespace {

}  // namespace

RecordsPage::RecordsPage(SpectralDevice &device_, std::function<bool()> connected_, QWidget *parent)
    : QWidget(parent), device(device_), connected(std::move(connected_)), units(load_units()), probes(load_probes())
{
    info_box = new QGroupBox(this);
    sn_label = new QLabel(info_box);
    sn = new QLineEdit(info_box);
    ver_label = new QLabel(info_box);
    ver = new QLineEdit(info_box);
    for (QLineEdit *edit : {sn, ver}) {
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignCenter);
    }
    auto *info_layout = new QGridLayout(info_box);
    info_layout->addWidget(sn_label, 0, 0);
    info_layout->addWidget(sn, 0, 1);
    info_layout->addWidget(ver_label, 0, 2);
    info_layout->addWidget(ver, 0, 3);

    read_btn = new QPushButton(this);
    clear_btn = new QPushButton(this);
    export_btn = new QPushButton(this);
    spectral_btn = new QPushButton(this);
    report_btn = new QPushButton(this);
    report_btn->setVisible(false);  // families without spectra; the others report from the spectrum dialog

    auto *top = new QHBoxLayout;
    top->addWidget(info_box);
    top->addStretch();
    for (QPushButton *button : {read_btn, clear_btn, export_btn, spectral_btn, report_btn}) {
        button->setMinimumSize(200, 35);
        // Return in the table or a name editor reaches the window, a dialog,
        // which would press its default button: there must be none.
        button->setAutoDefault(false);
        press_on_return(button);  // the focused button, and only it
        top->addWidget(button);
    }
    click_shortcut(read_btn, READ_KEYS);
    click_shortcut(export_btn, EXPORT_KEYS);
    click_shortcut(spectral_btn, SPECTRAL_KEYS);

    model = new RecordsModel(units, probes, this);
    table = new RecordsView(model, this);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A long record name is elided on its one line rather than wrapped and
    // cut by the row height.
    table->setWordWrap(false);
    // Tab and Shift+Tab leave the table for the buttons; the arrows move
    // inside it.
    table->setTabKeyNavigation(false);

    // First run: an empty table says what to do. A label over the viewport,
    // not a row; clicks go through it.
    hint = new QLabel(table->viewport());
    hint->setObjectName(QStringLiteral("instrument_hint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    table->viewport()->installEventFilter(this);
    // Stretched while every title, unit and value fits; else each column as
    // wide as its content, and the table scrolls sideways.
    new ColumnFit(table);
    // Widths the user drags are kept per layout (family, mode, columns).
    remember(table->horizontalHeader(), QStringLiteral("records/columns"), [this] {
        return QStringLiteral("%1-%2-%3")
            .arg(_shown_layout.family)
            .arg(_shown_layout.mode)
            .arg(table->horizontalHeader()->count());
    });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table);

    connect(read_btn, &QPushButton::clicked, this, &RecordsPage::read_records);
    connect(clear_btn, &QPushButton::clicked, this, &RecordsPage::clear_records);
    connect(export_btn, &QPushButton::clicked, this, &RecordsPage::export_excel);
    connect(spectral_btn, &QPushButton::clicked, this, &RecordsPage::open_spectrum);
    connect(report_btn, &QPushButton::clicked, this, &RecordsPage::save_report);
    connect(table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { edit_name(index.row(), index.column()); });
    connect(table, &RecordsView::delete_clicked, this, &RecordsPage::delete_row);
    // Keyboard: Delete removes the current row, F2 renames it (families 4 and 6).
    table->installEventFilter(this);
    // Screen readers name the two fields by their labels.
    sn_label->setBuddy(sn);
    ver_label->setBuddy(ver);

    read_host = new ReadHost(this, {[this](bool enabled) { _set_read_enabled(enabled); },
                                    [this](const ReadResult &result) { _records_loaded(result); },
                                    [this] { return chinese; }});
    _export = std::make_unique<ExcelExport>(
        this, [this] { return chinese; },
        ExportTable{[this] { return table->rowCount() == 0; }, [this] { return export_source(); },
                    [this] { model->clear(); }, 0});

    // Rows come and go through loads, deletes, clears and exports alike.
    connect(model, &QAbstractItemModel::rowsInserted, this, &RecordsPage::_update_actions);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RecordsPage::_update_actions);
    connect(model, &QAbstractItemModel::modelReset, this, &RecordsPage::_update_actions);

    _apply_texts();
}

RecordsPage::~RecordsPage()
{
    // The model goes later, with the children, when the buttons this would
    // update may be gone already.
    model->disconnect(this);
}

void RecordsPage::initialize(const Identity &identity, const ModelTable &models)
{
    const ModelEntry model = accept_instrument(identity, models);
    // Unreadable settings never refuse the instrument: unit 0 everywhere, mode 0.
    const InstrumentSettings settings = read_settings(device, model.ui_index);

    sn->setText(QString::number(identity.serial_number));
    ver->setText(firmware_text(identity.firmware));
    meter_number = identity.meter_number;
    ui_index = model.ui_index;
    unit_numbers = settings.unit_numbers;
    mode = settings.mode;
    spectral_btn->setVisible(ui_index != 6);
    report_btn->setVisible(!has_spectrum(ui_index));
    update_headers();
    update_instrument_state();
}

void RecordsPage::clear_device()
{
    sn->clear();
    ver->clear();
    model->clear();
    ui_index = 0;
    mode = 0;
    unit_numbers.clear();
    _denied_node.clear();
    update_instrument_state();
}

void RecordsPage::update_instrument_state()
{
    _update_actions();
    emit instrument_changed();
}

void RecordsPage::show_no_permission(const QString &node)
{
    _denied_node = node;
    _update_actions();
}

QString RecordsPage::instrument_hint() const
{
    if (!_denied_node.isEmpty())
        return no_permission_text(chinese, _denied_node);
    return chinese ? QStringLiteral("请用 USB 线连接仪器") : QStringLiteral("Connect the instrument with a USB cable");
}

void RecordsPage::_update_actions()
{
    const bool ready = connected();
    const bool rows = table->rowCount() > 0;
    read_btn->setEnabled(!_reading && ready);
    spectral_btn->setEnabled(!_reading && ready);
    clear_btn->setEnabled(!_reading && (ready || rows));
    export_btn->setEnabled(!_reading && (ready || rows));
    report_btn->setEnabled(!_reading && rows);

    const bool waiting = !ready && !rows;
    hint->setText(instrument_hint());
    hint->setVisible(waiting);
    // A screen reader hears the line when it enters the table.
    table->setAccessibleDescription(waiting ? hint->text() : QString());
}

void RecordsPage::set_language(bool chinese_)
{
    chinese = chinese_;
    _apply_texts();
    update_headers();
    // The no-flicker cells and the delete buttons follow.
    model->set_language(chinese);
}

void RecordsPage::append_record(const QByteArray &raw, const QString &name)
{
    append_records({raw}, {name});
}

void RecordsPage::append_records(const QList<QByteArray> &raws, const QStringList &names)
{
    // A failing record adds no row and leaves no half-made one behind.
    const RowContext context{ui_index, mode, unit_numbers, units, probes, chinese};
    const int before = model->rowCount();
    const std::exception_ptr failure = model->append(context, raws, names, _zq_t4_group);
    if (model->rowCount() > before)
        table->scrollToBottom();
    if (failure)
        std::rethrow_exception(failure);
}

void RecordsPage::delete_row(int row) { model->remove_row(row); }

bool RecordsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table->viewport() && event->type() == QEvent::Resize) {
        hint->setGeometry(table->viewport()->rect());
        return false;
    }
    if (watched == table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int row = table->currentRow();
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && row >= 0) {
            // The current row only, even when more are selected: what its own button does.
            model->remove_row(row);
            return true;
        }
        if (key->key() == Qt::Key_F2 && row >= 0) {
            edit_name(row, table->currentColumn());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecordsPage::clear_records()
{
    if (table->rowCount() == 0)
        return;
    if (!ask(this, chinese, QStringLiteral("清除数据将会清除所有的记录，是否确认清除?"),
             QStringLiteral("Clear data will clear all records. Are you sure you want to clear it?")))
        return;
    model->clear();
}

void RecordsPage::edit_name(int row, int col)
{
    if (!has_name_column(ui_index) || col != 0)
        return;
    const QModelIndex index = model->index(row, col);
    if (model->flags(index) & Qt::ItemIsEditable)
        table->edit(index);
}

const Layout &RecordsPage::spec() const { return orvantis::spec(ui_index, mode); }

void RecordsPage::update_headers()
{
    if (ui_index == 0) {
        const ShownLayout &shown = _shown_layout;
        if (const std::optional<QStringList> labels =
                header_labels(shown.family, shown.mode, shown.unit_numbers, units, chinese))
            model->set_labels(*labels);
        return;
    }
    if (const std::optional<QStringList> labels = header_labels(ui_index, mode, unit_numbers, units, chinese))
        _apply_headers(*labels);
}

void RecordsPage::_apply_headers(const QStringList &labels)
{
    _shown_layout = {ui_index, mode, unit_numbers};
    // A new column count moves the last column; the delete buttons follow it.
    model->set_labels(labels);
}

QString RecordsPage::formatted(const SlotValue &value, int index) const
{
    if (std::holds_alternative<QString>(value))
        return std::get<QString>(value);
    return orvantis::formatted(value, unit_of(units, unit_numbers, index).decimals);
}

void RecordsPage::read_records()
{
    if (read_host->running() || !connected())
        return;
    prepare_import();
    // The question ran the event loop: the instrument may have been pulled
    // out or swapped behind it. The same check again; its Yes has exported.
    if (read_host->running() || !connected())
        return;
    read_host->start(record_reader(device, ui_index));
}

void RecordsPage::_set_read_enabled(bool enabled)
{
    _reading = !enabled;
    _update_actions();
}

void RecordsPage::_records_loaded(const ReadResult &result)
{
    const Message failed = load_failure_message();
    // The headers come first and from the result's settings; when the
    // instrument reports settings no layout or unit serves, nothing changes.
    std::optional<QStringList> labels;
    try {
        labels = header_labels(ui_index, result.mode, result.unit_numbers, units, chinese);
    } catch (const std::exception &) {
        msg(this, chinese, failed.cn, failed.en);
        return;
    }
    unit_numbers = result.unit_numbers;
    mode = result.mode;
    if (labels)
        _apply_headers(*labels);
    _zq_t4_group = 0;
    try {
        append_records(result.records, result.names);
    } catch (const std::exception &) {
        msg(this, chinese, failed.cn, failed.en);
    }
}

bool RecordsPage::export_excel() { return _export->export_excel(); }
bool RecordsPage::export_failed() { return _export->export_failed(); }
bool RecordsPage::prepare_import() { return _export->prepare_import(); }

TableSource RecordsPage::export_source() const { return model->export_source(); }

TableTexts RecordsPage::export_texts() const
{
    const TableSource source = export_source();
    TableTexts texts{source.header, {}};
    texts.rows.reserve(source.rows);
    for (qsizetype row = 0; row < source.rows; ++row)
        texts.rows.append(source.row(row));
    return texts;
}

void RecordsPage::open_spectrum()
{
    if (!connected() || ui_index == 0)
        return;
    // The dialog reads with the family it was opened for: once this page
    // holds another instrument (or none), its reads must not start.
    const QString serial = sn->text();
    const int family = ui_index;
    SpectrumDialog dialog(
        device, [this, serial, family] { return connected() && ui_index == family && sn->text() == serial; },
        ui_index, mode, unit_numbers, units, chinese, this);
    connect(this, &RecordsPage::instrument_changed, &dialog, &SpectrumDialog::update_actions);
    dialog.report_meter = report_meter();
    dialog.exec();
}

ReportData RecordsPage::report_meter() const
{
    ReportData data;
    data.serial = sn->text();
    data.model = meter_number;
    data.firmware = ver->text();
    data.version = QStringLiteral(ORVANTIS_VERSION);
    return data;
}

ReportData RecordsPage::report_data() const
{
    ReportData data = report_meter();
    data.family = ui_index;
    data.mode = mode;
    data.chinese = chinese;
    data.exported = QDateTime::currentDateTime();
    try {
        data.columns = report_columns(ui_index, mode, unit_numbers, units, chinese);
    } catch (const LayoutError &) {
        return data;  // no layout, no rows
    }
    const int first = has_name_column(ui_index) ? 1 : 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        ReportRecord record{quint32(row + 1), first ? model->text(row, 0) : QString(), {}, {}};
        for (qsizetype column = 0; column < data.columns.size(); ++column)
            record.values.append(model->text(row, first + int(column)));
        data.records.append(std::move(record));
    }
    return data;
}

bool RecordsPage::save_report()
{
    if (model->rowCount() == 0 || ui_index == 0)
        return false;
    return orvantis::save_report(this, report_data());
}

void RecordsPage::_apply_texts()
{
    info_box->setTitle(chinese ? QStringLiteral("仪器信息") : QStringLiteral("Device information"));
    sn_label->setText(chinese ? QStringLiteral("SN号：") : QStringLiteral("SN:"));
    ver_label->setText(chinese ? QStringLiteral("版本号：") : QStringLiteral("Firmware Version:"));
    read_btn->setText(chinese ? QStringLiteral("读取测量记录") : QStringLiteral("Read Records"));
    clear_btn->setText(chinese ? QStringLiteral("清除数据") : QStringLiteral("Clear Data"));
    export_btn->setText(chinese ? QStringLiteral("导出Excel") : QStringLiteral("Export Excel"));
    spectral_btn->setText(chinese ? QStringLiteral("光谱数据") : QStringLiteral("Spectral Data"));
    report_btn->setText(chinese ? QStringLiteral("报告…") : QStringLiteral("Report…"));
    read_btn->setToolTip(shortcut_tooltip(read_btn->text(), READ_KEYS, chinese));
    export_btn->setToolTip(shortcut_tooltip(export_btn->text(), EXPORT_KEYS, chinese));
    spectral_btn->setToolTip(shortcut_tooltip(spectral_btn->text(), SPECTRAL_KEYS, chinese));
    table->setAccessibleName(chinese ? QStringLiteral("测量记录") : QStringLiteral("Records"));
    _update_actions();  // the hint's language
}

}  // namespace orvantis
