#include "core/xls_workbook.h"

#include "core/biff_records.h"
#include "core/cell_indices.h"
#include "core/compound_file.h"
#include "core/shared_strings.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace orvantis {

namespace {

constexpr quint16 BIFF8 = 0x0600;
constexpr quint16 GLOBALS_SUBSTREAM = 0x0005;
constexpr quint16 WORKSHEET_SUBSTREAM = 0x0010;
constexpr quint16 UTF16_CODEPAGE = 1200;
constexpr int FONTS = 4;          // indices 0..3; index 4 does not exist in BIFF
constexpr int STYLE_XFS = 16;     // the built-in style formats
constexpr quint16 CELL_XF = 16;   // the one cell format, after them
constexpr qsizetype LABELSST_SIZE = biff::HEADER_SIZE + 10;
constexpr qsizetype EOF_SIZE = biff::HEADER_SIZE;
constexpr qsizetype CHUNK_SIZE = 256 * 1024;  // cell records go to the file in blocks of this size

std::string text(const QString &message) { return message.toStdString(); }

// Consecutive non-empty cells of one row: 4 bytes.
struct Run {
    quint16 row;
    quint8 first_column;
    quint8 more;  // cells after the first: 0..255
};

struct Sheet {
    QString name;
    std::vector<Run> runs;
    CellIndices cells;  // the cells' string indices, in run order
    int last_row = -1;  // the last row given, with or without cells
    // The used range: rows [first_row, end_row), columns [first_column, end_column).
    int first_row = -1;
    int end_row = 0;
    int first_column = XlsWorkbook::MAX_COLUMNS;
    int end_column = 0;
};

void bof(biff::RecordBuffer &out, quint16 substream)
{
    out.begin(biff::BOF);
    out.u16(BIFF8);
    out.u16(substream);
    out.u16(0x0DBB);  // build
    out.u16(0x07CC);  // year
    out.u32(0);       // file history flags
    out.u32(6);       // lowest BIFF version that wrote the file: BIFF8
    out.end();
}

void eof(biff::RecordBuffer &out)
{
    out.begin(biff::END_OF_FILE);
    out.end();
}

// An 8-bit length, an option byte and the characters (8-bit or UTF-16).
void short_string(biff::RecordBuffer &out, const QString &value)
{
    const auto *units = value.utf16();
    const auto *chars = reinterpret_cast<const char16_t *>(units);
    const bool latin1 = std::all_of(chars, chars + value.size(), [](char16_t u) { return u < 0x100; });
    out.u8(quint8(value.size()));
    out.u8(latin1 ? 0 : 1);
    if (latin1)
        out.compressed(chars, value.size());
    else
        out.utf16(chars, value.size());
}

// BOF up to the styles: what every workbook of text cells needs before its sheets.
void globals_head(biff::RecordBuffer &out)
{
    bof(out, GLOBALS_SUBSTREAM);

    out.begin(biff::CODEPAGE);
    out.u16(UTF16_CODEPAGE);
    out.end();

    out.begin(biff::WINDOW1);
    out.u16(0);       // left, in twips
    out.u16(0);       // top
    out.u16(0x4000);  // width
    out.u16(0x2000);  // height
    out.u16(0x0038);  // horizontal and vertical scroll bars, sheet tabs
    out.u16(0);       // active sheet
    out.u16(0);       // first visible tab
    out.u16(1);       // selected sheets
    out.u16(600);     // tab bar width, per mille
    out.end();

    out.begin(biff::DATEMODE);
    out.u16(0);  // 1900 date system
    out.end();

    for (int i = 0; i < FONTS; ++i) {
        out.begin(biff::FONT);
        out.u16(200);     // 10 pt, in twentieths
        out.u16(0);       // not italic, not struck out
        out.u16(0x7FFF);  // automatic colour
        out.u16(400);     // normal weight
        out.u16(0);       // no super- or subscript
        out.u8(0);        // not underlined
        out.u8(0);        // family
        out.u8(0);        // character set
        out.u8(0);
        short_string(out, QStringLiteral("Arial"));
        out.end();
    }

    // The style formats (0 is "Normal"), then the cell format all cells use:
    // font 0, format "General", bottom aligned, automatic colours.
    for (int i = 0; i <= STYLE_XFS; ++i) {
        const bool style = i < STYLE_XFS;
        out.begin(biff::XF);
        out.u16(0);                          // font
        out.u16(0);                          // number format "General"
        out.u16(style ? 0xFFF5 : 0x0001);    // locked; style: no parent, cell: parent style 0
        out.u8(0x20);                        // bottom aligned
        out.u8(0);                           // no rotation
        out.u8(0);                           // no indent
        out.u8(style && i > 0 ? 0xF4 : 0);   // attributes the format leaves to its parent
        out.u32(0);                          // no borders
        out.u32(0);                          // no border colours, no fill
        out.u16(0x20C0);                     // automatic pattern colours
        out.end();
    }

    out.begin(biff::STYLE);
    out.u16(0x8000);  // built in, format 0
    out.u8(0);        // "Normal"
    out.u8(0xFF);
    out.end();
}

void boundsheet(biff::RecordBuffer &out, const Sheet &sheet, quint32 bof_position)
{
    out.begin(biff::BOUNDSHEET);
    out.u32(bof_position);
    out.u8(0);  // visible
    out.u8(0);  // worksheet
    short_string(out, sheet.name);
    out.end();
}

void sheet_head(biff::RecordBuffer &out, const Sheet &sheet)
{
    bof(out, WORKSHEET_SUBSTREAM);
    const bool empty = sheet.cells.size() == 0;
    out.begin(biff::DIMENSIONS);
    out.u32(empty ? 0 : quint32(sheet.first_row));
    out.u32(empty ? 0 : quint32(sheet.end_row));
    out.u16(empty ? 0 : quint16(sheet.first_column));
    out.u16(empty ? 0 : quint16(sheet.end_column));
    out.u16(0);
    out.end();
}

void sheet_tail(biff::RecordBuffer &out, bool first)
{
    out.begin(biff::WINDOW2);
    // Grid lines, headers, zeros, automatic grid colour, outline symbols; the
    // first sheet is the selected and shown one.
    out.u16(first ? 0x06B6 : 0x00B6);
    out.u16(0);   // top row
    out.u16(0);   // left column
    out.u16(64);  // grid colour: automatic
    out.u16(0);
    out.u16(0);   // page break preview zoom: default
    out.u16(0);   // normal zoom: default
    out.u32(0);
    out.end();
    eof(out);
}

// The sheet's LABELSST records, in blocks of CHUNK_SIZE.
void write_cells(CompoundFileWriter &file, const Sheet &sheet, std::vector<char> &chunk)
{
    char *const begin = chunk.data();
    char *const last = begin + chunk.size() - LABELSST_SIZE;
    char *p = begin;
    CellIndices::Reader cells(sheet.cells);
    for (const Run &run : sheet.runs) {
        for (int k = 0; k <= run.more; ++k) {
            if (p > last) {
                file.write(begin, p - begin);
                p = begin;
            }
            qToLittleEndian<quint16>(biff::LABELSST, p);
            qToLittleEndian<quint16>(10, p + 2);
            qToLittleEndian<quint16>(run.row, p + 4);
            qToLittleEndian<quint16>(quint16(run.first_column + k), p + 6);
            qToLittleEndian<quint16>(CELL_XF, p + 8);
            qToLittleEndian<quint32>(cells.next(), p + 10);
            p += LABELSST_SIZE;
        }
    }
    file.write(begin, p - begin);
}

bool valid_sheet_name(const QString &name)
{
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    if (name.isEmpty() || name.size() > 31 || name.startsWith(u'\'') || name.endsWith(u'\''))
        return false;
    return std::none_of(name.cbegin(), name.cend(),
                        [](QChar c) { return forbidden.contains(c) || c.unicode() == 0 || c.unicode() == 3; });
}

}  // namespace

