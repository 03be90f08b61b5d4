#include "ui/spectrum/spectrum_dialog.h"

#include "records/acceptance.h"
#include "records/colour.h"
#include "records/layouts.h"
#include "ui/export/excel_export.h"
#include "ui/prompt.h"
#include "ui/read/read_host.h"
#include "ui/widgets/keys.h"
#include "ui/spectrum/chart_image.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/frozen_panes.h"
#include "ui/widgets/row_buttons.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>

namespace orvantis {

namespace {

QString delete_text(bool chinese) { return chinese ? QStringLiteral("删除") : QStringLiteral("Delete"); }

// A curve and the texts of its row, built before the row exists.
struct PreparedCurve {
    QStringList texts;
    Curve curve;
};

}  // namespace

// A data row's number cell. Its tooltip tells the colour of the row's curve,
// as the curve's point in the diagram does; it is worked out when first
// asked for, so that loading many records costs nothing more.
class SpectrumDialog::NumberItem : public QTableWidgetItem {
public:
    NumberItem(const QString &number, SpectrumDialog *dialog) : QTableWidgetItem(number), _dialog(dialog) {}

    QVariant data(int role) const override
    {
        if (role != Qt::ToolTipRole)
            return QTableWidgetItem::data(role);
        const int curve = row() - 1;
        if (!_tip && curve >= 0 && curve < _dialog->curves.size()) {
            const Curve &c = _dialog->curves[curve];
            _tip = colour_summary(text(), c.name, _dialog->diagram->colour(c), _dialog->chinese);
        }
        return _tip.value_or(QString());
    }

private:
    SpectrumDialog *_dialog;
    mutable std::optional<QString> _tip;
};

SpectrumDialog::SpectrumDialog(SpectralDevice &device_, std::function<bool()> connected_, int ui_index_, int mode_,
                               QList<quint16> unit_numbers_, const UnitTable &units_, bool chinese_, QWidget *parent)
    : QDialog(parent), device(device_), connected(std::move(connected_)), ui_index(ui_index_), mode(mode_),
      unit_numbers(std::move(unit_numbers_)), units(units_), chinese(chinese_)
{
    setWindowTitle(chinese ? QStringLiteral("光谱数据") : QStringLiteral("Spectral Data"));
    if (const QScreen *where = screen())
        resize(size_for(where->availableGeometry()));

    read_btn = new QPushButton(chinese ? QStringLiteral("读取测量记录") : QStringLiteral("Read Records"), this);
    clear_btn = new QPushButton(chinese ? QStringLiteral("清除数据") : QStringLiteral("Clear Data"), this);
    export_btn = new QPushButton(chinese ? QStringLiteral("导出Excel") : QStringLiteral("Export Excel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *button : {read_btn, clear_btn, export_btn}) {
        button->setMinimumSize(200, 35);
        // Return in the table or a name editor must never press a button.
        button->setAutoDefault(false);
        press_on_return(button);  // the focused button, and only it
        buttons->addWidget(button);
    }
    click_shortcut(read_btn, READ_KEYS);
    click_shortcut(export_btn, EXPORT_KEYS);
    read_btn->setToolTip(shortcut_tooltip(read_btn->text(), READ_KEYS, chinese));
    export_btn->setToolTip(shortcut_tooltip(export_btn->text(), EXPORT_KEYS, chinese));

    table = new QTableWidget(this);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // Tab and Shift+Tab leave the table; the arrows move inside it.
    table->setTabKeyNavigation(false);

    chart = new SpectrumChart(this);
    chart->chinese = chinese;
    chart->curves = &curves;

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(table, 3);
    diagram = new ChromaticityView(this);
    diagram->chinese = chinese;
    diagram->curves = &curves;
    // A point's hover text is its row's number-cell tooltip.
    diagram->describe = [this](qsizetype index) {
        const QTableWidgetItem *number = table->item(int(index) + 1, 0);
        return number ? number->toolTip() : QString();
    };
    views = new QTabWidget(this);
    views->addTab(chart, chinese ? QStringLiteral("光谱曲线") : QStringLiteral("Curves"));
    views->addTab(diagram, chinese ? QStringLiteral("色度图") : QStringLiteral("Chromaticity"));
    layout->addWidget(views, 2);

    _buttons = std::make_unique<RowButtons>(table, 1, [this] { return _make_delete_button(); });
    _buttons->set_namer([this](int row) {
        const QTableWidgetItem *number = table->item(row, 0);
        const QString n = number ? number->text() : QString::number(row);
        return this->chinese ? QStringLiteral("删除曲线%1").arg(n) : QStringLiteral("Delete curve %1").arg(n);
    });
    table->setAccessibleName(chinese ? QStringLiteral("光谱数据表") : QStringLiteral("Spectral data table"));
    chart->setAccessibleName(chinese ? QStringLiteral("光谱曲线图") : QStringLiteral("Spectrum chart"));
    diagram->setAccessibleName(chinese ? QStringLiteral("色度图") : QStringLiteral("Chromaticity diagram"));
    chart->describe = [this](qsizetype index, int band) { return curve_text(index, band); };
    add_chart_image_menu(chart, [this] { return chinese; }, QStringLiteral("Spectrum"));
    add_chart_image_menu(diagram, [this] { return chinese; }, QStringLiteral("Chromaticity"));
    // Readable at any width: stretched while every text fits, else each
    // column as wide as its content, scrolling sideways under the header
    // row and the number and name columns, which stay in view.
    column_fit = new ColumnFit(table);
    frozen = new FrozenPanes(table, 1, _band_column());
    // Keyboard: Delete removes the current curve, F2 renames it (family 4).
    table->installEventFilter(this);
    read_host = new ReadHost(this, {[this](bool enabled) { _set_read_enabled(enabled); },
                                    [this](const ReadResult &result) { _records_loaded(result); },
                                    [this] { return chinese; }});
    _export = std::make_unique<ExcelExport>(
        this, [this] { return chinese; },
        ExportTable{[this] { return table->rowCount() <= 1; }, [this] { return table_source(export_texts()); },
                    [this] {
                        table->setRowCount(1);
                        curves.clear();
                        _curves_changed();
                    },
                    1});

    setup_header();
    _curves_changed();
    QAbstractItemModel *model = table->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &SpectrumDialog::update_actions);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &SpectrumDialog::update_actions);
    connect(model, &QAbstractItemModel::modelReset, this, &SpectrumDialog::update_actions);
    update_actions();

