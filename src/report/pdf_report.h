#pragma once
// The measurement report as a PDF, drawn with Qt's own PDF writer: real
// text in the window's font (embedded as subsets), charts as vector paths.
//
// Page 1 is the summary: the meter, the number of records, when the report
// was made and by which version, then one line per record (its number and
// name; for a family with spectra the main value, CCT and Ra the meter gives
// where its table has them and x, y, Duv computed from the bands; for the
// others every value of the row). A table that doesn't fit goes on over
// further pages, its header repeated. A family with spectra then gets one
// page per record: every value of its row with its unit, the spectrum, the
// CIE 1931 diagram around its point with the Planckian locus, and its
// colour (x, y, u′, v′, CCT, Duv, dominant and peak wavelength).
//
// Needs a QGuiApplication (fonts); callable from any thread.

#include "report/report_data.h"

#include <QString>
#include <QStringList>

#include <memory>

class QCoreApplication;
class QIODevice;

namespace orvantis {

// Draws the report into an open device: true when complete, false when
// `cancel` answered true (asked before each page; the device then holds
// an unfinished file). `progress` is called after each page with the pages done
// and their total.
bool write_pdf_report(const ReportData &data, QIODevice &device, const ReportProgress &progress = {},
                      const ReportCancel &cancel = {});

// The pages of a report: summary pages, then one per record for a family
// with spectra.
int report_page_count(const ReportData &data);

// The summary table: its header (title, unit) and each record's cells.
struct SummaryTable {
    QStringList titles;
    QStringList units;
    QList<QStringList> rows;
};
SummaryTable summary_table(const ReportData &data);

// The application object a report drawn without a window needs: a
// QGuiApplication on the offscreen platform on Linux and the other X11 and
// Wayland systems (no display needed: SSH, cron), the system's own elsewhere.
std::unique_ptr<QCoreApplication> report_application(int &argc, char **argv);

// The families the window writes in: the window's font first.
QStringList report_font_families();

}  // namespace orvantis
