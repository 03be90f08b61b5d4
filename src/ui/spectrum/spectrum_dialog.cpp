#include "ui/spectrum/spectrum_dialog.h"

#include "records/acceptance.h"
#include "records/colour.h"
#include "records/layouts.h"
#include "ui/export/excel_export.h"
#include "ui/export/report_export.h"
#include "records/row_texts.h"
#include "ui/prompt.h"
#include "ui/read/read_host.h"
#include "ui/spectrum/chart_image.h"
#include "ui/spectrum/spectrum_model.h"
#include "ui/spectrum/spectrum_table.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/frozen_panes.h"
#include "ui/widgets/keys.h"
#include "ui/widgets/window_memory.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace orvantis {

SpectrumDialog::SpectrumDialog(SpectralDevice &device_, std::function<bool()> connected_, int ui_index_, int mode_,
                               QList<quint16> unit_numbers_, const UnitTable &units_, bool chinese_, QWidget *parent)
    : QDialog(parent), device(device_), connected(std::move(connected_)), ui_index(ui_index_), mode(mode_),
      unit_numbers(std::move(unit_numbers_)), units(units_), chinese(chinese_)
{
    setWindowTitle(chinese ? QStringLiteral("光谱数据") : QStringLiteral("Spectral Data"));
    if (const QScreen *where = screen())
        resize(size_for(where->availableGeometry()));
    remember(this, QStringLiteral("spectrum"));

    read_btn = new QPushButton(chinese ? QStringLiteral("读取测量记录") : QStringLiteral("Read Records"), this);
    clear_btn = new QPushButton(chinese ? QStringLiteral("清除数据") : QStringLiteral("Clear Data"), this);
    export_btn = new QPushButton(chinese ? QStringLiteral("导出Excel") : QStringLiteral("Export Excel"), this);
    report_btn = new QPushButton(chinese ? QStringLiteral("报告…") : QStringLiteral("Report…"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *button : {read_btn, clear_btn, export_btn, report_btn}) {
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

    model = new SpectrumModel(curves, ui_index == 4, chinese, this);
    table = new SpectrumTable(model, this);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // Tab and Shift+Tab leave the table; the arrows move inside it.
    table->setTabKeyNavigation(false);

    chart = new SpectrumChart(this);
    chart->chinese = chinese;
    chart->curves = &curves;

    // The table above, the chart and the diagram below, split where the user
    // drags it; the pictures start with the larger share.
    split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(table);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(split, 1);
    // Under the views: what the selected records' colours say, and how the
    // colours are worked out.
    colour_line = new QLabel(this);
    colour_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *colour_note = new QLabel(
        chinese ? QStringLiteral("色度由400–700 nm的31个波段按CIE 1931 2°标准观察者计算，可能与仪器自身的色温不同。")
                : QStringLiteral("Colour computed from the 31 bands 400–700 nm with the CIE 1931 2° observer; it can "
                                 "differ from the meter's own CCT."),
        this);
    colour_note->setEnabled(false);  // a remark, drawn grey
    // Both wrap rather than widen the dialog past a small screen.
    colour_line->setWordWrap(true);
    colour_note->setWordWrap(true);
    colour_note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *colour_row = new QHBoxLayout;
    colour_row->addWidget(colour_line, 1);
    colour_row->addWidget(colour_note, 1);
    layout->addLayout(colour_row);
    diagram = new ChromaticityView(this);
    diagram->chinese = chinese;
    diagram->curves = &curves;
    // A number cell's tooltip tells the colour of its curve, as it was worked
    // out when the curve came; a point's hover text is that very tooltip.
    model->number_tip = [this](int row) {
        const Curve &c = curves[row - 1];
        // The name as the row shows it: a rename reaches the hover at once.
        const QString name = ui_index == 4 ? model->text(row, 1) : c.name;
        if (const ColourPoint *point = c.colour_point())
            return colour_summary(model->text(row, 0), name, *point, chinese);
        // Not worked out yet: the record's line, and a word that it comes.
        return colour_summary(model->text(row, 0), name, {}, chinese).section(QLatin1Char('\n'), 0, 0)
               + QLatin1Char('\n') + colour_pending_text();
    };
    colour_works = new ColourWorks(this);
    connect(colour_works, &ColourWorks::batch_done, this, [this] {
        diagram->update();
        colour_line->setText(colour_comparison());
    });
    diagram->describe = [this](qsizetype index) {
        return index >= 0 && index < curves.size() ? model->number_tip(int(index) + 1) : QString();
    };
    views = new QTabWidget(this);
    views->addTab(chart, chinese ? QStringLiteral("光谱曲线") : QStringLiteral("Curves"));
    views->addTab(diagram, chinese ? QStringLiteral("色度图") : QStringLiteral("Chromaticity"));
    split->addWidget(views);
    split->setSizes({int(SPLIT_TABLE * 1000), int((1 - SPLIT_TABLE) * 1000)});
    remember(split, QStringLiteral("spectrum/split"));
    // The chart and the diagram alone, filling the dialog, and back.
    alone_btn = new QToolButton(views);
    alone_btn->setCheckable(true);
    alone_btn->setText(chinese ? QStringLiteral("只看图") : QStringLiteral("Chart alone"));
    click_shortcut(alone_btn, ALONE_KEYS);
    alone_btn->setToolTip(shortcut_tooltip(alone_btn->text(), ALONE_KEYS, chinese));
    // One curve at a time: the selected curves alone, or every curve over its
    // own peak to compare shapes; the others fade while some are selected.
    selected_only_box = new QCheckBox(chinese ? QStringLiteral("只显示选中") : QStringLiteral("Selected only"));
    normalised_box = new QCheckBox(chinese ? QStringLiteral("归一化") : QStringLiteral("Normalised"));
    auto *corner = new QWidget(views);
    auto *corner_layout = new QHBoxLayout(corner);
    corner_layout->setContentsMargins(0, 0, 4, 0);
    corner_layout->addWidget(selected_only_box);
    corner_layout->addWidget(normalised_box);
    corner_layout->addWidget(alone_btn);
    alone_btn->setParent(corner);
    views->setCornerWidget(corner, Qt::TopRightCorner);
    connect(alone_btn, &QToolButton::toggled, this, [this](bool alone) { table->setVisible(!alone); });
    connect(selected_only_box, &QCheckBox::toggled, this, [this](bool on) {
        chart->selected_only = on;
        chart->update();
        chart->setAccessibleDescription(chart_description());
    });
    connect(normalised_box, &QCheckBox::toggled, this, [this](bool on) {
        chart->normalised = on;
        chart->update();
    });
    chart->crosshair = true;
    chart->readout = [this](qsizetype index, int band) { return curve_readout(index, band); };

    table->setAccessibleName(chinese ? QStringLiteral("光谱数据表") : QStringLiteral("Spectral data table"));
    chart->setAccessibleName(chinese ? QStringLiteral("光谱曲线图") : QStringLiteral("Spectrum chart"));
    diagram->setAccessibleName(chinese ? QStringLiteral("色度图") : QStringLiteral("Chromaticity diagram"));
    chart->describe = [this](qsizetype index, int band) { return curve_text(index, band); };
    add_chart_image_menu(chart, [this] { return chinese; }, QStringLiteral("Spectrum"));
    add_chart_image_menu(diagram, [this] { return chinese; }, QStringLiteral("Chromaticity"));
    // The pictures' legends name each curve as its row does: number, and name.
    chart->label = diagram->label = [this](qsizetype index) {
        const int row = int(index) + 1;
        const QString name = ui_index == 4 ? model->text(row, 1) : QString();
        return name.isEmpty() ? model->text(row, 0) : model->text(row, 0) + QLatin1Char(' ') + name;
    };
    // Readable at any width: stretched while every text fits, else each
    // column as wide as its content, scrolling sideways under the header
    // row and the number and name columns, which stay in view.
    column_fit = new ColumnFit(table);
    frozen = new FrozenPanes(table, 1, _band_column());
    remember(table->horizontalHeader(), QStringLiteral("spectrum/columns"),
             [this] { return QStringLiteral("%1-%2").arg(ui_index).arg(table->columnCount()); });
    // Keyboard: Delete removes the current curve, F2 renames it (family 4).
    table->installEventFilter(this);
    read_host = new ReadHost(this, {[this](bool enabled) { _set_read_enabled(enabled); },
                                    [this](const ReadResult &result) { _records_loaded(result); },
                                    [this] { return chinese; }});
    _export = std::make_unique<ExcelExport>(
        this, [this] { return chinese; },
        ExportTable{[this] { return model->rowCount() <= 1; }, [this] { return export_source(); },
                    [this] {
                        model->clear();
                        _curves_changed();
                    },
                    1});

    setup_header();
    connect(model, &QAbstractItemModel::rowsInserted, this, &SpectrumDialog::update_actions);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &SpectrumDialog::update_actions);
    connect(model, &QAbstractItemModel::modelReset, this, &SpectrumDialog::update_actions);
    update_actions();

    connect(read_btn, &QPushButton::clicked, this, &SpectrumDialog::read_records);
    connect(clear_btn, &QPushButton::clicked, this, &SpectrumDialog::clear_data);
    connect(export_btn, &QPushButton::clicked, this, &SpectrumDialog::export_excel);
    connect(report_btn, &QPushButton::clicked, this, &SpectrumDialog::save_report);
    connect(table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { edit_name(index.row(), index.column()); });
    connect(table, &SpectrumTable::delete_clicked, this, &SpectrumDialog::delete_curve);
    connect(frozen, &FrozenPanes::double_clicked, this, &SpectrumDialog::edit_name);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SpectrumDialog::_selection_changed);
    connect(chart, &SpectrumChart::curve_clicked, this, [this](qsizetype index) {
        if (index >= 0 && index < curves.size())
            table->selectRow(int(index) + 1);
    });
    connect(diagram, &ChromaticityView::point_clicked, this, [this](qsizetype index) {
        if (index >= 0 && index < curves.size())
            table->selectRow(int(index) + 1);
    });
    diagram->setToolTip(chinese ? QStringLiteral("滚轮缩放，拖动平移；Home：整图，W：白光区域，U：CIE 1976 u′v′")
                                : QStringLiteral("Wheel: zoom, drag: pan; Home: whole diagram, W: white region, "
                                                 "U: CIE 1976 u′v′"));
    // A click on a box (or Space on it): the header row's shows or hides every curve.
    connect(model, &SpectrumModel::box_clicked, this, [this](int row, bool checked) {
        if (row == 0)
            all_curves(checked);
        else
            toggle_curve(row, checked);
    });
}