    connect(read_btn, &QPushButton::clicked, this, &SpectrumDialog::read_records);
    connect(clear_btn, &QPushButton::clicked, this, &SpectrumDialog::clear_data);
    connect(export_btn, &QPushButton::clicked, this, &SpectrumDialog::export_excel);
    connect(table, &QTableWidget::cellDoubleClicked, this, &SpectrumDialog::edit_name);
    connect(frozen, &FrozenPanes::double_clicked, this, &SpectrumDialog::edit_name);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SpectrumDialog::_selection_changed);
    connect(chart, &SpectrumChart::curve_clicked, this, [this](qsizetype index) {
        if (index >= 0 && index < curves.size())
            table->selectRow(int(index) + 1);
    });
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (_setting_boxes || item->column() != _box_column())
            return;
        if (item->row() == 0)
            all_curves(item->checkState() == Qt::Checked);
        else
            toggle_curve(item);
    });
}

SpectrumDialog::~SpectrumDialog()
{
    // The table goes later, with the children, and resets its model on the
    // way out, when the buttons this would update may be gone already.
    table->model()->disconnect(this);
}

QSize SpectrumDialog::size_for(const QRect &available)
{
    return {available.width(), std::max(500, available.height() - 100)};
}

int SpectrumDialog::_band_column() const { return ui_index == 4 ? 2 : 1; }
int SpectrumDialog::_box_column() const { return _band_column() + BANDS; }

