// Exporting the largest table one sheet holds: 65,535 data rows x 35 columns
// of text, from the texts in memory to the workbook file closed.
//
//   bench_export [--out FILE] [runs]    runs per figure (default 5); medians
//
// Header cell c is "列{c} (c㎡)"; data row r (1..65,535) cell c is
// "{r % 1000}.{c}", so the workbook holds 35,035 distinct texts in 2.3
// million cells (about 32 MB).
//
// Prints name=value lines:
//   export_ratio     t(export) / t(raw). t(export): save_xls into a QFile,
//                    opened and closed inside the time. t(raw): a QFile opened,
//                    one write of a prebuilt buffer of the workbook's size,
//                    closed. Both write new files into the same folder and
//                    neither syncs to disk.
//   export_peak_mb   the export's peak memory beyond what the process held
//                    before it: VmHWM after the first export, the high-water
//                    mark having been reset to the resident size just before
//                    it (/proc/self/clear_refs "5"), minus that resident size.
//   export_ms, raw_ms, file_mb, and export_savefile_ms: save_xls to a path,
//   through AtomicFile, which syncs the file to disk before it renames it.
//   export_cpu_ratio: the same ratio in processor time (user and system) of
//   the process, steadier than wall time on a busy machine.
//   fresh_memory_ms_per_mb: what this machine charges for the first touch of
//   newly allocated memory (page faults); the export's own data (about 4.6 MB
//   here) is fresh memory each time.
//   texts_touch_ratio: touching every cell's text once (its length, first
//   and last character), over t(raw): a floor under export_ratio for any
//   writer of these texts, which must also read all of them and write the
//   file (one more t(raw)).
// With --out FILE the writer's workbook is also left at FILE.

#include "records/atomic_file.h"
#include "records/table_export.h"

#ifdef ORVANTIS_BENCH_PAGE
#include "comm/linker_usb.h"
#include "core/device.h"
#include "sim/sim_instrument.h"
#include "ui/pages/records_page.h"
#include "ui/prompt.h"

#include <QApplication>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace orvantis;

namespace {

constexpr int COLUMNS = 35;
constexpr qsizetype ROWS = 65535;

TableTexts bench_table()
{
    TableTexts table;
    for (int c = 0; c < COLUMNS; ++c)
        table.header.append(QStringLiteral("列%1 (c㎡)").arg(c));
    table.rows.reserve(ROWS);
    for (qsizetype r = 1; r <= ROWS; ++r) {
        QStringList cells;
        cells.reserve(COLUMNS);
        for (int c = 0; c < COLUMNS; ++c)
            cells.append(QStringLiteral("%1.%2").arg(r % 1000).arg(c));
        table.rows.append(cells);
    }
    return table;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM); -1 off Linux.
long status_kb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

bool reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

void fail(const char *what)
{
    std::fprintf(stderr, "bench_export: %s\n", what);
    std::exit(1);
}

double cpu_ms()
{
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

struct Time {
    double wall_ms;
    double cpu_ms;
};

template <typename Work>
Time timed(Work work)
{
    const double cpu = cpu_ms();
    QElapsedTimer timer;
    timer.start();
    work();
    return {double(timer.nsecsElapsed()) / 1e6, cpu_ms() - cpu};
}

Time export_time(const TableTexts &table, const QString &path)
{
    QFile::remove(path);
    return timed([&] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            fail("can't open the export's file");
        save_xls(table, file);
        file.close();
    });
}

Time raw_time(const QByteArray &buffer, const QString &path)
{
    QFile::remove(path);
    return timed([&] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(buffer) != buffer.size())
            fail("can't write the raw file");
        file.close();
    });
}

// Every cell's text touched once: its length, first and last character.
double texts_touch_ms(const TableTexts &table)
{
    QElapsedTimer timer;
    timer.start();
    quint64 sum = 0;
    for (const QStringList &row : table.rows)
        for (const QString &cell : row)
            if (!cell.isEmpty())
                sum += quint64(cell.size()) + cell.front().unicode() + cell.back().unicode();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    volatile quint64 sink = sum;
    (void)sink;
    return ms;
}

