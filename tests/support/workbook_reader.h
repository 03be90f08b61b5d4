#pragma once
// Written workbooks read back in tests: every cell through FreeXL, a reader
// written by others, and what FreeXL does not look at (the compound file's
// chains and length, sheet offsets, how the string table is continued) by
// hand.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <freexl.h>

#include <algorithm>

namespace orvantis::test {

struct ReadSheet {
    QString name;
    QList<QStringList> rows;  // [row][column] over the sheet's dimensions; "" where no cell
};

struct ReadWorkbook {
    QString error;  // empty when FreeXL read everything
    QList<ReadSheet> sheets;
    int non_text_cells = 0;  // numbers, dates: never written
};

inline ReadWorkbook read_with_freexl(const QString &path)
{
    ReadWorkbook book;
    const void *handle = nullptr;
    const QByteArray local = QFile::encodeName(path);
    int rc = freexl_open(local.constData(), &handle);
    if (rc != FREEXL_OK) {
        book.error = QStringLiteral("freexl_open: %1").arg(rc);
        freexl_close(handle);
        return book;
    }
    unsigned int count = 0;
    rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned short s = 0; rc == FREEXL_OK && s < count; ++s) {
        ReadSheet sheet;
        const char *name = nullptr;
        if ((rc = freexl_get_worksheet_name(handle, s, &name)) != FREEXL_OK ||
            (rc = freexl_select_active_worksheet(handle, s)) != FREEXL_OK)
            break;
        sheet.name = QString::fromUtf8(name);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if ((rc = freexl_worksheet_dimensions(handle, &rows, &columns)) != FREEXL_OK)
            break;
        for (unsigned int r = 0; rc == FREEXL_OK && r < rows; ++r) {
            QStringList cells;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                if ((rc = freexl_get_cell_value(handle, r, c, &value)) != FREEXL_OK)
                    break;
                if (value.type == FREEXL_CELL_TEXT || value.type == FREEXL_CELL_SST_TEXT)
                    cells.append(QString::fromUtf8(value.value.text_value));
                else if (value.type == FREEXL_CELL_NULL)
                    cells.append(QString());
                else {
                    cells.append(QStringLiteral("<non-text>"));
                    ++book.non_text_cells;
                }
            }
            sheet.rows.append(cells);
        }
        book.sheets.append(sheet);
    }
    if (rc != FREEXL_OK)
        book.error = QStringLiteral("freexl: %1").arg(rc);
    freexl_close(handle);
    return book;
}

// The first difference between a sheet read back and the rows written, or
// "". The sheet's dimensions must be the used range's end exactly: one past
// the last row and the last column that hold a text.
inline QString sheet_difference(const ReadSheet &sheet, const QList<QStringList> &expected)
{
    qsizetype rows = 0, columns = 0;
    for (qsizetype r = 0; r < expected.size(); ++r)
        for (qsizetype c = 0; c < expected[r].size(); ++c)
            if (!expected[r][c].isEmpty()) {
                rows = r + 1;
                columns = std::max(columns, c + 1);
            }
    const qsizetype read_columns = sheet.rows.isEmpty() ? 0 : sheet.rows.first().size();
    if (sheet.rows.size() != rows || read_columns != columns)
        return QStringLiteral("%1: dimensions %2 x %3, expected %4 x %5")
            .arg(sheet.name)
            .arg(sheet.rows.size())
            .arg(read_columns)
            .arg(rows)
            .arg(columns);
    for (qsizetype r = 0; r < rows; ++r)
        for (qsizetype c = 0; c < columns; ++c)
            if (sheet.rows[r][c] != expected[r].value(c))
                return QStringLiteral("%1: cell (%2, %3) reads \"%4\", expected \"%5\"")
                    .arg(sheet.name)
                    .arg(r)
                    .arg(c)
                    .arg(sheet.rows[r][c].left(40), expected[r].value(c).left(40));
    return {};
}

