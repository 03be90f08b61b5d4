// The workbook writer, read back with FreeXL and checked record by record.

#include "core/compound_file.h"
#include "core/xls_workbook.h"
#include "records/atomic_file.h"

#include "tests/support/file_size_limit.h"
#include "tests/support/workbook_reader.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace orvantis;
using namespace orvantis::test;

namespace {

using Rows = QList<QStringList>;

// Rows from 0 on, row i = rows[i]; an empty list writes a row without cells.
void write_rows(XlsWorkbook &book, const Rows &rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        book.write_row(int(i), rows[i]);
}

// `count` different texts of 1..40 characters, every third one Chinese.
QStringList varied_texts(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        const QString unit = i % 3 == 0 ? QStringLiteral("照度") : QStringLiteral("lx");
        QString text = QStringLiteral("%1:").arg(i);
        while (text.size() < 1 + i % 40)
            text += unit;
        texts.append(text.left(std::max<qsizetype>(QString::number(i).size() + 1, 1 + i % 40)));
    }
    return texts;
}

// The workbook at path as the program writes any file: through AtomicFile.
// WorkbookError from the workbook, FileWriteError from the file.
void save_at(const XlsWorkbook &book, const QString &path)
{
    AtomicFile file(path);
    book.save(file.device());
    file.commit();
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestXlsWorkbook : public QObject {
    Q_OBJECT

private slots:
    void texts_read_back_data();
    void texts_read_back();
    void string_at_record_end_data();
    void string_at_record_end();
    void sheets_and_last_cells();
    void longest_texts();
    void refused_rows_write_nothing_data();
    void refused_rows_write_nothing();
    void refused_sheet_names_data();
    void refused_sheet_names();
    void failed_save_keeps_existing_file_data();
    void failed_save_keeps_existing_file();
    void compound_file_sizes_data();
    void compound_file_sizes();
};

void TestXlsWorkbook::texts_read_back_data()
{
    QTest::addColumn<Rows>("rows");

    QTest::newRow("small table") << Rows{{"Illuminance (lx)", "CCT (K)", "Ra"},
                                         {"512.30", "4012", "95.1"},
                                         {"498.00", "3987", "94.8"}};
    QTest::newRow("chinese and english, units, empty cells")
        << Rows{{"照度 (lx)", "面积 (c㎡)", "辐照度 (W/㎡)", "紫外（UVC）", "x²", "Flic Freq"},
                {"512.30", "", "----", "无频闪", "No", ""},
                {"", "", "", "", "", ""},
                {},
                {"", "----", "", "1.5 m²", "", "𝄞 outside the BMP"},
                {"----"}};
    QTest::newRow("used range not at the origin") << Rows{{}, {"", "", "b1"}, {"", "c"}};
    QTest::newRow("duplicates share one string") << Rows{{"a", "a", "b"}, {"b", "a", "照度"}, {"照度", "a"}};

    // Long strings go on in CONTINUE records: 8-bit, UTF-16, and both in one
    // string; many short ones fill records up to every kind of boundary.
    // (FreeXL completes a string from one CONTINUE record: longer ones are
    // checked in longest_texts.)
    Rows continued{{QString(8000, u'a'), QString(4000, u'照'), QString(3000, u'a') + QString(1000, u'照') + "end"}};
    const QStringList texts = varied_texts(3000);
    for (qsizetype i = 0; i < texts.size(); i += 10)
        continued.append(texts.mid(i, 10));
    QTest::newRow("string table continued") << continued;
}

void TestXlsWorkbook::texts_read_back()
{
    QFETCH(Rows, rows);
    QTemporaryDir dir;
    const QString path = dir.filePath("book.xls");
    XlsWorkbook book;
    book.add_sheet("Sheet1");
    write_rows(book, rows);
    save_at(book, path);
    QCOMPARE(workbook_difference(path, {"Sheet1"}, {rows}), QString());
}

// The string table's first record holds its two counts (8 bytes), then a
// string of 8-bit characters that leaves `room` bytes; the next string's
// header (3 bytes) and first character go there only when they fit.
void TestXlsWorkbook::string_at_record_end_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("starts_continue");
    QTest::addColumn<int>("wide_pieces");
    QTest::addColumn<int>("narrow_pieces");

    const QString latin = "abcdefghij", chinese = "照度色温显色指数紫外", mixed = "照abcdefgh";
    const QString pairs = "𝄞𝄞𝄞";  // three surrogate pairs
    QTest::newRow("first record exactly full") << 0 << latin << 1 << 0 << 0;
    QTest::newRow("8-bit: no room for the header") << 2 << latin << 1 << 0 << 0;
    QTest::newRow("8-bit: header but no character") << 3 << latin << 1 << 0 << 0;
    QTest::newRow("8-bit: header and one character") << 4 << latin << 0 << 0 << 1;
    QTest::newRow("8-bit: header and three characters") << 6 << latin << 0 << 0 << 1;
    QTest::newRow("UTF-16: header and one byte") << 4 << chinese << 1 << 0 << 0;
    QTest::newRow("UTF-16: header and one character") << 5 << chinese << 0 << 1 << 0;
    QTest::newRow("UTF-16: one character and a byte over") << 6 << chinese << 0 << 1 << 0;
    QTest::newRow("UTF-16 piece, 8-bit continuation") << 5 << mixed << 0 << 0 << 1;
    QTest::newRow("surrogate pair not split from the start") << 5 << pairs << 1 << 0 << 0;
    QTest::newRow("surrogate pair not split after one pair") << 9 << pairs << 0 << 1 << 0;
}