// Milliseconds for the first write to each page of 16 MB just allocated.
double fresh_memory_ms_per_mb()
{
    constexpr size_t SIZE = 16 << 20;
    QElapsedTimer timer;
    timer.start();
    const std::unique_ptr<char[]> memory(new char[SIZE]);
    for (size_t i = 0; i < SIZE; i += 4096)
        memory[i] = char(i);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    volatile char sink = memory[SIZE / 2];
    (void)sink;
    return ms / 16.0;
}

double savefile_ms(const TableTexts &table, const QString &path)
{
    QFile::remove(path);
    return timed([&] { save_xls(table, path); }).wall_ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

#ifdef ORVANTIS_BENCH_PAGE
// Answers the page's save-file dialog with a path and its success box.
class BenchPrompt final : public Prompt {
public:
    explicit BenchPrompt(QString path) : _path(std::move(path)) { _previous = set_prompt(this); }
    ~BenchPrompt() override { set_prompt(_previous); }
    void information(QWidget *, const QString &, const QString &) override {}
    bool question(QWidget *, const QString &, const QString &, DefaultButton) override { return false; }
    QString save_file(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return _path;
    }

private:
    QString _path;
    Prompt *_previous = nullptr;
};

// 65,535 family-1 records on a shown records page, exported with Export
// Excel through the prompt seam: the page's snapshot, rows made as the writer
// asks for them, this writer, the progress dialog and the save through
// AtomicFile (which syncs the file to disk). Against the writer alone with
// the same rows' texts made beforehand, saved the same way (save_xls to a
// path); the page's rows alone, made through its snapshot as the writer
// asks for them but not written (page_rows_ms); and written so, through
// AtomicFile, without the page's dialogs (page_rows_written_ms): what the
// page's export costs beyond it is its progress dialog. Medians of `runs`, ms;
// page_export_cpu_ratio is page_export_ratio in processor time.
struct PageExport {
    double page_ms;
    double writer_ms;
    double page_cpu_ms;  // processor time of the same, steadier on a busy machine
    double writer_cpu_ms;
    double rows_ms;     // the page's rows made through its snapshot, nothing written
    double written_ms;  // the same rows written as the writer asks for them, no dialog
};

PageExport page_export_ms(const QString &path, int runs)
{
    sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
    instrument.set_wire_timing(false);
    LinkerUSB link(instrument);
    link.open();
    SpectralDevice device(link);
    Identity id;
    id.serial_number = 1;
    id.meter_number = 9999;
    id.firmware = 105;
    id.function_code = 0;  // family 1
    id.software_category = SOFTWARE_CATEGORY;
    QList<QByteArray> records;
    for (int r = 0; r < int(ROWS_PER_SHEET); ++r)
        records.append(sim::make_record(1, 0, r));
    std::vector<double> pages, writers, makings, writtens, page_cpus, writer_cpus;
    for (int i = 0; i < runs; ++i) {
        RecordsPage page(device, [] { return true; });
        page.initialize(id, {});
        page.resize(1333, 712);
        page.show();
        page.append_records(records, {});
        QApplication::processEvents();
        if (i == 0)
            std::printf("page_snapshot_ms=%.1f\n", timed([&] { (void)page.export_source(); }).wall_ms);
        const TableTexts texts = page.export_texts();
        makings.push_back(timed([&] {
                              const TableSource source = page.export_source();
                              qsizetype cells = 0;
                              QStringList row;  // as the writer asks for rows
                              for (qsizetype r = 0; r < source.rows; ++r) {
                                  if (source.fill)
                                      source.fill(r, row);
                                  else
                                      row = source.row(r);
                                  cells += row.size();
                              }
                              if (cells == 0)
                                  fail("the page made no cells");
                          }).wall_ms);
        QFile::remove(path);
        const Time writer = timed([&] { save_xls(texts, path); });
        writers.push_back(writer.wall_ms);
        writer_cpus.push_back(writer.cpu_ms);
        QFile::remove(path);
        writtens.push_back(timed([&] {
                               AtomicFile file(path);
                               save_xls(page.export_source(), file);
                               file.commit();
                           }).wall_ms);
        QFile::remove(path);
        BenchPrompt prompt(path);
        const Time exported = timed([&] {
            if (!page.export_excel())
                fail("the page's export failed");
        });
        pages.push_back(exported.wall_ms);
        page_cpus.push_back(exported.cpu_ms);
    }
    return {median(pages), median(writers), median(page_cpus), median(writer_cpus), median(makings),
            median(writtens)};
}
#endif

}  // namespace