// The "Workbook" stream of a compound file, after checking what a lenient
// reader forgives: the file is the header and whole sectors, every sector is
// in use and no FAT entry points past the end, the FAT and DIFAT sectors are
// marked as such, each chain ends exactly where its stream does, and the
// stream lives in regular sectors (no mini stream).
struct CompoundFile {
    QString error;
    QByteArray stream;
    quint32 fat_sectors = 0;
    quint32 difat_sectors = 0;
    qint64 file_size = 0;
};

inline CompoundFile read_compound_file(const QByteArray &bytes)
{
    constexpr quint32 SECTOR = 512, DIFSECT = 0xFFFFFFFC, FATSECT = 0xFFFFFFFD, END = 0xFFFFFFFE,
                      FREE = 0xFFFFFFFF;
    CompoundFile result;
    result.file_size = bytes.size();
    const auto u16 = [&](qint64 at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto fail = [&](const QString &why) {
        result.error = why;
        result.stream.clear();
        return result;
    };
    if (bytes.size() < 2 * SECTOR || bytes.size() % SECTOR != 0)
        return fail(QStringLiteral("file size %1 is not the header and whole sectors").arg(bytes.size()));
    if (!bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")) || u16(26) != 3 || u16(28) != 0xFFFE ||
        u16(30) != 9)
        return fail(QStringLiteral("not a version 3 compound file of 512-byte sectors"));
    const quint32 sectors = quint32(bytes.size() / SECTOR - 1);
    const auto sector = [&](quint32 s) { return qint64(s + 1) * SECTOR; };

    result.fat_sectors = u32(44);
    result.difat_sectors = u32(72);
    QList<quint32> fat_list, difat_list;
    for (quint32 i = 0; i < 109 && quint32(fat_list.size()) < result.fat_sectors; ++i)
        fat_list.append(u32(76 + 4 * i));
    for (quint32 d = u32(68); d != END; d = u32(sector(d) + 127 * 4)) {
        if (d >= sectors || difat_list.size() > qsizetype(sectors))
            return fail(QStringLiteral("DIFAT chain leaves the file"));
        difat_list.append(d);
        for (quint32 i = 0; i < 127 && quint32(fat_list.size()) < result.fat_sectors; ++i)
            fat_list.append(u32(sector(d) + 4 * i));
    }
    if (quint32(difat_list.size()) != result.difat_sectors || quint32(fat_list.size()) != result.fat_sectors)
        return fail(QStringLiteral("FAT or DIFAT sector count differs from the header"));
    QList<quint32> fat;
    for (const quint32 f : fat_list) {
        if (f >= sectors)
            return fail(QStringLiteral("FAT sector beyond the file"));
        for (quint32 i = 0; i < SECTOR / 4; ++i)
            fat.append(u32(sector(f) + 4 * i));
    }
    if (quint32(fat.size()) < sectors)
        return fail(QStringLiteral("the FAT does not cover the file"));
    for (quint32 s = 0; s < quint32(fat.size()); ++s) {
        const quint32 next = fat[s];
        if (s >= sectors && next != FREE)
            return fail(QStringLiteral("FAT entry %1 beyond the file is in use").arg(s));
        if (s < sectors && next == FREE)
            return fail(QStringLiteral("sector %1 is unused: the file is longer than it needs").arg(s));
        if (next < DIFSECT && next >= sectors)
            return fail(QStringLiteral("sector %1 chains beyond the file").arg(s));
    }
    for (const quint32 f : fat_list)
        if (fat[f] != FATSECT)
            return fail(QStringLiteral("FAT sector %1 not marked").arg(f));
    for (const quint32 d : difat_list)
        if (fat[d] != DIFSECT)
            return fail(QStringLiteral("DIFAT sector %1 not marked").arg(d));

    const auto chain = [&](quint32 start) {
        QList<quint32> list;
        for (quint32 s = start; s != END && list.size() <= qsizetype(sectors); s = fat[s]) {
            if (s >= sectors)
                return QList<quint32>();
            list.append(s);
        }
        return list;
    };
    const QList<quint32> directory = chain(u32(48));
    if (directory.isEmpty())
        return fail(QStringLiteral("no directory"));
    if (qFromLittleEndian<quint8>(bytes.constData() + sector(directory[0]) + 66) != 5)
        return fail(QStringLiteral("the first directory entry is not the root"));
    for (const quint32 d : directory)
        for (int e = 0; e < 4; ++e) {
            const qint64 at = sector(d) + 128 * e;
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + at),
                                                    std::max(0, u16(at + 64) / 2 - 1));
            if (name != QLatin1String("Workbook") || bytes[at + 66] != 2)
                continue;
            const quint32 size = u32(at + 120);
            if (size < 4096)
                return fail(QStringLiteral("stream of %1 bytes belongs in the mini stream").arg(size));
            const QList<quint32> sectors_of = chain(u32(at + 116));
            if (quint32(sectors_of.size()) != (size + SECTOR - 1) / SECTOR)
                return fail(QStringLiteral("stream chain of %1 sectors for %2 bytes").arg(sectors_of.size()).arg(size));
            for (const quint32 s : sectors_of)
                result.stream.append(bytes.constData() + sector(s), SECTOR);
            result.stream.truncate(size);
            return result;
        }
    return fail(QStringLiteral("no Workbook stream"));
}

