#include "ui/pages/records_page.h"

#include "records/acceptance.h"
#include "records/access_denied.h"
#include "records/initialization_error.h"
#include "records/row_texts.h"
#include "ui/export/excel_export.h"
#include "ui/prompt.h"
#include "ui/read/read_host.h"
#include "ui/spectrum/spectrum_dialog.h"
#include "ui/widgets/keys.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/row_buttons.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace orvantis {

namespace {

const QString NO_FLASH_CN = QStringLiteral("无频闪");
const QString NO_FLASH_EN = QStringLiteral("No");

QString delete_text(bool chinese) { return chinese ? QStringLiteral("删除") : QStringLiteral("Delete"); }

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

    auto *top = new QHBoxLayout;
    top->addWidget(info_box);
    top->addStretch();
    for (QPushButton *button : {read_btn, clear_btn, export_btn, spectral_btn}) {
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

    table = new QTableWidget(this);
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

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table);

    connect(read_btn, &QPushButton::clicked, this, &RecordsPage::read_records);
    connect(clear_btn, &QPushButton::clicked, this, &RecordsPage::clear_records);
    connect(export_btn, &QPushButton::clicked, this, &RecordsPage::export_excel);
    connect(spectral_btn, &QPushButton::clicked, this, &RecordsPage::open_spectrum);
    connect(table, &QTableWidget::cellDoubleClicked, this, &RecordsPage::edit_name);
    // Delete buttons only for the rows near the viewport; they follow
    // scrolling, resizing, row changes and a moved last column by themselves.
    _buttons = std::make_unique<RowButtons>(table, 0, [this] { return _make_delete_button(); });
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
        ExportTable{[this] { return table->rowCount() == 0; }, [this] { return export_texts(); },
                    [this] { table->setRowCount(0); }, 0});

    // Rows come and go through loads, deletes, clears and exports alike.
    QAbstractItemModel *model = table->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &RecordsPage::_update_actions);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RecordsPage::_update_actions);
    connect(model, &QAbstractItemModel::modelReset, this, &RecordsPage::_update_actions);

    _apply_texts();
}

RecordsPage::~RecordsPage()
{
    // The table goes later, with the children, and resets its model on the
    // way out, when the buttons this would update may be gone already.
    table->model()->disconnect(this);
}

void RecordsPage::initialize(const Identity &identity, const ModelTable &models)
{
    const ModelEntry model = accept_instrument(identity, models);
    // Unreadable settings never refuse the instrument: unit 0 everywhere, mode 0.
    const InstrumentSettings settings = read_settings(device, model.ui_index);

    sn->setText(QString::number(identity.serial_number));
    ver->setText(firmware_text(identity.firmware));
    ui_index = model.ui_index;
    unit_numbers = settings.unit_numbers;
    mode = settings.mode;
    spectral_btn->setVisible(ui_index != 6);
    update_headers();
    update_instrument_state();
}

void RecordsPage::clear_device()
{
    sn->clear();
    ver->clear();
    table->setRowCount(0);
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

    const QString &from = chinese ? NO_FLASH_EN : NO_FLASH_CN;
    const QString &to = chinese ? NO_FLASH_CN : NO_FLASH_EN;
    const QString button_text = delete_text(chinese);
    const int last = table->columnCount() - 1;
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int col = 0; col < last; ++col) {
            QTableWidgetItem *item = table->item(row, col);
            if (item && item->text() == from)
                item->setText(to);
        }
    }
    _buttons->for_each([&](QPushButton *button) { button->setText(button_text); });
}

void RecordsPage::append_record(const QByteArray &raw, const QString &name)
{
    append_records({raw}, {name});
}