int main(int argc, char **argv)
{
#ifdef ORVANTIS_BENCH_PAGE
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QString out;
    int runs = 5;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else
            runs = std::max(1, args[i].toInt());
    }

    const TableTexts table = bench_table();
    QTemporaryDir dir;
    if (!dir.isValid())
        fail("no temporary folder");
    const QString export_path = dir.filePath("export.xls");
    const QString raw_path = dir.filePath("raw.bin");

    // The first export measures memory, before any other has left freed
    // memory in the process for the next to reuse.
    QFile::remove(export_path);
    const long before_kb = status_kb("VmRSS");
    const bool peak_reset = reset_peak();
    export_time(table, export_path);
    const long peak_kb = status_kb("VmHWM");

    QFile written(export_path);
    if (!written.open(QIODevice::ReadOnly))
        fail("no workbook written");
    const QByteArray buffer = written.readAll();  // the raw write's buffer, of the workbook's size
    written.close();
    if (!out.isEmpty()) {
        QFile::remove(out);
        if (!QFile::copy(export_path, out))
            fail("can't copy the workbook to --out");
    }

    std::vector<double> exports, raws, export_cpus, raw_cpus, savefiles, reads;
    for (int i = 0; i < runs; ++i) {
        reads.push_back(texts_touch_ms(table));
        const Time e = export_time(table, export_path);
        const Time r = raw_time(buffer, raw_path);
        exports.push_back(e.wall_ms);
        export_cpus.push_back(e.cpu_ms);
        raws.push_back(r.wall_ms);
        raw_cpus.push_back(r.cpu_ms);
    }
    for (int i = 0; i < runs; ++i)
        savefiles.push_back(savefile_ms(table, export_path));

    const double t_export = median(exports), t_raw = median(raws);
    std::printf("file_mb=%.1f\n", double(buffer.size()) / 1e6);
    std::printf("export_ms=%.1f\n", t_export);
    std::printf("raw_ms=%.1f\n", t_raw);
    std::printf("export_savefile_ms=%.1f\n", median(savefiles));
    std::printf("export_cpu_ratio=%.2f\n", median(export_cpus) / std::max(median(raw_cpus), 0.001));
    std::printf("fresh_memory_ms_per_mb=%.2f\n", fresh_memory_ms_per_mb());
    std::printf("texts_touch_ratio=%.2f\n", median(reads) / t_raw);
    std::printf("export_ratio=%.2f\n", t_export / t_raw);
    if (peak_reset && before_kb >= 0 && peak_kb >= 0)
        std::printf("export_peak_mb=%.1f\n", double(peak_kb - before_kb) / 1024.0);
    else
        std::printf("export_peak_mb=unmeasured (no /proc/self/clear_refs)\n");
#ifdef ORVANTIS_BENCH_PAGE
    const PageExport page = page_export_ms(export_path, std::min(runs, 3));
    std::printf("page_export_ms=%.1f\n", page.page_ms);
    std::printf("page_writer_ms=%.1f\n", page.writer_ms);
    std::printf("page_rows_ms=%.1f\n", page.rows_ms);
    std::printf("page_rows_written_ms=%.1f\n", page.written_ms);
    std::printf("page_export_ratio=%.2f\n", page.page_ms / page.writer_ms);
    std::printf("page_export_cpu_ratio=%.2f\n", page.page_cpu_ms / std::max(page.writer_cpu_ms, 0.001));
    std::printf("page_export_over_savefile=%.2f\n", page.page_ms / median(savefiles));
#endif
    return 0;
}