SpectrumDialog::~SpectrumDialog()
{
    // The buttons this would update may be gone when the model goes; the
    // table and its panes go first, while the curves they show still stand.
    model->disconnect(this);
    delete table;
    table = nullptr;
}

QSize SpectrumDialog::size_for(const QRect &available)
{
    return {available.width(), std::max(500, available.height() - 100)};
}

int SpectrumDialog::_band_column() const { return model->band_column(); }

void SpectrumDialog::setup_header()
{
    model->reset();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _curves_changed();
}

std::array<int, SpectrumDialog::BANDS> SpectrumDialog::_band_decimals() const
{
    std::array<int, BANDS> decimals{};
    for (int j = 0; j < BANDS; ++j)
        decimals[j] = unit_of(units, unit_numbers, FIRST_BAND_UNIT + j).decimals;
    return decimals;
}

void SpectrumDialog::add_curve(const QList<double> &values, const QString &name)
{
    _append_rows({Curve{values, true, name, {}}}, _band_decimals());
}

void SpectrumDialog::_records_loaded(const ReadResult &result)
{
    unit_numbers = result.unit_numbers;
    mode = result.mode;
    setup_header();

    const int start = spectrum_start_slot(ui_index, mode);
    CurveList added;
    std::array<int, BANDS> decimals{};
    std::exception_ptr failure;
    try {
        // The bands' decimals are the same for every record: a unit missing
        // from the table fails the first.
        if (!result.records.isEmpty())
            decimals = _band_decimals();
        added.reserve(result.records.size());
        // The colours the read worked out go into the curves as they are.
        const qsizetype known = std::min(result.colours.size(), result.records.size());
        const QList<std::shared_ptr<CurveColour>> room = colour_slots(known);
        for (qsizetype i = 0; i < result.records.size(); ++i) {
            // A marker ("----", no flicker) has no band value: it counts as 0.
            Curve curve{spectrum_values(record_floats(result.records[i], chinese), start), true,
                        result.names.value(i), result.records[i], {}};
            if (i < known) {
                curve.colour = room[i];
                curve.colour->set(result.colours[i]);
            }
            added.append(std::move(curve));
        }
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (!added.isEmpty())
        _append_rows(added, decimals);
    if (failure) {
        const Message failed = load_failure_message();
        msg(this, chinese, failed.cn, failed.en);
    }
}

void SpectrumDialog::_append_rows(CurveList added, const std::array<int, BANDS> &decimals)
{
    // Curves that came without their colour get a slot, filled on the pool.
    QList<ColourWorks::Job> jobs;
    for (const Curve &curve : std::as_const(added))
        if (!curve.colour)
            jobs.append({curve.values, nullptr});
    if (!jobs.isEmpty()) {
        const QList<std::shared_ptr<CurveColour>> room = colour_slots(jobs.size());
        qsizetype next = 0;
        for (Curve &curve : added) {
            if (curve.colour)
                continue;
            curve.colour = room[next];
            jobs[next].slot = room[next];
            ++next;
        }
        colour_works->start(std::move(jobs));
    }
    model->append(added, decimals);
    _curves_changed();
    table->scrollToBottom();
}

void SpectrumDialog::all_curves(bool checked)
{
    model->set_all_visible(checked);
    _curves_changed();
}

void SpectrumDialog::toggle_curve(int row, bool checked)
{
    if (model->set_visible(row, checked))
        _curves_changed();
}

void SpectrumDialog::delete_curve(int row)
{
    // The curves after it move up one place, and take that place's colour.
    if (model->remove_curve(row))
        _curves_changed();
}

void SpectrumDialog::clear_data()
{
    if (model->rowCount() > 1
        && !ask(this, chinese, QStringLiteral("清除数据将会清除所有的记录，是否确认清除?"),
                QStringLiteral("Clear data will clear all records. Are you sure you want to clear it?")))
        return;
    model->clear();
    _curves_changed();
}

void SpectrumDialog::edit_name(int row, int col)
{
    if (ui_index != 4 || row < 1 || col != 1 || row >= model->rowCount())
        return;
    frozen->edit(model->index(row, col));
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
    // The records' colours are worked out on the read's own thread.
    read_host->start(with_colours(record_reader(device, ui_index), ui_index));
}

void SpectrumDialog::_set_read_enabled(bool enabled)
{
    _reading = !enabled;
    update_actions();
}

void SpectrumDialog::update_actions()
{
    const bool ready = connected();
    const bool rows = model->rowCount() > 1;
    read_btn->setEnabled(!_reading && ready);
    clear_btn->setEnabled(!_reading && (ready || rows));
    export_btn->setEnabled(!_reading && (ready || rows));
    report_btn->setEnabled(!_reading && rows);
}

bool SpectrumDialog::export_excel() { return _export->export_excel(); }
bool SpectrumDialog::export_failed() { return _export->export_failed(); }
bool SpectrumDialog::prepare_import() { return _export->prepare_import(); }

TableSource SpectrumDialog::export_source() const { return model->export_source(); }

ReportData SpectrumDialog::report_data() const
{
    ReportData data = report_meter;
    data.family = ui_index;
    data.mode = mode;
    data.chinese = chinese;
    data.exported = QDateTime::currentDateTime();
    QList<int> rows;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        if (index.row() >= 1 && index.row() <= curves.size())
            rows.append(index.row());
    if (rows.isEmpty())
        for (int row = 1; row <= curves.size(); ++row)
            rows.append(row);
    std::sort(rows.begin(), rows.end());
    try {
        data.columns = report_columns(ui_index, mode, unit_numbers, units, chinese);
        data.band_unit = report_band_unit(unit_numbers, units);
        static const ProbeTable no_probes;  // families with spectra have no probe cell
        const RowContext context{ui_index, mode, unit_numbers, units, no_probes, chinese};
        int zq_t4_group = 0;
        for (int row : rows) {
            const Curve &c = curves[row - 1];
            // The name as the row shows it: a rename counts at once.
            const QString name = ui_index == 4 ? model->text(row, 1) : c.name;
            ReportRecord record{model->text(row, 0).toUInt(), name, {}, c.raw};
            if (c.raw.size() == RECORD_SIZE)
                record.values = row_texts(context, c.raw, name, zq_t4_group).values;
            data.records.append(std::move(record));
        }
    } catch (const std::exception &) {
        // Settings no layout serves: the report holds the records it could make.
    }
    return data;
}

bool SpectrumDialog::save_report()
{
    if (curves.isEmpty())
        return false;
    return orvantis::save_report(this, report_data());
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
    colour_line->setText(colour_comparison());
}

QString SpectrumDialog::colour_comparison() const
{
    const QList<qsizetype> &selected = chart->selected;
    const auto name = [this](qsizetype index) {
        const QString n = model->text(int(index) + 1, 0);
        return chinese ? QStringLiteral("曲线%1").arg(n) : QStringLiteral("Curve %1").arg(n);
    };
    const QString colon = chinese ? QStringLiteral("：") : QStringLiteral(": ");
    const QString comma = chinese ? QStringLiteral("，") : QStringLiteral(", ");
    // A selected curve whose colour is still being worked out: the line
    // comes again when it is ready.
    if (selected.size() == 1 || selected.size() == 2)
        for (qsizetype index : selected)
            if (!curves[index].colour_point())
                return name(index) + colon + colour_pending_text();
    if (selected.size() == 1) {
        const ColourPoint &c = *curves[selected[0]].colour_point();
        if (!c.dominant_nm || !c.purity)
            return name(selected[0]) + colon
                   + (chinese ? QStringLiteral("无主波长") : QStringLiteral("no dominant wavelength"));
        const QString wavelength = c.complementary ? (chinese ? QStringLiteral("补色波长") : QStringLiteral("complementary wavelength"))
                                                   : (chinese ? QStringLiteral("主波长") : QStringLiteral("dominant wavelength"));
        return name(selected[0]) + colon + wavelength + QLatin1Char(' ') + QString::number(*c.dominant_nm, 'f', 1)
               + QStringLiteral(" nm") + comma + (chinese ? QStringLiteral("色纯度 ") : QStringLiteral("purity "))
               + QString::number(*c.purity, 'f', 3)
               + (chinese ? QStringLiteral("（相对等能白点E）") : QStringLiteral(" (against the equal-energy white E)"));
    }
    if (selected.size() == 2) {
        const ColourPoint &a = *curves[selected[0]].colour_point();
        const ColourPoint &b = *curves[selected[1]].colour_point();
        const auto difference = [](const std::optional<double> &p, const std::optional<double> &q) {
            return p && q ? std::optional<double>(*q - *p) : std::nullopt;
        };
        std::optional<double> distance;
        if (a.u && a.v && b.u && b.v)
            distance = std::hypot(*b.u - *a.u, *b.v - *a.v);
        const QString between = chinese ? name(selected[0]) + QStringLiteral("与") + name(selected[1])
                                        : name(selected[0]) + QStringLiteral(" and ") + name(selected[1]).toLower();
        return between + colon + QStringLiteral("Δu′v′ ") + colour_number(distance, 4) + comma + QStringLiteral("ΔCCT ")
               + colour_number(difference(a.cct, b.cct), 0) + QStringLiteral(" K") + comma + QStringLiteral("ΔDuv ")
               + colour_number(difference(a.duv, b.duv), 4);
    }
    return {};
}

QString SpectrumDialog::colour_pending_text() const
{
    return chinese ? QStringLiteral("色度计算中……") : QStringLiteral("Colour being worked out…");
}

bool SpectrumDialog::colours_ready() const
{
    return std::all_of(curves.cbegin(), curves.cend(), [](const Curve &c) { return c.colour_point() != nullptr; });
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
        const QString n = model->text(int(chart->selected[i]) + 1, 0);
        names.append(chinese ? QStringLiteral("曲线%1").arg(n) : QStringLiteral("curve %1").arg(n));
    }
    text += chinese ? QStringLiteral("；选中：") + names.join(QStringLiteral("、"))
                    : QStringLiteral("; selected: ") + names.join(QStringLiteral(", "));
    if (const qsizetype more = chart->selected.size() - NAMED; more > 0)
        text += chinese ? QStringLiteral("等%1条").arg(chart->selected.size()) : QStringLiteral(" and %1 more").arg(more);
    // The chart fades the other shown curves while a shown one is selected.
    const auto selected_shown = std::count_if(chart->selected.cbegin(), chart->selected.cend(), [this](qsizetype i) {
        return i >= 0 && i < curves.size() && curves[i].visible;
    });
    if (chart->fade && !chart->selected_only && selected_shown > 0 && shown > selected_shown)
        text += chinese ? QStringLiteral("；其余曲线淡化") : QStringLiteral("; the others faded");
    return text;
}