void SpectrumDialog::setup_header()
{
    QStringList texts{chinese ? QStringLiteral("序号") : QStringLiteral("NO")};
    if (ui_index == 4)
        texts.append(chinese ? QStringLiteral("名称") : QStringLiteral("Test Name"));
    for (int j = 0; j < BANDS; ++j)
        texts.append(QString::number(400 + 10 * j) + QLatin1String("nm"));
    texts.append(chinese ? QStringLiteral("曲线") : QStringLiteral("Curve"));
    texts.append(chinese ? QStringLiteral("操作") : QStringLiteral("Operation"));

    _setting_boxes = true;
    table->setColumnCount(int(texts.size()));
    table->setRowCount(1);
    for (int col = 0; col < texts.size(); ++col) {
        auto *item = new QTableWidgetItem(texts[col]);
        item->setTextAlignment(Qt::AlignCenter);
        if (col == _box_column()) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        table->setItem(0, col, item);
    }
    _setting_boxes = false;
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void SpectrumDialog::add_curve(const QList<double> &values, const QString &name)
{
    QStringList texts{QString::number(table->rowCount())};
    if (ui_index == 4)
        texts.append(name);
    for (int j = 0; j < BANDS; ++j)
        texts.append(formatted(values.value(j), unit_of(units, unit_numbers, FIRST_BAND_UNIT + j).decimals));
    _append_rows({texts}, {Curve{values, true, name}});
}

void SpectrumDialog::_records_loaded(const ReadResult &result)
{
    unit_numbers = result.unit_numbers;
    mode = result.mode;
    setup_header();
    curves.clear();
    _curves_changed();

    const int start = (has_mode(ui_index) && mode == 1) ? 0 : 15;
    QList<QStringList> texts;
    CurveList added;
    std::exception_ptr failure;
    try {
        for (qsizetype i = 0; i < result.records.size(); ++i) {
            const QList<SlotValue> decoded = record_floats(result.records[i], chinese);
            Curve curve{{}, true, result.names.value(i)};
            QStringList row{QString::number(1 + i)};
            if (ui_index == 4)
                row.append(curve.name);
            curve.values.reserve(BANDS);
            for (int j = 0; j < BANDS; ++j) {
                // A marker ("----", no flicker) has no band value: it counts as 0.
                const SlotValue &slot = decoded[start + j];
                const double value = std::holds_alternative<double>(slot) ? std::get<double>(slot) : 0.0;
                curve.values.append(value);
                row.append(formatted(value, unit_of(units, unit_numbers, FIRST_BAND_UNIT + j).decimals));
            }
            texts.append(row);
            added.append(curve);
        }
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (!added.isEmpty())
        _append_rows(texts, added);
    if (failure) {
        const Message failed = load_failure_message();
        msg(this, chinese, failed.cn, failed.en);
    }
}

void SpectrumDialog::_append_rows(const QList<QStringList> &texts, const CurveList &added)
{
    const int first = table->rowCount();
    const int box = _box_column();
    _setting_boxes = true;
    table->setUpdatesEnabled(false);
    table->setRowCount(first + int(texts.size()));
    for (int r = 0; r < texts.size(); ++r) {
        const QStringList &row = texts[r];
        for (int col = 0; col < row.size(); ++col) {
            QTableWidgetItem *item = col == 0 ? new NumberItem(row[col], this) : new QTableWidgetItem(row[col]);
            // The number cell shows its curve's colour: the curve's index in the list.
            if (col == 0)
                item->setData(Qt::DecorationRole, SpectrumChart::curve_colour(curves.size() + r));
            table->setItem(first + r, col, item);
        }
        auto *check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        check->setCheckState(Qt::Checked);
        // The box has no label; a screen reader names it after its curve.
        check->setData(Qt::AccessibleTextRole,
                       chinese ? QStringLiteral("曲线%1").arg(row[0]) : QStringLiteral("Curve %1").arg(row[0]));
        table->setItem(first + r, box, check);
    }
    table->setUpdatesEnabled(true);
    _setting_boxes = false;
    curves.append(added);
    _curves_changed();
    table->scrollToBottom();
    _buttons->sync();
}

void SpectrumDialog::all_curves(bool checked)
{
    const int box = _box_column();
    _setting_boxes = true;
    for (qsizetype i = 0; i < curves.size(); ++i) {
        curves[i].visible = checked;
        if (QTableWidgetItem *item = table->item(int(i) + 1, box))
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    _setting_boxes = false;
    _curves_changed();
}

void SpectrumDialog::toggle_curve(QTableWidgetItem *box)
{
    if (!box || box->tableWidget() != table || box->column() != _box_column())
        return;
    const int row = box->row();
    if (row < 1 || row > curves.size())
        return;
    curves[row - 1].visible = box->checkState() == Qt::Checked;
    _curves_changed();
}

void SpectrumDialog::delete_curve(QWidget *button) { _delete_row(_buttons->row_of(button)); }

void SpectrumDialog::_delete_row(int row)
{
    if (row < 1 || row > curves.size())
        return;
    table->removeRow(row);
    curves.removeAt(row - 1);
    // The curves after it move up one place, and take that place's colour.
    _paint_swatches(row);
    _curves_changed();
}

void SpectrumDialog::clear_data()
{
    if (table->rowCount() > 1
        && !ask(this, chinese, QStringLiteral("清除数据将会清除所有的记录，是否确认清除?"),
                QStringLiteral("Clear data will clear all records. Are you sure you want to clear it?")))
        return;
    table->setRowCount(1);
    curves.clear();
    _curves_changed();
}

void SpectrumDialog::edit_name(int row, int col)
{
    if (ui_index != 4 || row < 1 || col != 1)
        return;
    if (table->item(row, col))
        frozen->edit(table->model()->index(row, col));
}

void SpectrumDialog::read_records()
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

void SpectrumDialog::_set_read_enabled(bool enabled)
{
    _reading = !enabled;
    update_actions();
}

void SpectrumDialog::update_actions()
{
    const bool ready = connected();
    const bool rows = table->rowCount() > 1;
    read_btn->setEnabled(!_reading && ready);
    clear_btn->setEnabled(!_reading && (ready || rows));
    export_btn->setEnabled(!_reading && (ready || rows));
}

bool SpectrumDialog::export_excel() { return _export->export_excel(); }
bool SpectrumDialog::export_failed() { return _export->export_failed(); }
bool SpectrumDialog::prepare_import() { return _export->prepare_import(); }

TableTexts SpectrumDialog::export_texts() const
{
    // Every column but the boxes and the delete buttons; the header row as it stands.
    const auto row_texts = [this](int row) {
        const int columns = table->columnCount() - 2;
        QStringList cells;
        cells.reserve(std::max(columns, 0));
        for (int col = 0; col < columns; ++col) {
            const QTableWidgetItem *item = table->item(row, col);
            cells.append(item ? item->text() : QString());
        }
        return cells;
    };
    TableTexts texts;
    texts.header = row_texts(0);
    const int rows = table->rowCount();
    texts.rows.reserve(std::max(rows - 1, 0));
    for (int row = 1; row < rows; ++row)
        texts.rows.append(row_texts(row));
    return texts;
}

QPushButton *SpectrumDialog::_make_delete_button()
{
    auto *button = new QPushButton(delete_text(chinese));
    button->setStyleSheet(QStringLiteral("min-height:12px;padding:0"));
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);  // Tab leaves the table; the Delete key serves the keyboard
    connect(button, &QPushButton::clicked, this, [this, button] { delete_curve(button); });
    return button;
}

void SpectrumDialog::_curves_changed()
{
    chart->curves = &curves;
    diagram->curves = &curves;
    _selection_changed();
}

void SpectrumDialog::_selection_changed()
{
    QList<qsizetype> selected;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        if (index.row() >= 1 && index.row() <= curves.size())
            selected.append(index.row() - 1);
    std::sort(selected.begin(), selected.end());
    chart->selected = selected;
    chart->update();
    chart->setAccessibleDescription(chart_description());
    diagram->set_selected(QSet<qsizetype>(selected.cbegin(), selected.cend()));
}

void SpectrumDialog::_paint_swatches(int from)
{
    for (int row = std::max(from, 1); row < table->rowCount() && row <= curves.size(); ++row)
        if (QTableWidgetItem *number = table->item(row, 0))
            number->setData(Qt::DecorationRole, SpectrumChart::curve_colour(row - 1));
}

QString SpectrumDialog::chart_description() const
{
    const auto shown = std::count_if(curves.cbegin(), curves.cend(), [](const Curve &c) { return c.visible; });
    QString text = chinese ? QStringLiteral("显示%1条曲线，共%2条").arg(shown).arg(curves.size())
                           : QStringLiteral("%1 of %2 curves shown").arg(shown).arg(curves.size());
    if (chart->selected.isEmpty())
        return text;
    // Named by their numbers, as the table shows them; a long selection is cut short.
    constexpr qsizetype NAMED = 10;
    QStringList names;
    for (qsizetype i = 0; i < std::min(NAMED, chart->selected.size()); ++i) {
        const QTableWidgetItem *number = table->item(int(chart->selected[i]) + 1, 0);
        const QString n = number ? number->text() : QString::number(chart->selected[i] + 1);
        names.append(chinese ? QStringLiteral("曲线%1").arg(n) : QStringLiteral("curve %1").arg(n));
    }
    text += chinese ? QStringLiteral("；选中：") + names.join(QStringLiteral("、"))
                    : QStringLiteral("; selected: ") + names.join(QStringLiteral(", "));
    if (const qsizetype more = chart->selected.size() - NAMED; more > 0)
        text += chinese ? QStringLiteral("等%1条").arg(chart->selected.size()) : QStringLiteral(" and %1 more").arg(more);
    return text;
}

QString SpectrumDialog::curve_text(qsizetype index, int band) const
{
    const int row = int(index) + 1;
    const auto cell = [this, row](int col) {
        const QTableWidgetItem *item = table->item(row, col);
        return item ? item->text() : QString();
    };
    const QString colon = chinese ? QStringLiteral("：") : QStringLiteral(": ");
    QStringList lines{(chinese ? QStringLiteral("序号") : QStringLiteral("NO")) + colon + cell(0)};
    if (ui_index == 4)
        lines.append((chinese ? QStringLiteral("名称") : QStringLiteral("Test Name")) + colon + cell(1));
    lines.append(QString::number(400 + 10 * band) + QLatin1String("nm") + colon + cell(_band_column() + band));
    return lines.join(QLatin1Char('\n'));
}

bool SpectrumDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int row = table->currentRow();
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && row >= 1) {
            _delete_row(row);  // the current curve only, as its own delete button would
            return true;
        }
        if (key->key() == Qt::Key_F2 && row >= 1) {
            edit_name(row, table->currentColumn());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace orvantis