void RecordsPage::append_records(const QList<QByteArray> &raws, const QStringList &names)
{
    // Everything that can fail happens before the table changes, so a failing
    // record adds no row and leaves no half-filled one behind.
    const RowContext context{ui_index, mode, unit_numbers, units, probes, chinese};
    const RowBatch batch = rows_texts(context, raws, names, _zq_t4_group);
    const QList<RowTexts> &rows = batch.rows;

    if (!rows.isEmpty()) {
        // One row-count change, then the items; buttons only near the
        // viewport (see RowButtons).
        const bool named = has_name_column(ui_index);
        const int first = table->rowCount();
        table->setUpdatesEnabled(false);
        table->setRowCount(first + int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const RowTexts &row = rows[r];
            int col = 0;
            if (named)
                table->setItem(first + r, col++, new QTableWidgetItem(row.name));
            for (const QString &text : row.values) {
                auto *item = new QTableWidgetItem(text);
                item->setTextAlignment(Qt::AlignCenter);
                table->setItem(first + r, col++, item);
            }
        }
        table->setUpdatesEnabled(true);
        table->scrollToBottom();
        _buttons->sync();
    }
    if (batch.failure)
        std::rethrow_exception(batch.failure);
}

void RecordsPage::delete_button(QWidget *button)
{
    const int row = _buttons->row_of(button);
    if (row >= 0)
        table->removeRow(row);
}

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
            table->removeRow(row);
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
    table->setRowCount(0);
}

void RecordsPage::edit_name(int row, int col)
{
    if (!has_name_column(ui_index) || col != 0)
        return;
    if (QTableWidgetItem *item = table->item(row, col))
        table->editItem(item);
}

const Layout &RecordsPage::spec() const { return orvantis::spec(ui_index, mode); }

void RecordsPage::update_headers()
{
    if (const std::optional<QStringList> labels = header_labels(ui_index, mode, unit_numbers, units, chinese))
        _apply_headers(*labels);
}

void RecordsPage::_apply_headers(const QStringList &labels)
{
    // A new column count moves the last column; the delete buttons follow it.
    table->setColumnCount(int(labels.size()));
    table->setHorizontalHeaderLabels(labels);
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

TableTexts RecordsPage::export_texts() const
{
    TableTexts texts;
    QStringList labels;
    for (int col = 0; col < table->columnCount(); ++col) {
        const QTableWidgetItem *item = table->horizontalHeaderItem(col);
        labels.append(item ? item->text() : QString());
    }
    texts.header = exported_headers(labels);
    const int columns = int(texts.header.size());  // not the delete buttons
    const int rows = table->rowCount();
    texts.rows.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        cells.reserve(std::max(columns, 0));
        for (int col = 0; col < columns; ++col) {
            const QTableWidgetItem *item = table->item(row, col);
            cells.append(item ? item->text() : QString());
        }
        texts.rows.append(std::move(cells));
    }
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
    dialog.exec();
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
    read_btn->setToolTip(shortcut_tooltip(read_btn->text(), READ_KEYS, chinese));
    export_btn->setToolTip(shortcut_tooltip(export_btn->text(), EXPORT_KEYS, chinese));
    spectral_btn->setToolTip(shortcut_tooltip(spectral_btn->text(), SPECTRAL_KEYS, chinese));
    table->setAccessibleName(chinese ? QStringLiteral("测量记录") : QStringLiteral("Records"));
    _buttons->set_namer([this](int row) {
        return chinese ? QStringLiteral("删除第%1行").arg(row + 1) : QStringLiteral("Delete row %1").arg(row + 1);
    });
    _update_actions();  // the hint's language
}

QPushButton *RecordsPage::_make_delete_button()
{
    auto *button = new QPushButton(delete_text(chinese));
    button->setAutoDefault(false);  // see the action buttons
    // Out of the Tab chain, so that Tab leaves the table at once; the Delete
    // key removes the current row, and a click leaves the focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("min-height:12px;padding:0px"));
    connect(button, &QPushButton::clicked, this, [this, button] { delete_button(button); });
    return button;
}


}  // namespace orvantis