QString SpectrumDialog::curve_text(qsizetype index, int band) const
{
    const int row = int(index) + 1;
    const auto cell = [this, row](int col) { return model->text(row, col); };
    const QString colon = chinese ? QStringLiteral("：") : QStringLiteral(": ");
    QStringList lines{(chinese ? QStringLiteral("序号") : QStringLiteral("NO")) + colon + cell(0)};
    if (ui_index == 4)
        lines.append((chinese ? QStringLiteral("名称") : QStringLiteral("Test Name")) + colon + cell(1));
    lines.append(QString::number(400 + 10 * band) + QLatin1String("nm") + colon + cell(_band_column() + band));
    return lines.join(QLatin1Char('\n'));
}

QString SpectrumDialog::curve_readout(qsizetype index, int band) const
{
    const int row = int(index) + 1;
    QString who = model->text(row, 0);
    if (ui_index == 4 && !model->text(row, 1).isEmpty())
        who += QLatin1Char(' ') + model->text(row, 1);
    QString value = model->text(row, _band_column() + band);
    const QString unit = unit_of(units, unit_numbers, FIRST_BAND_UNIT + band).name;
    if (!unit.isEmpty())
        value += QLatin1Char(' ') + unit;
    return QStringLiteral("%1  %2nm: %3").arg(who).arg(400 + 10 * band).arg(value);
}

bool SpectrumDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int row = table->currentRow();
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && row >= 1) {
            delete_curve(row);  // the current curve only, as its own delete button would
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
