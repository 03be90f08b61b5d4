// Fuzzes the table writers. The input describes a table of texts: empty,
// short mixes of ASCII, Latin-1, CJK, characters beyond the BMP (surrogate
// pairs), commas, quotes and line ends, runs up to and past 32,767 UTF-16
// units, texts repeated from earlier cells, and optionally many rows of
// distinct texts, so that the string table goes on in CONTINUE records.
// Checks:
//   - the workbook writer fails (WorkbookError) exactly when a row has more
//     than 256 cells or a text more than 32,767 units, and with nothing else;
//   - otherwise the compound file and the BIFF records read back by the
//     tests' own decoder (tests/support/workbook_reader.h) are sound, the
//     string table holds each distinct text once, and the first sheet's
//     LABELSST cells are exactly the non-empty texts at their rows and
//     columns, inside the sheet's DIMENSIONS;
//   - the CSV bytes read back by an RFC 4180 reader written here give the
//     header and the rows again, field for field.

#include "records/table_export.h"
#include "tests/support/workbook_reader.h"

#include <QBuffer>
#include <QHash>
#include <QMap>
#include <QSet>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using namespace orvantis;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Characters the texts are made of: ASCII, the CSV specials, Latin-1 (8-bit
// strings in the workbook), CJK and full-width punctuation (16-bit), and two
// characters beyond the BMP (surrogate pairs).
constexpr char32_t ALPHABET[] = {
    U'a', U'Z', U'0', U' ', U',', U'"', U'\r', U'\n', U'\t', U'\0', U'\u00E9', U'\u00FF',
    U'\u7167', U'\u5EA6', U'\u3000', U'\uFF01', U'\uFFFD', U'\U0001F4A1', U'\U00020BB7',
};
// Keeps one run short: tables of more UTF-16 units than this are skipped. Half a
// million units still hold sixteen texts of the 32,767-unit limit, a string
// table that goes on in many CONTINUE records and a compound file of many FAT
// sectors; with tables of up to 2M units, runs took twice as long on average.
constexpr qsizetype TOTAL_UNITS_LIMIT = 1 << 19;

QString character(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// A run of `units` UTF-16 units made of c (a BMP character ends an odd run of
// a surrogate pair).
QString run_of(char32_t c, qsizetype units)
{
    const QString one = character(c);
    QString text = one.repeated(units / one.size());
    if (text.size() < units)
        text += QLatin1Char('x');
    return text;
}

struct Table {
    TableTexts texts;
    bool too_big = false;  // a row of more than 256 cells or a text of more than 32,767 units
    qsizetype units = 0;
};

QString make_text(FuzzedDataProvider &in, const QStringList &earlier, int &serial)
{
    // Long runs are rare: each costs a pass over 32K units in every check.
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
    case 1:
        return {};
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: {
        QString text;
        const int length = in.ConsumeIntegralInRange<int>(1, 24);
        for (int i = 0; i < length; ++i)
            text += character(ALPHABET[in.ConsumeIntegralInRange<size_t>(0, std::size(ALPHABET) - 1)]);
        return text;
    }
    case 8:
        return run_of(ALPHABET[in.ConsumeIntegralInRange<size_t>(0, std::size(ALPHABET) - 1)],
                      in.ConsumeIntegralInRange<qsizetype>(0, 33000));
    case 9:
        return run_of(ALPHABET[in.ConsumeIntegralInRange<size_t>(0, std::size(ALPHABET) - 1)],
                      XlsWorkbook::MAX_CELL_CHARS + in.ConsumeIntegralInRange<int>(-1, 1));
    case 10:
    case 11:
    case 12:
        return QStringLiteral("文本%1").arg(serial++);
    default:
        return earlier.isEmpty() ? QString() : earlier[in.ConsumeIntegralInRange<qsizetype>(0, earlier.size() - 1)];
    }
}

