// The colour of a record's spectrum, and what the colour costs an export.
//
//   bench_colour [runs] [records]    runs per figure (default 5; medians),
//                                    records exported (default 100,000)
//
// Prints name=value lines:
//   colour_of_us         one colour_of, in µs: the bands of 1,000 simulated
//                        family-4 records (lamps 2,700-5,700 K), each
//                        computed in turn, the total over 1,000. Goal < 10.
//   json_ms, csv_ms      100,000 (or [records]) family-4 records as the command line writes
//                        them to a file, in memory: the row texts (typed for
//                        JSON), then for CSV csv_row of the cells, for JSON
//                        the record's bands and colour (record_colour) and
//                        the row's text with cells, values, bands and colour
//                        (append_json_row). No file is written.
//   json_over_csv_ratio  json / csv, the median over the runs (each run times
//                        CSV then JSON, one after the other). Goal <= 1.3.

#include "records/colour.h"
#include "records/json_export.h"
#include "records/row_texts.h"
#include "records/table_export.h"
#include "sim/sim_instrument.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

using namespace orvantis;

namespace {

constexpr int FAMILY = 4;
constexpr int SPECTRA = 1000;
constexpr int EXPORT_RECORDS = 100000;  // unless the command line says otherwise
constexpr int BATCH = 1000;  // records per batch, as the reader hands them on

double median_ms(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::vector<QList<double>> spectra;
    for (int i = 0; i < SPECTRA; ++i)
        spectra.push_back(spectrum_values(record_floats(sim::make_record(FAMILY, 0, i), true),
                                          spectrum_start_slot(FAMILY, 0)));
    double sink = 0;
    colour_of(spectra.front());  // the locus table is built once, outside the time
    const double colour_ms = median_ms(runs, [&] {
        for (const QList<double> &bands : spectra)
            sink += colour_of(bands).cct.value_or(0.0);
    });
    std::printf("colour_of_us=%.2f\n", colour_ms * 1000.0 / SPECTRA);

    QList<QByteArray> raws;
    const int records = argc > 2 ? std::max(1, std::atoi(argv[2])) : EXPORT_RECORDS;
    for (int i = 0; i < records; ++i)
        raws.append(sim::make_record(FAMILY, 0, i));
    const QList<quint16> unit_numbers = sim::unit_numbers_for(FAMILY);
    const UnitTable units = load_units();
    const ProbeTable probes = load_probes();
    const auto written = [&](bool json) {
        qsizetype bytes = 0;
        int zq_t4_group = 0;
        const RowContext context{FAMILY, 0, unit_numbers, units, probes, false, json};
        for (qsizetype at = 0; at < raws.size(); at += BATCH) {
            const QList<QByteArray> chunk = raws.mid(at, BATCH);
            const RowBatch texts = rows_texts(context, chunk, {}, zq_t4_group);
            if (texts.failure)
                std::abort();
            QByteArray out;
            for (qsizetype i = 0; i < texts.rows.size(); ++i) {
                const QStringList cells = table_cells(FAMILY, texts.rows[i]);
                if (!json) {
                    out += csv_row(cells, CsvStyle::File);
                    continue;
                }
                const std::optional<RecordColour> colour = record_colour(FAMILY, 0, chunk.at(i));
                JsonRowFields fields;
                fields.cells = &cells;
                fields.values = &texts.rows[i];
                fields.family = FAMILY;
                fields.colour = colour ? &*colour : nullptr;
                append_json_row(out, at + i + 1, fields, at + i == 0);
            }
            bytes += out.size();
        }
        sink += double(bytes);
    };
    // CSV and JSON in turn, so that a busy spell of a shared machine falls
    // on both; the ratio is the median of the runs' own ratios.
    std::vector<double> csv_times, json_times, ratios;
    for (int i = 0; i < runs; ++i) {
        csv_times.push_back(median_ms(1, [&] { written(false); }));
        json_times.push_back(median_ms(1, [&] { written(true); }));
        ratios.push_back(json_times.back() / csv_times.back());
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("csv_ms=%.0f\njson_ms=%.0f\njson_over_csv_ratio=%.2f\n", median(csv_times), median(json_times),
                median(ratios));
    return sink == 0 ? 1 : 0;
}
