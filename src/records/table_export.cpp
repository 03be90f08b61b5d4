#include "records/table_export.h"

#include <algorithm>
#include <new>

namespace orvantis {

namespace {

void build(XlsWorkbook &book, const TableTexts &table, const ExportProgress &progress)
{
    const qsizetype rows = table.rows.size();
    qsizetype written = 0;
    int sheet = 0;
    do {
        book.add_sheet(QStringLiteral("Sheet%1").arg(++sheet));
        book.write_row(0, table.header);
        const qsizetype end = std::min(rows, written + ROWS_PER_SHEET);
        for (int row = 1; written < end; ++row) {
            book.write_row(row, table.rows[written]);
            ++written;
            if (progress)
                progress(written);
        }
    } while (written < rows);
}

}  // namespace

void save_xls(const TableTexts &table, const QString &path, const ExportProgress &progress)
{
    try {
        XlsWorkbook book;
        build(book, table, progress);
        book.save(path);
    } catch (const std::bad_alloc &) {
        throw WorkbookError("out of memory", std::current_exception());
    }
}

void save_xls(const TableTexts &table, QIODevice &device, const ExportProgress &progress)
{
    try {
        XlsWorkbook book;
        build(book, table, progress);
        book.save(device);
    } catch (const std::bad_alloc &) {
        throw WorkbookError("out of memory", std::current_exception());
    }
}

}  // namespace orvantis
