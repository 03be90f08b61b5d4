#pragma once
// Saving a window's records as a PDF measurement report (report/pdf_report.h):
// the save-file dialog and the replace question of ui/save_target.h, then
// the report drawn page by page under a progress dialog with Cancel. GUI
// thread only; every box and dialog goes through the prompt seam.

#include "report/report_data.h"

#include <QString>

class QDateTime;
class QWidget;

namespace orvantis {

// Asks for a .pdf ("保存报告"/"Save Report", proposing "Report" + the
// export's time stamp), writes the report through AtomicFile and commits it
// as every save of the window does. Cancel in the progress dialog leaves
// nothing behind (a file at the path stays as it was); a failure says so,
// "保存报告失败！"/"Failed to save the report!" with the cause on a line of
// its own. True once written ("报告已保存。"/"The report was saved.").
bool save_report(QWidget *window, const ReportData &data);

// The proposed file name for `now`: "Report" + yyyyMMddHHmmss + ".pdf".
QString report_file_name(const QDateTime &now);

}  // namespace orvantis
