// The PDF report of 1,000 family-4 records (the summary pages and a page
// per record with its spectrum and diagram), written to a file as the
// command line writes it. Runs as a program of its own, so that its peak
// memory is the report's and the process's alone.
//
// Prints one line per figure: report_1000_s, the whole writing from the
// records' texts to the closed file; report_1000_peak_mb, the process's
// peak resident memory (VmHWM) at the end, the application and its fonts
// included. Goals: below 10 s and below 200 MB.

#include "records/atomic_file.h"
#include "records/row_texts.h"
#include "report/pdf_report.h"
#include "sim/sim_instrument.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

using namespace orvantis;

namespace {

constexpr int RECORDS = 1000;

long status_kb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const UnitTable units = load_units();
    const ProbeTable probes = load_probes();
    const QList<quint16> unit_numbers = sim::unit_numbers_for(4);
    QList<QByteArray> raws;
    QStringList names;
    for (int i = 0; i < RECORDS; ++i) {
        raws << sim::make_record(4, 0, i);
        names << QStringLiteral("Lamp %1").arg(i + 1);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));

    QElapsedTimer clock;
    clock.start();
    ReportData data;
    data.serial = QStringLiteral("23074001");
    data.model = 3041;
    data.firmware = QStringLiteral("1.05");
    data.family = 4;
    data.columns = report_columns(4, 0, unit_numbers, units, true);
    data.band_unit = report_band_unit(unit_numbers, units);
    data.exported = QDateTime::currentDateTime();
    data.version = QStringLiteral("bench");
    const RowContext context{4, 0, unit_numbers, units, probes, true};
    int zq_t4_group = 0;
    add_report_records(data, context, raws, names, 1, zq_t4_group);
    {
        AtomicFile file(path);
        if (!write_pdf_report(data, file.device()))
            return 1;
        file.commit();
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    std::printf("report_1000_s=%.2f\n", seconds);
    std::printf("report_1000_peak_mb=%.1f\n", double(status_kb("VmHWM:")) / 1024.0);
    std::printf("report_1000_file_mb=%.1f\n", double(QFileInfo(path).size()) / (1024.0 * 1024.0));
    return 0;
}
