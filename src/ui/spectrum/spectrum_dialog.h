#pragma once
// The spectrum dialog: the spectral part of the stored records, one curve
// per record, as rows of 31 band values (400…700 nm) and as lines of the
// spectrum chart. It reads the records from the instrument itself, through
// the same background read as the records page, and exports its table the
// same way. Each curve's colour is worked out once, on the read's thread (or
// on the pool for curves that came without one), and kept with the curve.
// Its texts keep the language it was opened in. GUI thread only.

#include "config/config.h"
#include "core/device.h"
#include "records/read_worker.h"
#include "records/table_export.h"
#include "report/report_data.h"
#include "ui/spectrum/chromaticity_view.h"
#include "ui/spectrum/spectrum_chart.h"
#include "ui/spectrum/spectrum_model.h"
#include "ui/spectrum/spectrum_table.h"

#include <QDialog>
#include <QList>

#include <array>
#include <functional>
#include <memory>

class QPushButton;
class QCheckBox;
class QLabel;
class QSplitter;
class QTabWidget;
class QToolButton;

namespace orvantis {

class ColumnFit;
class ExcelExport;
class FrozenPanes;
class ReadHost;

class SpectrumDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int BANDS = SpectrumChart::BANDS;
    static constexpr int FIRST_BAND_UNIT = 15;  // unit index of the 400 nm band

    // connected: whether the instrument this dialog was opened for is still
    // the ready one. ui_index 1..5; mode and unit_numbers as the page knew
    // them (a loaded read replaces both).
    SpectrumDialog(SpectralDevice &device, std::function<bool()> connected, int ui_index, int mode,
                   QList<quint16> unit_numbers, const UnitTable &units, bool chinese, QWidget *parent = nullptr);
    ~SpectrumDialog() override;

    // The dialog's size on a screen whose available area is `available`:
    // its full width, and its height less 100 but at least 500.
    static QSize size_for(const QRect &available);

    // Rebuilds the header row (its box checked) and leaves it as the only
    // row: every curve goes.
    void setup_header();
    // Appends one data row and one curve; values are the 31 band values. Its
    // colour is worked out in the background, as for every curve loaded
    // without one.
    void add_curve(const QList<double> &values, const QString &name = {});
    // A finished read: settings replaced, header rebuilt, one curve per
    // record (slots 0..30 for families 1 and 4 in mode 1, else 15..45; a
    // marker counts as 0). A record that can't become a curve ends the
    // loading with "读取记录数据失败!" / "Failed to Read Record Data！"; the
    // curves before it stay.
    void _records_loaded(const ReadResult &result);

    // Shows or hides every curve and sets every row's box to match; the
    // header row's box stays as it is.
    void all_curves(bool checked);
    // Shows (checked) or hides the curve of data row `row`, its box
    // following; nothing for the header row or beyond.
    void toggle_curve(int row, bool checked);
    // Removes data row `row` (its delete button was clicked) and its curve;
    // nothing for the header row or beyond. The other rows keep their numbers.
    void delete_curve(int row);
    // Asks, then removes every data row and curve; asks nothing without data rows.
    void clear_data();
    // Opens the name editor of a data row's name cell (family 4 only).
    void edit_name(int row, int col);

    // Read Records: when no read runs and the instrument is still the ready
    // one, the pre-import step, then, when that check still holds after the
    // question, the background read.
    void read_records();
    // Disables the three buttons for a read (false), gives them back their
    // state after it (true).
    void _set_read_enabled(bool enabled);
    // Read Records looks disabled while the instrument is not the ready
    // one, Clear Data and Export Excel then too while no curve is shown,
    // every button during a read; the slots keep their own checks. Runs by
    // itself when rows come or go; the opener calls it when the instrument
    // may have changed.
    void update_actions();

    bool export_excel();
    bool export_failed();
    bool prepare_import();

