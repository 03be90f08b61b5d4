#pragma once
// Excel 97–2003 workbooks: BIFF8 worksheets of text cells inside an OLE2
// compound file. Bytes only: no widgets, no dialogs. Any thread, one thread
// per workbook.
//
//     XlsWorkbook book;
//     book.add_sheet(QStringLiteral("Sheet1"));
//     book.write_row(0, {QStringLiteral("照度 (lx)"), QStringLiteral("CCT (K)")});
//     book.write_row(1, {QStringLiteral("512.30"), QStringLiteral("4012")});
//     book.save(device);  // a file: records/atomic_file's device, then its commit

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

class QIODevice;

namespace orvantis {

// A workbook that can't be built or saved (a limit of the format, a sheet
// name, a failed write). Nothing is written to the target on failure. Keeps
// the failure it replaces (a device's write error), for diagnosis only.
class WorkbookError : public std::runtime_error {
public:
    explicit WorkbookError(const std::string &what, std::exception_ptr cause = nullptr)
        : std::runtime_error(what), _cause(std::move(cause))
    {
    }
    std::exception_ptr cause() const noexcept { return _cause; }

private:
    std::exception_ptr _cause;
};

class XlsWorkbook {
public:
    static constexpr int MAX_ROWS = 65536;        // per sheet, header included
    static constexpr int MAX_COLUMNS = 256;
    static constexpr int MAX_CELL_CHARS = 32767;  // UTF-16 code units

    XlsWorkbook();
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook &) = delete;
    XlsWorkbook &operator=(const XlsWorkbook &) = delete;

    // Starts a sheet (1..31 characters, none of : \ / ? * [ ], not starting
    // or ending with an apostrophe, unique ignoring case); the rows written
    // next belong to it. WorkbookError otherwise.
    void add_sheet(const QString &name);

    // Row `row` (0-based) of the current sheet; cells[c] goes to column c,
    // each as a text cell. An empty text writes no cell. Rows come in
    // increasing order; skipped rows stay empty. WorkbookError, with nothing
    // written, for no sheet, a row out of order or at MAX_ROWS or beyond,
    // more than MAX_COLUMNS cells, or a text longer than MAX_CELL_CHARS.
    // Keeps 2 bytes per cell (4 once the workbook holds 65,536 distinct
    // texts) and each distinct text once.
    void write_row(int row, const QStringList &cells);

    // Writes the whole compound file to an open device, front to back in
    // blocks of up to 256 KiB. WorkbookError when a write fails, no sheet was
    // added, or the workbook would exceed 2 GiB (the format's limit).
    void save(QIODevice &device) const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace orvantis