Table make_table(FuzzedDataProvider &in)
{
    Table table;
    QStringList earlier;
    int serial = 0;
    const auto row = [&](int cells) {
        QStringList texts;
        for (int c = 0; c < cells && in.remaining_bytes() > 0; ++c) {
            texts.append(make_text(in, earlier, serial));
            earlier.append(texts.last());
            table.units += texts.last().size();
            table.too_big |= texts.last().size() > XlsWorkbook::MAX_CELL_CHARS;
        }
        table.too_big |= texts.size() > XlsWorkbook::MAX_COLUMNS;
        return texts;
    };
    const auto width = [&] {
        return in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 6)
                                : in.ConsumeIntegralInRange<int>(0, XlsWorkbook::MAX_COLUMNS + 2);
    };
    table.texts.header = row(width());
    const int rows = in.ConsumeIntegralInRange<int>(0, 40);
    for (int r = 0; r < rows && in.remaining_bytes() > 0; ++r)
        table.texts.rows.append(row(width()));
    // Many distinct texts: the string table goes on in CONTINUE records.
    // (Some 630 strings of about ten bytes fill the SST record; rare, since slow.)
    const int filler_rows = in.ConsumeIntegralInRange<int>(0, 15) == 15 ? in.ConsumeIntegralInRange<int>(0, 1000) : 0;
    const int filler_columns = in.ConsumeIntegralInRange<int>(1, 4);
    const bool wide = in.ConsumeBool();
    for (int r = 0; r < filler_rows; ++r) {
        QStringList texts;
        for (int c = 0; c < filler_columns; ++c)
            texts.append((wide && c % 2 ? QStringLiteral("照度%1-%2") : QStringLiteral("lux %1-%2")).arg(r).arg(c));
        table.units += filler_columns * 12;
        table.texts.rows.append(texts);
    }
    return table;
}

// ---- The workbook read back --------------------------------------------------

using Cells = QMap<QPair<int, int>, QString>;

Cells expected_cells(const TableTexts &table)
{
    Cells cells;
    const auto put = [&](int row, const QStringList &texts) {
        for (int c = 0; c < texts.size(); ++c)
            if (!texts[c].isEmpty())
                cells.insert({row, c}, texts[c]);
    };
    put(0, table.header);
    for (int r = 0; r < table.rows.size(); ++r)
        put(r + 1, table.rows[r]);
    return cells;
}

// The LABELSST cells of the worksheet at `offset`; nothing when a record is
// out of place or a cell is of another kind.
// The checks below are no coverage targets: their loops over long texts would
// only slow the run.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

NOT_COVERED std::optional<Cells> sheet_cells(const QByteArray &stream, quint32 offset, const QStringList &strings)
{
    constexpr quint16 EOF_RECORD = 0x000A, DIMENSIONS = 0x0200, LABELSST = 0x00FD;
    constexpr quint16 OTHER_CELLS[] = {0x0201, 0x0203, 0x0204, 0x027E, 0x00BD, 0x00BE, 0x00D6, 0x0006};
    const auto u16 = [&](qint64 at) { return qFromLittleEndian<quint16>(stream.constData() + at); };
    const auto u32 = [&](qint64 at) { return qFromLittleEndian<quint32>(stream.constData() + at); };
    Cells cells;
    std::optional<std::array<quint32, 4>> dimensions;
    for (qint64 at = offset;;) {
        if (at + 4 > stream.size())
            return std::nullopt;
        const quint16 type = u16(at), size = u16(at + 2);
        const qint64 data = at + 4;
        if (data + size > stream.size())
            return std::nullopt;
        at = data + size;
        if (type == EOF_RECORD)
            break;
        if (std::find(std::begin(OTHER_CELLS), std::end(OTHER_CELLS), type) != std::end(OTHER_CELLS))
            return std::nullopt;
        if (type == DIMENSIONS && size >= 12)
            dimensions = {u32(data), u32(data + 4), u16(data + 8), u16(data + 10)};
        if (type != LABELSST)
            continue;
        if (size != 10)
            return std::nullopt;
        const quint32 index = u32(data + 6);
        const QPair<int, int> where{u16(data), u16(data + 2)};
        if (index >= quint32(strings.size()) || cells.contains(where))
            return std::nullopt;
        cells.insert(where, strings[index]);
    }
    // DIMENSIONS: first row, last row + 1, first column, last column + 1.
    quint32 rows = 0, columns = 0;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        rows = std::max(rows, quint32(it.key().first) + 1);
        columns = std::max(columns, quint32(it.key().second) + 1);
    }
    if (!dimensions || (*dimensions)[1] != rows || (*dimensions)[3] != columns)
        return std::nullopt;
    return cells;
}

