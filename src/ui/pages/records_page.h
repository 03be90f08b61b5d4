#pragma once
// The main window's content: instrument information, the four action
// buttons and the records table. Accepts or refuses an identified
// instrument, turns raw records into rows and lets the user name, delete and
// clear them. The table's model is the only store of the loaded rows: the
// records as read, their texts made when shown (RecordsModel). GUI thread only.

#include "config/config.h"
#include "core/device.h"
#include "protocol/spectral_protocol.h"
#include "records/layouts.h"
#include "records/read_worker.h"
#include "records/table_export.h"
#include "report/report_data.h"
#include "ui/pages/records_model.h"
#include "ui/pages/records_view.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvantis {

class ExcelExport;
class ReadHost;

class RecordsPage : public QWidget {
    Q_OBJECT

public:
    // Loads the unit and probe tables (ConfigError when they can't be used).
    // connected tells whether the supervisor holds the instrument ready.
    RecordsPage(SpectralDevice &device, std::function<bool()> connected, QWidget *parent = nullptr);
    ~RecordsPage() override;

    // Accepts the identified instrument: family from the model table, else
    // from its category (must be 3) and function code (0..5 -> family 1..6);
    // reads its units (60 zeros on failure) and, for families 1 and 4, its
    // mode (0 on failure); shows serial and firmware; rebuilds the headers.
    // Throws a non-retryable InitializationError when the instrument doesn't
    // belong to this software or its firmware is below the minimum, and
    // LayoutError when the headers can't be built. Rows are left alone.
    void initialize(const Identity &identity, const ModelTable &models);

    // Forgets the instrument: empty serial and version, no rows, family and
    // mode 0, no unit numbers. Headers and the Spectral Data button stay.
    void clear_device();

    // The supervisor tells that the ready predicate (connected) may have
    // changed: the buttons and the line in the empty table follow it, and
    // instrument_changed is emitted. initialize and clear_device do the same.
    void update_instrument_state();
    // The instrument is attached but its node may not be opened: until the
    // next clear_device the empty table shows no_permission_text for `node`.
    void show_no_permission(const QString &node);
    // The line in the empty table's viewport while no instrument is ready:
    // "请用 USB 线连接仪器" / "Connect the instrument with a USB cable", or
    // the permission line (show_no_permission). Not a row.
    QString instrument_hint() const;

    // Switches every text of the page, the headers, the no-flicker cells and
    // the delete buttons.
    void set_language(bool chinese);

    // Appends one row for a 196-byte record (name used by families 4 and 6)
    // and scrolls to the bottom. ProtocolError/LayoutError leave the table as
    // it was.
    //
    // Delete buttons: every row holds its "删除"/"Delete" button in the last
    // column, painted by the view (no widget per row); its accessible name
    // is "删除第N行"/"Delete row N".
    void append_record(const QByteArray &raw, const QString &name = {});

    // Appends many records in one pass; names[i] belongs to raws[i] (empty
    // when names is shorter). Stops at the first record that fails: the
    // records before it become rows, in order, then that failure is rethrown;
    // it and everything after it add no row. Linear in the number of rows.
    void append_records(const QList<QByteArray> &raws, const QStringList &names);

    // Removes `row` (its delete button); nothing for a row that isn't there.
    // The Delete key does the same for the current row.
    void delete_row(int row);

    // Asks Yes/No, then removes every row; asks nothing when there are none.
    void clear_records();

    // Opens the name editor for column 0 of families 4 and 6; nothing else.
    void edit_name(int row, int col);

    // Layout operations on this page's state (see layouts.h).
    const Layout &spec() const;
    // Applies the labels only when all were built. With no instrument
    // (family 0) the last layout shown is worded again in the page's language.
    void update_headers();
    // Cell text of a slot value with the decimals of unit index `index`.
    QString formatted(const SlotValue &value, int index) const;