struct XlsWorkbook::Impl {
    std::vector<Sheet> sheets;
    SharedStrings strings;
    quint64 cell_count = 0;
};

XlsWorkbook::XlsWorkbook() : _impl(std::make_unique<Impl>()) {}

XlsWorkbook::~XlsWorkbook() = default;

void XlsWorkbook::add_sheet(const QString &name)
{
    if (!valid_sheet_name(name))
        throw WorkbookError(text(QStringLiteral("invalid sheet name \"%1\"").arg(name)));
    for (const Sheet &sheet : _impl->sheets)
        if (sheet.name.compare(name, Qt::CaseInsensitive) == 0)
            throw WorkbookError(text(QStringLiteral("a sheet named \"%1\" already exists").arg(name)));
    _impl->sheets.emplace_back();
    _impl->sheets.back().name = name;
}

void XlsWorkbook::write_row(int row, const QStringList &cells)
{
    if (_impl->sheets.empty())
        throw WorkbookError("no sheet to write a row to");
    Sheet &sheet = _impl->sheets.back();
    if (row < 0 || row >= MAX_ROWS)
        throw WorkbookError(text(QStringLiteral("row %1 is outside a sheet's %2 rows").arg(row).arg(MAX_ROWS)));
    if (row <= sheet.last_row)
        throw WorkbookError(text(QStringLiteral("row %1 comes after row %2").arg(row).arg(sheet.last_row)));
    if (cells.size() > MAX_COLUMNS)
        throw WorkbookError(
            text(QStringLiteral("row %1 has %2 cells, more than %3 columns").arg(row).arg(cells.size()).arg(MAX_COLUMNS)));
    const size_t cells_before = sheet.cells.size();
    // Keys first, prefetching their hash slots, then the lookups: the
    // row's memory latencies overlap.
    const qsizetype count = cells.size();
    SharedStrings &strings = _impl->strings;
    strings.reserve(count);
    std::array<SharedStrings::Key, MAX_COLUMNS> keys;  // uninitialised: the loop sets each one used
    for (qsizetype c = 0; c < count; ++c) {
        const QString &cell = cells[c];
        if (cell.size() > MAX_CELL_CHARS)
            throw WorkbookError(text(QStringLiteral("the cell in row %1, column %2 holds %3 characters, more than %4")
                                         .arg(row)
                                         .arg(c)
                                         .arg(cell.size())
                                         .arg(MAX_CELL_CHARS)));
        if (cell.isEmpty()) {
            keys[c].size = 0;
            continue;
        }
        keys[c] = SharedStrings::key(cell);
        strings.prefetch(keys[c]);
    }

    sheet.last_row = row;
    int first = -1, last = -1;
    bool open = false;  // the last cell belongs to sheet.runs.back()
    for (qsizetype c = 0; c < count; ++c) {
        if (keys[c].size == 0) {
            open = false;
            continue;
        }
        if (open) {
            ++sheet.runs.back().more;
        } else {
            sheet.runs.push_back({quint16(row), quint8(c), 0});
            open = true;
        }
        sheet.cells.push_back(strings.intern(keys[c], cells[c]));
        if (first < 0)
            first = int(c);
        last = int(c);
    }
    if (first < 0)
        return;
    _impl->cell_count += sheet.cells.size() - cells_before;
    if (sheet.first_row < 0)
        sheet.first_row = row;
    sheet.end_row = row + 1;
    sheet.first_column = std::min(sheet.first_column, first);
    sheet.end_column = std::max(sheet.end_column, last + 1);
}

