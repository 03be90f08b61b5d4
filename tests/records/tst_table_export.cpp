// A table's texts saved as a workbook: sheets of 65,535 data rows under the
// header row, progress, failures that leave the old file. Read back with
// FreeXL. The same texts as CSV: bytes exactly.

#include "records/table_export.h"

#include "tests/support/file_size_limit.h"
#include "tests/support/workbook_reader.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace orvantis;
using namespace orvantis::test;

namespace {

using Rows = QList<QStringList>;

// `count` data rows of `columns` cells "<r % distinct_rows>.<c>", r counted from 1.
Rows numbered_rows(qsizetype count, int columns, int distinct_rows = 1000)
{
    Rows rows;
    rows.reserve(count);
    for (qsizetype r = 1; r <= count; ++r) {
        QStringList cells;
        cells.reserve(columns);
        for (int c = 0; c < columns; ++c)
            cells.append(QStringLiteral("%1.%2").arg(r % distinct_rows).arg(c));
        rows.append(cells);
    }
    return rows;
}

// The sheet rows of data rows [from, to): the header row, then those rows.
Rows sheet_rows(const TableTexts &table, qsizetype from, qsizetype to)
{
    return Rows{table.header} + table.rows.mid(from, to - from);
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestTableExport : public QObject {
    Q_OBJECT

private slots:
    void one_sheet_data();
    void one_sheet();
    void largest_sheet_needs_difat();
    void rows_beyond_a_sheet_go_on();
    void failure_keeps_existing_file_data();
    void failure_keeps_existing_file();
    void csv_data();
    void csv();
};

void TestTableExport::one_sheet_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<Rows>("rows");

    QTest::newRow("small table") << QStringList{"照度 (lx)", "色温 (K)", "紫外（UVC） (W/㎡)", "面积 (c㎡)"}
                                 << Rows{{"512.30", "4012", "----", "1.5"},
                                         {"498.00", "", "0.02", "1.5"},
                                         {"----", "3987"},  // a row shorter than the header
                                         {}};
    QTest::newRow("header alone") << QStringList{"Illuminance (lx)", "CCT (K)"} << Rows{};
    QTest::newRow("rows without header") << QStringList{} << Rows{{"a", "b"}, {"", "c"}};
}

void TestTableExport::one_sheet()
{
    QFETCH(QStringList, header);
    QFETCH(Rows, rows);
    const TableTexts table{header, rows};
    QList<qsizetype> progress;
    QTemporaryDir dir;
    const QString path = dir.filePath("table.xls");
    save_xls(table, path, [&](qsizetype written) { progress.append(written); });

    QCOMPARE(workbook_difference(path, {"Sheet1"}, {sheet_rows(table, 0, rows.size())}), QString());
    QList<qsizetype> expected;
    for (qsizetype n = 1; n <= rows.size(); ++n)
        expected.append(n);
    QCOMPARE(progress, expected);
}

// 65,535 data rows fill one sheet; at 14 bytes a cell the file outgrows what
// the header's 109 FAT sectors cover (about 7 MB). Its 100,010 distinct texts
// are more than 16-bit string indices reach (FreeXL reads up to about a
// million).
void TestTableExport::largest_sheet_needs_difat()
{
    QStringList header;
    for (int c = 0; c < 10; ++c)
        header.append(QStringLiteral("列%1 (c㎡)").arg(c));
    const TableTexts table{header, numbered_rows(ROWS_PER_SHEET, 10, 10000)};
    qsizetype calls = 0, last = 0;
    QTemporaryDir dir;
    const QString path = dir.filePath("table.xls");
    save_xls(table, path, [&](qsizetype written) {
        ++calls;
        last = written;
    });

    QCOMPARE(calls, ROWS_PER_SHEET);
    QCOMPARE(last, ROWS_PER_SHEET);
    QVERIFY2(QFileInfo(path).size() > 7'000'000, qPrintable(QString::number(QFileInfo(path).size())));
    QVERIFY(read_compound_file(path).difat_sectors >= 1);
    QCOMPARE(workbook_difference(path, {"Sheet1"}, {sheet_rows(table, 0, ROWS_PER_SHEET)}), QString());
}

// One row more than a sheet holds starts "Sheet2", under the header row.
void TestTableExport::rows_beyond_a_sheet_go_on()
{
    const TableTexts table{{"名称", "PPFD"}, numbered_rows(ROWS_PER_SHEET + 1, 2)};
    qsizetype last = 0;
    QTemporaryDir dir;
    const QString path = dir.filePath("table.xls");
    save_xls(table, path, [&](qsizetype written) { last = written; });

    QCOMPARE(last, ROWS_PER_SHEET + 1);
    QCOMPARE(workbook_difference(path, {"Sheet1", "Sheet2"},
                                 {sheet_rows(table, 0, ROWS_PER_SHEET),
                                  sheet_rows(table, ROWS_PER_SHEET, ROWS_PER_SHEET + 1)}),
             QString());
}

void TestTableExport::failure_keeps_existing_file_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("name");
    QTest::newRow("a cell too long") << "long" << "table.xls";
    QTest::newRow("too many columns") << "columns" << "table.xls";
#if FILE_SIZE_LIMIT
    QTest::newRow("a write fails part way") << "write" << "table.xls";
    QTest::newRow("a CSV write fails part way") << "write" << "table.csv";
#endif
}

