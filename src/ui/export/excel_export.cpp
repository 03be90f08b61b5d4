#include "ui/export/excel_export.h"

#include "core/xls_workbook.h"
#include "records/atomic_file.h"
#include "ui/prompt.h"
#include "ui/save_target.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProgressDialog>

#include <exception>

namespace orvantis {

namespace {

// Steps the progress bar can show apart; updating more often only costs
// event-loop passes (a window-modal progress dialog runs one per update).
constexpr qsizetype PROGRESS_STEPS = 500;
// And at most one update per this many milliseconds (the first and the last
// row always): a fast export spends its time writing, not repainting the bar.
constexpr qint64 PROGRESS_MS = 15;

// The export's progress dialog. Cancel (its button, Esc, closing the dialog)
// only marks the export abandoned: Qt's own dialog would hide at once and
// give the window back while the export still runs and processes events, so
// that a read could start inside it. This one stays up, and the window
// blocked, until the export has ended.
class ExportProgressDialog final : public QProgressDialog {
public:
    explicit ExportProgressDialog(QWidget *parent) : QProgressDialog(parent)
    {
        disconnect(this, &QProgressDialog::canceled, this, nullptr);  // Qt's cancel(), which hides
        connect(this, &QProgressDialog::canceled, this, [this] { _abandoned = true; });
    }
    bool abandoned() const { return _abandoned; }
    // Esc, and closing the dialog, cancel as its button does.
    void reject() override { emit canceled(); }

private:
    bool _abandoned = false;
};

// Thrown from the progress callback once the user has cancelled: the
// workbook is not finished, so nothing is written.
class ExportAbandoned final : public std::exception {
public:
    const char *what() const noexcept override { return "export abandoned"; }
};

}  // namespace

ExcelExport::ExcelExport(QWidget *window, std::function<bool()> chinese, ExportTable table)
    : _window(window), _chinese(std::move(chinese)), _table(std::move(table))
{
}

QString ExcelExport::proposed_name(const QDateTime &now)
{
    return QStringLiteral("Data") + time_stamp(now);
}

QString ExcelExport::time_stamp(const QDateTime &now) { return now.toString(QStringLiteral("yyyyMMddHHmmss")); }

bool ExcelExport::export_excel()
{
    if (_table.empty())
        return false;
    return _export_loop(_table.texts());
}

bool ExcelExport::export_failed()
{
    if (!_ask_again()) {
        _table.clear();
        return false;
    }
    return export_excel();
}

bool ExcelExport::prepare_import()
{
    if (_table.empty())
        return true;
    // Taken before the question: the table may be emptied behind it.
    const TableSource texts = _table.texts();
    if (ask(_window, _chinese(), QStringLiteral("导入数据会先清空列表，是否保存数据？"),
            QStringLiteral("Importing Data Will First Clear the List. Do You Want to Save the Data?")))
        _export_loop(texts);
    else
        _table.clear();
    return true;
}

bool ExcelExport::_export_loop(const TableSource &texts)
{
    // Attempt, failure prompt, attempt, ...: a loop, so any number of
    // attempts costs no more than one.
    for (;;) {
        if (_attempt(texts)) {
            _table.clear();
            msg(_window, _chinese(), QStringLiteral("导出数据成功！"), QStringLiteral("Exporting data success!"));
            return true;
        }
        if (!_ask_again()) {
            _table.clear();
            return false;
        }
    }
}

bool ExcelExport::_ask_again()
{
    return ask(_window, _chinese(), QStringLiteral("导出数据失败，是否重新保存数据？"),
               QStringLiteral("Exporting data failed, do you want to save the data again?"));
}

bool ExcelExport::_attempt(const TableSource &texts)
{
    const bool chinese = _chinese();
    SaveDialog dialog{chinese ? QStringLiteral("保存数据到Excel") : QStringLiteral("Save Data to Excel"),
                      proposed_name(QDateTime::currentDateTime()), QStringLiteral("Excel(*.xls)"),
                      {QStringLiteral(".xls")}, {}};
    for (;;) {
        const SaveTarget target = choose_save_target(_window, chinese, dialog);
        if (target.path.isEmpty())
            return false;
        switch (_write(texts, target, chinese)) {
        case Written::Yes:
            return true;
        case Written::Failed:
            return false;
        case Written::Kept:  // a file appeared at the path and the user kept it
            dialog.proposed = target.path;
            break;
        }
    }
}

ExcelExport::Written ExcelExport::_write(const TableSource &texts, const SaveTarget &target, bool chinese)
{
    const qsizetype rows = texts.rows;
    const int first = _table.first_data_row;
    ExportProgressDialog progress(_window);
    progress.setLabelText(chinese ? QStringLiteral("正在导出数据，请等待……") : QStringLiteral("Exporting data, please wait..."));
    progress.setCancelButtonText(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"));
    progress.setRange(0, int(rows) + first);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.show();

    // The bar shows the table index of the last row written (the first and
    // the last always), at most PROGRESS_STEPS times in all and not twice
    // within PROGRESS_MS. Cancel abandons
    // the attempt at the next update: the workbook is built in memory and
    // written only after its last row, so a file at the path stays as it was.
    qsizetype shown_step = -1;
    QElapsedTimer since_shown;
    since_shown.start();
    const auto advance = [&](qsizetype written) {
        const qsizetype step = written * PROGRESS_STEPS / rows;
        if (written != 1 && written != rows && (step == shown_step || since_shown.elapsed() < PROGRESS_MS))
            return;
        shown_step = step;
        since_shown.restart();
        progress.setValue(int(written - 1) + first);
        // The event loop runs at each update, as in any modal progress
        // dialog: the bar repaints and the supervisor keeps polling.
        QCoreApplication::processEvents();
        if (progress.abandoned())
            throw ExportAbandoned();
    };
    try {
        AtomicFile file(target.path);
        save_xls(texts, file, advance);
        progress.hide();
        return commit_save(_window, chinese, target, file) ? Written::Yes : Written::Kept;
    } catch (const std::exception &) {
        progress.hide();
        return Written::Failed;
    }
}

}  // namespace orvantis
