#pragma once
// What a measurement report holds, without widgets or painting: the meter,
// the table's columns in the report's language with their units, one entry
// per record (its number in the meter, name, the texts the table shows and
// the raw 196 bytes the spectrum and colour come from), the language, the
// paper and when it was made. The window and the command line both fill it;
// report/pdf_report.h draws it.

#include "config/config.h"
#include "records/row_texts.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

namespace orvantis {

enum class ReportPaper { A4, Letter };

// The paper of a locale: US Letter where it measures in imperial units or
// lies in a territory that prints on Letter (the Americas' Letter countries
// and the Philippines), else A4.
ReportPaper default_paper(const QLocale &locale);
// "a4" or "letter" in any case; nothing for any other name.
std::optional<ReportPaper> paper_named(const QString &name);

struct ReportColumn {
    int slot = 0;   // the record slot the column shows
    QString title;  // in the report's language
    QString unit;   // "" when the unit has no name
};

struct ReportRecord {
    quint32 number = 0;  // position in the meter, from 1
    QString name;        // families 4 and 6; else empty
    QStringList values;  // one text per column, as the table shows it
    QByteArray raw;      // the record's 196 bytes
};

struct ReportData {
    // The meter.
    QString serial;
    quint32 model = 0;
    QString firmware;  // "1.05"
    int family = 0;
    int mode = 0;

    QList<ReportColumn> columns;
    QList<ReportRecord> records;
    QString band_unit;  // the unit of the spectrum's band values ("" none)

    bool chinese = true;
    ReportPaper paper = ReportPaper::A4;
    QDateTime exported;
    QString version;
};

// The columns of a family's table for its mode and unit settings, titles in
// the language asked for. LayoutError as header_labels.
QList<ReportColumn> report_columns(int family, int mode, const QList<quint16> &unit_numbers, const UnitTable &units,
                                   bool chinese);

// The unit of the bands for these settings: the spectrum dialog's (unit
// setting 15, the 400 nm band's). LayoutError when it can't be found.
QString report_band_unit(const QList<quint16> &unit_numbers, const UnitTable &units);

// The records of a read appended to `data` with the texts row_texts gives
// them; `first_number` is the number of raws[0] in the meter. Fails as
// row_texts does (ProtocolError, LayoutError), `data` then holding the
// records before the failing one.
void add_report_records(ReportData &data, const RowContext &context, const QList<QByteArray> &raws,
                        const QStringList &names, quint32 first_number, int &zq_t4_group);

// Called after each page: `done` of `total` pages. A true answer of
// ReportCancel stops the writing (the device then holds an unfinished file).
using ReportProgress = std::function<void(int done, int total)>;
using ReportCancel = std::function<bool()>;

// Draws a report into an open device. True when complete, false when
// cancelled. Set by the program that links the painting library (the
// command line links none): the report library's write_pdf_report.
using ReportWriter = std::function<bool(const ReportData &data, QIODevice &device, const ReportProgress &progress,
                                        const ReportCancel &cancel)>;

}  // namespace orvantis