void XlsWorkbook::save(QIODevice &device) const
{
    const std::vector<Sheet> &sheets = _impl->sheets;
    if (sheets.empty())
        throw WorkbookError("the workbook has no sheet");

    // Everything but the cells is small and built first, so that each
    // sheet's position in the stream is known before the first byte goes out.
    if (quint64(LABELSST_SIZE) * _impl->cell_count > CompoundLayout::MAX_STREAM_SIZE)
        throw WorkbookError("the workbook would exceed 2 GiB");
    biff::RecordBuffer globals;
    globals_head(globals);
    biff::RecordBuffer sst;
    if (_impl->strings.unique_count() > 0)
        _impl->strings.write_sst(sst, quint32(_impl->cell_count));
    std::vector<biff::RecordBuffer> heads(sheets.size()), tails(sheets.size());
    biff::RecordBuffer sizing;  // the BOUNDSHEET records' size does not depend on their offsets
    for (const Sheet &sheet : sheets)
        boundsheet(sizing, sheet, 0);
    quint64 position = quint64(globals.size()) + quint64(sizing.size()) + quint64(sst.size()) + EOF_SIZE;
    std::vector<quint64> offsets;
    for (size_t i = 0; i < sheets.size(); ++i) {
        sheet_head(heads[i], sheets[i]);
        sheet_tail(tails[i], i == 0);
        offsets.push_back(position);
        position += quint64(heads[i].size()) + quint64(LABELSST_SIZE) * sheets[i].cells.size() +
                    quint64(tails[i].size());
    }
    if (position > CompoundLayout::MAX_STREAM_SIZE)
        throw WorkbookError("the workbook would exceed 2 GiB");
    for (size_t i = 0; i < sheets.size(); ++i)
        boundsheet(globals, sheets[i], quint32(offsets[i]));

    try {
        CompoundFileWriter file(device, QStringLiteral("Workbook"), position);
        file.write(globals.data(), globals.size());
        file.write(sst.data(), sst.size());
        biff::RecordBuffer end;
        eof(end);
        file.write(end.data(), end.size());
        std::vector<char> chunk(static_cast<size_t>(CHUNK_SIZE));
        for (size_t i = 0; i < sheets.size(); ++i) {
            file.write(heads[i].data(), heads[i].size());
            write_cells(file, sheets[i], chunk);
            file.write(tails[i].data(), tails[i].size());
        }
        file.finish();
    } catch (const CompoundFileError &failure) {
        throw WorkbookError(failure.what(), std::current_exception());
    }
}

}  // namespace orvantis