inline CompoundFile read_compound_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("can't open %1").arg(path), {}, 0, 0, 0};
    return read_compound_file(file.readAll());
}

// What the BIFF records of a workbook stream show, checked as they are read.
struct BiffLayout {
    QString error;
    QList<quint32> sheet_offsets;  // BOUNDSHEET offsets, each checked to hold a worksheet BOF
    int fonts = 0;
    int formats = 0;  // XF records
    int codepage = -1;
    int continued_strings_wide = 0;    // string pieces in CONTINUE records, UTF-16
    int continued_strings_narrow = 0;  // and 8-bit
    int strings_starting_a_continue = 0;
    QStringList strings;  // the string table, decoded
};

inline BiffLayout read_biff(const QByteArray &stream)
{
    BiffLayout layout;
    const auto u16 = [&](qint64 at) { return qFromLittleEndian<quint16>(stream.constData() + at); };
    const auto u32 = [&](qint64 at) { return qFromLittleEndian<quint32>(stream.constData() + at); };
    struct Record {
        quint16 type;
        qint64 at;  // data
        qint64 size;
    };
    QList<Record> globals;
    for (qint64 at = 0; at + 4 <= stream.size();) {
        const Record record{u16(at), at + 4, u16(at + 2)};
        if (record.size > 8224 || record.at + record.size > stream.size()) {
            layout.error = QStringLiteral("record at %1 too long").arg(at);
            return layout;
        }
        globals.append(record);
        at = record.at + record.size;
        if (record.type == 0x000A)
            break;  // the end of the globals
    }
    QList<QByteArray> sst;  // the SST record's data, then each CONTINUE's
    for (qsizetype i = 0; i < globals.size(); ++i) {
        const Record &r = globals[i];
        if (r.type == 0x0031)
            ++layout.fonts;
        else if (r.type == 0x00E0)
            ++layout.formats;
        else if (r.type == 0x0042)
            layout.codepage = u16(r.at);
        else if (r.type == 0x0085) {
            const quint32 offset = u32(r.at);
            layout.sheet_offsets.append(offset);
            if (offset + 8 > quint32(stream.size()) || u16(offset) != 0x0809 || u16(offset + 6) != 0x0010)
                layout.error = QStringLiteral("BOUNDSHEET offset %1 is not a worksheet BOF").arg(offset);
        } else if (r.type == 0x00FC) {
            sst.append(stream.mid(r.at, r.size));
            for (qsizetype j = i + 1; j < globals.size() && globals[j].type == 0x003C; ++j)
                sst.append(stream.mid(globals[j].at, globals[j].size));
        }
    }
    if (sst.isEmpty())
        return layout;

    // The string table: a string's header and first character in one record;
    // a string that goes on does so at the start of the next CONTINUE, with
    // an option byte of its own.
    qsizetype record = 0, at = 8;
    const quint32 unique = qFromLittleEndian<quint32>(sst[0].constData() + 4);
    for (quint32 s = 0; s < unique; ++s) {
        if (at == sst[record].size()) {
            ++record;
            at = 0;
            ++layout.strings_starting_a_continue;
        }
        if (record >= sst.size() || at + 4 > sst[record].size()) {
            layout.error = QStringLiteral("string %1: header and first character split").arg(s);
            return layout;
        }
        const QByteArray &data = sst[record];
        qsizetype left = qFromLittleEndian<quint16>(data.constData() + at);
        bool wide = data[at + 2] & 1;
        if (data[at + 2] & ~1 || (wide && at + 5 > data.size())) {
            layout.error = QStringLiteral("string %1: bad option byte or first character split").arg(s);
            return layout;
        }
        at += 3;
        QString text;
        for (bool first = true; left > 0; first = false) {
            if (!first) {
                if (++record >= sst.size() || sst[record].isEmpty()) {
                    layout.error = QStringLiteral("string %1 runs past the table").arg(s);
                    return layout;
                }
                wide = sst[record][0] & 1;
                ++(wide ? layout.continued_strings_wide : layout.continued_strings_narrow);
                at = 1;
            }
            const qsizetype take = std::min(left, (sst[record].size() - at) / (wide ? 2 : 1));
            const char *piece = sst[record].constData() + at;
            if (wide)
                text += QString::fromUtf16(reinterpret_cast<const char16_t *>(piece), take);
            else
                text += QString::fromLatin1(piece, take);
            left -= take;
            at += take * (wide ? 2 : 1);
        }
        layout.strings.append(text);
    }
    if (record != sst.size() - 1 || at != sst[record].size())
        layout.error = QStringLiteral("the string table has bytes after its last string");
    return layout;
}