    // Report…: the selected data rows' records (all of them when none is
    // selected) as a PDF report, through ui/export/report_export.h. False
    // when there is no row or nothing was saved.
    bool save_report();
    // What that report holds: report_meter's meter, this dialog's family,
    // mode, columns and language, and the chosen rows in table order, each
    // with the number and name its row shows.
    ReportData report_data() const;
    // The meter, as the opener knows it (serial, model, firmware, version).
    ReportData report_meter;

    // The header row and the data rows without the box and button columns,
    // made as the writer asks for them from the rows as they are now.
    TableSource export_source() const;

    SpectralDevice &device;
    std::function<bool()> connected;
    int ui_index;
    int mode;
    QList<quint16> unit_numbers;
    const UnitTable &units;
    const bool chinese;

    // One per data row, in row order; the chart draws this very list. Rows
    // and curves change together, through `model` only.
    CurveList curves;

    QPushButton *read_btn = nullptr;
    QPushButton *clear_btn = nullptr;
    QPushButton *export_btn = nullptr;
    QPushButton *report_btn = nullptr;
    // The table's rows over `curves`: row 0 the header row, row r curve r - 1.
    SpectrumModel *model = nullptr;
    SpectrumTable *table = nullptr;
    SpectrumChart *chart = nullptr;
    // The chromaticity diagram of the same curves, on a tab beside the chart.
    ChromaticityView *diagram = nullptr;
    QTabWidget *views = nullptr;
    // The table and the views, one above the other; the user drags the split.
    QSplitter *split = nullptr;
    // Checked: the views alone fill the dialog (the table is hidden).
    QToolButton *alone_btn = nullptr;
    // The chart's selected curves alone; every curve over its own peak.
    QCheckBox *selected_only_box = nullptr;
    QCheckBox *normalised_box = nullptr;
    // What the selected records' colours say (colour_comparison).
    QLabel *colour_line = nullptr;
    static constexpr double SPLIT_TABLE = 0.35;  // the table's first share of the split

    ReadHost *read_host = nullptr;
    // Column widths, and the header row, number and name kept in view.
    ColumnFit *column_fit = nullptr;
    FrozenPanes *frozen = nullptr;

    // The hover text for curve `index` at band `band`: its number, its name
    // (family 4), the wavelength and the value, each as the table shows it.
    QString curve_text(qsizetype index, int band) const;
    // The chart's accessible description: shown curves, and the selected ones.
    QString chart_description() const;
    // The crosshair's readout for curve `index` at band `band`: its number
    // (and name), the wavelength, the value as the table shows it and the
    // band's unit.
    QString curve_readout(qsizetype index, int band) const;
    // With one record selected, its dominant (or complementary) wavelength
    // and excitation purity against the equal-energy white E; with two, the
    // distance Δu′v′ between their colours and ΔCCT, ΔDuv (second minus
    // first); else nothing.
    QString colour_comparison() const;
    // What the hover and the colour line say of a curve whose colour is
    // still being worked out.
    QString colour_pending_text() const;

    // Works out the colours of curves that came without them (the read
    // brings them along), off the GUI thread; the diagram and the colour
    // line follow each batch.
    ColourWorks *colour_works = nullptr;
    // Every curve's colour is worked out.
    bool colours_ready() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Columns of a data row before the bands: the number, and the name in family 4.
    int _band_column() const;
    void _curves_changed();
    // The table's selected data rows become the chart's selected curves and
    // the diagram's marked points.
    void _selection_changed();
    // Rows for these curves, inserted in one step.
    void _append_rows(CurveList added, const std::array<int, BANDS> &decimals);
    // The decimals of the 31 bands (unit indices 15 to 45) from the unit
    // numbers now; LayoutError when the unit table has no entry for one.
    std::array<int, BANDS> _band_decimals() const;

    std::unique_ptr<ExcelExport> _export;
    bool _reading = false;
};

}  // namespace orvantis