void check_workbook(const Table &table)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool failed = false;
    try {
        save_xls(table.texts, buffer);
    } catch (const WorkbookError &) {
        failed = true;
    } catch (...) {
        std::abort();
    }
    require(failed == table.too_big);
    if (failed)
        return;

    const test::CompoundFile file = test::read_compound_file(buffer.data());
    require(file.error.isEmpty());
    const test::BiffLayout layout = test::read_biff(file.stream);
    require(layout.error.isEmpty());
    require(layout.sheet_offsets.size() == 1);

    const Cells expected = expected_cells(table.texts);
    QSet<QString> distinct;
    for (const QString &text : expected)
        distinct.insert(text);
    require(qsizetype(distinct.size()) == layout.strings.size());
    for (const QString &text : layout.strings)
        require(distinct.contains(text));

    const std::optional<Cells> cells = sheet_cells(file.stream, layout.sheet_offsets[0], layout.strings);
    require(cells.has_value());
    require(*cells == expected);
}

// ---- The CSV read back --------------------------------------------------------

// RFC 4180 with a UTF-8 byte-order mark: records end with CRLF, fields are
// separated by commas; a quoted field doubles its quotes and may hold commas,
// CR and LF; an unquoted field holds none of them and no quote.
NOT_COVERED std::optional<QList<QStringList>> read_csv(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    QList<QStringList> records;
    QStringList fields;
    QByteArray field;
    qsizetype i = 3;
    const qsizetype n = bytes.size();
    while (i < n) {
        // Runs of ordinary bytes are copied whole: byte by byte, the reader
        // took more of a run's time than the writers it checks.
        if (bytes[i] == '"') {
            ++i;
            for (;;) {
                const qsizetype quote = bytes.indexOf('"', i);
                if (quote < 0)
                    return std::nullopt;  // open quote at the end
                field.append(bytes.constData() + i, quote - i);
                i = quote + 1;
                if (i < n && bytes[i] == '"') {
                    field += '"';
                    ++i;
                    continue;
                }
                break;
            }
        } else {
            const qsizetype start = i;
            while (i < n && bytes[i] != ',' && bytes[i] != '\r' && bytes[i] != '\n') {
                if (bytes[i] == '"')
                    return std::nullopt;
                ++i;
            }
            field.append(bytes.constData() + start, i - start);
        }
        const QString text = QString::fromUtf8(field);
        if (text.toUtf8() != field)
            return std::nullopt;  // not UTF-8
        fields.append(text);
        field.clear();
        if (i < n && bytes[i] == ',') {
            ++i;
            if (i == n)
                return std::nullopt;
            continue;
        }
        if (i + 1 < n && bytes[i] == '\r' && bytes[i + 1] == '\n') {
            i += 2;
            records.append(fields);
            fields.clear();
            continue;
        }
        return std::nullopt;  // a lone CR or LF, or no CRLF at the end
    }
    if (!fields.isEmpty())
        return std::nullopt;
    return records;
}

void check_csv(const Table &table)
{
    const QByteArray bytes = csv_bytes(table.texts);
    const std::optional<QList<QStringList>> read = read_csv(bytes);
    require(read.has_value());
    // A row without cells is an empty line: one empty field.
    const auto as_written = [](const QStringList &cells) { return cells.isEmpty() ? QStringList{QString()} : cells; };
    require(read->size() == table.texts.rows.size() + 1);
    require((*read)[0] == as_written(table.texts.header));
    for (qsizetype r = 0; r < table.texts.rows.size(); ++r)
        require((*read)[r + 1] == as_written(table.texts.rows[r]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const Table table = make_table(in);
    if (table.units > TOTAL_UNITS_LIMIT)
        return 0;
    check_workbook(table);
    check_csv(table);
    return 0;
}