// Everything a written workbook must be, or the first thing it isn't: FreeXL
// reads the sheets named `names` with exactly the texts of `sheets` (no other
// kind of cell), the compound file and the BIFF records are sound, and the
// workbook has the fonts, formats and codepage it needs.
inline QString workbook_difference(const QString &path, const QStringList &names,
                                   const QList<QList<QStringList>> &sheets)
{
    const ReadWorkbook book = read_with_freexl(path);
    if (!book.error.isEmpty())
        return book.error;
    if (book.non_text_cells != 0)
        return QStringLiteral("%1 cells are not texts").arg(book.non_text_cells);
    QStringList read_names;
    for (const ReadSheet &sheet : book.sheets)
        read_names.append(sheet.name);
    if (read_names != names)
        return QStringLiteral("sheets %1, expected %2").arg(read_names.join(u','), names.join(u','));
    for (qsizetype i = 0; i < names.size(); ++i)
        if (const QString difference = sheet_difference(book.sheets[i], sheets.value(i)); !difference.isEmpty())
            return difference;

    const CompoundFile file = read_compound_file(path);
    if (!file.error.isEmpty())
        return QStringLiteral("compound file: ") + file.error;
    const BiffLayout layout = read_biff(file.stream);
    if (!layout.error.isEmpty())
        return QStringLiteral("records: ") + layout.error;
    if (layout.sheet_offsets.size() != names.size())
        return QStringLiteral("%1 BOUNDSHEET records").arg(layout.sheet_offsets.size());
    if (layout.fonts != 4 || layout.formats != 17 || layout.codepage != 1200)
        return QStringLiteral("%1 fonts, %2 formats, codepage %3").arg(layout.fonts).arg(layout.formats).arg(layout.codepage);
    return {};
}

}  // namespace orvantis::test