void TestXlsWorkbook::string_at_record_end()
{
    QFETCH(int, room);
    QFETCH(QString, next);
    QFETCH(int, starts_continue);
    QFETCH(int, wide_pieces);
    QFETCH(int, narrow_pieces);

    const Rows rows{{QString(8224 - 8 - 3 - room, u'x'), next, "after"}};
    QTemporaryDir dir;
    const QString path = dir.filePath("book.xls");
    XlsWorkbook book;
    book.add_sheet("Sheet1");
    write_rows(book, rows);
    save_at(book, path);
    QCOMPARE(workbook_difference(path, {"Sheet1"}, {rows}), QString());

    const BiffLayout layout = read_biff(read_compound_file(path).stream);
    QCOMPARE(layout.error, QString());
    QCOMPARE(layout.strings_starting_a_continue, starts_continue);
    QCOMPARE(layout.continued_strings_wide, wide_pieces);
    QCOMPARE(layout.continued_strings_narrow, narrow_pieces);
}

// The last row and column the format allows, a sheet named outside Latin-1
// and a sheet without cells.
void TestXlsWorkbook::sheets_and_last_cells()
{
    XlsWorkbook book;
    book.add_sheet("Sheet1");
    book.write_row(XlsWorkbook::MAX_ROWS - 1, {"last row"});
    book.add_sheet("数据 (c㎡)");
    QStringList columns;
    for (int c = 0; c < XlsWorkbook::MAX_COLUMNS; ++c)
        columns.append(QString::number(c));
    book.write_row(0, columns);
    book.add_sheet("empty");

    QTemporaryDir dir;
    const QString path = dir.filePath("book.xls");
    save_at(book, path);
    Rows first(XlsWorkbook::MAX_ROWS);
    first.last() = {"last row"};
    QCOMPARE(workbook_difference(path, {"Sheet1", "数据 (c㎡)", "empty"}, {first, {columns}, {}}), QString());
}

// Texts of up to 32,767 characters span several CONTINUE records. FreeXL
// reads a string over two records at most, so these are read from the
// string table here (python3-xlrd reads them too).
void TestXlsWorkbook::longest_texts()
{
    const QStringList texts{QString(XlsWorkbook::MAX_CELL_CHARS, u'照'), QString(XlsWorkbook::MAX_CELL_CHARS, u'a'),
                            QString(9000, u'a') + QString(9000, u'照') + "end", "short"};
    XlsWorkbook book;
    book.add_sheet("Sheet1");
    book.write_row(0, texts);
    QTemporaryDir dir;
    const QString path = dir.filePath("book.xls");
    save_at(book, path);

    const CompoundFile file = read_compound_file(path);
    QCOMPARE(file.error, QString());
    const BiffLayout layout = read_biff(file.stream);
    QCOMPARE(layout.error, QString());
    QCOMPARE(layout.strings, texts);
    QVERIFY(layout.continued_strings_wide >= 8);
    QVERIFY(layout.continued_strings_narrow >= 4);
}

void TestXlsWorkbook::refused_rows_write_nothing_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("row 65,536") << XlsWorkbook::MAX_ROWS << QStringList{"x"};
    QTest::newRow("negative row") << -1 << QStringList{"x"};
    QTest::newRow("row again") << 1 << QStringList{"x"};
    QTest::newRow("row before the last") << 0 << QStringList{"x"};
    QTest::newRow("257 cells") << 2 << QStringList(XlsWorkbook::MAX_COLUMNS + 1, "x");
    QTest::newRow("32,768 characters") << 2 << QStringList{"new", QString(XlsWorkbook::MAX_CELL_CHARS + 1, u'a')};
}

