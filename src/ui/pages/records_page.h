#pragma once
// The main window's content: instrument information, the four action
// buttons and the records table. Accepts or refuses an identified
// instrument, turns raw records into rows and lets the user name, delete and
// clear them. The table is the only store of the loaded rows. GUI thread only.

#include "config/config.h"
#include "core/device.h"
#include "protocol/spectral_protocol.h"
#include "records/layouts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orvantis {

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

    // Switches every text of the page, the headers, the no-flicker cells and
    // the delete buttons.
    void set_language(bool chinese);

    // Appends one row for a 196-byte record (name used by families 4 and 6)
    // and scrolls to the bottom. ProtocolError/LayoutError leave the table as
    // it was.
    //
    // Delete buttons: every row the user can see holds its own "删除"/"Delete"
    // button in the last column, and so do the BUTTON_MARGIN rows above and
    // below the visible ones (so a table of up to BUTTON_MARGIN rows has a
    // button in every row). Rows further away get theirs when they scroll
    // near: thousands of live cell widgets would make every scroll step, paint
    // and language switch walk all of them.
    void append_record(const QByteArray &raw, const QString &name = {});

    // Appends many records in one pass; names[i] belongs to raws[i] (empty
    // when names is shorter). Stops at the first record that fails: the
    // records before it become rows, in order, then that failure is rethrown;
    // it and everything after it add no row. Linear in the number of rows.
    void append_records(const QList<QByteArray> &raws, const QStringList &names);

    // Removes the row whose operation cell holds button; nothing otherwise.
    void delete_button(QWidget *button);

    // Asks Yes/No, then removes every row; asks nothing when there are none.
    void clear_records();

    // Opens the name editor for column 0 of families 4 and 6; nothing else.
    void edit_name(int row, int col);

    // Layout operations on this page's state (see layouts.h).
    const Layout &spec() const;
    // Applies the labels only when all were built; keeps the old ones for
    // family 0 or fewer than 60 unit numbers.
    void update_headers();
    // Cell text of a slot value with the decimals of unit index `index`.
    QString formatted(const SlotValue &value, int index) const;

public slots:
    void read_records();
    void export_excel();
    void open_spectrum();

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
    QTableWidget *table = nullptr;

    static constexpr int BUTTON_MARGIN = 100;  // rows

private:
    void _apply_texts();
    QPushButton *_make_delete_button();
    // Gives the rows near the viewport their buttons and takes them from the rest.
    void _sync_buttons();

    int _zq_t4_group = 0;  // ZQ-T4 band cycle; a read sets it to 0 before its first row
    int _live_first = 0;   // rows that may hold a button, inclusive
    int _live_last = -1;
};

}  // namespace orvantis
