/*
 * Writes a table of texts as an Excel workbook or as CSV. The save_xls overloads all end in build,
 * which asks a TableSource for one row after another and spreads them over sheets; only then is
 * the workbook saved to a device. Texts the caller holds are wrapped by borrowed, whose source
 * must not outlive them, while table_source makes one that owns its texts. CSV is put together
 * whole in memory before save_csv opens a file. Memory and file errors leave the save functions as
 * WorkbookError or CsvError.
 */
#include "records/table_export.h"

#include "records/atomic_file.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

namespace orvantis {

namespace {

void build(XlsWorkbook &book, const TableSource &table, const ExportProgress &progress)
{
    const qsizetype rows = table.rows;
    qsizetype written = 0;
    int sheet = 0;
    QStringList cells;  // the row being written, when the source fills it
    // The body runs once even for a table without rows, which gives a sheet with just the header.
    // `written` counts through the whole table while `row` starts again at 1 on each sheet: with
    // 65,536 rows the first pass stops at 65,535 and the second puts the last one in row 1 of
    // "Sheet2".
    do {
        book.add_sheet(QStringLiteral("Sheet%1").arg(++sheet));
        book.write_row(0, table.header);
        const qsizetype end = std::min(rows, written + ROWS_PER_SHEET);
        for (int row = 1; written < end; ++row) {
            if (table.fill) {
                table.fill(written, cells);
                book.write_row(row, cells);
            } else {
                book.write_row(row, table.row(written));
            }
            ++written;
            if (progress)
                progress(written);
        }
    } while (written < rows);
}

void append_csv_row(QByteArray &out, const QStringList &cells, CsvStyle style)
{
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (c > 0)
            out += ',';
        const QString &cell = cells[c];
        // A cell such as a"b leaves here as "a""b", while a plain 12.5 is written without quotes.
        const bool quoted = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                            cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n'));
        if (!quoted) {
            out += cell.toUtf8();
            continue;
        }
        QString escaped = cell;
        escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
        out += '"';
        out += escaped.toUtf8();
        out += '"';
    }
    out += style == CsvStyle::File ? "\r\n" : "\n";
}

// A source over texts the caller keeps alive for the call.
TableSource borrowed(const TableTexts &table)
{
    return {table.header, table.rows.size(), [&table](qsizetype i) { return table.rows[i]; }};
}

}  // namespace

TableSource table_source(TableTexts texts)
{
    // std::function needs a copyable callable, so the texts sit behind a shared pointer: copies of
    // the source share them, and they live as long as the last copy of its row function.
    auto kept = std::make_shared<const TableTexts>(std::move(texts));
    return {kept->header, kept->rows.size(), [kept](qsizetype i) { return kept->rows[i]; }};
}

QByteArray csv_row(const QStringList &cells, CsvStyle style)
{
    QByteArray out;
    append_csv_row(out, cells, style);
    return out;
}

QByteArray csv_bytes(const TableTexts &table, CsvStyle style)
{
    QByteArray out(style == CsvStyle::File ? CSV_BYTE_ORDER_MARK : "");
    append_csv_row(out, table.header, style);
    for (const QStringList &row : table.rows)
        append_csv_row(out, row, style);
    return out;
}

void save_csv(const TableTexts &table, const QString &path)
{
    QByteArray bytes;
    // The bytes are complete before the file is opened, so running out of memory here never
    // touches `path`.
    try {
        bytes = csv_bytes(table);
    } catch (const std::bad_alloc &) {
        throw CsvError("out of memory");
    }
    try {
        AtomicFile file(path);
        file.write(bytes);
        file.commit();
    } catch (const FileWriteError &error) {
        throw CsvError(error.what());
    }
}

void save_xls(const TableTexts &table, AtomicFile &file, const ExportProgress &progress)
{
    save_xls(borrowed(table), file, progress);
}

void save_xls(const TableSource &table, AtomicFile &file, const ExportProgress &progress)
{
    try {
        XlsWorkbook book;
        build(book, table, progress);
        try {
            // Cleared first, so that a code left by some earlier call isn't taken for the reason
            // this save failed. When file.failure finds no reason, the workbook's own error goes
            // on unchanged.
            errno = 0;
            book.save(file.device());
        } catch (const WorkbookError &) {
            // A write that failed says why in the system's words.
            if (const QString reason = file.failure(errno); !reason.isEmpty())
                throw WorkbookError(FileWriteError(file.path(), reason).what(), std::current_exception());
            throw;
        }
    } catch (const std::bad_alloc &) {
        throw WorkbookError("out of memory", std::current_exception());
    }
}

void save_xls(const TableTexts &table, const QString &path, const ExportProgress &progress)
{
    // Creating and committing the file happen outside the inner save_xls, which has no handler for
    // FileWriteError, so that error is turned into a WorkbookError here with the first exception
    // attached.
    try {
        AtomicFile file(path);
        save_xls(table, file, progress);
        file.commit();
    } catch (const FileWriteError &error) {
        throw WorkbookError(error.what(), std::current_exception());
    } catch (const std::bad_alloc &) {
        throw WorkbookError("out of memory", std::current_exception());
    }
}

void save_xls(const TableTexts &table, QIODevice &device, const ExportProgress &progress)
{
    save_xls(borrowed(table), device, progress);
}

void save_xls(const TableSource &table, QIODevice &device, const ExportProgress &progress)
{
    // A plain device offers no file.failure to ask for the system's reason, so a WorkbookError
    // from save goes out as it is.
    try {
        XlsWorkbook book;
        build(book, table, progress);
        book.save(device);
    } catch (const std::bad_alloc &) {
        throw WorkbookError("out of memory", std::current_exception());
    }
}

}  // namespace orvantis