// A refused row leaves the workbook as it was: the rows before it are saved,
// nothing of it, and writing goes on.
void TestXlsWorkbook::refused_rows_write_nothing()
{
    QFETCH(int, row);
    QFETCH(QStringList, cells);

    XlsWorkbook book;
    book.add_sheet("Sheet1");
    book.write_row(0, {"a"});
    book.write_row(1, {"b"});
    QVERIFY_THROWS_EXCEPTION(WorkbookError, book.write_row(row, cells));
    book.write_row(2, {"c"});
    QTemporaryDir dir;
    const QString path = dir.filePath("book.xls");
    save_at(book, path);
    QCOMPARE(workbook_difference(path, {"Sheet1"}, {{{"a"}, {"b"}, {"c"}}}), QString());

    XlsWorkbook without_sheet;
    QVERIFY_THROWS_EXCEPTION(WorkbookError, without_sheet.write_row(0, {"a"}));
}

void TestXlsWorkbook::refused_sheet_names_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("empty") << QString();
    QTest::newRow("32 characters") << QString(32, u's');
    QTest::newRow("colon") << "a:b";
    QTest::newRow("brackets") << "a[1]";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("apostrophe first") << "'a";
    QTest::newRow("same name in other case") << "SHEET1";
}

void TestXlsWorkbook::refused_sheet_names()
{
    QFETCH(QString, name);
    XlsWorkbook book;
    book.add_sheet("Sheet1");
    QVERIFY_THROWS_EXCEPTION(WorkbookError, book.add_sheet(name));
    book.add_sheet(QString(31, u's'));  // the longest name
}

void TestXlsWorkbook::failed_save_keeps_existing_file_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("no sheet") << "no sheet";
#if FILE_SIZE_LIMIT
    QTest::newRow("a write fails part way") << "write";
#endif
    QTest::newRow("target is a folder") << "folder";
    QTest::newRow("folder missing") << "missing";
}

// A save that fails leaves what was at the path as it was, and no other file.
void TestXlsWorkbook::failed_save_keeps_existing_file()
{
    QFETCH(QString, failure);
    QTemporaryDir dir;
    QString path = dir.filePath("book.xls");
    const QByteArray old("an older workbook");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    XlsWorkbook book;
    if (failure != "no sheet") {
        book.add_sheet("Sheet1");
        for (int r = 0; r < 200; ++r)
            book.write_row(r, {QStringLiteral("row %1").arg(r), "照度", "4012"});
    }
    if (failure == "folder")
        path = dir.path();
    else if (failure == "missing")
        path = dir.filePath("missing/book.xls");

#if FILE_SIZE_LIMIT
    if (failure == "write") {
        FileSizeLimit limit(8192);  // below the workbook's size, above the old file's
        QVERIFY(limit.active());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, save_at(book, path));
    } else
#endif
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, save_at(book, path));
    }
    QCOMPARE(file_bytes(dir.filePath("book.xls")), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"book.xls"});
}

// The container alone, around the sizes where its layout changes: the stream
// padded to 4,096 bytes, the last file whose FAT the header lists in full
// (109 sectors) and the first that needs a DIFAT sector, and two of them.
void TestXlsWorkbook::compound_file_sizes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<quint32>("fat_sectors");
    QTest::addColumn<quint32>("difat_sectors");

    QTest::newRow("empty stream") << qint64(0) << 1u << 0u;
    QTest::newRow("one byte short of the cutoff") << qint64(4095) << 1u << 0u;
    QTest::newRow("one byte into a sector") << qint64(4097) << 1u << 0u;
    QTest::newRow("109 FAT sectors") << qint64(13842 * 512) << 109u << 0u;
    QTest::newRow("110 FAT sectors, one DIFAT sector") << qint64(13842 * 512 + 1) << 110u << 1u;
    QTest::newRow("two DIFAT sectors") << qint64(30000 * 512) << 237u << 2u;
}

void TestXlsWorkbook::compound_file_sizes()
{
    QFETCH(qint64, size);
    QFETCH(quint32, fat_sectors);
    QFETCH(quint32, difat_sectors);

    QByteArray stream(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        stream[i] = char(i * 7 + i / 512);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CompoundFileWriter writer(buffer, "Workbook", quint64(size));
    writer.write(stream.constData(), size / 2);
    writer.write(stream.constData() + size / 2, size - size / 2);
    writer.finish();

    const CompoundFile file = read_compound_file(buffer.data());
    QCOMPARE(file.error, QString());
    QCOMPARE(file.fat_sectors, fat_sectors);
    QCOMPARE(file.difat_sectors, difat_sectors);
    QCOMPARE(quint64(file.file_size), writer.layout().file_size());
    QCOMPARE(file.stream.size(), std::max<qint64>(size, 4096));
    QVERIFY(file.stream.startsWith(stream));
    QVERIFY(file.stream.mid(size).count('\0') == file.stream.size() - size);
}

QTEST_GUILESS_MAIN(TestXlsWorkbook)
#include "tst_xls_workbook.moc"
