#pragma once
// A table's texts saved as an Excel 97–2003 workbook or as CSV, without
// widgets: the records page, the spectrum dialog and the command line take
// their texts and hand them here.
//
// Sheet "Sheet1" holds the header row and data rows 1..65,535. A table of
// more rows goes on to "Sheet2", "Sheet3", ..., each starting with the header
// row again; a table that fits stays exactly one sheet "Sheet1". Every cell
// is a text cell, written exactly as given; an empty or missing text is no
// cell at all.

#include "core/xls_workbook.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class QIODevice;

namespace orvantis {

class AtomicFile;

// The texts of a table, exactly as they are written.
struct TableTexts {
    QStringList header;       // row 0 of every sheet
    QList<QStringList> rows;  // data rows in table order; rows may differ in length
};

// A table whose rows are made as the writer asks for them, in order: the
// window's tables keep records, not texts, and a workbook of 65,535 rows
// must not first hold 2.3 million texts beside it. row(i) for i in
// 0..rows-1 gives data row i exactly as it is written; it may throw (the
// export then fails as a failed write would).
struct TableSource {
    QStringList header;
    qsizetype rows = 0;
    std::function<QStringList(qsizetype)> row;
    // Optional: data row i put into `cells`, the texts row(i) gives, in the
    // room of the texts `cells` held. The workbook writer hands the same list
    // back for every row and uses this when it is set, so that a source
    // making its texts needs no allocation per cell.
    std::function<void(qsizetype, QStringList &cells)> fill = {};
};

// A source over texts already made (kept alive by the source).
TableSource table_source(TableTexts texts);

// Data rows per sheet, below the header row.
inline constexpr qsizetype ROWS_PER_SHEET = XlsWorkbook::MAX_ROWS - 1;

// Called with the number of data rows written so far (1..rows.size()), once
// after each data row, on the calling thread. An empty function costs
// nothing; a progress bar updates itself only when its value would move.
using ExportProgress = std::function<void(qsizetype written)>;

// Builds the workbook, then writes it at `path` through AtomicFile
// (records/atomic_file.h): what was there is replaced only by a whole file.
// WorkbookError on any failure (a row of more than 256 cells, a cell of more
// than 32,767 characters, a failed write, memory exhausted): a file that was
// at `path` is then untouched.
void save_xls(const TableTexts &table, const QString &path, const ExportProgress &progress = {});

// The same workbook written into `file`, not committed: the caller commits
// (the window asks first about a file that appeared at the path meanwhile).
// WorkbookError on any failure, naming the system's reason for a failed write.
void save_xls(const TableTexts &table, AtomicFile &file, const ExportProgress &progress = {});

// The same workbooks from a source that makes its rows as they are written.
void save_xls(const TableSource &table, AtomicFile &file, const ExportProgress &progress = {});
void save_xls(const TableSource &table, QIODevice &device, const ExportProgress &progress = {});

// The same workbook written to an open device (no temporary file, no sync).
// WorkbookError on any failure; the device may then hold part of a file.
void save_xls(const TableTexts &table, QIODevice &device, const ExportProgress &progress = {});

// A CSV file that can't be written; the file that was at its path is untouched.
class CsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The same texts as CSV (RFC 4180): UTF-8 with a byte-order mark, so that
// spreadsheet programs read Chinese text right; the header row, then the data
// rows; fields separated by commas; every row ended by CRLF. A field holding
// a comma, a double quote, CR or LF is put in double quotes, its double
// quotes doubled. Written at `path` through AtomicFile. CsvError on any
// failure (its text ends in the system's reason); a file that was at `path`
// is then untouched.
void save_csv(const TableTexts &table, const QString &path);

// CSV for a spreadsheet program (a file: byte-order mark, CRLF, as above) or
// for line tools reading a stream (standard output: no byte-order mark, LF;
// a field holding a line end is still quoted, its line end as it is).
enum class CsvStyle { File, Stream };
inline constexpr char CSV_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// The bytes save_csv writes (CsvStyle::File). std::bad_alloc when memory runs out.
QByteArray csv_bytes(const TableTexts &table, CsvStyle style = CsvStyle::File);

// One row (the header or a data row) with its line end, without a
// byte-order mark: for a writer that writes rows as they come.
QByteArray csv_row(const QStringList &cells, CsvStyle style = CsvStyle::File);

}  // namespace orvantis
