/*
 * Fills the parts of a ReportData that depend on the meter's layout: column titles and units from
 * the layout and unit tables, then rows of text made by row_texts. Headings and rows come from
 * separate calls, so the caller has to use the same family and mode for both or values land under
 * the wrong titles. Records can be added in several batches, zq_t4_group being passed by reference
 * through each.
 */
#include "report/report_data.h"

#include "records/layouts.h"

namespace orvantis {

namespace {

constexpr int BAND_UNIT_SETTING = 15;  // the 400 nm band's unit setting

}  // namespace

ReportPaper default_paper(const QLocale &locale)
{
    // Only metric locales reach the switch, so a metric country that prints on Letter, such as
    // Canada, has to be listed there.
    if (locale.measurementSystem() != QLocale::MetricSystem)
        return ReportPaper::Letter;
    switch (locale.territory()) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::Mexico:
    case QLocale::Chile:
    case QLocale::Colombia:
    case QLocale::CostaRica:
    case QLocale::DominicanRepublic:
    case QLocale::ElSalvador:
    case QLocale::Guatemala:
    case QLocale::Nicaragua:
    case QLocale::Panama:
    case QLocale::PuertoRico:
    case QLocale::Venezuela:
    case QLocale::Philippines:
        return ReportPaper::Letter;
    default:
        return ReportPaper::A4;
    }
}

std::optional<ReportPaper> paper_named(const QString &name)
{
    if (name.compare(QLatin1String("a4"), Qt::CaseInsensitive) == 0)
        return ReportPaper::A4;
    if (name.compare(QLatin1String("letter"), Qt::CaseInsensitive) == 0)
        return ReportPaper::Letter;
    return std::nullopt;
}

QList<ReportColumn> report_columns(int family, int mode, const QList<quint16> &unit_numbers, const UnitTable &units,
                                   bool chinese)
{
    QList<ReportColumn> columns;
    for (const LayoutColumn &column : spec(family, mode))
        columns.append({column.slot, QString::fromUtf8(chinese ? column.cn : column.en),
                        unit_of(units, unit_numbers, column.unit_index).name});
    return columns;
}

QString report_band_unit(const QList<quint16> &unit_numbers, const UnitTable &units)
{
    return unit_of(units, unit_numbers, BAND_UNIT_SETTING).name;
}

void add_report_records(ReportData &data, const RowContext &context, const QList<QByteArray> &raws,
                        const QStringList &names, quint32 first_number, int &zq_t4_group)
{
    data.records.reserve(data.records.size() + raws.size());
    for (qsizetype i = 0; i < raws.size(); ++i) {
        // `names` may be shorter than `raws`: value(i) gives an empty string past its end.
        RowTexts row = row_texts(context, raws[i], names.value(i), zq_t4_group);
        // With first_number 101, raws[2] becomes record 103.
        data.records.append({first_number + quint32(i), std::move(row.name), std::move(row.values), raws[i]});
    }
}

}  // namespace orvantis