    // Read Records: when no read runs and the instrument is ready, offers to
    // export the rows shown (prepare_import), then reads every stored record
    // in the background with a progress dialog and Cancel. Nothing at all
    // happens otherwise, nor when that check fails again after the question.
    void read_records();
    // Disables Read Records, Clear Data, Export Excel and Spectral Data for
    // a read (false) and gives them back their state after it (true).
    void _set_read_enabled(bool enabled);
    // A finished read: the instrument's unit numbers and mode replace the
    // page's, the headers are rebuilt and the rows appended in order. When
    // the headers can't be built from them, or a record can't become a row,
    // "读取记录数据失败!" / "Failed to Read Record Data！" is shown once; a
    // failed header rebuild adds no row and keeps the earlier unit numbers
    // and mode, a failing record keeps the rows before it.
    void _records_loaded(const ReadResult &result);

    // Export Excel and the pre-import question; see ExcelExport.
    bool export_excel();
    bool export_failed();
    bool prepare_import();
    // Header (rewritten for the workbook) and rows as the export writes them:
    // every column but the delete buttons; a cell a row doesn't have is "".
    // The source makes its rows as the writer asks for them; export_texts
    // makes them all at once.
    TableSource export_source() const;
    TableTexts export_texts() const;

    // Spectral Data: while the instrument is ready, a new modal spectrum
    // dialog for it; returns when the user closes it.
    void open_spectrum();

    // Report… (families without spectra; the others report from the
    // spectrum dialog): every row as the table shows it, as a PDF report
    // through ui/export/report_export.h. False with no rows or nothing saved.
    bool save_report();
    // What that report holds; report_meter: the meter alone (serial, model,
    // firmware, the program's version).
    ReportData report_data() const;
    ReportData report_meter() const;

public:
    SpectralDevice &device;
    std::function<bool()> connected;
    bool chinese = true;
    int ui_index = 0;  // layout family 1..6, 0 = no instrument
    int mode = 0;
    QList<quint16> unit_numbers;  // 60 once an instrument is accepted
    UnitTable units;
    ProbeTable probes;

    QGroupBox *info_box = nullptr;
    QLabel *sn_label = nullptr;
    QLineEdit *sn = nullptr;
    QLabel *ver_label = nullptr;
    QLineEdit *ver = nullptr;
    QPushButton *read_btn = nullptr;
    QPushButton *clear_btn = nullptr;
    QPushButton *export_btn = nullptr;
    QPushButton *spectral_btn = nullptr;
    QPushButton *report_btn = nullptr;
    quint32 meter_number = 0;  // the accepted instrument's model
    RecordsModel *model = nullptr;
    RecordsView *table = nullptr;
    QLabel *hint = nullptr;  // instrument_hint, centred in the empty table's viewport

    // The background read: its worker, progress dialog and thread pool.
    ReadHost *read_host = nullptr;

signals:
    // The instrument became ready or went (update_instrument_state): an open
    // spectrum dialog re-checks its own predicate.
    void instrument_changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _apply_texts();
    // The buttons that need an instrument look disabled while none is ready
    // (Read Records, Spectral Data; Clear Data and Export Excel while the
    // table is empty too), every button during a read; their slots keep
    // their own checks. The hint shows in an empty table without instrument.
    void _update_actions();
    // Sets the column count and labels; the delete buttons follow the last column.
    void _apply_headers(const QStringList &labels);

    std::unique_ptr<ExcelExport> _export;
    int _zq_t4_group = 0;  // ZQ-T4 band cycle; a read sets it to 0 before its first row
    bool _reading = false;
    QString _denied_node;  // the node refused for lack of permission, or empty
    // What the headers were last built from: the table keeps that layout
    // after the instrument is gone, and its words follow the language.
    struct ShownLayout {
        int family = 0;
        int mode = 0;
        QList<quint16> unit_numbers;
    } _shown_layout;
};

}  // namespace orvantis
