/*
 * Saves a set of report data as a PDF at a path the user picks. Each pass of one loop asks for a
 * path, draws the report into an AtomicFile under a progress dialog and commits it. Only a file
 * that appeared at the path and was kept starts another pass; cancelling, failure and success all
 * end the loop.
 */
#include "ui/export/report_export.h"

#include "records/atomic_file.h"
#include "report/pdf_report.h"
#include "ui/export/excel_export.h"
#include "ui/prompt.h"
#include "ui/save_target.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProgressDialog>

#include <exception>

namespace orvantis {

QString report_file_name(const QDateTime &now)
{
    // For 5 March 2024, 14:07:09 this gives Report20240305140709.pdf.
    return QStringLiteral("Report") + ExcelExport::time_stamp(now) + QStringLiteral(".pdf");
}

bool save_report(QWidget *window, const ReportData &data)
{
    // The language comes from the report data, so the dialogs and boxes match it.
    const bool chinese = data.chinese;
    SaveDialog dialog{chinese ? QStringLiteral("保存报告") : QStringLiteral("Save Report"),
                      report_file_name(QDateTime::currentDateTime()), QStringLiteral("PDF (*.pdf)"),
                      {QStringLiteral(".pdf")}, {}};
    for (;;) {
        const SaveTarget target = choose_save_target(window, chinese, dialog);
        if (target.path.isEmpty())
            return false;
        QProgressDialog progress(window);
        progress.setLabelText(chinese ? QStringLiteral("正在生成报告，请等待……")
                                      : QStringLiteral("Writing the report, please wait..."));
        progress.setCancelButtonText(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"));
        progress.setWindowModality(Qt::WindowModal);
        // Without these two, reaching the last page would reset and hide the dialog while the
        // report is still being finished.
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        // An empty range shows a busy bar until the first page reports the total; for three pages
        // the range then becomes 0 to 3.
        progress.setRange(0, 0);
        progress.show();
        // Each page drawn moves the bar and lets the event loop run (the bar
        // repaints, the supervisor keeps polling); Cancel is looked at
        // before the next page.
        const auto advance = [&progress](int done, int total) {
            progress.setMaximum(total);
            progress.setValue(done);
            QCoreApplication::processEvents();
        };
        const auto cancelled = [&progress] {
            QCoreApplication::processEvents();
            return progress.wasCanceled();
        };
        try {
            AtomicFile file(target.path);
            const bool complete = write_pdf_report(data, file.device(), advance, cancelled);
            // Hidden first, since commit_save may ask a question and the success box follows.
            progress.hide();
            if (!complete)
                return false;  // the temporary file goes with `file`
            if (commit_save(window, chinese, target, file)) {
                msg(window, chinese, QStringLiteral("报告已保存。"), QStringLiteral("The report was saved."));
                return true;
            }
            // The next pass draws the report afresh into a new AtomicFile.
            dialog.proposed = target.path;  // a file appeared there and was kept: the dialog again
        } catch (const std::exception &error) {
            // By now unwinding has destroyed the AtomicFile, before the warning opens.
            progress.hide();
            const QString reason = QString::fromLocal8Bit(error.what());
            prompt().warning(window, chinese ? QStringLiteral("提示") : QStringLiteral("Tip"),
                             chinese ? QStringLiteral("保存报告失败！") : QStringLiteral("Failed to save the report!"),
                             {reason});
            return false;
        }
    }
}

}  // namespace orvantis
