#pragma once
// Exporting a window's table to an Excel 97–2003 workbook, and the question
// before a read replaces the table. The records page and the spectrum dialog
// each own one, over their own table. GUI thread only; every box and dialog
// goes through the prompt seam.

#include "records/table_export.h"

#include <functional>

class QDateTime;
class QWidget;

namespace orvantis {

struct SaveTarget;

// What the export needs of a window's table.
struct ExportTable {
    std::function<bool()> empty;         // page: no rows; dialog: only the header row
    // Header and data rows, exactly as they are written: a snapshot, its rows
    // made as the writer asks for them (see TableSource).
    std::function<TableSource()> texts;
    std::function<void()> clear;         // page: no rows; dialog: header row only, no curves
    int first_data_row = 0;              // table row of the first data row (page 0, dialog 1)
};

class ExcelExport {
public:
    // window: parent of every dialog and box; chinese(): the window's language now.
    ExcelExport(QWidget *window, std::function<bool()> chinese, ExportTable table);

    // The Export button. False when the table is empty (nothing shown) or the
    // user answers No at the failure prompt (table cleared); true once a
    // workbook was saved (table cleared, success message shown).
    //
    // The texts are taken once, before the first save-file dialog, and every
    // attempt of the export/failure-prompt loop writes exactly them, so rows
    // emptied from the table behind a modal dialog (an instrument unplugged)
    // still reach the file.
    //
    // Cancel in the progress dialog abandons the attempt: nothing is written
    // (a file at the path stays as it was), no success message, the failure
    // prompt follows. The dialog, and with it the block on the window, stays
    // until the attempt has ended.
    bool export_excel();

    // The failure prompt on its own: No clears the table (false); Yes exports
    // afresh (its result).
    bool export_failed();

    // Before a read: offers to export a non-empty table, then leaves it empty.
    // The texts are taken before the question. Always true.
    bool prepare_import();

    // The proposed file name for `now`: "Data" + time_stamp(now).
    static QString proposed_name(const QDateTime &now);
    // yyyyMMddHHmmss of `now`; other saved files share it.
    static QString time_stamp(const QDateTime &now);

private:
    // The loop of attempts over one set of texts.
    bool _export_loop(const TableSource &texts);
    // One attempt: save-file dialog, suffix rule, replace question, progress,
    // write. True when saved.
    bool _attempt(const TableSource &texts);
    enum class Written { Yes, Failed, Kept };
    // Progress and write at a chosen path; Kept when a file appeared there
    // meanwhile and the user kept it.
    Written _write(const TableSource &texts, const SaveTarget &target, bool chinese);
    bool _ask_again();

    QWidget *_window;
    std::function<bool()> _chinese;
    ExportTable _table;
};

}  // namespace orvantis