// The file at the path stays as it was, and nothing else is left beside it.
void TestTableExport::failure_keeps_existing_file()
{
    QFETCH(QString, failure);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QByteArray old("an older workbook");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    TableTexts table{{"照度 (lx)", "色温 (K)"}, numbered_rows(500, 2)};
    if (failure == "long")
        table.rows[250][1] = QString(XlsWorkbook::MAX_CELL_CHARS + 1, u'9');
    else if (failure == "columns")
        table.rows[499] = QStringList(XlsWorkbook::MAX_COLUMNS + 1, "x");

#if FILE_SIZE_LIMIT
    if (name.endsWith(".csv")) {
        FileSizeLimit limit(1024);  // below the file's size, above the old file's
        QVERIFY(limit.active());
        QVERIFY_THROWS_EXCEPTION(CsvError, save_csv(table, path));
    } else if (failure == "write") {
        FileSizeLimit limit(8192);  // below the workbook's size, above the old file's
        QVERIFY(limit.active());
        QVERIFY_THROWS_EXCEPTION(WorkbookError, save_xls(table, path));
    } else
#endif
    {
        QVERIFY_THROWS_EXCEPTION(WorkbookError, save_xls(table, path));
    }
    QCOMPARE(file_bytes(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{name});
}

void TestTableExport::csv_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QByteArray>("bytes");  // after the byte-order mark

    QTest::newRow("plain texts, Chinese in UTF-8")
        << QStringList{"名称", "照度 (lx)", "Percent (%)"} << Rows{{"Büro 01", "512.30", "无频闪"}, {"", "----", ""}}
        << QByteArray("名称,照度 (lx),Percent (%)\r\nBüro 01,512.30,无频闪\r\n,----,\r\n");
    QTest::newRow("quoted where a field needs it")
        << QStringList{"a,b", "say \"hi\""} << Rows{{"line\nbreak", "cr\rhere", " spaced "}}
        << QByteArray("\"a,b\",\"say \"\"hi\"\"\"\r\n\"line\nbreak\",\"cr\rhere\", spaced \r\n");
    QTest::newRow("header alone") << QStringList{"CCT (K)"} << Rows{} << QByteArray("CCT (K)\r\n");
    QTest::newRow("rows of their own lengths") << QStringList{"x", "y"} << Rows{{"1"}, {"1", "2", "3"}}
                                               << QByteArray("x,y\r\n1\r\n1,2,3\r\n");
}

// UTF-8 behind a byte-order mark, RFC 4180 quoting, CRLF after every row;
// the file replaces the one at the path.
void TestTableExport::csv()
{
    QFETCH(QStringList, header);
    QFETCH(Rows, rows);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath("table.csv");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an older, longer file than some of these");
    }
    save_csv({header, rows}, path);
    QCOMPARE(file_bytes(path), QByteArray("\xEF\xBB\xBF") + bytes);
}

QTEST_GUILESS_MAIN(TestTableExport)
#include "tst_table_export.moc"
